// The settings block appended to the installer, and the picture checks.
#include "Engine/settings.h"

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/error.h"

namespace {

using setup::InstallerSettings;

// Program bytes with no settings block; the explicit length 18 keeps the embedded zero byte, where
// a plain literal would stop the string.
std::string Program() { return std::string("MZ\x90\0program image", 18); }

// A block with a correct trailer around any body, to reach the record checks.
std::string Trailed(const std::string& block) {
  // The trailer is the 13-byte tag and space, a 10-digit zero-padded decimal body length, a space,
  // 8 uppercase hex digits of the CRC-32 and a newline, 33 bytes in all, so 40 leave room for the
  // terminating zero.
  char trailer[40];
  std::snprintf(trailer, sizeof trailer, "#VEKSETTINGS %010zu %08X\n", block.size(),
                static_cast<unsigned>(common::Crc32(0, block.data(), block.size())));
  // Whatever body the test passes gets a trailer that matches it, so only the heading and record
  // checks can object.
  return block + trailer;
}

TEST(Settings, AProgramWithoutABlockHasTheTemplateValues) {
  // A program without a trailer keeps every template value, including the licence text's trailing
  // CRLF.
  InstallerSettings s = setup::ReadSettings(Program());
  EXPECT_EQ(s.Text2, "Vek Installer");
  EXPECT_EQ(s.a, "Text3");
  EXPECT_EQ(s.LicenceText, "Tidak Ada\r\n");
  EXPECT_TRUE(s.Icon.empty() && s.Icn.empty() && s.Image1.empty() && s.image2.empty());
  EXPECT_TRUE(s.BtnA.empty() && s.BtnS.empty() && s.BtnD.empty());
  // With no block present, stripping returns the program unchanged.
  EXPECT_EQ(setup::StripSettings(Program()), Program());
  // Even empty input, too short for any trailer, reads as the template.
  EXPECT_EQ(setup::ReadSettings("").Text2, "Vek Installer");
}

TEST(Settings, EveryValueRoundTripsAndABlockIsReplacedNotStacked) {
  InstallerSettings s;
  s.Text2 = "My App 2";
  s.a = "";
  // The explicit length 48 keeps the zero byte. The text also holds a newline and the trailer tag,
  // which must not mislead the reader because each record carries its own length.
  s.LicenceText = std::string("Line 1\r\nLine 2 with \0 and \n#VEKSETTINGS inside\r\n", 48);
  s.MakerPage = "https://maker.example/";
  s.Icn = std::string("BM\0\xff binary", 11);
  s.BtnD = "d";
  const std::string once = Program() + setup::EncodeSettings(s);
  InstallerSettings back = setup::ReadSettings(once);
  EXPECT_EQ(back.Text2, s.Text2);
  EXPECT_EQ(back.a, "");
  EXPECT_EQ(back.LicenceText, s.LicenceText);
  EXPECT_EQ(back.MakerPage, s.MakerPage);
  EXPECT_EQ(back.Icn, s.Icn);
  EXPECT_EQ(back.BtnD, "d");
  // A field left unset reads back at its template value.
  EXPECT_EQ(back.Image1, "");

  InstallerSettings other;
  other.Text2 = "Second";
  // Stripping before encoding must leave one block only: stripping the result gives back the bare
  // program, and values from the first block, such as Icn, do not survive.
  const std::string twice = setup::StripSettings(once) + setup::EncodeSettings(other);
  EXPECT_EQ(setup::StripSettings(twice), Program());
  EXPECT_EQ(setup::ReadSettings(twice).Text2, "Second");
  EXPECT_EQ(setup::ReadSettings(twice).Icn, "");
  // Records a later version adds are skipped.
  EXPECT_EQ(setup::ReadSettings(Trailed("VEKSETTINGS 1\nColour 3\nred\nText2 1\nX\n")).Text2, "X");
}

TEST(Settings, DamagedBlocksAreRefusedWithAReason) {
  const std::string good = Program() + setup::EncodeSettings(InstallerSettings{});
  std::string flipped = good;
  // The 33-byte trailer ends the file, so size minus 60 lies 27 bytes before it, inside the body,
  // and one changed bit breaks the checksum.
  flipped[good.size() - 60] ^= 1;
  std::string long_claim = good;
  // The 10 length digits start 20 bytes from the end (33 minus the 13 tag bytes), so this
  // overwrites exactly the length with a value larger than the file.
  long_claim.replace(long_claim.size() - 20, 10, "9999999999");
  struct Case {
    const char* what;
    std::string program;
    const char* reason;
  };
  // Cases built with Trailed pass the trailer checks, so their failure comes from the heading or
  // records. A message names the record once its name and length line were read, and says only "a
  // record" when the length is missing.
  const Case cases[] = {
      {"changed byte", flipped, "its checksum does not match"},
      {"length beyond the file", long_claim, "it claims more bytes than the file has"},
      {"letters in the length", Program() + "#VEKSETTINGS 00000000x1 00000000\n", "its trailer is malformed"},
      {"no heading", Trailed("Text2 1\nX\n"), "it has no heading"},
      {"record longer than the block", Trailed("VEKSETTINGS 1\nText2 99\nX\n"), "record Text2 is cut short"},
      {"record without its end", Trailed("VEKSETTINGS 1\nText2 1\nXY"), "record Text2 is cut short"},
      {"length that is no number", Trailed("VEKSETTINGS 1\nText2 -1\nX\n"), "record Text2 has a bad length"},
      {"record without a length", Trailed("VEKSETTINGS 1\nText2"), "a record is cut short"},
  };
  // Every refusal must arrive as a common::Error of kind InvalidArgument with the shared prefix; a
  // normal return counts as a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      setup::ReadSettings(c.program);
      ADD_FAILURE() << "accepted";
    } catch (const common::Error& e) {
      EXPECT_EQ(e.description(), std::string("The installer's settings block is damaged: ") + c.reason);
      EXPECT_EQ(e.kind(), common::ErrorKind::InvalidArgument);
    }
  }
}

// A bottom-up bitmap: file header, 40-byte info header, optional palette, rows padded to 4.
std::string Bitmap(int width, int height, int bits, int colours_used = 0, std::size_t pixel_bytes = SIZE_MAX) {
  // Little-endian 16-bit and 32-bit writers, the byte order BMP headers use.
  auto u16 = [](std::uint32_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
  auto u32 = [&](std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  // Palette bytes are four per colour for 8 bits or fewer, taking colours_used when non-zero, else
  // 2^bits: 8 bits with 16 colours give 64 bytes, and 1 bit gives 8.
  const std::size_t palette = bits <= 8 ? 4u * (colours_used ? colours_used : 1u << bits) : 0;
  // Each row is rounded up to whole 4-byte words: width 3 at 24 bits is 72 bits, (72+31)/32 = 3
  // words, 12 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  // A negative height marks a top-down bitmap, so its magnitude counts the rows; pixel_bytes
  // overrides the computed size to build cut-short files.
  const std::size_t pixels = pixel_bytes == SIZE_MAX ? stride * static_cast<std::size_t>(std::abs(height)) : pixel_bytes;
  // Pixels start after the 14-byte file header, the 40-byte info header and the palette.
  const std::uint32_t bits_at = static_cast<std::uint32_t>(54 + palette);
  std::string b = "BM" + u32(static_cast<std::uint32_t>(bits_at + pixels)) + u32(0) + u32(bits_at);
  b += u32(40) + u32(static_cast<std::uint32_t>(width)) + u32(static_cast<std::uint32_t>(height)) + u16(1) +
       u16(static_cast<std::uint32_t>(bits)) + u32(0) + u32(0) + u32(2835) + u32(2835) +
       u32(static_cast<std::uint32_t>(colours_used)) + u32(0);
  // Only the lengths of palette and pixels matter to the checks, so one repeated byte fills them.
  return b + std::string(palette + pixels, '\x40');
}

TEST(Pictures, BitmapsAreCheckedAgainstTheirLength) {
  struct Case {
    const char* what;
    std::string bmp;
    std::string problem;  // empty: accepted
  };
  std::string wrong_magic = Bitmap(2, 2, 24);
  wrong_magic[0] = 'X';
  // For 100 x 100 at 24 bits the stride is (2400+31)/32*4 = 300 bytes, so 100 rows need 30000
  // while 1000 are given. 4 bits allow 16 colours, so 17 is refused. The huge width passes 0 pixel
  // bytes, showing that the size check comes before the pixel check.
  const Case cases[] = {
      {"24-bit", Bitmap(3, 2, 24), ""},
      {"top-down 8-bit with a short palette", Bitmap(5, -4, 8, 16), ""},
      {"1-bit", Bitmap(9, 1, 1), ""},
      {"pixels cut short", Bitmap(100, 100, 24, 0, 1000), "the pixel data needs 30000 bytes, the file has fewer"},
      {"palette larger than the bits allow", Bitmap(2, 2, 4, 17), "the palette is larger than the bit count allows"},
      {"huge width", Bitmap(100000, 1, 24, 0, 0), "bitmap size 100000 x 1 is out of range"},
      {"zero height", Bitmap(1, 0, 24), "bitmap size 1 x 0 is out of range"},
      {"odd bit count", Bitmap(2, 2, 7, 0, 8), "unsupported bit count 7"},
      {"not a bitmap", wrong_magic, "not a BMP file (no \"BM\" at the start)"},
      {"only a header", Bitmap(2, 2, 24).substr(0, 20), "a bitmap needs 54 header bytes, the file has 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(setup::CheckBitmap(c.bmp), c.problem);
  }
}

TEST(Pictures, IconEntriesMustLieInsideTheFile) {
  auto icon = [](std::uint32_t size, std::uint32_t offset, std::size_t file_size) {
    // ICO directory: reserved zero, type 1 and a count of one image, then a 16-byte entry whose
    // last 8 bytes are the image size and offset, little-endian; the directory thus ends at byte
    // 22.
    std::string ico("\0\0\1\0\1\0", 6);
    ico += std::string("\x20\x20\0\0\1\0\x20\0", 8);
    for (std::uint32_t v : {size, offset}) {
      for (int i = 0; i < 4; ++i) ico += static_cast<char>(v >> (8 * i) & 0xFF);
    }
    // The file is padded or cut to file_size, so the image fits exactly when offset plus size
    // equals it.
    ico.resize(file_size, '\0');
    return ico;
  };
  // 22 + 100 = 122 fits exactly; one byte less puts the image's end outside the file.
  EXPECT_EQ(setup::CheckIcon(icon(100, 22, 122)), "");
  EXPECT_EQ(setup::CheckIcon(icon(100, 22, 121)), "icon image 1 lies outside the file");
  // Offset 22 plus this size exceeds 32 bits, so a sum wrapped to 32 bits would look small; the
  // check must still refuse it.
  EXPECT_EQ(setup::CheckIcon(icon(0xFFFFFFF0u, 22, 200)), "icon image 1 lies outside the file");
  // Ten bytes hold the header but not the 16-byte entry that should end at byte 22.
  EXPECT_EQ(setup::CheckIcon(icon(100, 22, 122).substr(0, 10)), "the icon directory runs past the end of the file");
  EXPECT_EQ(setup::CheckIcon("BM"), "not an ICO file");
}

}  // namespace
