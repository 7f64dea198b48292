#include "veklib/readers/zip.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "veklib/codecs/cls_encrypt.h"
#include "veklib/codecs/inflate.h"
#include "veklib/codecs/reduce.h"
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

// The local-header scan used when the end record is not the last 22 bytes. It stops at the
// central directory or at the end of the file; unknown groups are reported once.
std::uint32_t ScanLocalHeaders(platform::Ui& ui, ByteReader& r) {
  std::uint32_t count = 0;
  bool warned = false;
  r.Seek(0);
  while (auto signature = r.U32()) {
    if (*signature == kLocalHeaderSignature) {
      if (kLocalHeaderRest > r.remaining()) break;
      r.Skip(14);
      std::uint32_t compressed = *r.U32();
      r.Skip(4);
      std::uint16_t name_length = *r.U16();
      std::uint16_t extra_length = *r.U16();
      ++count;
      const std::uint64_t skip = std::uint64_t{compressed} + name_length + extra_length;
      if (skip > r.remaining()) {
        r.Seek(r.size());
        break;
      }
      r.Skip(static_cast<std::size_t>(skip));
    } else if (*signature == kCentralHeaderSignature) {
      r.Seek(r.position() - 4);
      break;
    } else if (*signature == kDataDescriptorSignature) {
      if (!r.Skip(kDataDescriptorRest)) r.Seek(r.size());
    } else if (!warned) {
      Say(ui, "Unknown header");
      warned = true;
    }
  }
  return count;
}

bool ReadCentralHeader(ByteReader& r, ZipEntry& e) {
  if (4 + kCentralHeaderRest > r.remaining()) return false;
  r.Skip(4);  // signature, not compared
  e.MadeByWord = *r.U16();
  e.NeededWord = *r.U16();
  e.Flags = *r.U16();
  e.Method = static_cast<std::int16_t>(*r.U16());
  e.DosTime = *r.U16();
  e.DosDate = *r.U16();
  e.Crc32 = static_cast<std::int32_t>(*r.U32());
  e.CompressedSize = static_cast<std::int32_t>(*r.U32());
  e.UncompressedSize = static_cast<std::int32_t>(*r.U32());
  std::uint16_t name_length = *r.U16();
  std::uint16_t extra_length = *r.U16();
  std::uint16_t comment_length = *r.U16();
  e.DiskStart = *r.U16();
  e.InternalAttributes = *r.U16();
  e.ExternalAttributes = *r.U32();
  e.LocalHeaderOffset = static_cast<std::int32_t>(*r.U32());
  auto name = r.Text(name_length);
  auto extra = name ? r.Text(extra_length) : std::nullopt;
  auto comment = extra ? r.Text(comment_length) : std::nullopt;
  if (!comment) return false;
  e.Name = std::move(*name);
  e.ExtraField = std::move(*extra);
  e.Comment = std::move(*comment);
  return true;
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
  return method >= 0 && method <= 12 ? kMethods[method] : "Unknown";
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
  const std::string file = ReadArchive(ZipName);
  ByteReader r(Bytes(file));

  std::uint32_t count = 0;
  bool found_end = false;
  if (r.size() >= kEndRecordSize) {
    r.Seek(r.size() - kEndRecordSize);
    if (*r.U32() == kEndRecordSignature) {
      found_end = true;
      r.Skip(4);
      count = *r.U16();
      r.Skip(6);
      std::uint32_t directory_offset = *r.U32();
      if (!r.Seek(directory_offset)) r.Seek(r.size());
    }
  }
  if (!found_end) count = ScanLocalHeaders(ui_, r);

  state_.ArchiveKind = kKindZip;
  // Each record takes at least 46 bytes, so the table only grows with data that is there.
  for (std::uint32_t i = 0; i < count; ++i) {
    ZipEntry e;
    if (!ReadCentralHeader(r, e)) {
      Say(ui_, "The central directory ends after " + std::to_string(i) + " of " +
                   std::to_string(count) + " entries");
      break;
    }
    entries_.push_back(std::move(e));
  }
  state_.EntryCount = static_cast<std::int32_t>(entries_.size());

  // The end record right after the last central header holds the archive comment; after a
  // directory cut short there is no telling where it is.
  if (entries_.size() == count && kEndRecordSize <= r.remaining()) {
    r.Skip(20);
    std::uint16_t comment_length = *r.U16();
    if (auto comment = r.Text(comment_length)) state_.ArchiveComment = std::move(*comment);
  }
  return 0;
}

const ZipEntry* Cls_Zip::Entry(std::int32_t FileNum) const {
  if (!CheckFileNum(state_, FileNum) || static_cast<std::size_t>(FileNum) > entries_.size()) {
    return nullptr;
  }
  return &entries_[static_cast<std::size_t>(FileNum) - 1];
}

std::string Cls_Zip::FileName(std::int32_t n) {
  auto* e = Entry(n);
  return e ? e->Name : std::string();
}
std::string Cls_Zip::CommentsFile(std::int32_t n) {
  auto* e = Entry(n);
  return e ? e->Comment : std::string();
}
bool Cls_Zip::IsDir(std::int32_t n) {
  auto* e = Entry(n);
  return e && e->CompressedSize == 0 && !e->Name.empty() && e->Name.back() == '/';
}
std::string Cls_Zip::Method(std::int32_t n) {
  auto* e = Entry(n);
  return e ? ZipMethodText(e->Method) : std::string();
}
std::int32_t Cls_Zip::CRC32(std::int32_t n) {
  auto* e = Entry(n);
  return e ? e->Crc32 : 0;
}
std::int32_t Cls_Zip::Compressed_Size(std::int32_t n) {
  auto* e = Entry(n);
  return e ? e->CompressedSize : 0;
}
std::int32_t Cls_Zip::UnCompressed_Size(std::int32_t n) {
  auto* e = Entry(n);
  return e ? e->UncompressedSize : 0;
}
bool Cls_Zip::Encrypted(std::int32_t n) {
  auto* e = Entry(n);
  return e && (e->Flags & kFlagEncrypted) != 0;
}
Date Cls_Zip::FileDateTime(std::int32_t n) {
  auto* e = Entry(n);
  return e ? DosDateTimeToDate(e->DosDate, e->DosTime) : 0;
}
std::string Cls_Zip::SystemMadeBy(std::int32_t n) {
  auto* e = Entry(n);
  return e ? ZipSystemText(static_cast<std::uint8_t>(e->MadeByWord >> 8)) : std::string();
}
std::string Cls_Zip::VersionMadeBy(std::int32_t n) {
  auto* e = Entry(n);
  return e ? FormatVersion(static_cast<std::uint8_t>(e->MadeByWord & 0xFF)) : std::string();
}
std::string Cls_Zip::SystemNeeded(std::int32_t n) {
  auto* e = Entry(n);
  return e ? ZipSystemText(static_cast<std::uint8_t>(e->NeededWord >> 8)) : std::string();
}
std::string Cls_Zip::VersionNeeded(std::int32_t n) {
  auto* e = Entry(n);
  return e ? FormatVersion(static_cast<std::uint8_t>(e->NeededWord & 0xFF)) : std::string();
}

std::int16_t Cls_Zip::unpack(const Selection& ZippedFile, std::string& ToPath) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;
  if (!HasDestination(ui_, ToPath)) return -10;

  std::int16_t result = 0;
  state_.WorkBuffer.clear();
  const std::string file = ReadArchive(state_.ArchivePath);
  ByteReader r(Bytes(file));
  std::string password;
  const int total = static_cast<int>(std::count(ZippedFile.begin() + 1, ZippedFile.end(), true));
  int done = 0;

  for (std::int32_t i = 1; i <= count; ++i) {
    if (!ZippedFile[static_cast<std::size_t>(i)]) continue;
    const ZipEntry& e = entries_[static_cast<std::size_t>(i) - 1];
    ReportEntry(ui_, e.Name, done++, total);
    if (IsUnsafeName(e.Name)) {
      Say(ui_, UnsafeNameMessage(e.Name));
      continue;
    }
    if (IsDir(i)) {
      const bool has_separator = !ToPath.empty() && (ToPath.back() == '\\' || ToPath.back() == '/');
      CreateDirectories(ui_, ToPath + (has_separator ? "" : "\\") + e.Name);
      continue;
    }

    if (!r.Seek(static_cast<std::uint32_t>(e.LocalHeaderOffset)) || r.U32() != kLocalHeaderSignature ||
        kLocalHeaderRest > r.remaining()) {
      Say(ui_, "Error in zipfile");
      continue;
    }
    r.Skip(22);
    const std::uint16_t name_length = *r.U16();
    const std::uint16_t extra_length = *r.U16();
    const std::uint32_t compressed = static_cast<std::uint32_t>(e.CompressedSize);
    // A short archive gives what it holds; the CRC and size checks then report the entry.
    if (!r.Skip(std::size_t{name_length} + extra_length)) r.Seek(r.size());
    const std::size_t available = std::min<std::size_t>(compressed, r.remaining());
    auto data = *r.Bytes(available);
    state_.WorkBuffer.assign(data.begin(), data.end());

    if (e.Flags & kFlagEncrypted) {
      if (password.empty()) {
        password = ui_.InputBox("Please write valid password!", "Password required");
        if (password.empty()) {
          Say(ui_, "Password is incorrect");
          return -1;
        }
      }
      if (state_.WorkBuffer.size() < kEncryptionHeaderSize) {
        Say(ui_, e.Name + ": the encryption header needs 12 bytes, " +
                     std::to_string(state_.WorkBuffer.size()) + " left");
        continue;
      }
      Cls_Encrypt cipher;
      cipher.ZipPrepareKey(state_.WorkBuffer, password);
      // With a data descriptor the CRC was not known when the header was made: the
      // check byte is then the high byte of the DOS time.
      const std::uint8_t check = (e.Flags & kFlagDataDescriptor)
                                     ? static_cast<std::uint8_t>(e.DosTime >> 8)
                                     : static_cast<std::uint8_t>(static_cast<std::uint32_t>(e.Crc32) >> 24);
      if (state_.WorkBuffer[kEncryptionHeaderSize - 1] != check) {
        Say(ui_, "Password is incorrect");
        return -1;
      }
      state_.WorkBuffer.erase(state_.WorkBuffer.begin(), state_.WorkBuffer.begin() + kEncryptionHeaderSize);
      cipher.ZipDecryptArray(state_.WorkBuffer);
    }

    const std::uint32_t expected = static_cast<std::uint32_t>(e.UncompressedSize);
    switch (e.Method) {
      case 0:
        break;
      case 2:
      case 3:
      case 4:
      case 5:
        result = ExpandReduced(state_.WorkBuffer, e.Method - 1, expected);
        break;
      case 8:
      case 9:
        Inflate(ui_, state_.WorkBuffer, expected, e.Method == 9);
        break;
      case 1:
      case 6:
      case 7:
      case 10:
        result = -10;
        continue;
      default:
        continue;
    }
    WriteCheckedEntry(ui_, state_, e.Name, ToPath, static_cast<std::uint32_t>(e.Crc32), expected,
                      e.DosDate, e.DosTime);
  }
  state_.WorkBuffer.clear();
  return result;
}

}  // namespace veklib
