// The fields of `list --porcelain`: one entry per line, fields split by tabs. A field never
// holds a tab or a line break: those, other control bytes and "\" are written as escapes.
#pragma once

#include <cstdio>
#include <string>

#include "platform/posix/native_path.h"

namespace apps {

// Text in UTF-8 (Windows-1252 names converted) with \\, \t, \n, \r and \xHH escapes.
inline std::string PorcelainField(const std::string& text) {
  std::string out;
  for (unsigned char c : platform::posix::ToUtf8(text)) {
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
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace apps
