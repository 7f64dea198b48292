// The fields of `list --porcelain`: one entry per line, fields split by tabs. A field never
// holds a tab or a line break: those, other control bytes and "\" are written as escapes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/text_encoding.h"

namespace apps {

// Text in UTF-8 with \\, \t, \n, \r and \xHH escapes; a byte that is not part of well-formed
// UTF-8 (a name in a code page no reader could tell) is written as \xHH too.
inline std::string PorcelainField(const std::string& text) {
  std::string out;
  const auto escape = [&out](unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const char32_t c = common::text::NextCodePoint(rest);
    const std::size_t used = before.size() - rest.size();
    if (c == 0xFFFD && used == 1) {
      escape(static_cast<unsigned char>(before[0]));
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          escape(static_cast<unsigned char>(c));
        } else {
          out.append(before.data(), used);
        }
    }
  }
  return out;
}

}  // namespace apps
