#include "veklib/readers/tar.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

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
constexpr std::size_t kTypeflagOffset = 156;
constexpr std::size_t kLinknameOffset = 157, kLinknameWidth = 100;
constexpr std::size_t kMagicOffset = 257;
constexpr std::size_t kPrefixOffset = 345, kPrefixWidth = 155;
// POSIX ustar; GNU tar writes "ustar  " and uses the prefix bytes for other fields.
constexpr std::string_view kPosixMagic("ustar\0", 6);
// Long names and pax headers larger than this are skipped, not read.
constexpr std::int64_t kMaxMetaSize = 1 << 20;

bool IsFolderEntry(const TarEntry& e) { return (e.Size == 0 && !e.Name.empty() && e.Name.back() == '/') || e.Type == '5'; }
bool IsLink(const TarEntry& e) { return e.Type == '1' || e.Type == '2'; }

std::string UpToNul(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

// The keys of a pax header that change what is listed and extracted.
struct PaxValues {
  std::optional<std::string> path, linkpath;
  std::optional<std::int64_t> size, mtime;
};

// Records "LENGTH KEY=VALUE\n"; a record that does not parse ends the header.
void ReadPax(std::string_view data, PaxValues& v) {
  while (!data.empty()) {
    const auto space = data.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20) return;
    std::uint64_t length = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9') return;
      length = length * 10 + static_cast<unsigned>(c - '0');
    }
    if (length <= space + 1 || length > data.size()) return;
    std::string_view record = data.substr(space + 1, length - space - 1);
    data.remove_prefix(length);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    const auto equals = record.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = record.substr(0, equals);
    const std::string value(record.substr(equals + 1));
    if (key == "path") {
      v.path = value;
    } else if (key == "linkpath") {
      v.linkpath = value;
    } else if (key == "size") {
      v.size = std::max<std::int64_t>(0, std::strtoll(value.c_str(), nullptr, 10));
    } else if (key == "mtime") {
      v.mtime = std::strtoll(value.c_str(), nullptr, 10);  // the fraction is dropped
    }
  }
}

std::string WithoutNuls(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c != '\0') out += c;
  }
  return out;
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

std::int64_t TarNumber(std::string_view field) {
  if (field.empty() || !(static_cast<unsigned char>(field[0]) & 0x80)) return OctalToLong(field);
  // Negative base-256 values (first byte 0xFF) mean nothing here.
  if (static_cast<unsigned char>(field[0]) == 0xFF) return 0;
  std::uint64_t value = static_cast<unsigned char>(field[0]) & 0x7F;
  for (char c : field.substr(1)) {
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 9)) return std::numeric_limits<std::int64_t>::max();
    value = value << 8 | static_cast<unsigned char>(c);
  }
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

std::int16_t Cls_Tar::Get_Contents(const std::string& ZipName) {
  state_.ArchivePath = ZipName;
  state_.ArchiveComment.clear();
  ArchiveFile file(ZipName);
  state_.ArchiveKind = kKindNone;
  state_.EntryCount = 0;
  entries_.clear();

  const std::uint64_t length = file.size();
  std::uint64_t pos = 0;
  PaxValues global, local;
  std::optional<std::string> long_name, long_link;
  // Headers of small members lie close together and are read a buffer at a time; after a
  // large member only its header is read, never the member's data.
  std::size_t ahead = ArchiveFile::kReadAhead;
  while (length - pos >= kBlockSize) {
    auto block = file.Read(pos, kBlockSize, ahead);
    if (block.size() < kBlockSize) break;
    const std::string header(reinterpret_cast<const char*>(block.data()), kBlockSize);
    const std::string_view h(header);
    pos += kBlockSize;
    const std::string name = WithoutNuls(h.substr(kNameOffset, kNameWidth));
    if (name.empty()) break;
    const char type = h[kTypeflagOffset];
    const std::int64_t size = std::max<std::int64_t>(0, TarNumber(h.substr(kSizeOffset, kSizeWidth)));
    const std::uint64_t blocks = (static_cast<std::uint64_t>(size) + kBlockSize - 1) / kBlockSize;
    // A size running past the end leaves no complete header, which ends the walk.
    const bool last = blocks > (length - pos) / kBlockSize;

    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
      // Describes the next entry (g: every later one); its data is never a file.
      if (last) break;
      if (size <= kMaxMetaSize) {
        auto data = file.Read(pos, static_cast<std::size_t>(size));
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        if (type == 'L') long_name = UpToNul(text);
        if (type == 'K') long_link = UpToNul(text);
        if (type == 'x') ReadPax(text, local);
        if (type == 'g') ReadPax(text, global);
      }
      pos += blocks * kBlockSize;
      continue;
    }

    TarEntry e;
    e.Type = type;
    e.Name = name;
    const std::string prefix = UpToNul(h.substr(kPrefixOffset, kPrefixWidth));
    if (h.substr(kMagicOffset, kPosixMagic.size()) == kPosixMagic && !prefix.empty()) e.Name = prefix + "/" + name;
    if (long_name) e.Name = *long_name;
    if (auto p = local.path ? local.path : global.path) e.Name = *p;
    e.LinkName = UpToNul(h.substr(kLinknameOffset, kLinknameWidth));
    if (long_link) e.LinkName = *long_link;
    if (auto p = local.linkpath ? local.linkpath : global.linkpath) e.LinkName = *p;
    e.MTime = TarNumber(h.substr(kMTimeOffset, kMTimeWidth));
    if (auto t = local.mtime ? local.mtime : global.mtime) e.MTime = *t;
    e.Checksum = OctalToLong(h.substr(kChksumOffset, kChksumWidth));
    e.Size = size;
    std::uint64_t data_blocks = blocks;
    if (auto n = local.size ? local.size : global.size) {
      e.Size = *n;
      data_blocks = (static_cast<std::uint64_t>(*n) + kBlockSize - 1) / kBlockSize;
    }
    if (e.Name.empty()) e.Name = name;
    const Date date = UnixToLocalDate(e.MTime);
    e.DosDate = DosDateOf(date);
    e.DosTime = DosTimeOf(date);
    e.DataPos = pos;
    e.PackedSize = e.UnpackedSize = e.Size;
    e.Folder = IsFolderEntry(e);
    entries_.push_back(std::move(e));
    long_name.reset();
    long_link.reset();
    local = PaxValues{};
    if (data_blocks > (length - pos) / kBlockSize) break;
    pos += data_blocks * kBlockSize;
    ahead = data_blocks * kBlockSize < ArchiveFile::kReadAhead / 2 ? ArchiveFile::kReadAhead : kBlockSize;
  }
  state_.EntryCount = static_cast<std::int32_t>(entries_.size());
  if (!entries_.empty()) state_.ArchiveKind = kKindTar;
  return 0;
}

std::int32_t Cls_Tar::SizeReport(std::int64_t size) const { return Clamped(static_cast<std::uint64_t>(size)); }

std::int16_t Cls_Tar::unpack(const Selection& ZippedFile, std::string& ToPath) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;
  if (!HasDestination(ui_, ToPath)) return -10;
  DiskWriter disk(ui_, ToPath);
  return UnpackTo(ZippedFile, disk);
}

std::int16_t Cls_Tar::UnpackTo(const Selection& ZippedFile, EntryOutput& disk) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;
  state_.WorkBuffer.clear();
  // Copies: a host may list another archive while messages are pumped.
  std::vector<TarEntry> chosen;
  chosen.reserve(static_cast<std::size_t>(std::count(ZippedFile.begin() + 1, ZippedFile.begin() + count + 1, true)));
  for (std::int32_t i = 1; i <= count; ++i) {
    if (ZippedFile[static_cast<std::size_t>(i)]) chosen.push_back(entries_[static_cast<std::size_t>(i) - 1]);
  }
  ArchiveFile file(state_.ArchivePath);
  CheckedSink sink(ui_, disk);
  std::vector<std::uint8_t> buffer;
  std::int16_t result = 0;
  const int total = static_cast<int>(chosen.size());
  int done = 0;

  for (const TarEntry& e : chosen) {
    ReportEntry(ui_, e.Name, done++, total);
    if (disk.WritesFiles() && IsUnsafeName(e.Name)) {
      Say(ui_, UnsafeNameMessage(e.Name));
      continue;
    }
    if (IsFolderEntry(e)) {
      const std::string path = disk.FolderPath(e.Name);
      if (!disk.MakeFolder(path)) Say(ui_, "error creating directory " + path);
      continue;
    }
    if (IsLink(e) && !disk.WritesFiles()) continue;
    if (IsLink(e)) {
      Say(ui_, "Not extracted: \"" + e.Name + "\" is a " + (e.Type == '2' ? "symbolic" : "hard") + " link to \"" +
                   e.LinkName + "\"; links are not created");
      result = -10;
      continue;
    }
    disk.Begin(e.Name);
    sink.Reset();
    RangeSource source(file, e.DataPos, e.DataPos + static_cast<std::uint64_t>(e.Size));
    CopyStream(source, sink, buffer);
    if (sink.count() != static_cast<std::uint64_t>(e.Size)) Say(ui_, "Error in decompressed size");
    if (disk.Finish(e.DosDate, e.DosTime) != 0) Say(ui_, "error writing file");
  }
  state_.WorkBuffer.clear();
  return result;
}

}  // namespace veklib
