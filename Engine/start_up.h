// Start-up: the settings carried by the program, the package check and the zlib library
// written where the codec loads it.
#pragma once

#include <optional>
#include <string>

#include "Engine/settings.h"
#include "platform/shell.h"
#include "platform/ui.h"

namespace setup {

inline constexpr const char* kPackageName = "Data.dat";
inline constexpr int kZlibResource = 101;

struct StartUpResult {
  InstallerSettings settings;
  std::string package_path;
};

// nullopt when the installer ends here, after its message.
std::optional<StartUpResult> StartUp(platform::Ui& ui, platform::Shell& shell);

// The library's path: "windir" + "\System32\zav5.dll", or the system directory's zav5.dll
// when "windir" is not set; nullopt on a system without a system directory.
std::optional<std::string> ZlibLibraryPath(platform::Shell& shell);

// Writes the bytes of the CUSTOM resource to path. Every failure is swallowed; without the
// resource nothing is deleted or written.
void WriteResourceFile(platform::Shell& shell, const std::string& path, int number);

}  // namespace setup
