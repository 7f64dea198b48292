// What the installer needs from the system besides files and dialogs: its own path and
// resources, the system directory, the folder picker, free disk space and the web browser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;

  // Full path of the running program.
  virtual std::string ProgramPath() = 0;
  // The Windows system directory; nullopt where the system has none.
  virtual std::optional<std::string> SystemDirectory() = 0;
  // Empty when the variable is not set.
  virtual std::string EnvironmentVariable(const std::string& name) = 0;
  // Bytes of the program's resource of type "CUSTOM" with this number; nullopt when absent.
  virtual std::optional<std::string> CustomResource(int number) = 0;

  // Names of the folders directly under a folder, as a folder list box shows them: hidden
  // and system folders are left out. Empty when the folder cannot be read.
  virtual std::vector<std::string> ListFolders(const std::string& path) = 0;
  // The root used when the system drive cannot be searched ("c:\" on Windows).
  virtual std::string FallbackRoot() = 0;

  // The folder picker, rooted at the desktop; empty when the user cancels.
  virtual std::string BrowseForFolder(const std::string& title) = 0;
  // Free bytes available to the user on the drive that would hold path; nullopt on failure.
  virtual std::optional<std::uint64_t> FreeBytes(const std::string& path) = 0;
  // The user's thousands separator.
  virtual std::string ThousandsSeparator() = 0;

  // Asks the shell to open the address with the user's browser; the result is not examined.
  virtual void OpenUrl(const std::string& url) = 0;
};

// The shell of the system this program runs on.
Shell& SystemShell();

}  // namespace platform
