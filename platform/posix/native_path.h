// Core paths (UTF-8 text with "\") to POSIX paths, and core text for the terminal.
#pragma once

#include <string>

namespace platform::posix {

// "\" becomes "/"; the bytes of the name are kept, so a name in a code page no reader
// could tell is written as it was stored.
std::string NativePath(const std::string& path);

// Text for the terminal: valid UTF-8 is returned as it is; each byte that is not part of a
// well-formed sequence becomes \xHH, so the output is always UTF-8.
std::string ToUtf8(const std::string& text);

}  // namespace platform::posix
