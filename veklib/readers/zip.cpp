#include "veklib/readers/zip.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "common/text_encoding.h"
#include "platform/ansi_text.h"
#include "veklib/codecs/bzip2.h"
#include "veklib/codecs/cls_encrypt.h"
#include "veklib/codecs/implode.h"
#include "veklib/codecs/inflate.h"
#include "veklib/codecs/lzma.h"
#include "veklib/codecs/reduce.h"
#include "veklib/codecs/winzip_aes.h"
#include "veklib/codecs/shrink.h"
#include "veklib/disk_io.h"
#include "veklib/readers/reader_support.h"

namespace veklib {
namespace {

using common::ByteReader;
using namespace reader_support;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;

// Sizes after the 4-byte signature.
constexpr std::size_t kLocalHeaderRest = 26;
constexpr std::size_t kCentralHeaderRest = 42;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDataDescriptorRest = 12;
constexpr std::size_t kEncryptionHeaderSize = 12;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagLzmaEndMarker = 0x0002;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// Info-ZIP's Unicode Path and Unicode Comment fields: version 1, the CRC-32 of the header's
// own text, then that text in UTF-8.
constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
constexpr std::uint16_t kUnicodeCommentExtraId = 0x6375;

constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
// Version 2 of the ZIP64 end record adds the fields of an encrypted directory; the cipher's
// id lies at byte 74. Only writers of version 6.2 and later make one.
constexpr std::size_t kZip64EndRecordV2Size = 84;
constexpr std::size_t kZip64EndRecordCipherAt = 74;
constexpr std::uint8_t kVersionEncryptedDirectory = 62;
constexpr std::size_t kLocalHeaderSize = 4 + kLocalHeaderRest;
constexpr std::size_t kCentralHeaderSize = 4 + kCentralHeaderRest;
constexpr std::size_t kMaxCommentLength = 65535;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
// Set in the local headers of an archive whose directory is encrypted: their values are masked.
constexpr std::uint16_t kFlagMaskedLocalHeader = 0x2000;
constexpr std::int16_t kMethodAes = 99;
constexpr std::uint16_t kWinZipAesExtraId = 0x9901;
// Decoded output may run this far past the declared size before decoding stops, so the
// size check still sees the difference but a small stream cannot fill the disk.
constexpr std::uint64_t kOutputSlack = 64u << 10;

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}
std::uint64_t Get64(std::span<const std::uint8_t> b, std::size_t at) {
  return Get32(b, at) | static_cast<std::uint64_t>(Get32(b, at + 4)) << 32;
}

struct EndRecord {
  std::uint64_t count = 0;
  std::uint64_t directory_offset = 0;
  std::string comment;
  std::uint16_t directory_cipher = 0;  // from a ZIP64 end record of version 2; 0 for none
  // Bytes before the archive that its offsets leave out: a self-extracting stub put in front
  // of a finished archive. Every offset read is moved by them.
  std::uint64_t leading_bytes = 0;
};

// The end record, searched backwards over the last 64 KiB + 22 bytes: the last one whose
// comment ends with the file, else the last one whose comment fits in it. Its ZIP64
// locator, when one precedes it, gives the count and offset that do not fit its fields.
bool FindEndRecord(ArchiveFile& file, EndRecord& end) {
  const std::uint64_t length = file.size();
  if (length < kEndRecordSize) return false;
  const std::size_t tail_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxCommentLength + kEndRecordSize));
  const std::uint64_t tail_offset = length - tail_length;
  auto read = file.Read(tail_offset, tail_length);
  const std::vector<std::uint8_t> tail(read.begin(), read.end());
  if (tail.size() < kEndRecordSize) return false;
  std::size_t found = tail.size();
  for (std::size_t p = tail.size() - kEndRecordSize + 1; p-- > 0;) {
    if (Get32(tail, p) != kEndRecordSignature) continue;
    const std::size_t comment_length = Get16(tail, p + 20);
    if (comment_length > tail.size() - p - kEndRecordSize) continue;
    if (comment_length == tail.size() - p - kEndRecordSize) {
      found = p;
      break;
    }
    if (found == tail.size()) found = p;
  }
  if (found == tail.size()) return false;
  end.count = Get16(tail, found + 8);
  end.directory_offset = Get32(tail, found + 16);
  end.comment.assign(reinterpret_cast<const char*>(tail.data()) + found + kEndRecordSize, Get16(tail, found + 20));

  const std::uint64_t record_offset = tail_offset + found;
  bool zip64 = false;
  if (record_offset >= kZip64LocatorSize) {
    auto locator = file.Read(record_offset - kZip64LocatorSize, kZip64LocatorSize);
    if (locator.size() == kZip64LocatorSize && Get32(locator, 0) == kZip64LocatorSignature) {
      zip64 = true;
      auto record = file.Read(Get64(locator, 8), kZip64EndRecordV2Size);
      if (record.size() >= kZip64EndRecordSize && Get32(record, 0) == kZip64EndRecordSignature) {
        end.count = Get64(record, 24);  // records on this disk
        end.directory_offset = Get64(record, 48);
        // The record's size leaves out its first 12 bytes.
        if (record.size() == kZip64EndRecordV2Size && Get64(record, 4) >= kZip64EndRecordV2Size - 12 &&
            (Get16(record, 14) & 0xFF) >= kVersionEncryptedDirectory) {
          end.directory_cipher = Get16(record, kZip64EndRecordCipherAt);
        }
      }
    }
  }
  const std::uint64_t directory_size = Get32(tail, found + 12);
  if (!zip64 && directory_size <= record_offset && end.directory_offset < record_offset - directory_size) {
    const std::uint64_t actual = record_offset - directory_size;
    auto at_recorded = file.Read(end.directory_offset, 4), at_actual = file.Read(actual, 4);
    if ((at_recorded.size() < 4 || Get32(at_recorded, 0) != kCentralHeaderSignature) && at_actual.size() == 4 &&
        Get32(at_actual, 0) == kCentralHeaderSignature) {
      end.leading_bytes = actual - end.directory_offset;
      end.directory_offset = actual;
    }
  }
  return true;
}

}  // namespace

bool HasZipEndRecord(const std::string& path) {
  ArchiveFile file(path);
  EndRecord end;
  return FindEndRecord(file, end);
}

namespace {

// PKWARE strong encryption of the central directory: the ZIP64 end record names its cipher,
// or the first local header says its values are masked and no central header is where the
// end record points.
bool DirectoryEncrypted(ArchiveFile& file, const EndRecord& end) {
  if (end.directory_cipher != 0) return true;
  auto local = file.Read(0, kLocalHeaderSize);
  if (local.size() < kLocalHeaderSize || Get32(local, 0) != kLocalHeaderSignature ||
      !(Get16(local, 6) & kFlagMaskedLocalHeader)) {
    return false;
  }
  auto directory = file.Read(end.directory_offset, 4);
  return directory.size() < 4 || Get32(directory, 0) != kCentralHeaderSignature;
}

// The local-header scan, only for an archive without an end record. It stops at the
// central directory or at the end of the file; unknown groups are reported once.
std::uint64_t ScanLocalHeaders(platform::Ui& ui, ArchiveFile& file, std::uint64_t& pos) {
  const std::uint64_t length = file.size();
  std::uint64_t count = 0;
  bool warned = false;
  pos = 0;
  for (;;) {
    auto group = file.Read(pos, 4);
    if (group.size() < 4) break;
    const std::uint32_t signature = Get32(group, 0);
    pos += 4;
    if (signature == kLocalHeaderSignature) {
      auto rest = file.Read(pos, kLocalHeaderRest);
      if (rest.size() < kLocalHeaderRest) break;
      const std::uint64_t skip = std::uint64_t{Get32(rest, 14)} + Get16(rest, 22) + Get16(rest, 24);
      ++count;
      pos += kLocalHeaderRest;
      if (skip > length - pos) {
        pos = length;
        break;
      }
      pos += skip;
    } else if (signature == kCentralHeaderSignature) {
      pos -= 4;
      break;
    } else if (signature == kDataDescriptorSignature) {
      pos = kDataDescriptorRest > length - pos ? length : pos + kDataDescriptorRest;
    } else if (!warned) {
      Say(ui, "Unknown header");
      warned = true;
    }
  }
  return count;
}

// Sizes and offset saturated at 0xFFFFFFFF come from the ZIP64 extra field, in its order.
void ApplyZip64Extra(ZipEntry& e, std::uint32_t compressed, std::uint32_t uncompressed, std::uint32_t offset) {
  ByteReader r(Bytes(e.ExtraField));
  while (r.remaining() >= 4) {
    const std::uint16_t id = *r.U16();
    const std::uint16_t size = *r.U16();
    auto data = r.Bytes(size);
    if (!data) return;
    if (id != kZip64ExtraId) continue;
    ByteReader z(*data);
    if (uncompressed == 0xFFFFFFFF) {
      if (auto v = z.U64()) e.UnpackedSize = static_cast<std::int64_t>(*v);
    }
    if (compressed == 0xFFFFFFFF) {
      if (auto v = z.U64()) e.PackedSize = static_cast<std::int64_t>(*v);
    }
    if (offset == 0xFFFFFFFF) {
      if (auto v = z.U64()) e.LocalHeaderOffset = *v;
    }
    return;
  }
}

// The WinZip AES extra field: vendor version, vendor "AE", strength, the method underneath.
struct WinZipAesField {
  std::uint16_t version = 0;  // AE-1 keeps the CRC; AE-2 stores 0 there
  std::uint8_t strength = 0;
  std::int16_t method = 0;
};

// Hands each extra field's id and data to visit, in order, until visit says it is done.
template <class Visit>
void VisitExtraFields(const std::string& extra, Visit visit) {
  ByteReader r(Bytes(extra));
  while (r.remaining() >= 4) {
    const std::uint16_t id = *r.U16();
    const std::uint16_t size = *r.U16();
    auto data = r.Bytes(size);
    if (!data || visit(id, *data)) return;
  }
}

// Nothing when the field is missing or holds settings no writer uses.
std::optional<WinZipAesField> FindWinZipAesField(const std::string& extra) {
  std::optional<WinZipAesField> found;
  VisitExtraFields(extra, [&](std::uint16_t id, std::span<const std::uint8_t> data) {
    if (id != kWinZipAesExtraId || data.size() < 7) return false;
    ByteReader f(data);
    WinZipAesField field;
    field.version = *f.U16();
    const std::uint16_t vendor = *f.U16();
    field.strength = *f.U8();
    field.method = static_cast<std::int16_t>(*f.U16());
    if ((field.version == 1 || field.version == 2) && vendor == ('A' | 'E' << 8) &&
        WinZipAesSaltSize(field.strength) != 0) {
      found = field;
    }
    return true;
  });
  return found;
}

// An entry's stored bytes as its decoder reads them, through whichever cipher it has.
struct EntryInput {
  RangeSource range;
  std::optional<WinZipAesSource> aes;
  EntryInput(ArchiveFile& file, std::uint64_t begin, std::uint64_t end, Cls_Encrypt* cipher,
             const WinZipAesKeys* aes_keys)
      : range(file, begin, end, cipher) {
    if (aes_keys != nullptr) aes.emplace(range, *aes_keys);
  }
  ByteSource& source() { return aes ? static_cast<ByteSource&>(*aes) : range; }
};

// The UTF-8 text of the extra field id when it holds a version-1 Unicode field whose CRC
// matches the header's text: a field left behind by a program that renamed the entry
// without knowing it no longer matches and is passed over.
std::optional<std::string> UnicodeExtra(const std::string& extra, std::uint16_t wanted, const std::string& header_text) {
  std::optional<std::string> found;
  VisitExtraFields(extra, [&](std::uint16_t id, std::span<const std::uint8_t> data) {
    if (id != wanted || data.size() < 5 || data[0] != 1) return false;
    if (Get32(data, 1) == common::Crc32(0, header_text.data(), header_text.size())) {
      std::string text(reinterpret_cast<const char*>(data.data()) + 5, data.size() - 5);
      if (common::text::IsUtf8(text)) found = std::move(text);
    }
    return true;
  });
  return found;
}

// A name or comment into UTF-8: flag bit 11 says it is UTF-8 already; else a matching
// Unicode field gives it; else the host in the version-made-by word decides, as unzip
// reads them: code page 437 for FAT and HPFS (and NTFS at version 5.0, whose writer kept
// OEM names), the ANSI code page for the other Windows hosts (NTFS, VFAT), and the bytes
// as they are for the rest (Unix writers use whatever their locale was).
std::string DecodedText(const std::string& raw, const ZipEntry& e, std::uint16_t unicode_extra_id) {
  if (e.Flags & kFlagUtf8) return raw;
  if (auto text = UnicodeExtra(e.ExtraField, unicode_extra_id, raw)) return std::move(*text);
  const std::uint8_t host = static_cast<std::uint8_t>(e.MadeByWord >> 8);
  const std::uint8_t version = static_cast<std::uint8_t>(e.MadeByWord & 0xFF);
  constexpr std::uint8_t kHostFat = 0, kHostHpfs = 6, kHostNtfs = 11, kHostVfat = 14;
  if (host == kHostFat || host == kHostHpfs || (host == kHostNtfs && version == 50)) {
    return common::text::Cp437ToUtf8(raw);
  }
  if (host == kHostNtfs || host == kHostVfat) return platform::AnsiToUtf8(raw);
  return raw;
}

// One central header at pos; false when the file ends inside it.
bool ReadCentralHeader(ArchiveFile& file, std::uint64_t& pos, ZipEntry& e) {
  auto fixed = file.Read(pos, kCentralHeaderSize);
  if (fixed.size() < kCentralHeaderSize) return false;
  const std::size_t name_length = Get16(fixed, 28), extra_length = Get16(fixed, 30),
                    comment_length = Get16(fixed, 32);
  const std::size_t total = kCentralHeaderSize + name_length + extra_length + comment_length;
  auto b = file.Read(pos, total);
  if (b.size() < total) return false;
  // The signature is read, not compared.
  e.MadeByWord = Get16(b, 4);
  e.NeededWord = Get16(b, 6);
  e.Flags = Get16(b, 8);
  e.Method = static_cast<std::int16_t>(Get16(b, 10));
  e.DosTime = Get16(b, 12);
  e.DosDate = Get16(b, 14);
  e.Crc = Get32(b, 16);
  const std::uint32_t compressed = Get32(b, 20), uncompressed = Get32(b, 24), offset = Get32(b, 42);
  e.PackedSize = compressed;
  e.UnpackedSize = uncompressed;
  e.DiskStart = Get16(b, 34);
  e.InternalAttributes = Get16(b, 36);
  e.ExternalAttributes = Get32(b, 38);
  e.LocalHeaderOffset = offset;
  const char* text = reinterpret_cast<const char*>(b.data()) + kCentralHeaderSize;
  e.Name.assign(text, name_length);
  e.ExtraField.assign(text + name_length, extra_length);
  e.Comment.assign(text + name_length + extra_length, comment_length);
  if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    ApplyZip64Extra(e, compressed, uncompressed, offset);
  }
  e.Name = DecodedText(e.Name, e, kUnicodePathExtraId);
  if (!e.Comment.empty()) e.Comment = DecodedText(e.Comment, e, kUnicodeCommentExtraId);
  e.Folder = !e.Name.empty() && e.Name.back() == '/';
  e.IsEncrypted = (e.Flags & kFlagEncrypted) != 0;
  pos += total;
  return true;
}

// "the method PPMd (98)", or "the method 77" for a number without a name.
std::string MethodNamed(std::int16_t method) {
  const std::string text = ZipMethodText(method);
  if (text == "Unknown") return "the method " + std::to_string(method);
  return "the method " + text + " (" + std::to_string(method) + ")";
}

// The box for an entry that is passed over: extraction and testing both say so.
std::string NotDecodedMessage(const EntryOutput& disk, const ZipEntry& e) {
  return std::string(disk.WritesFiles() ? "Not extracted: \"" : "Not checked: \"") + e.Name + "\" uses " +
         MethodNamed(e.Method) + ", which this library cannot decode";
}

}  // namespace

std::string FormatVersion(std::uint8_t v) {
  return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

std::string ZipMethodText(std::int16_t method) {
  static constexpr const char* kMethods[] = {
      "No Compression",  "Shrunk",   "Reduce Factor 1",    "Reduce Factor 2", "Reduce Factor 3",
      "Reduce Factor 4", "Imploded", "Tokenized",          "Deflated",        "Enhanced Deflating",
      "PKWARE Imploding", "Reserved", "BZip2"};
  if (method >= 0 && method <= 12) return kMethods[method];
  switch (method) {
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: return "Unknown";
  }
}

std::string Cls_Zip::MethodText(const ZipEntry& e) const {
  if (e.Method == kMethodAes && !(e.Flags & kFlagStrongEncryption)) {
    if (const auto aes = FindWinZipAesField(e.ExtraField)) return ZipMethodText(aes->method);
  }
  return ZipMethodText(e.Method);
}

std::string ZipSystemText(std::uint8_t system) {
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
      "Windows NTFS",
      "MVS (OS/390 - Z/OS)",
      "VSE",
      "Acorn Risc",
      "VFAT",
      "Alternate MVS",
      "BeOS",
      "Tandem",
      "OS/400"};
  return system <= 18 ? kSystems[system] : "UnKnown";
}

std::int16_t Cls_Zip::Get_Contents(const std::string& ZipName) {
  state_.ArchivePath = ZipName;
  state_.ArchiveComment.clear();
  state_.ArchiveKind = kKindNone;
  entries_.clear();
  ArchiveFile file(ZipName);

  std::uint64_t count = 0;
  std::uint64_t pos = 0;
  EndRecord end;
  const bool found_end = FindEndRecord(file, end);
  if (found_end) {
    count = end.count;
    pos = end.directory_offset;
    state_.ArchiveComment = std::move(end.comment);
    if (DirectoryEncrypted(file, end)) {
      state_.ArchiveKind = kKindZip;
      state_.EntryCount = 0;
      ReportListingError(ui_, "the central directory is encrypted (PKWARE strong encryption), so no entry can be listed");
      return 0;
    }
  } else {
    count = ScanLocalHeaders(ui_, file, pos);
  }

  state_.ArchiveKind = kKindZip;
  const std::uint64_t most = std::min<std::uint64_t>(count, 0x7FFFFFFF);
  for (std::uint64_t i = 0; i < most; ++i) {
    ZipEntry e;
    if (!ReadCentralHeader(file, pos, e)) {
      Say(ui_, "The central directory ends after " + std::to_string(i) + " of " + std::to_string(count) +
                   " entries");
      break;
    }
    e.LocalHeaderOffset += end.leading_bytes;
    entries_.push_back(std::move(e));
  }
  state_.EntryCount = static_cast<std::int32_t>(entries_.size());

  // Without an end record where it belongs, the one right after the last central header
  // holds the comment; after a directory cut short there is no telling where that is.
  if (!found_end && entries_.size() == count) {
    auto record = file.Read(pos, kEndRecordSize);
    if (record.size() == kEndRecordSize) {
      const std::size_t comment_length = Get16(record, 20);
      auto comment = file.Read(pos + kEndRecordSize, comment_length);
      if (comment.size() == comment_length) state_.ArchiveComment.assign(comment.begin(), comment.end());
    }
  }
  return 0;
}

std::int32_t Cls_Zip::SizeReport(std::int64_t size) const { return Clamped(static_cast<std::uint64_t>(size)); }
std::string Cls_Zip::SystemMadeByText(const ZipEntry& e) const {
  return ZipSystemText(static_cast<std::uint8_t>(e.MadeByWord >> 8));
}
std::string Cls_Zip::VersionMadeByText(const ZipEntry& e) const {
  return FormatVersion(static_cast<std::uint8_t>(e.MadeByWord & 0xFF));
}
std::string Cls_Zip::SystemNeededText(const ZipEntry& e) const {
  return ZipSystemText(static_cast<std::uint8_t>(e.NeededWord >> 8));
}
std::string Cls_Zip::VersionNeededText(const ZipEntry& e) const {
  return FormatVersion(static_cast<std::uint8_t>(e.NeededWord & 0xFF));
}

std::int16_t Cls_Zip::unpack(const Selection& ZippedFile, std::string& ToPath) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;
  if (!HasDestination(ui_, ToPath)) return -10;
  DiskWriter disk(ui_, ToPath);
  return UnpackTo(ZippedFile, disk);
}

std::int16_t Cls_Zip::UnpackTo(const Selection& ZippedFile, EntryOutput& disk) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;

  // Copies: a host may list another archive while messages are pumped, which replaces the
  // table and the shared state.
  std::vector<ZipEntry> chosen;
  chosen.reserve(static_cast<std::size_t>(std::count(ZippedFile.begin() + 1, ZippedFile.begin() + count + 1, true)));
  for (std::int32_t i = 1; i <= count; ++i) {
    if (!ZippedFile[static_cast<std::size_t>(i)]) continue;
    chosen.push_back(entries_[static_cast<std::size_t>(i) - 1]);
    // Only AES entries need the extra field to extract.
    if (chosen.back().Method != kMethodAes) chosen.back().ExtraField = std::string();
    chosen.back().Comment = std::string();
  }
  std::int16_t result = 0;
  state_.WorkBuffer.clear();
  ArchiveFile file(state_.ArchivePath);
  CheckedSink sink(ui_, disk);
  InflateStream inflate;
  Bzip2Stream bzip2;
  LzmaStream lzma;
  std::vector<std::uint8_t> copy_buffer;
  Cls_Encrypt cipher;  // keys set afresh for each entry
  std::string password;
  const int total = static_cast<int>(chosen.size());
  int done = 0;

  for (ZipEntry& e : chosen) {
    ReportEntry(ui_, e.Name, done++, total);
    if (disk.WritesFiles() && IsUnsafeName(e.Name)) {
      Say(ui_, UnsafeNameMessage(e.Name));
      continue;
    }
    if (e.Folder) {
      disk.MakeFolder(disk.FolderPath(e.Name));
      continue;
    }
    std::optional<WinZipAesField> aes;
    if (e.Method == kMethodAes && !(e.Flags & kFlagStrongEncryption)) {
      aes = FindWinZipAesField(e.ExtraField);
      if (aes) e.Method = aes->method;  // what the bytes hold once decrypted
    }
    // Decided before any password prompt: no password opens these.
    if (e.Flags & kFlagStrongEncryption) {
      Say(ui_, "Not extracted: \"" + e.Name +
                   "\" is encrypted with PKWARE strong encryption, which this library cannot decrypt");
      result = -10;
      continue;
    }
    if (e.Method == kMethodAes && !aes) {
      Say(ui_, "Not extracted: \"" + e.Name +
                   "\" is encrypted with AES (method 99), but its AES extra field is missing or unknown");
      result = -10;
      continue;
    }

    auto local = file.Read(e.LocalHeaderOffset, kLocalHeaderSize);
    if (local.size() < kLocalHeaderSize || Get32(local, 0) != kLocalHeaderSignature) {
      Say(ui_, "Error in zipfile");
      continue;
    }
    // A short archive gives what it holds; the CRC and size checks then report the entry.
    const std::uint64_t length = file.size();
    std::uint64_t start = std::min<std::uint64_t>(
        e.LocalHeaderOffset + kLocalHeaderSize + Get16(local, 26) + Get16(local, 28), length);
    std::uint64_t end = start + std::min(static_cast<std::uint64_t>(e.PackedSize), length - start);

    // Traditional encryption, unless the entry is an AES one.
    const bool encrypted = (e.Flags & kFlagEncrypted) != 0 && !aes;
    std::array<std::uint8_t, kEncryptionHeaderSize> header{};
    if ((encrypted || aes) && password.empty()) {
      password = ui_.InputBox("Please write valid password!", "Password required");
      if (password.empty()) {
        Say(ui_, "Password is incorrect");
        return -1;
      }
    }
    if (encrypted) {
      if (end - start < kEncryptionHeaderSize) {
        Say(ui_, e.Name + ": the encryption header needs 12 bytes, " + std::to_string(end - start) + " left");
        continue;
      }
      auto stored = file.Read(start, kEncryptionHeaderSize);
      std::copy(stored.begin(), stored.end(), header.begin());
      std::array<std::uint8_t, kEncryptionHeaderSize> plain = header;
      cipher.ZipPrepareKey(std::span<std::uint8_t>(plain), password);
      // With a data descriptor the CRC was not known when the header was made: the
      // check byte is then the high byte of the DOS time.
      const std::uint8_t check = (e.Flags & kFlagDataDescriptor)
                                     ? static_cast<std::uint8_t>(e.DosTime >> 8)
                                     : static_cast<std::uint8_t>(e.Crc >> 24);
      if (plain[kEncryptionHeaderSize - 1] != check) {
        Say(ui_, "Password is incorrect");
        return -1;
      }
      start += kEncryptionHeaderSize;
    }
    // AES: salt and password verifier before the data, the authentication code after it.
    std::optional<WinZipAesKeys> aes_keys;
    std::array<std::uint8_t, kWinZipAesCodeSize> aes_code{};
    if (aes) {
      const std::size_t salt_size = WinZipAesSaltSize(aes->strength);
      const std::size_t head_size = salt_size + kWinZipAesVerifierSize;
      if (end - start < head_size + kWinZipAesCodeSize) {
        Say(ui_, e.Name + ": the AES salt, password verifier and authentication code need " +
                     std::to_string(head_size + kWinZipAesCodeSize) + " bytes, " + std::to_string(end - start) +
                     " left");
        continue;
      }
      std::array<std::uint8_t, 16 + kWinZipAesVerifierSize> head{};
      if (file.ReadInto(start, head.data(), head_size) != head_size ||
          file.ReadInto(end - kWinZipAesCodeSize, aes_code.data(), kWinZipAesCodeSize) != kWinZipAesCodeSize) {
        Say(ui_, "Error in zipfile");
        continue;
      }
      aes_keys = DeriveWinZipAesKeys(password, std::span(head).first(salt_size));
      if (!std::equal(aes_keys->verifier.begin(), aes_keys->verifier.end(), head.begin() + salt_size)) {
        Say(ui_, "Password is incorrect");
        return -1;
      }
      start += head_size;
      end -= kWinZipAesCodeSize;
    }

    switch (e.Method) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 8:
      case 9:
      case 12:
      case 14:
        break;
      case 7:
      case 10:
        result = -10;
        Say(ui_, NotDecodedMessage(disk, e));
        continue;
      default:
        // Never passed over in silence: an entry not written is no entry extracted.
        result = -10;
        Say(ui_, NotDecodedMessage(disk, e));
        continue;
    }

    const std::uint64_t expected = static_cast<std::uint64_t>(e.UnpackedSize);
    disk.Begin(e.Name);
    sink.Reset();
    std::optional<EntryInput> input;
    input.emplace(file, start, end, encrypted ? &cipher : nullptr, aes_keys ? &*aes_keys : nullptr);
    ByteSource& source = input->source();
    if (e.Method == 0) {
      CopyStream(source, sink, copy_buffer, end - start);
    } else if (e.Method == 1 || e.Method == 6) {
      // Damaged data stops the entry where it goes wrong; the CRC and size checks say so.
      try {
        if (e.Method == 1) {
          UnshrinkStream().Run(source, sink, expected);
        } else {
          // Flag bit 1: an 8 KiB window; bit 2: literals have a tree of their own.
          ExplodeStream().Run(source, sink, expected, ImplodeShape{(e.Flags & 0x0002) != 0, (e.Flags & 0x0004) != 0});
        }
      } catch (const DecodeError&) {
      }
    } else if (e.Method <= 5) {
      result = ExpandReduced(source, sink, e.Method - 1, expected);
    } else if (e.Method == 12 || e.Method == 14) {
      const std::uint64_t limit = expected + std::min(kOutputSlack, ~std::uint64_t{0} - expected);
      try {
        if (e.Method == 12) {
          bzip2.Run(source, sink, limit);
        } else {
          lzma.RunZip(source, sink, (e.Flags & kFlagLzmaEndMarker) != 0, expected, limit);
        }
      } catch (const DecodeError& error) {
        Say(ui_, e.Name + ": " + error.what());
      }
    } else {
      const std::uint64_t limit = expected + std::min(kOutputSlack, ~std::uint64_t{0} - expected);
      const InflateResult r = inflate.Run(ui_, source, sink, expected, limit, e.Method == 9);
      if (r.tree_error) {
        // The whole-buffer decoder hands the stored bytes back then, and they were written.
        disk.Begin(e.Name);
        sink.Reset();
        std::array<std::uint8_t, kEncryptionHeaderSize> plain = header;
        if (encrypted) cipher.ZipPrepareKey(std::span<std::uint8_t>(plain), password);
        input.emplace(file, start, end, encrypted ? &cipher : nullptr, aes_keys ? &*aes_keys : nullptr);
        CopyStream(input->source(), sink, copy_buffer, end - start);
      }
    }
    if (input->aes && !input->aes->Authentic(aes_code)) {
      Say(ui_, "Authentication failed: the data of \"" + e.Name + "\" is damaged or was altered");
    }
    // AE-2 stores no CRC: the authentication code alone vouches for the data.
    const std::uint32_t crc = aes && aes->version == 2 ? sink.crc() : e.Crc;
    FinishCheckedEntry(ui_, disk, sink, crc, expected, e.DosDate, e.DosTime);
  }
  state_.WorkBuffer.clear();
  return result;
}

}  // namespace veklib
