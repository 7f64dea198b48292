#include "veklib/readers/gzip.h"

#include <algorithm>
#include <optional>

#include "common/byte_reader.h"
#include "veklib/codecs/inflate.h"
#include "veklib/disk_io.h"
#include "veklib/readers/reader_support.h"

namespace veklib {
namespace {

using common::ByteReader;
using namespace reader_support;

constexpr std::uint8_t kMethodDeflate = 8;
constexpr std::uint8_t kMethodUnknown = 99;
constexpr std::uint8_t FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10, FENCRYPT = 0x20;
constexpr std::size_t kFixedHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;

std::optional<std::string> ReadToNul(ByteReader& r) {
  std::string text;
  while (auto c = r.U8()) {
    if (*c == 0) return text;
    text += static_cast<char>(*c);
  }
  return std::nullopt;
}

// The header fields in file order; false when the file ends inside them.
bool ReadHeader(ByteReader& r, GZipHeader& h) {
  if (kFixedHeaderSize > r.remaining()) return false;
  r.Skip(2);  // ID1, ID2: the dispatcher has looked at them
  const std::uint8_t cm = *r.U8();
  h.Method = cm == kMethodDeflate ? kMethodDeflate : kMethodUnknown;
  h.Flags = *r.U8();
  h.MTime = static_cast<std::int32_t>(*r.U32());
  h.ExtraFlags = *r.U8();
  h.HostOS = *r.U8();
  if (h.Flags & FEXTRA) {
    auto length = r.U16();
    auto extra = length ? r.Text(*length) : std::nullopt;
    if (!extra) return false;
    h.Extra = std::move(*extra);
  }
  if (h.Flags & FNAME) {
    auto name = ReadToNul(r);
    if (!name) return false;
    h.FileName = std::move(*name);
  }
  if (h.Flags & FCOMMENT) {
    auto comment = ReadToNul(r);
    if (!comment) return false;
    h.Comment = std::move(*comment);
  }
  if (h.Flags & FHCRC) {
    auto crc = r.U16();
    if (!crc) return false;
    h.HeaderCrc16 = *crc;
  }
  if (h.Flags & FENCRYPT) {
    auto skipped = r.Bytes(h.EncryptionHeader.size());
    if (!skipped) return false;
    std::copy(skipped->begin(), skipped->end(), h.EncryptionHeader.begin());
  }
  return true;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

}  // namespace

Date UnixToDate(std::int64_t seconds) {
  // Whole days first, so the time of day never picks up rounding of a large fraction.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  DateParts p = SplitDate(static_cast<double>(days + 25569));
  p.hour = static_cast<int>(rest / 3600);
  p.minute = static_cast<int>(rest / 60 % 60);
  p.second = static_cast<int>(rest % 60);
  return MakeDate(p);
}

std::uint16_t DosDateOf(Date date) {
  DateParts p = SplitDate(date);
  if (p.year < 1980) return (0 << 9) | (1 << 5) | 1;
  if (p.year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>((p.year - 1980) * 512 + p.month * 32 + p.day);
}

std::uint16_t DosTimeOf(Date date) {
  DateParts p = SplitDate(date);
  if (p.year < 1980) return 0;
  if (p.year > 2107) return static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
  return static_cast<std::uint16_t>(p.hour * 2048 + p.minute * 32 + p.second / 2);
}

std::string NameFromArchivePath(const std::string& path) {
  std::string part;
  // "/" too: it separates folders on Linux and is accepted on Windows.
  auto slash = path.find_last_of("\\/");
  if (slash != std::string::npos) {
    part = path.substr(slash + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    part = path.substr(2);
  } else {
    part = path;
  }
  const std::string upper = UpperAscii(part);
  static constexpr struct {
    const char* extension;
    const char* replacement;
  } kExtensions[] = {{".GZ", ""}, {".Z", ""}, {".TGZ", ".tar"}, {".TAZ", ".tar"}};
  for (const auto& x : kExtensions) {
    auto p = upper.find(x.extension);
    if (p != std::string::npos) return part.substr(0, p) + x.replacement;
  }
  return "";
}

std::string GZipSystemText(std::uint8_t os) {
  static constexpr const char* kSystems[] = {
      "MS-DOS and OS/2 (FAT / VFAT / FAT32 file systems)",
      "Amiga",
      "2 - OpenVMS",
      "UNIX",
      "VM/CMS",
      "Atari ST",
      "OS/2 H.P.F.S.",
      "Macintosh",
      "Z-System",
      "CP/M",
      "Tops-20",
      "NTFS filesystem",
      "QDos",
      "Acorn Risc"};
  return os <= 13 ? kSystems[os] : "UnKnown";
}

std::int16_t Cls_GZip::Get_Contents(const std::string& ZipName) {
  if (ZipName.empty()) return -1;
  state_.ArchivePath = ZipName;
  state_.ArchiveComment.clear();
  state_.ArchiveKind = kKindNone;
  state_.EntryCount = 0;
  header_ = GZipHeader{};
  const std::string file = ReadArchive(ZipName);
  ByteReader r(Bytes(file));

  GZipHeader h;
  if (!ReadHeader(r, h) || kTrailerSize > r.remaining()) return 0;
  h.DataPos = static_cast<std::int32_t>(r.position());
  h.Compressed_Size = static_cast<std::int32_t>(r.remaining() - kTrailerSize);
  r.Seek(r.size() - kTrailerSize);
  h.Crc32 = *r.U32();
  h.UnCompressed_Size = *r.U32();
  if (h.FileName.empty()) h.FileName = NameFromArchivePath(ZipName);
  const Date date = UnixToDate(h.MTime);
  h.DosDate = DosDateOf(date);
  h.DosTime = DosTimeOf(date);
  header_ = std::move(h);
  state_.ArchiveKind = kKindGZip;
  state_.EntryCount = 1;
  return 0;
}

std::string Cls_GZip::FileName(std::int32_t n) { return Valid(n) ? header_.FileName : std::string(); }
std::string Cls_GZip::CommentsFile(std::int32_t n) { return Valid(n) ? header_.Comment : std::string(); }
std::string Cls_GZip::Method(std::int32_t n) {
  if (!Valid(n)) return "";
  return header_.Method == kMethodDeflate ? "Deflate" : "Unknown";
}
std::int32_t Cls_GZip::CRC32(std::int32_t n) { return Valid(n) ? static_cast<std::int32_t>(header_.Crc32) : 0; }
std::int32_t Cls_GZip::Compressed_Size(std::int32_t n) { return Valid(n) ? header_.Compressed_Size : 0; }
std::int32_t Cls_GZip::UnCompressed_Size(std::int32_t n) {
  return Valid(n) ? static_cast<std::int32_t>(header_.UnCompressed_Size) : 0;
}
Date Cls_GZip::FileDateTime(std::int32_t n) {
  return Valid(n) ? DosDateTimeToDate(header_.DosDate, header_.DosTime) : 0;
}

std::int16_t Cls_GZip::unpack(const Selection& ZippedFile, std::string& ToPath) {
  if (state_.EntryCount == 0) return -10;
  if (!HasDestination(ui_, ToPath)) return -10;
  state_.WorkBuffer.clear();
  const std::string file = ReadArchive(state_.ArchivePath);
  ByteReader r(Bytes(file));
  // One entry only, whatever the shared count says; the array's length is not compared.
  if (ZippedFile.size() > 1 && ZippedFile[1]) {
    ReportEntry(ui_, header_.FileName, 0, 1);
    if (IsUnsafeName(header_.FileName)) {
      Say(ui_, UnsafeNameMessage(header_.FileName));
    } else {
      std::size_t available = 0;
      if (r.Seek(static_cast<std::uint32_t>(header_.DataPos))) {
        available = std::min<std::size_t>(static_cast<std::uint32_t>(header_.Compressed_Size), r.remaining());
      }
      auto data = *r.Bytes(available);
      state_.WorkBuffer.assign(data.begin(), data.end());
      // The decoder bounds its own allocation by what the compressed bytes can produce.
      Inflate(ui_, state_.WorkBuffer, header_.UnCompressed_Size, false);
      WriteCheckedEntry(ui_, state_, header_.FileName, ToPath, header_.Crc32,
                        header_.UnCompressed_Size, header_.DosDate, header_.DosTime);
    }
  }
  state_.WorkBuffer.clear();
  return 0;
}

}  // namespace veklib
