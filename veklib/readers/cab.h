// Cabinet files: the CFHEADER, CFFOLDER and CFFILE structures, never the data blocks.
// Listed only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "veklib/readers/listed_reader.h"

namespace veklib {

std::string CabMethodText(std::uint16_t compress_type);

struct CabHeader {
  std::uint32_t FilesOffset = 0;
  std::uint8_t VersionMinor = 0;
  std::uint8_t VersionMajor = 0;
  std::uint16_t FolderCount = 0;
  std::uint16_t FileEntryCount = 0;
  std::uint16_t CabFlags = 0;
  std::uint16_t SetId = 0;
  std::uint16_t CabinetIndex = 0;
};

struct CabFolder {
  std::uint32_t DataOffset = 0;
  std::uint16_t DataBlockCount = 0;
  std::uint16_t CompressType = 0;
};

struct CabEntry : ListedEntry {
  std::uint32_t FolderOffset = 0;
  std::uint16_t FolderIndex = 0;
  std::uint16_t Attribs = 0;
  std::uint16_t Method = 0;  // the compression type of the first folder
};

class Cls_Cab : public ListOnlyReader<CabEntry> {
 public:
  Cls_Cab(SharedState& state, platform::Ui& ui) : ListOnlyReader(state, ui) {}

  // 0 always. A file without the signature lists nothing; a structure cut short or a file
  // entry naming a folder the cabinet lacks ends the listing with a message.
  std::int16_t Get_Contents(const std::string& ZipName) override;
  std::string CommentsFile(std::int32_t) override { return ""; }
  std::string CommentsPack() override { return ""; }

  const CabHeader& header() const { return header_; }
  const std::vector<CabFolder>& folders() const { return folders_; }

 protected:
  std::string MethodText(const CabEntry& e) const override { return CabMethodText(e.Method); }
  std::string SystemNeededText(const CabEntry&) const override { return "Unknown"; }
  std::string VersionMadeByText(const CabEntry&) const override { return "Unknown"; }
  std::string VersionNeededText(const CabEntry&) const override;

 private:
  void Walk(HeaderFile& file) override;

  CabHeader header_;
  std::vector<CabFolder> folders_;
};

}  // namespace veklib
