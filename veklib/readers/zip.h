// ZIP archives: listed from the central directory (found by the end record, ZIP64 included),
// extracted with stored, Reduce, Shrink, Implode, Deflate, Deflate64, BZip2 and LZMA data, and
// traditional and WinZip AES
// encryption.
#pragma once

#include <cstdint>
#include <string>

#include "veklib/readers/listed_reader.h"

namespace veklib {

// Version byte v as "v / 10" "." "v mod 10": 20 gives 2.0.
std::string FormatVersion(std::uint8_t v);
// Texts of the method numbers and of the high byte of a version word.
std::string ZipMethodText(std::int16_t method);
std::string ZipSystemText(std::uint8_t system);
// True when the file ends the way a ZIP archive does, whatever comes before (a self-extracting
// stub, say).
bool HasZipEndRecord(const std::string& path);

struct ZipEntry : ListedEntry {
  std::uint16_t MadeByWord = 0;
  std::uint16_t NeededWord = 0;
  std::uint16_t Flags = 0;
  std::int16_t Method = 0;
  // PackedSize and UnpackedSize hold the full values, from the ZIP64 extra field where the
  // 32-bit fields are saturated.
  std::uint16_t DiskStart = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint64_t LocalHeaderOffset = 0;
  std::string ExtraField;
};

class Cls_Zip : public ListedReader<ZipEntry> {
 public:
  Cls_Zip(SharedState& state, platform::Ui& ui) : ListedReader(state, ui) {}

  std::int16_t Get_Contents(const std::string& ZipName) override;
  // 0 done, -10 nothing to do or a method that is not extracted (strong encryption
  // included; each such entry is named in a box), -1 password missing or wrong.
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;
  bool CanUnpack() override { return true; }
  std::string CommentsFile(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e ? e->Comment : std::string();
  }
  std::string CommentsPack() override { return state_.ArchiveComment; }

 protected:
  // Sizes of 2 GiB and more report 2147483647.
  std::int32_t SizeReport(std::int64_t size) const override;
  // An AES entry shows the method under its encryption, as a traditionally encrypted one does.
  std::string MethodText(const ZipEntry& e) const override;
  std::string SystemMadeByText(const ZipEntry& e) const override;
  std::string VersionMadeByText(const ZipEntry& e) const override;
  std::string SystemNeededText(const ZipEntry& e) const override;
  std::string VersionNeededText(const ZipEntry& e) const override;
};

}  // namespace veklib
