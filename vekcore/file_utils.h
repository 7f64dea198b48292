// Whole-file text routines, path pieces, folder creation and digit grouping shared by the
// plug-in and the installer. Texts are bytes: one char per byte.
#pragma once

#include "common/member_name.h"

#include <cstdint>
#include <string>
#include <string_view>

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

using common::IsSafeMemberName;
// Makes the package folder and every folder of the member's name below it, one part at a
// time, refusing a link or a file in the way (an error naming it). Folders above the package
// folder are the user's choice and are made or followed as they are.
void MakeMemberFolders(const std::string& package_folder, const std::string& name);
// An ELF image or a "#!" script: on POSIX such a member is written executable.
bool IsExecutableImage(std::string_view bytes);
// Writes the whole file under a temporary name beside it and renames it over the old one, so
// a failure leaves the old file as it was. A link in its place is refused; a read-only file
// is replaced.
void ReplaceFileContents(const std::string& path, std::string_view bytes);

std::string GroupDigits(std::uint64_t n, const std::string& separator);

}  // namespace vekcore
