// The rules of the directory page: the proposed directory, the default and browsed
// directories, and the free-space line.
#pragma once

#include <string>

#include "platform/shell.h"

namespace setup {

inline constexpr const char* kBrowseTitle = "Choose installation directory :";
inline constexpr const char* kFreeSpaceLead = "Space available on the disk : ";

// The first character of the system directory, or "ERR".
std::string SystemDriveLetter(platform::Shell& shell);

struct Proposal {
  std::string ProgramsBase;  // ends with a separator
  std::string directory;     // the directory box when the page loads
};
// The first folder under the system drive's root whose path holds "PROGRAM", in the
// folder list's alphabetical order; the fallback root when there is none.
Proposal ProposeDirectory(platform::Shell& shell);

std::string DefaultDirectory(const std::string& ProgramsBase, const std::string& app_name);
// A picked folder plus the application name; empty when the picker was cancelled.
std::string BrowsedDirectory(const std::string& folder, const std::string& app_name);

// "Space available on the disk : " + megabytes + " Mb", or "... : !" for a short text.
std::string FreeSpaceLine(platform::Shell& shell, const std::string& directory);

}  // namespace setup
