// Names come out of archives in many encodings; inside the core they are UTF-8. These turn
// the single-byte code pages and UTF-16 that archive formats use into UTF-8 and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common::text {

// Appends the UTF-8 form of code point c (U+FFFD for a surrogate or a value past U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view bytes);

// The OEM code page of MS-DOS in the United States, which DOS-made archives hold.
std::string Cp437ToUtf8(std::string_view bytes);
// Code page 932, Shift JIS as Windows has it, which Japanese archivers write. Single bytes
// A1-DF are half-width katakana; 80, A0 and FD-FF map where Windows maps them; a lead
// byte without a valid trail becomes U+FFFD and the next byte is read afresh.
std::string Cp932ToUtf8(std::string_view bytes);
// ISO 8859-1, which gzip names are in.
std::string Latin1ToUtf8(std::string_view bytes);
// Windows-1252, the ANSI code page of western Windows; its five unassigned bytes map to the
// C1 controls of the same value, as Windows does.
std::string Windows1252ToUtf8(std::string_view bytes);
// The reverse; a character Windows-1252 cannot hold becomes '?', as Windows makes it.
std::string Utf8ToWindows1252(std::string_view utf8);

// UTF-16 little-endian, as archive headers store it; an unpaired surrogate becomes U+FFFD and
// an odd last byte is dropped.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes);

// Well-formed UTF-8 passes as it is; each byte that is not part of it (a name in a code
// page no reader could tell) becomes the four characters \xHH, so the result is UTF-8.
std::string EscapeMalformed(std::string_view text);

// Reads the code point at the front of utf8 and removes its bytes; malformed input yields
// U+FFFD and removes one byte, so a loop over any bytes ends.
char32_t NextCodePoint(std::string_view& utf8);

}  // namespace common::text
