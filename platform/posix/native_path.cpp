#include "platform/posix/native_path.h"

#include <cstdio>
#include <string_view>

#include "common/text_encoding.h"

namespace platform::posix {

std::string ToUtf8(const std::string& text) {
  if (common::text::IsUtf8(text)) return text;
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const char32_t c = common::text::NextCodePoint(rest);
    const std::size_t used = before.size() - rest.size();
    // A malformed sequence gives U+FFFD for one byte; a real U+FFFD takes three.
    if (c == 0xFFFD && used == 1) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(before[0]));
      out += hex;
    } else {
      out.append(before.data(), used);
    }
  }
  return out;
}

std::string NativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace platform::posix
