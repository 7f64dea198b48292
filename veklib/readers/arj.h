// ARJ archives: a main header, then one local header per member, each starting 60 EA.
// Listed only.
#pragma once

#include <cstdint>
#include <string>

#include "veklib/readers/listed_reader.h"

namespace veklib {

std::string ArjMethodText(std::uint8_t method);
std::string ArjSystemText(std::uint8_t host_os);

struct ArjEntry : ListedEntry {
  std::uint16_t BasicHeaderSize = 0;
  std::uint8_t FirstHeaderSize = 0;
  std::uint8_t ArchiverVersion = 0;
  std::uint8_t MinVersion = 0;
  std::uint8_t HostOS = 0;
  std::uint8_t ArjFlags = 0;
  std::uint8_t Method = 0;
  std::uint8_t FileType = 0;
  std::uint32_t ModifiedTime = 0;  // DOS date and time, or Unix time on UNIX hosts
  std::uint16_t FileSpecPos = 0;
  std::uint16_t AccessMode = 0;
  std::uint16_t Chapters = 0;
  std::uint32_t ExtFilePos = 0;
};

class Cls_Arj : public ListOnlyReader<ArjEntry> {
 public:
  Cls_Arj(SharedState& state, platform::Ui& ui) : ListOnlyReader(state, ui) {}

  // 0 always. A file that does not start with 60 EA lists nothing; a header cut short or
  // contradicting itself ends the listing with a message, keeping what was read.
  std::int16_t Get_Contents(const std::string& ZipName) override;
  std::string CommentsFile(std::int32_t FileNum) override { return CommentWithoutCheck(FileNum); }
  std::string CommentsPack() override { return state_.ArchiveComment; }

 protected:
  std::string MethodText(const ArjEntry& e) const override { return ArjMethodText(e.Method); }
  std::string SystemMadeByText(const ArjEntry& e) const override { return ArjSystemText(e.HostOS); }
  std::string SystemNeededText(const ArjEntry&) const override { return "unKnown"; }
  std::string VersionMadeByText(const ArjEntry& e) const override;
  std::string VersionNeededText(const ArjEntry& e) const override;

 private:
  void Walk(HeaderFile& file) override;
};

}  // namespace veklib
