// The double-byte half of code page 932, for Cp932ToUtf8.
#pragma once

#include <cstddef>

namespace common::text::detail {

// Lead bytes 81-9F then E0-FC; trail bytes 40-FC. 0 marks a pair with no character.
constexpr std::size_t kCp932Leads = 60, kCp932Trails = 0xFD - 0x40;
extern const char16_t kCp932DoubleByte[kCp932Leads * kCp932Trails];

}  // namespace common::text::detail
