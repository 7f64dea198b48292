/*
 * Runs the installer's start-up. It reads the settings appended to the running program, requires
 * the package file beside the program, and writes the zlib library from a resource into the system
 * folder. Errors from these steps are shown in a message and give nullopt.
 */
#include "Engine/start_up.h"

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/zlib_library.h"
#include "vekcore/file_utils.h"

namespace setup {
namespace {

namespace fs = platform::fs;

void Fail(platform::Ui& ui, const std::string& text) {
  ui.MessageBox(text, "ERROR", platform::Icon::Critical, platform::Buttons::Ok);
}

std::string FolderOf(const std::string& path) {
  auto pos = path.find_last_of("\\/");
  // A path with no separator gives "."; a separator at index 0 is kept, so the folder is "\".
  return pos == std::string::npos ? std::string(".") : path.substr(0, pos == 0 ? 1 : pos);
}

}  // namespace

std::optional<std::string> ZlibLibraryPath(platform::Shell& shell) {
  auto system = shell.SystemDirectory();
  if (!system) return std::nullopt;
  const std::string windir = shell.EnvironmentVariable("windir");
  // Once a system directory exists, "windir" takes precedence; the system directory is used only
  // when "windir" is empty.
  if (!windir.empty()) return windir + "\\System32\\" + platform::kZlibLibraryName;
  return *system + "\\" + platform::kZlibLibraryName;
}

void WriteResourceFile(platform::Shell& shell, const std::string& path, int number) {
  std::optional<std::string> bytes;
  try {
    bytes = shell.CustomResource(number);
  } catch (...) {
  }
  // When the resource is missing or cannot be read, the function stops here and the existing file
  // is left alone.
  if (!bytes) return;
  try {
    vekcore::MakeParentFolders(path);
  } catch (...) {
  }
  // The old file is deleted only after the resource bytes are in hand.
  vekcore::ForceDeleteFile(path);
  try {
    fs::WriteFile(path, *bytes);
  } catch (...) {
  }
}

std::optional<StartUpResult> StartUp(platform::Ui& ui, platform::Shell& shell) {
  try {
    StartUpResult r;
    const std::string program = shell.ProgramPath();
    // An unreadable program file reads as empty, which gives the template settings; a damaged
    // block throws common::Error, which is caught below.
    r.settings = ReadSettings(fs::ReadFile(program).value_or(std::string()));
    r.package_path = FolderOf(program) + "\\" + kPackageName;
    if (!vekcore::FileExists(r.package_path)) {
      Fail(ui, "File Data.dat Not Found!!!");
      return std::nullopt;
    }
    // WriteResourceFile swallows its own failures, so start-up goes on even when the library
    // cannot be written.
    if (auto library = ZlibLibraryPath(shell)) WriteResourceFile(shell, *library, kZlibResource);
    return r;
  } catch (const common::Error& e) {
    Fail(ui, "Error : " + e.description());
  } catch (const std::exception& e) {
    Fail(ui, std::string("Error : ") + e.what());
  }
  return std::nullopt;
}

}  // namespace setup
