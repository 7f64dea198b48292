// The installation engine: checks the package a chunk at a time, deciphers its header, asks for
// its password and writes every member below InstallDir + the package's base name.
#pragma once

#include <optional>
#include <string>

#include "platform/ui.h"

namespace setup {

// Full width of the installing page's progress bar.
inline constexpr int kLoadBackWidth = 6255;

// What the engine needs from the installing page.
class InstallHost {
 public:
  virtual ~InstallHost() = default;
  // Width of the filled part of the progress bar, 0 to kLoadBackWidth.
  virtual void SetLoadInWidth(int width) = 0;
  // The Pass window, modal; nullopt when it was cancelled.
  virtual std::optional<std::string> AskPass() = 0;
  // Ends the installer (a wrong password).
  virtual void EndInstaller() = 0;
  // True once the installer has ended, also from an Exit answered meanwhile.
  virtual bool Ended() const = 0;
  // A member's target and what became of it ("written", or why not), for a log.
  virtual void MemberOutcome(const std::string& /*target*/, const std::string& /*outcome*/) {}
};

enum class InstallResult {
  Done,           // every member is installed; the finish page follows
  Damaged,        // the package cannot be read or is damaged; a message said so, the page stays
  Incomplete,     // a member was not written; a message said which, the page stays
  WrongPassword,  // the password was wrong or not given; the installer has ended
  Ended,          // the person ended the installer meanwhile
};

InstallResult InstallPackage(platform::Ui& ui, InstallHost& host, const std::string& package_path,
                             const std::string& InstallDir);

// A member name stays inside the package folder (vekcore::IsSafeMemberName).
bool IsSafeMemberName(const std::string& name);

}  // namespace setup
