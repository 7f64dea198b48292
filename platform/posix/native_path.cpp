/*
 * Rewrites each backslash in a path as a slash and leaves every other byte alone, and passes
 * terminal text through EscapeMalformed.
 */
#include "platform/posix/native_path.h"

#include "common/text_encoding.h"

namespace platform::posix {

std::string ToUtf8(const std::string& text) { return common::text::EscapeMalformed(text); }

std::string NativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace platform::posix
