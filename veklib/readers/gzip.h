// gzip files (and .tgz): one entry, the decompressed stream, named from the header or from
// the archive's own name. Also defines the Unix-time conversions of listed_reader.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "veklib/readers/listed_reader.h"

namespace veklib {

namespace reader_support {
class ArchiveFile;
}

// The name of the single entry when the header stores none: x.tar.gz gives x.tar, x.gz
// gives x, Backup.TGZ gives Backup.tar; "" when no known extension occurs.
std::string NameFromArchivePath(const std::string& path);

std::string GZipSystemText(std::uint8_t os);

// PackedSize is the stream between header and trailer; UnpackedSize the trailer's ISIZE.
struct GZipHeader : ListedEntry {
  std::uint8_t Method = 0;  // 8, or 99 for anything else
  std::uint8_t Flags = 0;
  // Unsigned, so times after 2038 stay after it; 0: no time stamp, the Dos words stay 0 and
  // the file keeps its write time.
  std::uint32_t MTime = 0;
  std::uint8_t ExtraFlags = 0;
  std::uint8_t HostOS = 0;
  std::string Extra;
  std::uint16_t HeaderCrc16 = 0;
  std::array<std::uint8_t, 12> EncryptionHeader{};
};

class Cls_GZip : public ListedReader<GZipHeader> {
 public:
  Cls_GZip(SharedState& state, platform::Ui& ui) : ListedReader(state, ui) {}

  // -1 for an empty name; otherwise 0. A file too short for a header and a trailer lists
  // nothing (archive kind 0).
  std::int16_t Get_Contents(const std::string& ZipName) override;
  // A file of several members extracts to all their data, one after another; each member
  // is checked against its own trailer.
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;
  bool CanUnpack() override { return true; }
  std::string CommentsFile(std::int32_t FileNum) override;
  std::string CommentsPack() override { return header().Comment; }
  // ISIZE as stored, not saturated: 2 GiB and more read negative.
  std::int32_t UnCompressed_Size(std::int32_t FileNum) override;
  // Date 0 when the header has no time stamp.
  Date FileDateTime(std::int32_t FileNum) override;
  // The texts below ignore the index.
  std::string SystemMadeBy(std::int32_t) override { return GZipSystemText(header().HostOS); }
  std::string VersionMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string SystemNeeded(std::int32_t) override { return "UnKnown"; }
  std::string VersionNeeded(std::int32_t) override { return "UnKnown"; }

  // The listed header, or an empty one.
  const GZipHeader& header() const {
    static const GZipHeader kNone;
    return entries_.empty() ? kNone : entries_.front();
  }

 protected:
  std::int32_t SizeReport(std::int64_t size) const override;
  std::string MethodText(const GZipHeader& h) const override;

 private:
  void Extract(reader_support::ArchiveFile& file, const GZipHeader& h, EntryOutput& disk);
};

}  // namespace veklib
