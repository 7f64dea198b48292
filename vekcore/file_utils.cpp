/*
 * Wraps the platform file system for whole-file reads and writes, which pump the UI and fold
 * failures into empty results or message boxes. It also provides forced deletion, backslash-path
 * string helpers, and folder creation for member paths. File contents are replaced through a
 * ReplacingFile, marked executable when the bytes start like an ELF image or script, and counts
 * are formatted with grouped digits.
 */
#include "vekcore/file_utils.h"

#include "common/error.h"
#include "platform/file_system.h"

namespace vekcore {

namespace fs = platform::fs;

std::string ReadWholeFile(platform::Ui& ui, const std::string& path) {
  auto data = fs::ReadFile(path);
  ui.Pump();
  // A missing or unreadable file gives an empty string, the same result as an empty file.
  return data.value_or(std::string());
}

void WriteWholeFile(platform::Ui& ui, const std::string& path, const std::string& text) {
  ui.Pump();
  try {
    fs::WriteFile(path, text);
  } catch (const common::Error& e) {
    // The error is shown to the user and not rethrown, so the caller cannot tell that the write
    // failed.
    ui.MessageBox(e.description(), "", platform::Icon::None, platform::Buttons::Ok);
  }
}

void ForceDeleteFile(const std::string& path) {
  try {
    // Attributes are reset to normal first so a read-only file can be removed. Each step's failure
    // is ignored on its own.
    fs::SetAttributes(path, fs::kNormal);
  } catch (const common::Error&) {
  }
  try {
    fs::RemoveFile(path);
  } catch (const common::Error&) {
  }
}

bool FileExists(const std::string& path) { return fs::Exists(path) && !fs::IsDirectory(path); }

std::string WithBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + "\\";
}

std::string LastPathPart(const std::string& path) {
  auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string PackageBaseName(const std::string& path) {
  std::string last = LastPathPart(path);
  // Cut at the first dot: "a.b.vek" gives "a", and ".vek" gives "".
  return last.substr(0, last.find('.'));
}

std::string MakePackageFolder(const std::string& parent, const std::string& name) {
  std::string folder = parent + "\\" + name;
  try {
    // Errors, such as the folder already existing, are ignored; the path is returned either way.
    fs::MakeDirectory(folder);
  } catch (const common::Error&) {
  }
  return folder;
}

void MakeParentFolders(const std::string& path) {
  const std::size_t root = fs::RootLength(path);
  // Parts between the root and the last separator; the file name itself is never made.
  std::size_t start = root;
  for (;;) {
    std::size_t sep = start;
    while (sep < path.size() && !fs::IsSeparator(path[sep])) ++sep;
    if (sep >= path.size()) break;
    std::string folder = path.substr(0, sep);
    // sep > start skips empty parts from doubled separators. Example: for a path ending
    // "\a\b\f.txt" beyond the root, it makes "…\a" and then "…\a\b", never "f.txt".
    if (sep > start && !fs::IsDirectory(folder)) fs::MakeDirectory(folder);
    start = sep + 1;
  }
}

void MakeMemberFolders(const std::string& package_folder, const std::string& name) {
  // A trailing separator would make the check look through a link.
  std::string folder = package_folder;
  while (folder.size() > fs::RootLength(folder) && fs::IsSeparator(folder.back())) folder.pop_back();
  fs::EnsureDirectory(folder);
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = start;
    while (sep < name.size() && !fs::IsSeparator(name[sep])) ++sep;
    if (sep >= name.size()) return;
    if (sep > start) {
      // Parts are joined with a backslash whichever separator the name used. Example: "a/b/c.txt"
      // ensures folder\a and folder\a\b.
      folder += "\\" + name.substr(start, sep - start);
      fs::EnsureDirectory(folder);
    }
    start = sep + 1;
  }
}

bool IsExecutableImage(std::string_view bytes) {
  // substr clamps, so inputs shorter than the magic simply fail the comparison.
  return bytes.substr(0, 4) == std::string_view("\x7F" "ELF", 4) || bytes.substr(0, 2) == "#!";
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
  fs::ReplacingFile file(path);
  if (IsExecutableImage(bytes)) file.MarkExecutable();
  file.Write(bytes);
  file.Commit();
}

std::string GroupDigits(std::uint64_t n, const std::string& separator) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit whose remaining count is a multiple of 3. Example:
    // 1234567 with "," gives "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace vekcore
