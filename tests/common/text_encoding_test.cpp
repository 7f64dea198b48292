#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

using namespace common::text;

TEST(TextEncoding, SingleBytePagesKnownCharacters) {
  struct Case {
    std::string (*convert)(std::string_view);
    std::string bytes, utf8;
  } cases[] = {
      {Cp437ToUtf8, "plain.txt", "plain.txt"},
      {Cp437ToUtf8, "\x81\x9A\xE1\xB0", "\xC3\xBC\xC3\x9C\xC3\x9F\xE2\x96\x91"},  // ü Ü ß ░
      {Latin1ToUtf8, "caf\xE9", "caf\xC3\xA9"},
      {Latin1ToUtf8, "\x80", "\xC2\x80"},
      {Windows1252ToUtf8, "\x80\x9F\xE9", "\xE2\x82\xAC\xC5\xB8\xC3\xA9"},  // € Ÿ é
      {Windows1252ToUtf8, "\x81", "\xC2\x81"},
      // 漢字 (the second byte of 表 is a backslash), half-width カ, a lead byte cut short.
      {Cp932ToUtf8, "\x8A\xBF\x8E\x9A \x95\x5C \xB6", "漢字 表 ｶ"},
      {Cp932ToUtf8, "a\x81", "a\xEF\xBF\xBD"},
      {Cp932ToUtf8, "\x81\x20", "\xEF\xBF\xBD "},  // no trail byte: the next byte read afresh
  };
  for (const auto& c : cases) EXPECT_EQ(c.convert(c.bytes), c.utf8) << c.bytes;
}

TEST(TextEncoding, Windows1252RoundTripsAndMarksWhatItCannotHold) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToWindows1252("\xD0\x96x\xF0\x9F\x98\x80"), "?x?");  // Ж x 😀
}

TEST(TextEncoding, Utf16) {
  const std::vector<std::uint8_t> units = {'a', 0, 0x16, 0x04, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC, 'z'};
  // a, Ж, a surrogate pair (😀), a lone low surrogate, and an odd last byte.
  EXPECT_EQ(Utf16LeToUtf8(units), "a\xD0\x96\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(TextEncoding, Utf8Validation) {
  for (std::string good : {"", "abc", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}) {
    EXPECT_TRUE(IsUtf8(good)) << good;
  }
  for (std::string bad : {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97"}) {
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  }
}

#ifndef _WIN32
// The tables against the C library's own converters, every byte.
TEST(TextEncoding, TablesAgreeWithIconv) {
  struct Page {
    const char* name;
    std::string (*convert)(std::string_view);
  } pages[] = {{"CP437", Cp437ToUtf8}, {"ISO-8859-1", Latin1ToUtf8}, {"WINDOWS-1252", Windows1252ToUtf8}};
  for (const auto& page : pages) {
    iconv_t cd = iconv_open("UTF-8", page.name);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << page.name;
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      char out[8] = {};
      char* pin = &in;
      char* pout = out;
      std::size_t in_left = 1, out_left = sizeof out;
      if (iconv(cd, &pin, &in_left, &pout, &out_left) == static_cast<std::size_t>(-1)) continue;  // unassigned
      EXPECT_EQ(page.convert(std::string(1, in)), std::string(out, pout)) << page.name << " byte " << b;
    }
    iconv_close(cd);
  }
}

// Every double-byte pair of code page 932 against iconv's, where iconv knows the pair.
TEST(TextEncoding, Cp932AgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP932 here";
  int compared = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out[8] = {};
      char* pin = in;
      char* pout = out;
      std::size_t in_left = 2, out_left = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &pin, &in_left, &pout, &out_left) == static_cast<std::size_t>(-1)) continue;
      ++compared;
      EXPECT_EQ(Cp932ToUtf8(std::string(in, 2)), std::string(out, pout)) << std::hex << lead << ' ' << trail;
    }
  }
  iconv_close(cd);
  EXPECT_GT(compared, 7000);
}
#endif

}  // namespace
