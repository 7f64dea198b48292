#include "veklib/readers/tar.h"

#include <algorithm>
#include <limits>

#include "common/byte_reader.h"
#include "veklib/disk_io.h"
#include "veklib/readers/gzip.h"
#include "veklib/readers/reader_support.h"

namespace veklib {
namespace {

using namespace reader_support;

constexpr std::size_t kBlockSize = 512;
// Header field offsets and widths (ustar layout).
constexpr std::size_t kNameOffset = 0, kNameWidth = 100;
constexpr std::size_t kSizeOffset = 124, kSizeWidth = 12;
constexpr std::size_t kMTimeOffset = 136, kMTimeWidth = 12;
constexpr std::size_t kChksumOffset = 148, kChksumWidth = 8;

std::string WithoutNuls(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c != '\0') out += c;
  }
  return out;
}

std::int32_t Clamped(std::int64_t v) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int64_t OctalToLong(std::string_view field) {
  std::string text = WithoutNuls(field);
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  auto digits = text.find_first_not_of('0');
  if (digits == std::string::npos) return 0;
  // At most 12 characters, so 8^11 x 9 still fits in 64 bits.
  std::int64_t value = 0;
  for (char c : std::string_view(text).substr(digits)) {
    value = value * 8 + (c >= '0' && c <= '9' ? c - '0' : 0);
  }
  return value;
}

std::int16_t Cls_Tar::Get_Contents(const std::string& ZipName) {
  state_.ArchivePath = ZipName;
  state_.ArchiveComment.clear();
  const std::string file = ReadArchive(ZipName);
  state_.ArchiveKind = kKindNone;
  state_.EntryCount = 0;
  entries_.clear();

  std::uint64_t pos = 0;
  while (file.size() - pos >= kBlockSize) {
    std::string_view header(file.data() + pos, kBlockSize);
    pos += kBlockSize;
    TarEntry e;
    e.Name = WithoutNuls(header.substr(kNameOffset, kNameWidth));
    if (e.Name.empty()) break;
    e.MTime = OctalToLong(header.substr(kMTimeOffset, kMTimeWidth));
    e.Checksum = OctalToLong(header.substr(kChksumOffset, kChksumWidth));
    e.Size = OctalToLong(header.substr(kSizeOffset, kSizeWidth));
    const Date date = UnixToDate(e.MTime);
    e.DosDate = DosDateOf(date);
    e.DosTime = DosTimeOf(date);
    e.DataPos = static_cast<std::int64_t>(pos);
    const std::uint64_t blocks = (static_cast<std::uint64_t>(e.Size) + kBlockSize - 1) / kBlockSize;
    entries_.push_back(std::move(e));
    // A size running past the end leaves no complete header, which ends the walk.
    if (blocks > (file.size() - pos) / kBlockSize) break;
    pos += blocks * kBlockSize;
  }
  state_.EntryCount = static_cast<std::int32_t>(entries_.size());
  if (!entries_.empty()) state_.ArchiveKind = kKindTar;
  return 0;
}

const TarEntry* Cls_Tar::Entry(std::int32_t FileNum) const {
  if (!CheckFileNum(state_, FileNum) || static_cast<std::size_t>(FileNum) > entries_.size()) {
    return nullptr;
  }
  return &entries_[static_cast<std::size_t>(FileNum) - 1];
}

std::string Cls_Tar::FileName(std::int32_t n) {
  auto* e = Entry(n);
  return e ? e->Name : std::string();
}
std::string Cls_Tar::CommentsFile(std::int32_t n) { return Entry(n) ? "Not Supported" : ""; }
bool Cls_Tar::IsDir(std::int32_t n) {
  auto* e = Entry(n);
  return e && e->Size == 0 && e->Name.back() == '/';
}
std::string Cls_Tar::Method(std::int32_t n) { return Entry(n) ? "Stored" : ""; }
std::int32_t Cls_Tar::Compressed_Size(std::int32_t n) {
  auto* e = Entry(n);
  return e ? Clamped(e->Size) : 0;
}
std::int32_t Cls_Tar::UnCompressed_Size(std::int32_t n) { return Compressed_Size(n); }
Date Cls_Tar::FileDateTime(std::int32_t n) {
  auto* e = Entry(n);
  return e ? DosDateTimeToDate(e->DosDate, e->DosTime) : 0;
}

std::int16_t Cls_Tar::unpack(const Selection& ZippedFile, std::string& ToPath) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;
  if (!HasDestination(ui_, ToPath)) return -10;
  state_.WorkBuffer.clear();
  const std::string file = ReadArchive(state_.ArchivePath);
  const int total = static_cast<int>(std::count(ZippedFile.begin() + 1, ZippedFile.end(), true));
  int done = 0;

  for (std::int32_t i = 1; i <= count; ++i) {
    if (!ZippedFile[static_cast<std::size_t>(i)]) continue;
    const TarEntry& e = entries_[static_cast<std::size_t>(i) - 1];
    ReportEntry(ui_, e.Name, done++, total);
    if (IsUnsafeName(e.Name)) {
      Say(ui_, UnsafeNameMessage(e.Name));
      continue;
    }
    if (IsDir(i)) {
      const bool has_separator = ToPath.back() == '\\' || ToPath.back() == '/';
      const std::string path = ToPath + (has_separator ? "" : "\\") + e.Name;
      if (!CreateDirectories(ui_, path)) Say(ui_, "error creating directory " + path);
      continue;
    }
    state_.WorkBuffer.clear();
    const auto start = static_cast<std::uint64_t>(e.DataPos);
    if (e.Size > 0 && start < file.size()) {
      const std::uint64_t available = std::min<std::uint64_t>(static_cast<std::uint64_t>(e.Size), file.size() - start);
      auto* first = reinterpret_cast<const std::uint8_t*>(file.data()) + start;
      state_.WorkBuffer.assign(first, first + available);
    }
    if (static_cast<std::int64_t>(state_.WorkBuffer.size()) != e.Size) Say(ui_, "Error in decompressed size");
    if (WriteFileData(ui_, e.Name, ToPath, state_.WorkBuffer, e.DosDate, e.DosTime) != 0) {
      Say(ui_, "error writing file");
    }
  }
  state_.WorkBuffer.clear();
  return 0;
}

}  // namespace veklib
