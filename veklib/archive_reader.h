// The member set that every format reader answers, and the state a dispatcher shares with
// its readers: one listed archive per dispatcher, never one per process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veklib {

// Automation date: days since 1899-12-30 00:00:00, the fraction being the time of day.
// 0 stands for no date.
using Date = double;

// Kind codes of ArchiveKind; 0 means nothing is listed. ARC and CAB both store 7.
inline constexpr std::uint8_t kKindNone = 0;
inline constexpr std::uint8_t kKindZip = 1;
inline constexpr std::uint8_t kKindGZip = 2;
inline constexpr std::uint8_t kKindTar = 3;
inline constexpr std::uint8_t kKindArj = 4;
inline constexpr std::uint8_t kKindLzh = 5;
inline constexpr std::uint8_t kKindRar = 6;
inline constexpr std::uint8_t kKindArcCab = 7;

// Display names by kind code, 1-based ("ZIP" ... "Cabinet"); "" for 0 and unknown codes.
const char* KindName(std::uint8_t kind);

struct SharedState {
  std::uint8_t ArchiveKind = kKindNone;
  std::int32_t EntryCount = 0;
  std::string ArchivePath;
  std::string ArchiveComment;
  std::vector<std::uint8_t> WorkBuffer;
};

// The index check of every per-entry member: bad when 0, below 1, above the entry count,
// or when nothing is listed.
bool CheckFileNum(const SharedState& state, std::int32_t FileNum);

// Selection array of unpack: element i (1..EntryCount) selects entry i; element 0 is unused,
// so a matching array has EntryCount + 1 elements.
using Selection = std::vector<bool>;

class EntryOutput;

// The 19 members in slot order, then UnpackTo. Names are UTF-8, decoded as each format says;
// where a format says nothing they are the archive's bytes.
class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;

  virtual std::int16_t Get_Contents(const std::string& ZipName) = 0;
  virtual std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) = 0;
  // Does nothing in every class.
  virtual std::int16_t Pack(const std::string& ZipName, const std::vector<std::string>& Files,
                            std::int16_t CompType, std::int16_t CompLevel, bool IncludeDir) {
    (void)ZipName, (void)Files, (void)CompType, (void)CompLevel, (void)IncludeDir;
    return 0;
  }
  virtual bool CanUnpack() = 0;
  virtual std::int32_t FileCount() = 0;
  virtual std::string FileName(std::int32_t FileNum) = 0;
  virtual std::string CommentsFile(std::int32_t FileNum) = 0;
  virtual std::string CommentsPack() = 0;
  virtual bool IsDir(std::int32_t FileNum) = 0;
  virtual std::string Method(std::int32_t FileNum) = 0;
  virtual std::int32_t CRC32(std::int32_t FileNum) = 0;
  virtual std::int32_t Compressed_Size(std::int32_t FileNum) = 0;
  virtual std::int32_t UnCompressed_Size(std::int32_t FileNum) = 0;
  virtual bool Encrypted(std::int32_t FileNum) = 0;
  virtual Date FileDateTime(std::int32_t FileNum) = 0;
  virtual std::string SystemMadeBy(std::int32_t FileNum) = 0;
  virtual std::string VersionMadeBy(std::int32_t FileNum) = 0;
  virtual std::string SystemNeeded(std::int32_t FileNum) = 0;
  virtual std::string VersionNeeded(std::int32_t FileNum) = 0;

  // An entry's sizes in full, where Compressed_Size and UnCompressed_Size stop at 32 bits
  // (the listings of vekview and of the viewer show these; the COM members keep theirs).
  // Both 0 for an invalid index.
  struct Sizes {
    std::uint64_t compressed = 0, uncompressed = 0;
  };
  virtual Sizes FullSizes(std::int32_t FileNum) {
    return {static_cast<std::uint32_t>(Compressed_Size(FileNum)), static_cast<std::uint32_t>(UnCompressed_Size(FileNum))};
  }

  // unpack's decoding with the entries sent to out, which the caller chooses (unpack passes
  // a disk writer below ToPath; the test commands a checker). The same results as unpack;
  // -10 where the format is listed only.
  virtual std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) {
    (void)ZippedFile, (void)out;
    return -10;
  }
};

}  // namespace veklib
