/*
 * Reads the region map of a GNU sparse tar member in any of four layouts, then uses it to check
 * and to expand the member. OpenRegions picks a RegionSource subclass by the member's form, and
 * each subclass hands out regions one at a time through Next. data_start is to be read only after
 * Next has returned false, since the old GNU and 1.0 sources learn it only then. CheckSparseMap
 * walks a map once to check it and returns the data start; ExpandSparse opens a fresh source,
 * walks the map again, copies the stored bytes and fills the gaps. PaxRecords and ParseDecimal
 * parse the text that both pax layouts and the 1.0 map are read from.
 */
#include "veklib/readers/tar_sparse.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "veklib/readers/tar.h"

namespace veklib {
namespace {

using reader_support::ArchiveFile;

constexpr std::size_t kBlockSize = 512;
// Old GNU layout: the slots of the main header and of each extension header after it.
constexpr std::size_t kHeaderSlotsOffset = 386, kHeaderSlots = 4, kHeaderIsExtendedOffset = 482;
constexpr std::size_t kExtensionSlots = 21, kExtensionIsExtendedOffset = 504;
// Each slot is an offset field and a length field, 24 bytes: the header's 4 slots run from 386 to
// 482, where its isextended byte sits, and an extension's 21 slots fill 0 to 504.
constexpr std::size_t kSlotFieldWidth = 12;
// A line of the 1.0 map holds one number: 19 digits are the most a size can have.
constexpr std::size_t kMaxMapLine = 20;

std::string Decimal(std::uint64_t n) { return std::to_string(n); }

struct Region {
  std::uint64_t offset = 0, length = 0;
};

// The regions of one map in stored order; data_start is known once Next gave false.
class RegionSource {
 public:
  virtual ~RegionSource() = default;
  virtual bool Next(Region& r) = 0;
  std::uint64_t data_start() const { return data_start_; }

 protected:
  std::uint64_t data_start_ = 0;
};

// Type 'S': slots of 12-digit offset and length; a slot whose offset is empty ends the slots
// of its header, and a nonzero "isextended" byte says another extension header follows.
class OldGnuRegions : public RegionSource {
 public:
  // The main header is read first and throws if the archive cuts it short; the header's slot
  // layout is set only after that.
  OldGnuRegions(ArchiveFile& file, const SparseMember& m) : file_(file), block_pos_(m.map_pos) {
    Load();
    slot_base_ = kHeaderSlotsOffset, slots_ = kHeaderSlots, extended_at_ = kHeaderIsExtendedOffset;
  }

  bool Next(Region& r) override {
    for (;;) {
      // index_ is tested first so the slot byte read stays inside the block; a zero first byte
      // marks an empty offset.
      if (index_ < slots_ && block_[slot_base_ + index_ * 2 * kSlotFieldWidth] != 0) {
        const std::size_t at = slot_base_ + index_++ * 2 * kSlotFieldWidth;
        r.offset = Field(at);
        r.length = Field(at + kSlotFieldWidth);
        return true;
      }
      // Data begins in the block after the last header read: a header at 1024 with no extension
      // puts it at 1536.
      if (block_[extended_at_] == 0) {
        data_start_ = block_pos_ + kBlockSize;
        return false;
      }
      block_pos_ += kBlockSize;
      Load();
      // Extension headers keep their slots from byte 0, so the base, count and isextended offset
      // all change together.
      slot_base_ = 0, slots_ = kExtensionSlots, extended_at_ = kExtensionIsExtendedOffset, index_ = 0;
    }
  }

 private:
  void Load() {
    if (file_.ReadInto(block_pos_, block_.data(), kBlockSize) < kBlockSize) {
      throw DecodeError("the sparse map's header at offset " + Decimal(block_pos_) + " is cut short");
    }
  }
  std::uint64_t Field(std::size_t at) const {
    const std::string_view text(reinterpret_cast<const char*>(block_.data()) + at, kSlotFieldWidth);
    const std::optional<std::int64_t> n = TarNumber(text);
    // A field TarNumber cannot parse throws just as a negative one does.
    if (!n || *n < 0) throw DecodeError("the sparse map at offset " + Decimal(block_pos_) + " holds a negative number");
    return static_cast<std::uint64_t>(*n);
  }

  ArchiveFile& file_;
  std::array<std::uint8_t, kBlockSize> block_{};
  std::uint64_t block_pos_;
  std::size_t slot_base_ = 0, slots_ = 0, extended_at_ = 0, index_ = 0;
};

// The pax header's data, read again: the listing has bounded its size.
std::string ReadPaxData(ArchiveFile& file, const SparseMember& m) {
  // The text is sized to map_size up front and shrunk to what the read gave if the archive ends
  // early.
  std::string text(static_cast<std::size_t>(m.map_size), '\0');
  const std::size_t got = file.ReadInto(m.map_pos, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  text.resize(got);
  return text;
}

[[noreturn]] void Unpaired() { throw DecodeError("the sparse map's offsets and lengths do not come in pairs"); }

std::uint64_t MapNumber(std::string_view text) {
  std::uint64_t n = 0;
  if (!ParseDecimal(text, n)) throw DecodeError("the sparse map holds \"" + std::string(text.substr(0, 24)) + "\", not a number");
  return n;
}

// Format 0.0: each GNU.sparse.offset record is followed by its GNU.sparse.numbytes.
class Pax00Regions : public RegionSource {
 public:
  Pax00Regions(ArchiveFile& file, const SparseMember& m) : text_(ReadPaxData(file, m)), records_(text_) {
    data_start_ = m.data_pos;
  }
  bool Next(Region& r) override {
    std::string_view key, value;
    bool have_offset = false;
    // An offset must meet its numbytes before another offset comes, and keys of any other name in
    // between are passed over; have_offset is local, so a pair never spans two calls.
    while (records_.Next(key, value)) {
      if (key == "GNU.sparse.offset") {
        if (have_offset) Unpaired();
        r.offset = MapNumber(value);
        have_offset = true;
      } else if (key == "GNU.sparse.numbytes") {
        if (!have_offset) Unpaired();
        r.length = MapNumber(value);
        return true;
      }
    }
    if (have_offset) Unpaired();
    return false;
  }

 private:
  std::string text_;
  PaxRecords records_;
};

// Format 0.1: one GNU.sparse.map record, "offset,length,offset,length...".
class Pax01Regions : public RegionSource {
 public:
  Pax01Regions(ArchiveFile& file, const SparseMember& m) : text_(ReadPaxData(file, m)) {
    data_start_ = m.data_pos;
    PaxRecords records(text_);
    std::string_view key, value;
    while (records.Next(key, value)) {
      // When the data holds several map records, the last one is used.
      if (key == "GNU.sparse.map") map_ = value;
    }
  }
  bool Next(Region& r) override {
    // An empty map yields no regions. "10,20" gives offset 10 and length 20 and leaves the map
    // empty; "10" alone throws once the length is missing.
    if (map_.empty()) return false;
    r.offset = MapNumber(Take());
    if (map_.empty()) Unpaired();
    r.length = MapNumber(Take());
    return true;
  }

 private:
  std::string_view Take() {
    const auto comma = map_.find(',');
    const std::string_view number = map_.substr(0, comma);
    // Without a comma the whole rest is the number and the map is left empty, which ends the
    // regions.
    map_ = comma == std::string_view::npos ? std::string_view() : map_.substr(comma + 1);
    if (comma != std::string_view::npos && map_.empty()) throw DecodeError("the sparse map ends in a comma");
    return number;
  }

  std::string text_;
  std::string_view map_;
};

// Format 1.0: the number of regions, then offset and length, one decimal number per line,
// at the start of the member's data; lines starting with '#' are comments. The data follows
// in the next block. Read a block at a time, whatever count the map claims.
class Pax10Regions : public RegionSource {
 public:
  Pax10Regions(ArchiveFile& file, const SparseMember& m)
      : file_(file), start_(m.data_pos), end_(m.data_pos + m.stored_size) {
    pos_ = start_;
    // The region count is the first number of the map, so the constructor reads it and can throw.
    left_ = Number();
  }
  bool Next(Region& r) override {
    if (left_ == 0) {
      // Rounds the bytes the map used up to a whole block, measured from start_: 37 bytes give
      // start_ + 512, and 512 bytes also give start_ + 512.
      data_start_ = start_ + (consumed_ + kBlockSize - 1) / kBlockSize * kBlockSize;
      return false;
    }
    --left_;
    r.offset = Number();
    r.length = Number();
    return true;
  }

 private:
  std::uint64_t Number() {
    for (;;) {
      std::string line;
      for (;;) {
        const int c = Byte();
        if (c == '\n') break;
        // The map is padded with NULs to its block: a map that reaches them is too short.
        if (c == 0) throw DecodeError("the sparse map ends before the regions it counts");
        if (line.size() >= kMaxMapLine) throw DecodeError("a line of the sparse map is longer than a number");
        line += static_cast<char>(c);
      }
      // Lines starting with '#' are skipped; an empty line reaches MapNumber, which throws because
      // ParseDecimal rejects empty text.
      if (line.empty() || line[0] != '#') return MapNumber(line);
    }
  }
  int Byte() {
    if (at_ == filled_) {
      if (pos_ >= end_) throw DecodeError("the sparse map runs past the member's data");
      // Refills at most one block and never reads past the member's stored bytes.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, end_ - pos_));
      filled_ = file_.ReadInto(pos_, block_.data(), want);
      if (filled_ == 0) throw DecodeError("the sparse map is cut short by the end of the archive");
      pos_ += filled_;
      at_ = 0;
    }
    // consumed_ counts only the bytes the map took, not the bytes read, so the padding after its
    // last line does not move data_start.
    ++consumed_;
    return block_[at_++];
  }

  ArchiveFile& file_;
  std::uint64_t start_, end_, pos_ = 0, consumed_ = 0, left_ = 0;
  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t at_ = 0, filled_ = 0;
};

std::unique_ptr<RegionSource> OpenRegions(ArchiveFile& file, const SparseMember& m) {
  switch (m.form) {
    case TarSparse::OldGnu: return std::make_unique<OldGnuRegions>(file, m);
    case TarSparse::Pax00: return std::make_unique<Pax00Regions>(file, m);
    case TarSparse::Pax01: return std::make_unique<Pax01Regions>(file, m);
    case TarSparse::Pax10: return std::make_unique<Pax10Regions>(file, m);
    case TarSparse::None: break;
  }
  // None, or a value outside the enum, throws here.
  throw DecodeError("the member is not sparse");
}

void WriteZeros(ByteSink& sink, std::uint64_t n) {
  // One static block of zeros serves every call; large holes go out in 64 KiB writes.
  static const std::array<std::uint8_t, 64 * 1024> kZeros{};
  while (n > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, kZeros.size()));
    sink.Write(kZeros.data(), chunk);
    n -= chunk;
  }
}

}  // namespace

bool PaxRecords::Next(std::string_view& key, std::string_view& value) {
  while (!rest_.empty()) {
    const auto space = rest_.find(' ');
    std::uint64_t length = 0;
    // A record's length counts its own digits, the space and the newline: "13 key=value\n" is 13
    // bytes. More than 20 digits, or a length that leaves an empty record, ends the records.
    if (space == std::string_view::npos || space == 0 || space > 20 || !ParseDecimal(rest_.substr(0, space), length) ||
        length <= space + 1 || length > rest_.size()) {
      break;
    }
    std::string_view record = rest_.substr(space + 1, static_cast<std::size_t>(length) - space - 1);
    rest_.remove_prefix(static_cast<std::size_t>(length));
    // The trailing newline is dropped, so a value never ends with it.
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    const auto equals = record.find('=');
    if (equals == std::string_view::npos) continue;
    key = record.substr(0, equals);
    value = record.substr(equals + 1);
    return true;
  }
  // Clearing rest_ makes every later call return false as well.
  rest_ = {};
  key = value = {};
  return false;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects a digit once n * 10 + digit would pass 2^63 - 1, so "9223372036854775807" parses but
    // any longer number fails.
    if (n > (kMax - digit) / 10) return false;
    n = n * 10 + digit;
  }
  value = n;
  return true;
}

std::uint64_t CheckSparseMap(ArchiveFile& file, const SparseMember& m) {
  auto regions = OpenRegions(file, m);
  std::uint64_t end = 0, total = 0;
  Region r;
  while (regions->Next(r)) {
    // A region may begin exactly where the one before it ends; it may not begin earlier.
    if (r.offset < end) {
      throw DecodeError("the sparse map's region at " + Decimal(r.offset) + " starts before the region ahead of it ends, at " +
                        Decimal(end));
    }
    // Tested as offset > real_size - length, so that offset + length cannot wrap.
    if (r.length > m.real_size || r.offset > m.real_size - r.length) {
      throw DecodeError("the sparse map's region of " + Decimal(r.length) + " bytes at " + Decimal(r.offset) +
                        " runs past the file's size, " + Decimal(m.real_size));
    }
    end = r.offset + r.length;
    total += r.length;  // at most real_size: the regions lie apart inside it
  }
  const std::uint64_t data_start = regions->data_start();
  const std::uint64_t stored_end = m.data_pos + m.stored_size;
  // A data start past the member's stored end counts as zero stored bytes.
  const std::uint64_t stored = data_start <= stored_end ? stored_end - data_start : 0;
  if (total != stored) {
    throw DecodeError("the sparse map places " + Decimal(total) + " bytes of data, the member stores " + Decimal(stored));
  }
  return data_start;
}

std::uint64_t ExpandSparse(ArchiveFile& file, const SparseMember& m, std::uint64_t data_start, ByteSink& sink,
                           std::vector<std::uint8_t>& buffer, bool write_holes) {
  auto regions = OpenRegions(file, m);
  std::uint64_t pos = data_start, written = 0;
  // A hole counts toward the bytes accounted for even when write_holes is false and nothing is
  // written.
  auto hole = [&](std::uint64_t n) {
    if (write_holes) WriteZeros(sink, n);
    written += n;
  };
  Region r;
  while (regions->Next(r)) {
    // The subtraction relies on the map having passed CheckSparseMap, which keeps every offset at
    // or after the end of the region before it.
    hole(r.offset - written);
    reader_support::RangeSource source(file, pos, pos + r.length);
    reader_support::CopyStream(source, sink, buffer);
    written += source.position() - pos;
    // A copy that stops short means the archive ended: the count returned then falls short of
    // real_size.
    if (source.position() - pos < r.length) return written;  // the archive ends inside the data
    pos += r.length;
  }
  // The tail after the last region is one more hole: a real size of 100 with the last region
  // ending at 60 adds 40 zeros.
  hole(m.real_size - written);
  return written;
}

}  // namespace veklib
