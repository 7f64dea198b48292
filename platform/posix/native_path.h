// Core paths (byte text with "\") to POSIX paths.
#pragma once

#include <string>

namespace platform::posix {

// "\" becomes "/"; a name that is not valid UTF-8 is taken as Windows-1252 and converted.
std::string NativePath(const std::string& path);

// Windows-1252 bytes to UTF-8 (valid UTF-8 is returned as it is).
std::string ToUtf8(const std::string& text);

}  // namespace platform::posix
