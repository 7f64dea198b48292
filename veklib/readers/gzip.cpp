#include "veklib/readers/gzip.h"

#include <algorithm>
#include <optional>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "common/text_encoding.h"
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
// A header is read from this many bytes at most: its name and comment end within them.
// Most end within the first few hundred, and listing reads no more than that.
constexpr std::size_t kMaxHeaderBytes = 1u << 20;
constexpr std::size_t kLikelyHeaderBytes = 4096;
// The smallest member: a header, an empty stored block and a trailer.
constexpr std::size_t kMinMemberSize = kFixedHeaderSize + 2 + kTrailerSize;

std::optional<std::string> ReadToNul(ByteReader& r) {
  std::string text;
  while (auto c = r.U8()) {
    if (*c == 0) return text;
    text += static_cast<char>(*c);
  }
  return std::nullopt;
}

// FNAME and FCOMMENT are ISO 8859-1 by the format, but gzip on Linux and macOS stores the
// name's bytes, which are UTF-8 there: text that is valid UTF-8 is taken as such (a Latin-1
// name is almost never valid UTF-8 too), the rest as ISO 8859-1.
std::string HeaderText(const std::string& bytes) {
  return common::text::IsUtf8(bytes) ? bytes : common::text::Latin1ToUtf8(bytes);
}

// The header fields in file order; false when the file ends inside them.
bool ReadHeader(ByteReader& r, GZipHeader& h) {
  if (kFixedHeaderSize > r.remaining()) return false;
  r.Skip(2);  // ID1, ID2: the dispatcher has looked at them
  const std::uint8_t cm = *r.U8();
  h.Method = cm == kMethodDeflate ? kMethodDeflate : kMethodUnknown;
  h.Flags = *r.U8();
  h.MTime = *r.U32();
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
    h.Name = HeaderText(*name);
  }
  if (h.Flags & FCOMMENT) {
    auto comment = ReadToNul(r);
    if (!comment) return false;
    h.Comment = HeaderText(*comment);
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

// The header of the member at offset; data_pos is where its compressed data begins.
bool ReadHeaderAt(ArchiveFile& file, std::uint64_t offset, GZipHeader& h, std::uint64_t& data_pos) {
  for (std::size_t length : {kLikelyHeaderBytes, kMaxHeaderBytes}) {
    ByteReader r(file.Read(offset, length, length));
    h = GZipHeader{};
    if (ReadHeader(r, h)) {
      data_pos = offset + r.position();
      return true;
    }
    if (r.size() < length) return false;  // the file ends inside the header
  }
  return false;
}

// ID1 and ID2 of RFC 1952; zeros and other padding after the last member are not one.
bool IsMemberStart(ArchiveFile& file, std::uint64_t offset) {
  auto id = file.Read(offset, 2);
  return id.size() == 2 && id[0] == 0x1F && id[1] == 0x8B;
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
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
  entries_.clear();
  ArchiveFile file(ZipName);

  GZipHeader h;
  std::uint64_t data_pos = 0;
  if (!ReadHeaderAt(file, 0, h, data_pos) || kTrailerSize > file.size() - data_pos) return 0;
  h.DataPos = data_pos;
  h.PackedSize = static_cast<std::int64_t>(file.size() - data_pos - kTrailerSize);
  auto trailer = file.Read(file.size() - kTrailerSize, kTrailerSize, kTrailerSize);
  if (trailer.size() < kTrailerSize) return 0;
  h.Crc = Get32(trailer, 0);
  h.UnpackedSize = Get32(trailer, 4);
  if (h.Name.empty()) h.Name = NameFromArchivePath(ZipName);
  if (h.MTime != 0) {
    const Date date = UnixToLocalDate(h.MTime);
    h.DosDate = DosDateOf(date);
    h.DosTime = DosTimeOf(date);
  }
  entries_.push_back(std::move(h));
  state_.ArchiveKind = kKindGZip;
  state_.EntryCount = 1;
  return 0;
}

std::string Cls_GZip::CommentsFile(std::int32_t n) {
  auto* h = Find(n);
  return h ? h->Comment : std::string();
}
std::string Cls_GZip::MethodText(const GZipHeader& h) const {
  return h.Method == kMethodDeflate ? "Deflate" : "Unknown";
}
std::int32_t Cls_GZip::SizeReport(std::int64_t size) const { return Clamped(static_cast<std::uint64_t>(size)); }
std::int32_t Cls_GZip::UnCompressed_Size(std::int32_t n) {
  auto* h = Find(n);
  return h ? static_cast<std::int32_t>(h->UnpackedSize) : 0;
}
Date Cls_GZip::FileDateTime(std::int32_t n) {
  auto* h = Find(n);
  return h && h->MTime != 0 ? DosDateTimeToDate(h->DosDate, h->DosTime) : 0;
}

std::int16_t Cls_GZip::unpack(const Selection& ZippedFile, std::string& ToPath) {
  if (state_.EntryCount == 0) return -10;
  if (!HasDestination(ui_, ToPath)) return -10;
  DiskWriter disk(ui_, ToPath);
  return UnpackTo(ZippedFile, disk);
}

std::int16_t Cls_GZip::UnpackTo(const Selection& ZippedFile, EntryOutput& disk) {
  if (state_.EntryCount == 0) return -10;
  state_.WorkBuffer.clear();
  // A copy: a host may list another file while messages are pumped.
  const GZipHeader h = header();
  ArchiveFile file(state_.ArchivePath);
  // One entry only, whatever the shared count says; the array's length is not compared.
  if (ZippedFile.size() > 1 && ZippedFile[1]) {
    ReportEntry(ui_, h.Name, 0, 1);
    if (disk.WritesFiles() && IsUnsafeName(h.Name)) {
      Say(ui_, UnsafeNameMessage(h.Name));
    } else {
      Extract(file, h, disk);
    }
  }
  state_.WorkBuffer.clear();
  return 0;
}

void Cls_GZip::Extract(ArchiveFile& file, const GZipHeader& h, EntryOutput& disk) {
  CheckedSink sink(ui_, disk);
  InflateStream inflate;
  disk.Begin(h.Name);
  // The compressed data ends 8 bytes before the end of the file; a member that ends sooner
  // may be followed by more members (cat a.gz b.gz, bgzip).
  const std::uint64_t data_end = std::max(file.size(), std::uint64_t{kTrailerSize}) - kTrailerSize;
  std::uint64_t pos = h.DataPos;
  bool crc_failed = false, crc_missing = false, size_failed = false;
  for (;;) {
    sink.Reset();
    RangeSource source(file, pos, data_end);
    // ISIZE is modulo 2^32 and belongs to the last member only: it bounds neither the output
    // nor a stored block here.
    const InflateResult r = inflate.Run(ui_, source, sink, ~std::uint64_t{0}, ~std::uint64_t{0}, false);
    if (r.tree_error) {
      // The whole-buffer decoder hands the compressed bytes back then, and they were written.
      disk.Begin(h.Name);
      sink.Reset();
      RangeSource again(file, h.DataPos, h.DataPos + static_cast<std::uint64_t>(h.PackedSize));
      std::vector<std::uint8_t> buffer;
      CopyStream(again, sink, buffer);
    }
    const std::uint64_t member_end = source.position() - r.unused_input;
    GZipHeader next;
    std::uint64_t next_data = 0;
    const bool more = r.finished && !r.tree_error && member_end + kTrailerSize <= file.size() &&
                      file.size() - (member_end + kTrailerSize) >= kMinMemberSize &&
                      IsMemberStart(file, member_end + kTrailerSize) &&
                      ReadHeaderAt(file, member_end + kTrailerSize, next, next_data) && next.Method == kMethodDeflate &&
                      next_data <= data_end;
    std::uint32_t crc = h.Crc, size = static_cast<std::uint32_t>(h.UnpackedSize);
    if (more) {
      auto trailer = file.Read(member_end, kTrailerSize);
      crc = Get32(trailer, 0);
      size = Get32(trailer, 4);
    }
    if (sink.count() > 0) {
      crc_failed |= sink.crc() != crc;
    } else {
      crc_missing |= crc != 0;
    }
    // ISIZE is the size modulo 2^32.
    size_failed |= static_cast<std::uint32_t>(sink.count()) != size;
    if (!more) break;
    pos = next_data;
  }
  if (crc_failed) {
    Say(ui_, "CRC calculation failed");
  } else if (crc_missing) {
    Say(ui_, "CRC error");
  }
  if (size_failed) Say(ui_, "Error in decompressed size");
  if (disk.Finish(h.DosDate, h.DosTime) != 0) Say(ui_, "error writing file");
}

}  // namespace veklib
