// ZIP archives: listed from the central directory (found by the end record, ZIP64 included),
// extracted with stored, Reduce, Deflate and Deflate64 data and traditional encryption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "veklib/archive_reader.h"

namespace veklib {

// Version byte v as "v / 10" "." "v mod 10": 20 gives 2.0.
std::string FormatVersion(std::uint8_t v);
// Texts of the method numbers and of the high byte of a version word.
std::string ZipMethodText(std::int16_t method);
std::string ZipSystemText(std::uint8_t system);

struct ZipEntry {
  std::uint16_t MadeByWord = 0;
  std::uint16_t NeededWord = 0;
  std::uint16_t Flags = 0;
  std::int16_t Method = 0;
  std::uint16_t DosTime = 0;
  std::uint16_t DosDate = 0;
  std::int32_t Crc32 = 0;
  // Full values, from the ZIP64 extra field where the 32-bit fields are saturated.
  std::uint64_t CompressedSize = 0;
  std::uint64_t UncompressedSize = 0;
  std::uint16_t DiskStart = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint64_t LocalHeaderOffset = 0;
  std::string Name;
  std::string ExtraField;
  std::string Comment;
};

class Cls_Zip : public ArchiveReader {
 public:
  Cls_Zip(SharedState& state, platform::Ui& ui) : state_(state), ui_(ui) {}

  std::int16_t Get_Contents(const std::string& ZipName) override;
  // 0 done, -10 nothing to do or a method that is not extracted (AES and strong encryption
  // included), -1 password missing or wrong.
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;
  bool CanUnpack() override { return true; }
  std::int32_t FileCount() override { return state_.EntryCount; }
  std::string FileName(std::int32_t FileNum) override;
  std::string CommentsFile(std::int32_t FileNum) override;
  std::string CommentsPack() override { return state_.ArchiveComment; }
  // A name ending in "/", whatever the method and size.
  bool IsDir(std::int32_t FileNum) override;
  std::string Method(std::int32_t FileNum) override;
  std::int32_t CRC32(std::int32_t FileNum) override;
  // Sizes of 2 GiB and more report 2147483647.
  std::int32_t Compressed_Size(std::int32_t FileNum) override;
  std::int32_t UnCompressed_Size(std::int32_t FileNum) override;
  bool Encrypted(std::int32_t FileNum) override;
  Date FileDateTime(std::int32_t FileNum) override;
  std::string SystemMadeBy(std::int32_t FileNum) override;
  std::string VersionMadeBy(std::int32_t FileNum) override;
  std::string SystemNeeded(std::int32_t FileNum) override;
  std::string VersionNeeded(std::int32_t FileNum) override;

  const std::vector<ZipEntry>& entries() const { return entries_; }

 private:
  const ZipEntry* Entry(std::int32_t FileNum) const;

  SharedState& state_;
  platform::Ui& ui_;
  std::vector<ZipEntry> entries_;  // entry n at index n - 1
};

}  // namespace veklib
