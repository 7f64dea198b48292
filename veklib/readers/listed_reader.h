// What every reader has in common: the entry table, the index check in front of each
// per-entry member and the members that only look a field up; and, for the formats that are
// listed only, reading headers by offset and saying where a damaged archive stopped.
// A reader adds its parse and the texts particular to its format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/ui.h"
#include "veklib/archive_reader.h"
#include "veklib/disk_io.h"

namespace veklib {

// The fields every format's entry has, in the form the members report them.
struct ListedEntry {
  std::string Name;
  std::string Comment;
  std::int64_t PackedSize = 0;
  std::int64_t UnpackedSize = 0;
  std::uint32_t Crc = 0;  // a CRC-16 is kept widened
  std::uint16_t DosDate = 0;
  std::uint16_t DosTime = 0;
  // Seconds since 1970 for writers that keep Unix times; the date then comes from them,
  // to the second on the local clock, and the DOS words hold the same local time rounded.
  std::optional<std::int64_t> UnixTime;
  bool Folder = false;
  bool IsEncrypted = false;
  std::uint64_t DataPos = 0;  // offset of the first data byte
};

// Seconds since 1970-01-01 to a date, without any time-zone shift.
Date UnixToDate(std::int64_t seconds);
// Seconds since 1970-01-01 (UTC) to the date the local clock showed then, as the peers list
// Unix times; DOS words are local already.
Date UnixToLocalDate(std::int64_t seconds);
// DOS words of a date. Dates outside what the words hold (1980 to 2107) are clamped to
// the first or last moment they can carry.
std::uint16_t DosDateOf(Date date);
std::uint16_t DosTimeOf(Date date);

// Sets the Unix time of an entry and the DOS words of the same moment.
inline void SetUnixTime(ListedEntry& e, std::int64_t seconds) {
  e.UnixTime = seconds;
  const Date date = UnixToLocalDate(seconds);
  e.DosDate = DosDateOf(date);
  e.DosTime = DosTimeOf(date);
}

// A size as the signed 32-bit members carry it: the 32 bits as stored (hosts that read them
// unsigned see sizes up to 4 GiB); larger sizes show all bits set.
inline std::int32_t ReportedSize(std::int64_t size) {
  if (size < 0 || size > 0xFFFFFFFFLL) return -1;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
}

template <class Entry>
class ListedReader : public ArchiveReader {
  static_assert(std::is_base_of_v<ListedEntry, Entry>);

 public:
  std::int32_t FileCount() override { return state_.EntryCount; }
  std::string FileName(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e ? e->Name : std::string();
  }
  bool IsDir(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e && e->Folder;
  }
  std::int32_t CRC32(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e ? static_cast<std::int32_t>(e->Crc) : 0;
  }
  std::int32_t Compressed_Size(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e ? SizeReport(e->PackedSize) : 0;
  }
  std::int32_t UnCompressed_Size(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e ? SizeReport(e->UnpackedSize) : 0;
  }
  Sizes FullSizes(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    if (!e) return {};
    return {static_cast<std::uint64_t>(std::max<std::int64_t>(e->PackedSize, 0)),
            static_cast<std::uint64_t>(std::max<std::int64_t>(e->UnpackedSize, 0))};
  }
  bool Encrypted(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    return e && e->IsEncrypted;
  }
  Date FileDateTime(std::int32_t FileNum) override {
    auto* e = Find(FileNum);
    if (!e) return 0;
    return e->UnixTime ? UnixToLocalDate(*e->UnixTime) : DosDateTimeToDate(e->DosDate, e->DosTime);
  }
  std::string Method(std::int32_t FileNum) override { return Text(FileNum, &ListedReader::MethodText); }
  std::string SystemMadeBy(std::int32_t FileNum) override { return Text(FileNum, &ListedReader::SystemMadeByText); }
  std::string VersionMadeBy(std::int32_t FileNum) override { return Text(FileNum, &ListedReader::VersionMadeByText); }
  std::string SystemNeeded(std::int32_t FileNum) override { return Text(FileNum, &ListedReader::SystemNeededText); }
  std::string VersionNeeded(std::int32_t FileNum) override { return Text(FileNum, &ListedReader::VersionNeededText); }

  const std::deque<Entry>& entries() const { return entries_; }

 protected:
  ListedReader(SharedState& state, platform::Ui& ui) : state_(state), ui_(ui) {}

  // The entry behind a valid index, else nullptr.
  const Entry* Find(std::int32_t FileNum) const {
    if (!CheckFileNum(state_, FileNum) || static_cast<std::size_t>(FileNum) > entries_.size()) return nullptr;
    return &entries_[static_cast<std::size_t>(FileNum) - 1];
  }

  // The start of every listing: the path kept, the comment, count and kind cleared.
  void BeginListing(const std::string& ZipName) {
    state_.ArchivePath = ZipName;
    state_.ArchiveComment.clear();
    state_.EntryCount = 0;
    state_.ArchiveKind = kKindNone;
    entries_.clear();
  }
  void AddEntry(Entry e) {
    entries_.push_back(std::move(e));
    state_.EntryCount = static_cast<std::int32_t>(entries_.size());
  }

  // The entry comment of the formats whose member skips the index check: 0 gives "",
  // an index beyond the table is the subscript error.
  std::string CommentWithoutCheck(std::int32_t FileNum) const;

  // How a size shows in the 32-bit members; the older readers saturate at 2 GiB instead.
  virtual std::int32_t SizeReport(std::int64_t size) const { return ReportedSize(size); }

  // Per-format texts of a valid entry.
  virtual std::string MethodText(const Entry& e) const = 0;
  virtual std::string SystemMadeByText(const Entry&) const { return "UnKnown"; }
  virtual std::string VersionMadeByText(const Entry&) const { return "UnKnown"; }
  virtual std::string SystemNeededText(const Entry&) const { return "UnKnown"; }
  virtual std::string VersionNeededText(const Entry&) const { return "UnKnown"; }

  SharedState& state_;
  platform::Ui& ui_;
  // Entry n at index n - 1; a deque grows without moving what it holds.
  std::deque<Entry> entries_;

 private:
  std::string Text(std::int32_t FileNum, std::string (ListedReader::*text)(const Entry&) const) const {
    auto* e = Find(FileNum);
    return e ? (this->*text)(*e) : std::string();
  }
};

void ThrowSubscriptOutOfRange();

template <class Entry>
std::string ListedReader<Entry>::CommentWithoutCheck(std::int32_t FileNum) const {
  if (FileNum == 0) return "";
  if (FileNum < 0 || static_cast<std::size_t>(FileNum) > entries_.size()) ThrowSubscriptOutOfRange();
  return entries_[static_cast<std::size_t>(FileNum) - 1].Comment;
}

// An archive opened for its headers only: each read takes the bytes at an offset, never
// more than the file has, so no size read from the archive sizes a buffer beyond the file.
// Reads go through a window sized by how far apart the headers lie: large where they are
// close (one system call for many), small where the walk jumps over large members (no
// copying of data nobody reads).
class HeaderFile {
 public:
  // A file that cannot be opened is the platform's error for it (not found, access denied,
  // a folder).
  explicit HeaderFile(const std::string& path);
  std::uint64_t size() const { return file_.size(); }
  // Up to max_bytes at offset (fewer at the end); valid until the next read.
  std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t max_bytes);
  // Exactly n bytes at offset, or the "Input past end of file" error.
  std::span<const std::uint8_t> Need(std::uint64_t offset, std::size_t n);
  // Bytes between offset and the end of the file (0 beyond it).
  std::uint64_t RemainingAt(std::uint64_t offset) const { return offset < size() ? size() - offset : 0; }

 private:
  static constexpr std::size_t kMinWindow = 512, kMaxWindow = 64 * 1024;
  static constexpr std::uint64_t kDenseSpacing = 8 * 1024;
  platform::fs::InputFile file_;
  std::string buffer_;
  std::uint64_t window_start_ = 0;
  std::size_t window_size_ = 0;  // bytes of buffer_ that hold the file from window_start_
  std::size_t read_ahead_ = 4096;
  std::uint64_t last_end_ = 0;  // where the previous read ended
  int jumps_served_ = 0;        // reads of this window that skipped bytes before them: headers
};

[[noreturn]] void ThrowPastEnd();
// A header whose own fields contradict each other; description says which.
[[noreturn]] void ThrowDamaged(const std::string& description);

// The message of a listing that stopped early: "Error: " and the description, critical icon,
// caption "ERROR". Entries read before stay listed.
void ReportListingError(platform::Ui& ui, const std::string& description);

// The formats whose listing walks from header to header by offset.
template <class Entry>
class HeaderWalkReader : public ListedReader<Entry> {
 protected:
  using ListedReader<Entry>::ListedReader;

  // Reads the headers into the table. A damaged archive keeps what was listed before the
  // damage and says what was found.
  void WalkReporting(HeaderFile& file) {
    try {
      Walk(file);
    } catch (const common::Error& e) {
      ReportListingError(this->ui_, e.description());
    }
  }

 private:
  virtual void Walk(HeaderFile& file) = 0;
};

// The formats that are listed only: unpack writes nothing.
template <class Entry>
class ListOnlyReader : public HeaderWalkReader<Entry> {
 public:
  bool CanUnpack() override { return false; }
  std::int16_t unpack(const Selection&, std::string&) override {
    this->state_.WorkBuffer.clear();
    return 0;
  }

 protected:
  using HeaderWalkReader<Entry>::HeaderWalkReader;
};

}  // namespace veklib
