// Cabinet files: the CFHEADER, CFFOLDER and CFFILE structures, and extraction of the
// folders' CFDATA blocks stored, MSZIP, LZX or Quantum, following a set into the cabinets
// beside this one where a folder continues there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "veklib/readers/listed_reader.h"

namespace veklib {

std::string CabMethodText(std::uint16_t compress_type);

struct CabHeader {
  // Where the header lies in the file: 0, or past a self-extracting stub or other data.
  // The offsets below count from here.
  std::uint64_t Offset = 0;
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

// What extraction needs of a cabinet besides its file entries.
struct CabCabinet {
  CabHeader header;
  std::vector<CabFolder> folders;
  std::uint8_t DataReserve = 0;  // bytes of each CFDATA before its data
  std::string PreviousName, NextName;
  // Its first folder began in the previous cabinet, its last goes on in the next.
  bool FirstFolderContinued = false, LastFolderContinued = false;
};

struct CabEntry : ListedEntry {
  std::uint32_t FolderOffset = 0;
  std::uint16_t FolderIndex = 0;
  std::uint16_t Attribs = 0;
  std::uint16_t Method = 0;  // the compression type of the entry's own folder
  bool Damaged = false;      // names a folder the cabinet lacks; Comment says which
};

class Cls_Cab : public HeaderWalkReader<CabEntry> {
 public:
  Cls_Cab(SharedState& state, platform::Ui& ui) : HeaderWalkReader(state, ui) {}

  // 0 always. The header is looked for past leading data when the file does not start with
  // it. A file without a cabinet header lists nothing; a structure cut short ends the
  // listing with a message. Entries naming a folder the cabinet lacks are listed, damaged.
  std::int16_t Get_Contents(const std::string& ZipName) override;
  // A continued or damaged entry says so; others have no comment.
  std::string CommentsFile(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e ? e->Comment : std::string();
  }
  std::string CommentsPack() override { return ""; }

  bool CanUnpack() override { return true; }
  // 0 done; -10 nothing to do, or an entry skipped: a method not decoded, a folder the
  // cabinet lacks, a cabinet of the set that is not beside this one.
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;

  const CabHeader& header() const { return cabinet_.header; }
  const std::vector<CabFolder>& folders() const { return cabinet_.folders; }

 protected:
  std::string MethodText(const CabEntry& e) const override;
  std::string SystemNeededText(const CabEntry&) const override { return "Unknown"; }
  std::string VersionMadeByText(const CabEntry&) const override { return "Unknown"; }
  std::string VersionNeededText(const CabEntry&) const override;

 private:
  void Walk(HeaderFile& file) override;

  CabCabinet cabinet_;
};

}  // namespace veklib
