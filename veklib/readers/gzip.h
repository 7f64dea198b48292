// gzip files (and .tgz): one entry, the decompressed stream, named from the header or from
// the archive's own name. Also the Unix-time conversions that the TAR reader shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ui.h"
#include "veklib/archive_reader.h"

namespace veklib {

namespace reader_support {
class ArchiveFile;
}

// Seconds since 1970-01-01 to a date, without any time-zone shift.
Date UnixToDate(std::int64_t seconds);
// DOS words of a date. Dates outside what the words hold (1980 to 2107) are clamped to
// the first or last moment they can carry.
std::uint16_t DosDateOf(Date date);
std::uint16_t DosTimeOf(Date date);

// The name of the single entry when the header stores none: x.tar.gz gives x.tar, x.gz
// gives x, Backup.TGZ gives Backup.tar; "" when no known extension occurs.
std::string NameFromArchivePath(const std::string& path);

std::string GZipSystemText(std::uint8_t os);

struct GZipHeader {
  std::uint8_t Method = 0;  // 8, or 99 for anything else
  std::uint8_t Flags = 0;
  std::int32_t MTime = 0;
  std::uint8_t ExtraFlags = 0;
  std::uint8_t HostOS = 0;
  std::string Extra;
  std::string FileName;
  std::string Comment;
  std::uint16_t HeaderCrc16 = 0;
  std::array<std::uint8_t, 12> EncryptionHeader{};
  std::uint32_t Crc32 = 0;
  std::uint64_t Compressed_Size = 0;
  std::uint32_t UnCompressed_Size = 0;
  std::uint64_t DataPos = 0;
  // Both 0 when MTime is 0, which means no time stamp: the file keeps its write time.
  std::uint16_t DosDate = 0;
  std::uint16_t DosTime = 0;
};

class Cls_GZip : public ArchiveReader {
 public:
  Cls_GZip(SharedState& state, platform::Ui& ui) : state_(state), ui_(ui) {}

  // -1 for an empty name; otherwise 0. A file too short for a header and a trailer lists
  // nothing (archive kind 0).
  std::int16_t Get_Contents(const std::string& ZipName) override;
  // A file of several members extracts to all their data, one after another; each member
  // is checked against its own trailer.
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;
  bool CanUnpack() override { return true; }
  std::int32_t FileCount() override { return state_.EntryCount; }
  std::string FileName(std::int32_t FileNum) override;
  std::string CommentsFile(std::int32_t FileNum) override;
  std::string CommentsPack() override { return header_.Comment; }
  bool IsDir(std::int32_t) override { return false; }
  std::string Method(std::int32_t FileNum) override;
  std::int32_t CRC32(std::int32_t FileNum) override;
  std::int32_t Compressed_Size(std::int32_t FileNum) override;
  std::int32_t UnCompressed_Size(std::int32_t FileNum) override;
  bool Encrypted(std::int32_t) override { return false; }
  // Date 0 when the header has no time stamp.
  Date FileDateTime(std::int32_t FileNum) override;
  std::string SystemMadeBy(std::int32_t) override { return GZipSystemText(header_.HostOS); }
  std::string VersionMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string SystemNeeded(std::int32_t) override { return "UnKnown"; }
  std::string VersionNeeded(std::int32_t) override { return "UnKnown"; }

  const GZipHeader& header() const { return header_; }

 private:
  bool Valid(std::int32_t FileNum) const { return CheckFileNum(state_, FileNum); }
  void Extract(reader_support::ArchiveFile& file, const GZipHeader& h, EntryOutput& disk);

  SharedState& state_;
  platform::Ui& ui_;
  GZipHeader header_;
};

}  // namespace veklib
