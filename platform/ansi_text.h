// The system's ANSI code page, which the VEK container and Windows-made archives keep their
// names in, against the core's UTF-8. Windows asks the system; elsewhere the page is
// Windows-1252, which is what a western Windows would have written.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string AnsiToUtf8(std::string_view ansi);
// A character the page cannot hold becomes '?', as Windows makes it.
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace platform
