// The fields of `list --porcelain`: one entry per line, fields split by tabs. A field never
// holds a tab or a line break: those, other control bytes and "\" are written as escapes.
#pragma once

#include <cstdio>
#include <string>

#include "common/text_encoding.h"

namespace apps {

// Text in UTF-8 with \\, \t, \n, \r and \xHH escapes; a byte that is not part of well-formed
// UTF-8 (a name in a code page no reader could tell) is written as \xHH too.
inline std::string PorcelainField(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += ch;  // bytes of UTF-8 sequences are all 0x80 or above
        }
    }
  }
  return common::text::EscapeMalformed(out);
}

}  // namespace apps
