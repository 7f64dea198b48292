#include "platform/ansi_text.h"

#include "common/text_encoding.h"

namespace platform {

std::string AnsiToUtf8(std::string_view ansi) { return common::text::Windows1252ToUtf8(ansi); }
std::string Utf8ToAnsi(std::string_view utf8) { return common::text::Utf8ToWindows1252(utf8); }

}  // namespace platform
