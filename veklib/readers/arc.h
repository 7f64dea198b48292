// ARC archives: a chain of member headers starting 1A, each followed by the member's data,
// listed and extracted with the CRC-16 each header keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "veklib/codecs/arc_decoder.h"
#include "veklib/readers/listed_reader.h"
#include "veklib/readers/streamed_reader.h"

namespace veklib {

// "" for methods outside 1 to 9, which end a listing.
std::string ArcMethodText(std::uint8_t method);
// Bytes of a member header of this method: method 1 has the short, oldest layout.
std::size_t ArcHeaderSize(std::uint8_t method);

struct ArcEntry : ListedEntry {
  std::uint8_t Marker = 0;
  std::uint8_t Method = 0;
};

class Cls_Arc : public StreamedReader<ArcEntry> {
 public:
  Cls_Arc(SharedState& state, platform::Ui& ui) : StreamedReader(state, ui, reader_support::Check::Crc16) {}

  // 0 always; the archive kind is 7 when at least one member was found.
  std::int16_t Get_Contents(const std::string& ZipName) override;
  std::string CommentsFile(std::int32_t FileNum) override { return Find(FileNum) ? "Not Supported" : ""; }
  std::string CommentsPack() override { return ""; }
  std::string SystemMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string VersionMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string SystemNeeded(std::int32_t) override { return "UnKnown"; }
  std::string VersionNeeded(std::int32_t) override { return "UnKnown"; }

 protected:
  std::string MethodText(const ArcEntry& e) const override { return ArcMethodText(e.Method); }
  std::string Unsupported(const ArcEntry& e) const override;
  void Decode(const ArcEntry& e, EntryJob& job) override;

 private:
  void Walk(HeaderFile& file) override;

  arc::ArcDecoder decoder_;
};

}  // namespace veklib
