/*
 * Converts single-byte code pages, code page 932 and UTF-16LE into UTF-8, and UTF-8 into
 * Windows-1252. Code points are written through AppendUtf8 and UTF-8 is read through
 * NextCodePoint. The single-byte pages share SingleByteToUtf8 with a per-byte mapping, and code
 * page 932 looks byte pairs up in the double-byte table. Malformed input never stops a conversion:
 * it becomes U+FFFD or, in EscapeMalformed, a \xHH escape.
 */
#include "common/text_encoding.h"

#include <array>

#include "common/cp932_table.h"

namespace common::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x80-0xFF of code page 437.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Bytes 0x80-0x9F of Windows-1252; the rest of the page is ISO 8859-1.
constexpr std::array<char16_t, 32> kWindows1252C1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F differ from ISO 8859-1; every other byte is its own code point.
char32_t Windows1252CodePoint(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kWindows1252C1[b - 0x80] : b;
}

template <class Map>
std::string SingleByteToUtf8(std::string_view bytes, Map map) {
  std::string out;
  // Reserves one output byte per input byte; non-ASCII characters grow the string further.
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, map(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  // Replacing invalid values before choosing the length means the output is always well-formed
  // UTF-8.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Example: U+00E9 becomes 0xC0|3 = C3 followed by 0x80|0x29 = A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t NextCodePoint(std::string_view& utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t c = 0, least = 0;
  if (lead < 0x80) {
    utf8.remove_prefix(1);
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    // least is the smallest value that needs this length. Anything lower is an overlong form.
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  }
  // A continuation byte (80 to BF) or F8 to FF as lead leaves length at 0. A sequence cut off by
  // the end of input is rejected here too.
  if (length == 0 || utf8.size() < length) {
    utf8.remove_prefix(1);
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      utf8.remove_prefix(1);
      return kReplacement;
    }
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Example: C0 80 decodes to 0, below least 0x80, and is rejected. Only one byte is removed, so
  // the 80 then yields its own U+FFFD.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    utf8.remove_prefix(1);
    return kReplacement;
  }
  utf8.remove_prefix(length);
  return c;
}

bool IsUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view before = bytes;
    // A real U+FFFD (EF BF BD) decodes to the same value as a malformed byte, so the prefix check
    // tells the two apart.
    if (NextCodePoint(bytes) == kReplacement && !before.starts_with("\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::string EscapeMalformed(std::string_view text) {
  // Well-formed input is returned as a copy without the byte-by-byte pass.
  if (IsUtf8(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const std::string_view before = text;
    const char32_t c = NextCodePoint(text);
    const std::size_t used = before.size() - text.size();
    // A malformed sequence gives U+FFFD for one byte; a real U+FFFD takes three.
    if (c == kReplacement && used == 1) {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto b = static_cast<unsigned char>(before[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out.append(before.data(), used);
    }
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  return SingleByteToUtf8(bytes, [](unsigned char b) -> char32_t { return b < 0x80 ? b : kCp437High[b - 0x80]; });
}

std::string Cp932ToUtf8(std::string_view bytes) {
  std::string out;
  // Reserves half as much again, since characters from the table take up to three UTF-8 bytes.
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    // A lead byte at the very end has no trail and falls through to U+FFFD.
    if (lead && i + 1 < bytes.size()) {
      const auto t = static_cast<unsigned char>(bytes[i + 1]);
      if (t >= 0x40 && t <= 0xFC) {
        // Leads 81 to 9F use rows 0 to 30, and E0 to FC continue at rows 31 to 59, giving
        // kCp932Leads rows. Example: lead 88, trail 9F gives index 7 * 189 + 0x5F = 1418.
        const std::size_t row = b <= 0x9F ? b - 0x81u : b - 0xE0u + (0xA0 - 0x81);
        // A zero entry falls through to U+FFFD without advancing i, so the trail byte is decoded
        // again on its own.
        if (const char16_t c = detail::kCp932DoubleByte[row * detail::kCp932Trails + (t - 0x40u)]) {
          AppendUtf8(out, c);
          ++i;
          continue;
        }
      }
    }
    if (lead) {
      AppendUtf8(out, kReplacement);
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      // Half-width katakana run in order: A1 gives U+FF61 and DF gives U+FF9F.
      AppendUtf8(out, 0xFF61 + (b - 0xA1));
    } else if (b == 0x80) {
      AppendUtf8(out, 0x0080);
    } else {
      // Example: FD gives U+F8F1 and FF gives U+F8F3.
      AppendUtf8(out, b == 0xA0 ? 0xF8F0 : 0xF8F1 + (b - 0xFD));  // A0, FD-FF: private use, as Windows
    }
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  return SingleByteToUtf8(bytes, [](unsigned char b) -> char32_t { return b; });
}

std::string Windows1252ToUtf8(std::string_view bytes) { return SingleByteToUtf8(bytes, Windows1252CodePoint); }

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const char32_t c = NextCodePoint(utf8);
    char mapped = '?';
    // U+FFFD from malformed input matches no branch and becomes '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      mapped = static_cast<char>(c);
    } else {
      // A linear search of the 32 C1 entries. Code points 0x81, 0x8D, 0x8F, 0x90 and 0x9D appear
      // there at their own bytes, so they round-trip.
      for (unsigned b = 0x80; b < 0xA0; ++b) {
        if (kWindows1252C1[b - 0x80] == c) mapped = static_cast<char>(b);
      }
    }
    out += mapped;
  }
  return out;
}

std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Integer division drops an odd final byte.
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) -> char32_t { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    // A high surrogate combines only when a low one follows. Otherwise it passes alone, and
    // AppendUtf8 replaces it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

}  // namespace common::text
