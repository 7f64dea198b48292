/*
 * Encodes the installer settings as a text block appended to a program file, and reads or strips
 * it again. The block is a heading line followed by one record per field in Fields() order, each
 * written as name, space, decimal length, newline, the bytes and a newline. A fixed 33-byte
 * trailer holds the block's length and CRC-32. BlockStart finds the block from the file's end and
 * checks the trailer and checksum, and both ReadSettings and StripSettings rely on it. CheckBitmap
 * and CheckIcon validate picture files by testing every header offset and size against the file
 * length.
 */
#include "Engine/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "common/crc32.h"
#include "common/error.h"

namespace setup {
namespace {

using common::Error;
using common::ErrorKind;

constexpr const char* kBlockHead = "VEKSETTINGS 1\n";
constexpr const char* kTrailerTag = "#VEKSETTINGS ";
// Must equal the length of kTrailerTag, 13 characters, because the trailer fields are located by
// this offset.
constexpr std::size_t kTrailerTagLength = 13;

// Every setting by its record name.
std::vector<std::pair<const char*, std::string InstallerSettings::*>> Fields() {
  // One table drives both EncodeSettings and ReadSettings, so a name added here is both written
  // and read back; its order is the order in which records are written.
  return {
      {"Text2", &InstallerSettings::Text2},   {"a", &InstallerSettings::a},
      {"LicenceText", &InstallerSettings::LicenceText},
      {"MakerPage", &InstallerSettings::MakerPage},
      {"Icon", &InstallerSettings::Icon},     {"Icn", &InstallerSettings::Icn},
      {"Image1", &InstallerSettings::Image1}, {"image2", &InstallerSettings::image2},
      {"BtnA", &InstallerSettings::BtnA},     {"BtnS", &InstallerSettings::BtnS},
      {"BtnD", &InstallerSettings::BtnD},
  };
}

[[noreturn]] void Damaged(const std::string& what) {
  throw Error(ErrorKind::InvalidArgument, "The installer's settings block is damaged: " + what);
}

// Base 16 accepts only uppercase A to F, which matches the "%08X" the trailer is written with.
// Empty text is rejected.
bool AllDigits(const std::string& s, int base) {
  for (char c : s) {
    bool ok = base == 10 ? (c >= '0' && c <= '9') : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return !s.empty();
}

// Where the block starts, or npos when the program carries none.
std::size_t BlockStart(const std::string& program, std::size_t* block_length) {
  if (program.size() < kSettingsTrailerLength) return std::string::npos;
  const std::string trailer = program.substr(program.size() - kSettingsTrailerLength);
  // A file whose last 33 bytes do not begin with the tag counts as carrying no block, not as
  // damaged.
  if (trailer.compare(0, kTrailerTagLength, kTrailerTag) != 0) return std::string::npos;
  // Trailer layout: tag at 0 to 12, ten length digits at 13 to 22, a space at 23, eight hex digits
  // at 24 to 31 and a newline at 32.
  const std::string length_text = trailer.substr(kTrailerTagLength, 10);
  const std::string crc_text = trailer.substr(kTrailerTagLength + 11, 8);
  if (!AllDigits(length_text, 10) || trailer[kTrailerTagLength + 10] != ' ' ||
      !AllDigits(crc_text, 16) || trailer.back() != '\n') {
    Damaged("its trailer is malformed");
  }
  const std::uint64_t length = std::stoull(length_text);
  // The claimed length is compared with the bytes before the trailer, so the start computed next
  // cannot go below zero.
  if (length > program.size() - kSettingsTrailerLength) Damaged("it claims more bytes than the file has");
  const std::size_t start = program.size() - kSettingsTrailerLength - static_cast<std::size_t>(length);
  // The checksum covers only the block and not the trailer.
  const std::uint32_t crc = common::Crc32(0, program.data() + start, static_cast<std::size_t>(length));
  char expected[9];
  // Uppercase and zero-padded, so a plain string comparison with the trailer's digits works.
  std::snprintf(expected, sizeof expected, "%08X", crc);
  if (crc_text != expected) Damaged("its checksum does not match");
  *block_length = static_cast<std::size_t>(length);
  return start;
}

}  // namespace

std::string EncodeSettings(const InstallerSettings& settings) {
  std::string block = kBlockHead;
  for (const auto& [name, member] : Fields()) {
    const std::string& value = settings.*member;
    block += name;
    block += ' ';
    block += std::to_string(value.size());
    block += '\n';
    block += value;
    block += '\n';
  }
  // 13 tag characters, 10 digits, a space, 8 hex digits and a newline make 33, plus one for the
  // terminating NUL.
  char trailer[kSettingsTrailerLength + 1];
  // %010zu zero-pads the length to ten digits: a block of 1234 bytes gives "0000001234".
  std::snprintf(trailer, sizeof trailer, "%s%010zu %08X\n", kTrailerTag, block.size(),
                static_cast<unsigned>(common::Crc32(0, block.data(), block.size())));
  return block + trailer;
}

InstallerSettings ReadSettings(const std::string& program) {
  InstallerSettings settings;
  std::size_t length = 0;
  const std::size_t start = BlockStart(program, &length);
  if (start == std::string::npos) return settings;
  const std::string block = program.substr(start, length);
  // A block that passes its checksum must still start with the heading line.
  if (block.compare(0, std::strlen(kBlockHead), kBlockHead) != 0) Damaged("it has no heading");
  std::size_t pos = std::strlen(kBlockHead);
  const auto fields = Fields();
  while (pos < block.size()) {
    // NAME SP LENGTH LF BYTES LF
    const std::size_t space = block.find(' ', pos);
    // When there is no space, the newline search is skipped so that npos reaches the cut-short
    // check.
    const std::size_t newline = space == std::string::npos ? space : block.find('\n', space);
    if (newline == std::string::npos) Damaged("a record is cut short");
    const std::string name = block.substr(pos, space - pos);
    const std::string size_text = block.substr(space + 1, newline - space - 1);
    // Ten digits at most keeps stoull well inside 64 bits.
    if (!AllDigits(size_text, 10) || size_text.size() > 10) Damaged("record " + name + " has a bad length");
    const std::uint64_t size = std::stoull(size_text);
    const std::size_t value_at = newline + 1;
    // The value and its closing newline must both fit. For example, value_at 20 and size 5 in a
    // 26-byte block leave 6 bytes, exactly size + 1, and block[25] must be '\n'. value_at never
    // exceeds the block size, so the subtraction cannot wrap.
    if (block.size() - value_at < size + 1 || block[value_at + static_cast<std::size_t>(size)] != '\n') {
      Damaged("record " + name + " is cut short");
    }
    for (const auto& [field_name, member] : fields) {
      // A name not in the table sets nothing; a repeated name overwrites, so the last record wins.
      if (name == field_name) settings.*member = block.substr(value_at, static_cast<std::size_t>(size));
    }
    pos = value_at + static_cast<std::size_t>(size) + 1;  // unknown records are skipped
  }
  return settings;
}

std::string StripSettings(const std::string& program) {
  std::size_t length = 0;
  const std::size_t start = BlockStart(program, &length);
  // A damaged block throws from BlockStart instead of being stripped.
  return start == std::string::npos ? program : program.substr(0, start);
}

std::string CheckBitmap(const std::string& bmp) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[at]) |
                                      static_cast<unsigned char>(bmp[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // 54 bytes are the 14-byte file header plus the smallest, 40-byte, info header.
  if (bmp.size() < 54) return "a bitmap needs 54 header bytes, the file has " + std::to_string(bmp.size());
  if (bmp[0] != 'B' || bmp[1] != 'M') return "not a BMP file (no \"BM\" at the start)";
  const std::uint32_t bits_at = u32(10);
  const std::uint32_t info_size = u32(14);
  // 40 to 124 covers the info header sizes from BITMAPINFOHEADER to BITMAPV5HEADER.
  if (info_size < 40 || info_size > 124) return "unsupported bitmap header of " + std::to_string(info_size) + " bytes";
  const std::int32_t width = static_cast<std::int32_t>(u32(18));
  const std::int32_t height = static_cast<std::int32_t>(u32(22));
  const std::uint32_t planes = u16(26), bit_count = u16(28), compression = u32(30);
  const std::uint32_t colours_used = u32(46);
  // A negative height marks top-down rows; either sign is limited to 8192 rows.
  if (width <= 0 || width > 8192 || height == 0 || height > 8192 || height < -8192) {
    return "bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range";
  }
  if (planes != 1) return "a bitmap must have one plane";
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32) {
    return "unsupported bit count " + std::to_string(bit_count);
  }
  // Only uncompressed data (0) is accepted, or bit fields (3) at 16 or 32 bits per pixel.
  if (!(compression == 0 || (compression == 3 && (bit_count == 16 || bit_count == 32)))) {
    return "compressed bitmaps are not supported";
  }
  std::uint64_t palette = 0;
  if (bit_count <= 8) {
    const std::uint32_t most = 1u << bit_count;
    if (colours_used > most) return "the palette is larger than the bit count allows";
    // Zero colours used means a full palette: at 8 bits that is 256 entries of 4 bytes, so 1024
    // bytes.
    palette = 4ull * (colours_used ? colours_used : most);
  }
  // With bit fields and a 40-byte header, three 4-byte colour masks follow the header.
  const std::uint64_t masks = compression == 3 && info_size == 40 ? 12 : 0;
  const std::uint64_t header_end = 14ull + info_size + masks + palette;
  if (header_end > bmp.size()) return "the bitmap header runs past the end of the file";
  if (bits_at < header_end) return "the pixel data overlaps the bitmap header";
  // Rows are padded to 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes per row.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bit_count + 31) / 32 * 4;
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  // The second test catches pixel data that starts past the end of the file, where the subtraction
  // would wrap to a huge value.
  if (stride * rows > bmp.size() - static_cast<std::uint64_t>(bits_at) || bits_at > bmp.size()) {
    return "the pixel data needs " + std::to_string(stride * rows) + " bytes, the file has fewer";
  }
  return {};
}

std::string CheckIcon(const std::string& ico) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(ico[at]) |
                                      static_cast<unsigned char>(ico[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // An icon file starts with a reserved word of 0 and a type of 1.
  if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) return "not an ICO file";
  const std::uint32_t count = u16(4);
  if (count == 0) return "the icon holds no image";
  // Each directory entry takes 16 bytes after the 6-byte header.
  if (6ull + 16ull * count > ico.size()) return "the icon directory runs past the end of the file";
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::uint64_t size = u32(entry + 8), offset = u32(entry + 12);
    // The test is written as size > length - offset so that offset + size cannot overflow; images
    // under 40 bytes are rejected.
    if (size < 40 || offset > ico.size() || size > ico.size() - offset) {
      return "icon image " + std::to_string(i + 1) + " lies outside the file";
    }
  }
  return {};
}

}  // namespace setup
