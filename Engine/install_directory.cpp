/*
 * Works out the directory page's texts: a proposed install directory found by scanning the system
 * drive's root folders, the default and browsed directories built from a base plus the application
 * name, and the free-space line. ProposeDirectory fills the base that DefaultDirectory later
 * extends.
 */
#include "Engine/install_directory.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "vekcore/file_utils.h"

namespace setup {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A separator is added only where the text does not already end with one.
std::string WithSeparator(const std::string& path) {
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path;
  return path + "\\";
}

}  // namespace

std::string SystemDriveLetter(platform::Shell& shell) {
  auto dir = shell.SystemDirectory();
  // An unavailable or empty system directory gives the "ERR" marker, which ProposeDirectory tests
  // so it can use the fallback root instead.
  if (!dir || dir->empty()) return "ERR";
  return dir->substr(0, 1);
}

Proposal ProposeDirectory(platform::Shell& shell) {
  Proposal p;
  const std::string drive = SystemDriveLetter(shell);
  if (drive == "ERR") {
    p.ProgramsBase = shell.FallbackRoot();
    p.directory = p.ProgramsBase + "Install\\";
    return p;
  }
  const std::string root = drive + ":\\";
  std::vector<std::string> folders = shell.ListFolders(root);
  // A folder list box sorts without regard to case.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& x, const std::string& y) { return Upper(x) < Upper(y); });
  p.ProgramsBase = shell.FallbackRoot();
  for (const auto& name : folders) {
    const std::string path = root + name;
    // The whole path is matched without regard to case, so a root folder such as "Program Files"
    // under "C:\" is taken; the first match in sorted order wins.
    if (Upper(path).find("PROGRAM") != std::string::npos) {
      p.ProgramsBase = WithSeparator(path);
      break;
    }
  }
  p.directory = p.ProgramsBase + "Install\\";
  return p;
}

std::string DefaultDirectory(const std::string& ProgramsBase, const std::string& app_name) {
  return ProgramsBase + app_name + "\\";
}

std::string BrowsedDirectory(const std::string& folder, const std::string& app_name) {
  if (folder.empty()) return {};
  return WithSeparator(folder) + app_name + "\\";
}

std::string FreeSpaceLine(platform::Shell& shell, const std::string& directory) {
  // Text shorter than a drive root such as "C:\" gets "!" in place of a number.
  if (directory.size() < 3) return std::string(kFreeSpaceLead) + "!";
  const std::uint64_t bytes = shell.FreeBytes(directory).value_or(0);
  // Rounds to the nearest decimal megabyte: 1,499,999 bytes gives 1,999,999 / 1,000,000 = 1 and
  // 1,500,000 gives 2. A failed query counts as 0 bytes.
  const std::uint64_t megabytes = (bytes + 500000) / 1000000;
  return kFreeSpaceLead + vekcore::GroupDigits(megabytes, shell.ThousandsSeparator()) + " Mb";
}

}  // namespace setup
