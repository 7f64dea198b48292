#include "veklib/readers/arc.h"

#include "common/byte_reader.h"
#include "common/error.h"
#include "veklib/readers/reader_support.h"

namespace veklib {
namespace {

using common::ByteReader;

constexpr std::uint8_t ARCMARK = 0x1A;
constexpr std::uint8_t kLastMethod = 9;
// Method 1, the oldest layout, has no original size: its header is 4 bytes shorter.
constexpr std::uint8_t kOldMethod = 1;
constexpr std::size_t kHeaderSize = 29, kOldHeaderSize = 25;
constexpr std::size_t kNameWidth = 13;

// The name field ends at its first NUL: DOS archivers leave whatever their buffer held after it.
std::string CleanName(std::span<const std::uint8_t> field) {
  std::string name(field.begin(), field.end());
  name.resize(std::min(name.find('\0'), name.size()));
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string ArcMethodText(std::uint8_t method) {
  static constexpr const char* kMethods[] = {
      "unpacked (obsolete)",
      "unpacked",
      "packed",
      "squeezed (after packing)",
      "crunched (obsolete)",
      "crunched (after packing) (obsolete)",
      "crunched (after packing, using faster hash algorithm)",
      "crunched (after packing, using dynamic LZW variations)",
      "Squashed c/o Tesmorel (no packing) (var. on crunching)"};
  return method >= 1 && method <= kLastMethod ? kMethods[method - 1] : "";
}

std::size_t ArcHeaderSize(std::uint8_t method) { return method == kOldMethod ? kOldHeaderSize : kHeaderSize; }

std::int16_t Cls_Arc::Get_Contents(const std::string& ZipName) {
  BeginListing(ZipName);
  HeaderFile file(ZipName);
  WalkReporting(file);
  if (!entries_.empty()) state_.ArchiveKind = kKindArcCab;
  return 0;
}

void Cls_Arc::Walk(HeaderFile& file) {
  std::uint64_t pos = 0;
  for (;;) {
    auto bytes = file.At(pos, kHeaderSize);
    // The end of the file, another byte or the end mark 1A 00 end the chain quietly.
    if (bytes.size() < 2 || bytes[0] != ARCMARK || bytes[1] == 0 || bytes[1] > kLastMethod) return;
    const std::size_t header_size = ArcHeaderSize(bytes[1]);
    if (bytes.size() < header_size) ThrowPastEnd();
    ByteReader h(bytes);
    ArcEntry e;
    e.Marker = *h.U8();
    e.Method = *h.U8();
    e.Name = CleanName(*h.Bytes(kNameWidth));
    e.PackedSize = *h.U32();
    e.DosDate = *h.U16();
    e.DosTime = *h.U16();
    e.Crc = *h.U16();
    e.UnpackedSize = e.Method == kOldMethod ? e.PackedSize : *h.U32();
    e.Folder = e.UnpackedSize == 0 && !e.Name.empty() && e.Name.back() == '/';
    e.DataPos = pos + header_size;
    pos = e.DataPos;
    const auto packed = static_cast<std::uint64_t>(e.PackedSize);
    AddEntry(std::move(e));
    if (packed > file.RemainingAt(pos)) return;  // data cut short; no header can follow
    pos += packed;
  }
}

std::string Cls_Arc::Unsupported(const ArcEntry& e) const {
  if (arc::ArcDecoder::Decodes(e.Method)) return "";
  // The walk lists methods 1 to 9 only, all decoded; PAK's crushed and distilled members
  // end the chain before they get here.
  const char* name = e.Method == 10 ? "crushed" : e.Method == 11 ? "distilled" : "unknown";
  return "the method " + std::to_string(e.Method) + " (" + name + ")";
}

void Cls_Arc::Decode(const ArcEntry& e, EntryJob& job) {
  reader_support::RangeSource source(job.file, e.DataPos, e.DataPos + static_cast<std::uint64_t>(e.PackedSize));
  decoder_.Run(e.Method, source, job.sink, static_cast<std::uint64_t>(e.UnpackedSize));
}

}  // namespace veklib
