// ARJ archives: a main header, then one local header per member, each starting 60 EA.
// Extracts methods 0 (stored) to 4, garbled entries with their password, and the members
// of one volume of a set that lie wholly in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "veklib/codecs/arj_fastest.h"
#include "veklib/codecs/lzh_static.h"
#include "veklib/readers/streamed_reader.h"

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
  std::uint8_t PasswordModifier = 0;  // added to each password byte of a garbled entry
  std::uint32_t ModifiedTime = 0;  // DOS date and time, or Unix time on UNIX hosts
  std::uint16_t FileSpecPos = 0;
  std::uint16_t AccessMode = 0;
  std::uint16_t Chapters = 0;  // first chapter in the low byte, last in the high byte
  std::uint32_t ExtFilePos = 0;
  // From the main header: how garbled entries are encrypted (0 and 1 the byte XOR, 2 and up
  // the strong encryption of later versions), and the chapter the archive is at (0: none).
  std::uint8_t EncryptionVersion = 0;
  std::uint8_t ArchiveChapter = 0;
};

class Cls_Arj : public StreamedReader<ArjEntry> {
 public:
  Cls_Arj(SharedState& state, platform::Ui& ui);
  ~Cls_Arj() override;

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

  std::string Unsupported(const ArjEntry& e) const override;
  std::string NotWhole(const ArjEntry& e) const override;
  bool HoldsNoFile(const ArjEntry& e) const override;
  void Decode(const ArjEntry& e, EntryJob& job) override;

 private:
  void Walk(HeaderFile& file) override;

  // Made on first use, kept for the run.
  std::unique_ptr<LzhStaticDecoder> lzh_;
  std::unique_ptr<ArjFastestDecoder> fastest_;
  std::vector<std::uint8_t> copy_buffer_;
};

}  // namespace veklib
