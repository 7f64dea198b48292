#include "veklib/readers/tar.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "common/byte_reader.h"
#include "common/error.h"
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
// Old GNU sparse headers: the flag that an extension header follows, and the real size; in an
// extension header the flag follows its 21 map slots.
constexpr std::size_t kOldGnuIsExtendedOffset = 482, kOldGnuRealSizeOffset = 483;
constexpr std::size_t kExtensionIsExtendedOffset = 504;
// POSIX ustar; GNU tar writes "ustar  " and uses the prefix bytes for other fields.
constexpr std::string_view kPosixMagic("ustar\0", 6);
// Long names and pax headers larger than this are refused as damage, not read.
constexpr std::int64_t kMaxMetaSize = 1 << 20;

bool IsFolderEntry(const TarEntry& e) { return (e.Size == 0 && !e.Name.empty() && e.Name.back() == '/') || e.Type == '5'; }
bool IsLink(const TarEntry& e) { return e.Type == '1' || e.Type == '2'; }

std::string UpToNul(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

// The keys of a pax header that change what is listed and extracted.
struct PaxValues {
  std::optional<std::string> path, linkpath;
  std::optional<std::int64_t> size, mtime;
  // GNU sparse members (local headers only): the real name and size, and the map's form.
  std::optional<std::string> sparse_name, sparse_major, sparse_minor;
  std::optional<std::uint64_t> sparse_size;
  bool sparse_offsets = false, sparse_map = false;
};

std::string AtOffset(std::uint64_t pos) { return "tar header at offset " + std::to_string(pos); }

// Reads the records of the pax header at header_pos. A size that is no decimal number of
// bytes (negative, say) is damage: the members after it could not be found.
void ReadPax(std::string_view data, PaxValues& v, std::uint64_t header_pos) {
  PaxRecords records(data);
  std::string_view key, value;
  auto number = [&](const char* what) {
    std::uint64_t n = 0;
    if (!ParseDecimal(value, n)) {
      ThrowDamaged(AtOffset(header_pos) + ": the pax " + what + " \"" + std::string(value.substr(0, 24)) +
                   "\" is no size");
    }
    return n;
  };
  while (records.Next(key, value)) {
    if (key == "path") {
      v.path = std::string(value);
    } else if (key == "linkpath") {
      v.linkpath = std::string(value);
    } else if (key == "size") {
      v.size = static_cast<std::int64_t>(number("size"));
    } else if (key == "mtime") {
      v.mtime = std::strtoll(std::string(value).c_str(), nullptr, 10);  // the fraction is dropped
    } else if (key == "GNU.sparse.name") {
      v.sparse_name = std::string(value);
    } else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize") {
      v.sparse_size = number("sparse size");
    } else if (key == "GNU.sparse.major") {
      v.sparse_major = std::string(value);
    } else if (key == "GNU.sparse.minor") {
      v.sparse_minor = std::string(value);
    } else if (key == "GNU.sparse.offset") {
      v.sparse_offsets = true;
    } else if (key == "GNU.sparse.map") {
      v.sparse_map = true;
    }
  }
}

// The unsigned byte sum with the checksum field read as spaces, or the signed one that some
// old writers stored; tar readers accept either.
bool ChecksumMatches(std::span<const std::uint8_t> h, std::int64_t& stored, std::int64_t& sum) {
  std::int64_t unsigned_sum = 0, signed_sum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    const std::uint8_t b = i >= kChksumOffset && i < kChksumOffset + kChksumWidth ? ' ' : h[i];
    unsigned_sum += b;
    signed_sum += static_cast<std::int8_t>(b);
  }
  stored = OctalToLong(std::string_view(reinterpret_cast<const char*>(h.data()) + kChksumOffset, kChksumWidth));
  sum = unsigned_sum;
  return stored == unsigned_sum || stored == signed_sum;
}

bool AllZero(std::span<const std::uint8_t> block) {
  return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

// A size field as a count of bytes: negative or beyond 64 bits is damage.
std::int64_t SizeField(std::string_view field, std::uint64_t header_pos, const char* what) {
  const std::optional<std::int64_t> n = TarNumber(field);
  const bool negative = n ? *n < 0 : (static_cast<unsigned char>(field[0]) & 0xC0) == 0xC0;
  if (negative) ThrowDamaged(AtOffset(header_pos) + " gives a negative " + what);
  if (!n) ThrowDamaged(AtOffset(header_pos) + " gives a " + what + " beyond 64 bits");
  return *n;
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

std::optional<std::int64_t> TarNumber(std::string_view field) {
  if (field.empty() || !(static_cast<unsigned char>(field[0]) & 0x80)) return OctalToLong(field);
  // Big-endian two's complement behind the marker bit; bit 6 of the first byte is the sign.
  const bool negative = (static_cast<unsigned char>(field[0]) & 0x40) != 0;
  const std::uint64_t fill = negative ? ~std::uint64_t{0} : 0;
  std::uint64_t value = fill;
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto byte = static_cast<unsigned char>(field[i]);
    if (i == 0) byte = negative ? (byte | 0x80) : (byte & 0x7F);
    if ((value >> 56) != (fill >> 56)) return std::nullopt;  // the shift would lose digits
    value = value << 8 | byte;
  }
  const auto result = static_cast<std::int64_t>(value);
  if ((result < 0) != negative) return std::nullopt;
  return result;
}

std::int16_t Cls_Tar::Get_Contents(const std::string& ZipName) {
  state_.ArchivePath = ZipName;
  state_.ArchiveComment.clear();
  ArchiveFile file(ZipName);
  state_.ArchiveKind = kKindNone;
  state_.EntryCount = 0;
  entries_.clear();
  try {
    Walk(file);
  } catch (const common::Error& e) {
    if (e.kind() == common::ErrorKind::OutOfMemory) throw;
    ReportListingError(ui_, e.description());
  }
  state_.EntryCount = static_cast<std::int32_t>(entries_.size());
  if (!entries_.empty()) state_.ArchiveKind = kKindTar;
  return 0;
}

void Cls_Tar::Walk(ArchiveFile& file) {
  const std::uint64_t length = file.size();
  std::uint64_t pos = 0;
  PaxValues global, local;
  std::uint64_t local_pos = 0, local_size = 0;  // the data of the last local pax header
  std::optional<std::string> long_name, long_link;
  // Headers of small members lie close together and are read a buffer at a time; after a
  // large member only its header is read, never the member's data.
  std::size_t ahead = ArchiveFile::kReadAhead;
  while (length - pos >= kBlockSize) {
    auto block = file.Read(pos, kBlockSize, ahead);
    if (block.size() < kBlockSize) break;
    if (AllZero(block)) break;
    const std::uint64_t header_pos = pos;
    std::int64_t stored_sum = 0, sum = 0;
    if (!ChecksumMatches(block, stored_sum, sum)) {
      ThrowDamaged(AtOffset(header_pos) + " is damaged: its checksum field reads " + std::to_string(stored_sum) +
                   ", its bytes sum to " + std::to_string(sum));
    }
    // A header whose checksum holds: a tar archive, even when what follows is damaged.
    state_.ArchiveKind = kKindTar;
    const std::string header(reinterpret_cast<const char*>(block.data()), kBlockSize);
    const std::string_view h(header);
    pos += kBlockSize;
    const std::string name = WithoutNuls(h.substr(kNameOffset, kNameWidth));
    const char type = h[kTypeflagOffset];
    // Only the records that describe the next member may leave the name empty.
    const bool describes_next = type == 'L' || type == 'K' || type == 'x' || type == 'g' || type == 'X';
    if (name.empty() && !describes_next) ThrowDamaged(AtOffset(header_pos) + " has an empty name");
    const std::int64_t size = SizeField(h.substr(kSizeOffset, kSizeWidth), header_pos, "size");
    const std::uint64_t blocks = (static_cast<std::uint64_t>(size) + kBlockSize - 1) / kBlockSize;
    // A size running past the end leaves no complete header, which ends the walk.
    const bool last = blocks > (length - pos) / kBlockSize;

    if (type == 'L' || type == 'K' || type == 'x' || type == 'g' || type == 'X' || type == 'V' || type == 'A') {
      // Describes the next entry (g: every later one); its data is never a file. A volume
      // label (V) and Solaris ACLs (A) name no file either.
      if (size > kMaxMetaSize) {
        ThrowDamaged(AtOffset(header_pos) + " starts a record of " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(kMaxMetaSize) + " read here");
      }
      if (last) {
        ThrowDamaged(AtOffset(header_pos) + " starts a record of " + std::to_string(size) + " bytes, but the file ends " +
                     std::to_string(length - pos) + " bytes after it");
      }
      auto data = file.Read(pos, static_cast<std::size_t>(size));
      const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
      if (type == 'L') long_name = UpToNul(text);
      if (type == 'K') long_link = UpToNul(text);
      if (type == 'x' || type == 'X') {
        ReadPax(text, local, header_pos);
        local_pos = pos, local_size = static_cast<std::uint64_t>(size);
      }
      if (type == 'g') ReadPax(text, global, header_pos);
      pos += blocks * kBlockSize;
      continue;
    }

    TarEntry e;
    e.Type = type;
    e.Name = name;
    const std::string prefix = UpToNul(h.substr(kPrefixOffset, kPrefixWidth));
    if (h.substr(kMagicOffset, kPosixMagic.size()) == kPosixMagic && !prefix.empty()) e.Name = prefix + "/" + name;
    if (long_name) e.Name = *long_name;
    // pax paths are UTF-8, or the bytes as they were with hdrcharset=BINARY: kept either
    // way. The ustar fields name no code page, so their bytes are kept too.
    if (auto p = local.path ? local.path : global.path) e.Name = *p;
    e.LinkName = UpToNul(h.substr(kLinknameOffset, kLinknameWidth));
    if (long_link) e.LinkName = *long_link;
    if (auto p = local.linkpath ? local.linkpath : global.linkpath) e.LinkName = *p;
    e.MTime = TarNumber(h.substr(kMTimeOffset, kMTimeWidth)).value_or(0);
    if (auto t = local.mtime ? local.mtime : global.mtime) e.MTime = *t;
    e.Checksum = stored_sum;
    e.Size = size;
    // Old tar marks a folder by the slash alone; a size its writer left there holds nothing.
    if (type == '\0' && !e.Name.empty() && e.Name.back() == '/') e.Size = 0;
    if (auto n = local.size ? local.size : global.size) e.Size = *n;

    if (type == 'S') {
      // Old GNU sparse: extension headers with more of the map follow while "isextended" is set.
      std::uint8_t extended = block[kOldGnuIsExtendedOffset];
      e.Sparse.form = TarSparse::OldGnu;
      e.Sparse.map_pos = header_pos;
      e.Sparse.real_size = static_cast<std::uint64_t>(SizeField(h.substr(kOldGnuRealSizeOffset, kSizeWidth), header_pos, "real size"));
      while (extended != 0 && length - pos >= kBlockSize) {
        extended = file.Read(pos, kBlockSize, kBlockSize)[kExtensionIsExtendedOffset];
        pos += kBlockSize;
      }
    } else if ((type == '0' || type == '\0' || type == '7') && local.sparse_size) {
      e.Sparse.real_size = *local.sparse_size;
      e.Sparse.map_pos = local_pos, e.Sparse.map_size = local_size;
      if (local.sparse_major || local.sparse_minor) {
        const std::string version = local.sparse_major.value_or("") + "." + local.sparse_minor.value_or("");
        if (version == "1.0") {
          e.Sparse.form = TarSparse::Pax10;
        } else {
          e.SparseVersion = version;
        }
      } else if (local.sparse_map) {
        e.Sparse.form = TarSparse::Pax01;
      } else if (local.sparse_offsets) {
        e.Sparse.form = TarSparse::Pax00;
      }
      if (local.sparse_name) e.Name = *local.sparse_name;
    }
    if (e.Name.empty()) e.Name = name;
    const Date date = UnixToLocalDate(e.MTime);
    e.DosDate = DosDateOf(date);
    e.DosTime = DosTimeOf(date);
    e.DataPos = pos;
    e.PackedSize = e.UnpackedSize = e.Size;
    if (e.Sparse.form != TarSparse::None) {
      e.Sparse.data_pos = pos;
      e.Sparse.stored_size = static_cast<std::uint64_t>(e.Size);
      e.UnpackedSize = static_cast<std::int64_t>(e.Sparse.real_size);
    }
    e.Folder = IsFolderEntry(e);
    const std::uint64_t data_blocks = (static_cast<std::uint64_t>(e.Size) + kBlockSize - 1) / kBlockSize;
    entries_.push_back(std::move(e));
    long_name.reset();
    long_link.reset();
    local = PaxValues{};
    if (data_blocks > (length - pos) / kBlockSize) break;
    pos += data_blocks * kBlockSize;
    ahead = data_blocks * kBlockSize < ArchiveFile::kReadAhead / 2 ? ArchiveFile::kReadAhead : kBlockSize;
  }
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
    if (!e.SparseVersion.empty()) {
      Say(ui_, std::string(disk.WritesFiles() ? "Not extracted: \"" : "Not checked: \"") + e.Name +
                   "\" is stored in GNU sparse format " + e.SparseVersion + ", which this library cannot read");
      result = -10;
      continue;
    }
    std::uint64_t data_start = e.DataPos;
    if (e.Sparse.form != TarSparse::None) {
      // The whole map is checked first, so a damaged one leaves no file behind.
      try {
        data_start = CheckSparseMap(file, e.Sparse);
      } catch (const DecodeError& error) {
        Say(ui_, e.Name + ": " + error.what());
        continue;
      }
    }
    disk.Begin(e.Name);
    sink.Reset();
    std::uint64_t expanded = 0;
    if (e.Sparse.form != TarSparse::None) {
      try {
        expanded = ExpandSparse(file, e.Sparse, data_start, sink, buffer, disk.WritesFiles());
      } catch (const DecodeError& error) {
        // The archive changed under the run; the begun file is dropped by the next Begin.
        Say(ui_, e.Name + ": " + error.what());
        continue;
      }
    } else {
      RangeSource source(file, e.DataPos, e.DataPos + static_cast<std::uint64_t>(e.Size));
      CopyStream(source, sink, buffer);
      expanded = sink.count();
    }
    if (expanded != static_cast<std::uint64_t>(e.UnpackedSize)) Say(ui_, "Error in decompressed size");
    if (disk.Finish(e.DosDate, e.DosTime) != 0) Say(ui_, "error writing file");
  }
  state_.WorkBuffer.clear();
  return result;
}

}  // namespace veklib
