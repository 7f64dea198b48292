// Whole-file text routines, path pieces, folder creation and digit grouping shared by the
// plug-in and the installer. Texts are bytes: one char per byte.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

namespace vekcore {

// The whole file; empty when it is missing or unreadable. Never creates a file.
std::string ReadWholeFile(platform::Ui& ui, const std::string& path);
// Writes the text from the first byte. Any error is shown in a message box and swallowed.
void WriteWholeFile(platform::Ui& ui, const std::string& path, const std::string& text);
// Clears the attributes and deletes; every error is ignored.
void ForceDeleteFile(const std::string& path);
// True when the path exists and is not a folder.
bool FileExists(const std::string& path);

std::string WithBackslash(const std::string& path);
std::string LastPathPart(const std::string& path);
std::string PackageBaseName(const std::string& path);
// Creates parent + "\" + name, ignoring every error, and returns that path.
std::string MakePackageFolder(const std::string& parent, const std::string& name);
// Creates every missing folder above the last component. Errors are not caught.
void MakeParentFolders(const std::string& path);

std::string GroupDigits(std::uint64_t n, const std::string& separator);

}  // namespace vekcore
