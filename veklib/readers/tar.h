// Uncompressed tar archives: 512-byte headers read as fixed-width text up to the first empty
// name, members copied out as they are stored. ustar prefixes, GNU long names (L, K) and pax
// headers (x, g) give the entries their full names and sizes; those records are no entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "veklib/archive_reader.h"

namespace veklib {

// Octal text to a number: NULs removed, spaces trimmed, any other non-digit counts 0.
std::int64_t OctalToLong(std::string_view field);
// A size or time field: OctalToLong, or the base-256 number GNU tar writes for values
// beyond the octal digits (first byte 0x80).
std::int64_t TarNumber(std::string_view field);

struct TarEntry {
  std::string Name;
  std::int64_t MTime = 0;
  std::uint16_t DosDate = 0;
  std::uint16_t DosTime = 0;
  std::int64_t Size = 0;
  std::int64_t DataPos = 0;
  std::int64_t Checksum = 0;
  char Type = '0';       // typeflag
  std::string LinkName;  // of a link ('1' hard, '2' symbolic)
};

class Cls_Tar : public ArchiveReader {
 public:
  Cls_Tar(SharedState& state, platform::Ui& ui) : state_(state), ui_(ui) {}

  std::int16_t Get_Contents(const std::string& ZipName) override;
  // Links are not created (the library targets Windows): each is named in a message and the
  // result is -10, as for ZIP methods that are not extracted.
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  // A checker passes links over: they hold no data.
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;
  bool CanUnpack() override { return true; }
  std::int32_t FileCount() override { return state_.EntryCount; }
  std::string FileName(std::int32_t FileNum) override;
  std::string CommentsFile(std::int32_t FileNum) override;
  std::string CommentsPack() override { return ""; }
  // Size 0 and a name ending in "/", or typeflag '5'.
  bool IsDir(std::int32_t FileNum) override;
  std::string Method(std::int32_t FileNum) override;
  std::int32_t CRC32(std::int32_t) override { return 0; }
  // Sizes of 2 GiB and more report 2147483647, the most the member can carry.
  std::int32_t Compressed_Size(std::int32_t FileNum) override;
  std::int32_t UnCompressed_Size(std::int32_t FileNum) override;
  bool Encrypted(std::int32_t) override { return false; }
  Date FileDateTime(std::int32_t FileNum) override;
  std::string SystemMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string VersionMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string SystemNeeded(std::int32_t) override { return "UnKnown"; }
  std::string VersionNeeded(std::int32_t) override { return "UnKnown"; }

  const std::vector<TarEntry>& entries() const { return entries_; }

 private:
  const TarEntry* Entry(std::int32_t FileNum) const;

  SharedState& state_;
  platform::Ui& ui_;
  std::vector<TarEntry> entries_;  // entry n at index n - 1
};

}  // namespace veklib
