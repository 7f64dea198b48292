#include "common/member_name.h"

#include <string_view>

namespace common {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "..", and runs of dots and spaces that Windows trims down to "..".
bool ClimbsOut(std::string_view part) {
  if (part.size() < 2) return false;
  std::size_t dots = 0;
  for (char c : part) {
    if (c == '.') ++dots;
    else if (c != ' ') return false;
  }
  return dots >= 2;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens the device whatever the extension, and trims trailing spaces first.
bool IsDeviceName(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += Upper(c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$") {
    return true;
  }
  if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const unsigned char digit = static_cast<unsigned char>(upper[3]);
  // The superscript digits of Windows-1252 count as well.
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool IsSafeMemberName(const std::string& name) {
  if (name.empty()) return false;
  if (IsSeparator(name[0])) return false;             // absolute, or a network path
  if (name.find(':') != std::string::npos) return false;  // drive letters and streams
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = std::string_view(name).substr(start, end - start);
    if (ClimbsOut(part) || IsDeviceName(part)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace common
