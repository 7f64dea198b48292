#include "veklib/readers/rar5.h"

#include <algorithm>
#include <optional>
#include <span>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "common/error.h"
#include "veklib/readers/rar.h"
#include "veklib/readers/reader_support.h"

namespace veklib {
namespace {

using common::ByteReader;

constexpr std::uint64_t kMarkerSize = 8;
// Header types and flags, with the names of the format's own documents.
constexpr std::uint64_t HEAD_MAIN = 1, HEAD_FILE = 2, HEAD_SERVICE = 3, HEAD_CRYPT = 4, HEAD_ENDARC = 5;
constexpr std::uint64_t HFL_EXTRA = 0x0001, HFL_DATA = 0x0002, HFL_SPLITBEFORE = 0x0008, HFL_SPLITAFTER = 0x0010;
constexpr std::uint64_t MHFL_VOLUME = 0x0001, MHFL_VOLNUMBER = 0x0002, MHFL_SOLID = 0x0004;
constexpr std::uint64_t FHFL_DIRECTORY = 0x0001, FHFL_UTIME = 0x0002, FHFL_CRC32 = 0x0004;
constexpr std::uint64_t FHEXTRA_CRYPT = 0x01, FHEXTRA_HASH = 0x02, FHEXTRA_HTIME = 0x03, FHEXTRA_REDIR = 0x05;
constexpr std::uint64_t FHEXTRA_HASH_BLAKE2 = 0;
constexpr std::uint64_t FHEXTRA_HTIME_UNIXTIME = 0x0001, FHEXTRA_HTIME_MTIME = 0x0002;
constexpr std::uint64_t HOST_WINDOWS = 0, HOST_UNIX = 1;
// The older layout's flags and codes the shared extraction reads.
constexpr std::uint16_t LHD_SPLIT_BEFORE = 0x0001, LHD_SPLIT_AFTER = 0x0002, LHD_SOLID = 0x0010;
constexpr std::uint16_t MHD_VOLUME = 0x0001, MHD_SOLID = 0x0008;
constexpr std::uint8_t kHostWin32 = 2, kHostUnix = 3, kStoredMethod = 0x30;
// The version the listing shows as needed: 5.0, or 7.0 for RAR 7's dictionaries.
constexpr std::uint8_t kUnpVer50 = 50, kUnpVer70 = 70;
// Writers keep headers under 2 MiB; a longer one is damage.
constexpr std::uint64_t kMaxHeaderSize = 2u << 20;
constexpr std::uint64_t kCommentCap = 64 * 1024;
// Seconds between 1601, where Windows times count from, and 1970.
constexpr std::int64_t kWindowsToUnixSeconds = 11644473600LL;

std::string Where(std::uint64_t pos) { return "the RAR 5 block at offset " + std::to_string(pos); }

// A number of 7 bits a byte, least significant first, the high bit saying another follows.
std::optional<std::uint64_t> Vint(ByteReader& r) {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const auto b = r.U8();
    if (!b) return std::nullopt;
    value |= std::uint64_t{*b & 0x7Fu} << shift;
    if (!(*b & 0x80)) return value;
  }
  return std::nullopt;
}

// Reads fields of one header, each failure naming the block.
class Fields {
 public:
  Fields(std::span<const std::uint8_t> bytes, std::uint64_t pos) : r_(bytes), pos_(pos) {}
  std::uint64_t Number(const char* what) {
    auto v = Vint(r_);
    if (!v) Short(what);
    return *v;
  }
  std::uint32_t U32(const char* what) {
    auto v = r_.U32();
    if (!v) Short(what);
    return *v;
  }
  std::uint64_t U64(const char* what) {
    auto v = r_.U64();
    if (!v) Short(what);
    return *v;
  }
  std::span<const std::uint8_t> Bytes(std::uint64_t n, const char* what) {
    if (n > r_.remaining()) Short(what);
    return *r_.Bytes(static_cast<std::size_t>(n));
  }
  ByteReader& reader() { return r_; }

 private:
  [[noreturn]] void Short(const char* what) { ThrowDamaged(Where(pos_) + " ends inside its " + what); }
  ByteReader r_;
  std::uint64_t pos_;
};

std::int64_t WindowsTimeToUnix(std::uint64_t ticks) {
  return static_cast<std::int64_t>(ticks / 10000000) - kWindowsToUnixSeconds;
}

// The extra records of a file or service header: hash, times, link and encryption.
void ReadFileExtras(std::span<const std::uint8_t> area, std::uint64_t pos, RarEntry& e) {
  Fields extra(area, pos);
  while (!extra.reader().at_end()) {
    const std::uint64_t size = extra.Number("extra record size");
    Fields record(extra.Bytes(size, "extra record"), pos);
    const std::uint64_t type = record.Number("extra record type");
    switch (type) {
      case FHEXTRA_CRYPT:
        e.IsEncrypted = true;
        break;
      case FHEXTRA_HASH:
        if (record.Number("hash type") == FHEXTRA_HASH_BLAKE2) {
          const auto digest = record.Bytes(32, "BLAKE2sp hash");
          Blake2Digest d;
          std::copy(digest.begin(), digest.end(), d.begin());
          e.Hash = d;
        }
        break;
      case FHEXTRA_HTIME: {
        const std::uint64_t flags = record.Number("time flags");
        if (flags & FHEXTRA_HTIME_MTIME) {
          SetUnixTime(e, flags & FHEXTRA_HTIME_UNIXTIME ? std::int64_t{record.U32("modification time")}
                                                        : WindowsTimeToUnix(record.U64("modification time")));
        }
        break;
      }
      case FHEXTRA_REDIR:
        e.Link = true;
        break;
      default:  // versions, Unix owners, service data
        break;
    }
  }
}

class HashingSink : public ByteSink {
 public:
  explicit HashingSink(ByteSink& next) : next_(next) {}
  void Write(const std::uint8_t* data, std::size_t size) override {
    hash_.Update(data, size);
    next_.Write(data, size);
  }
  Blake2Digest Digest() { return hash_.Final(); }

 private:
  ByteSink& next_;
  Blake2sp hash_;
};

}  // namespace

Rar5CompressionInfo ParseRar5CompressionInfo(std::uint64_t field) {
  Rar5CompressionInfo info;
  info.version = static_cast<std::uint8_t>(field & 0x3F);
  info.solid = field & 0x40;
  info.method = static_cast<std::uint8_t>(field >> 7 & 7);
  const unsigned power = static_cast<unsigned>(field >> 10 & 0x1F);
  const std::uint64_t base = std::uint64_t{128} << 10 << power;
  // Version 1 adds 1/32 steps of the base between the powers of two.
  const std::uint64_t fraction = info.version == 1 ? (field >> 15 & 0x1F) : 0;
  info.dictionary = base + base / 32 * fraction;
  return info;
}

std::uint32_t Cls_Rar::ExpectedCrc(const RarEntry& e, const reader_support::CheckedSink& sink) const {
  if (!e.Rar5) return e.Crc;
  if (e.Hash && !hash_matched_) return sink.crc() ^ 1;
  return e.HasCrc ? e.Crc : sink.crc();
}

// Every block is stepped over by its own sizes, so a block of a type unknown here costs
// nothing but itself.
void Cls_Rar::WalkRar5(HeaderFile& file) {
  std::uint64_t pos = start_ + kMarkerSize;
  std::uint32_t file_index = 0;
  while (pos < file.size()) {
    // The CRC, then the header's size in at most 3 bytes.
    const auto start = file.At(pos, 7);
    ByteReader size_reader(start.subspan(std::min<std::size_t>(4, start.size())));
    const auto head_size = Vint(size_reader);
    if (start.size() < 5 || !head_size) {
      ThrowDamaged(Where(pos) + " is cut short: " + std::to_string(file.size() - pos) + " bytes are left of it");
    }
    const std::uint64_t crc_span = size_reader.position() + *head_size;
    if (*head_size == 0 || *head_size > kMaxHeaderSize) {
      ThrowDamaged(Where(pos) + " gives its header " + std::to_string(*head_size) + " bytes");
    }
    if (4 + crc_span > file.RemainingAt(pos)) {
      ThrowDamaged(Where(pos) + " has a header of " + std::to_string(4 + crc_span) + " bytes, but only " +
                   std::to_string(file.RemainingAt(pos)) + " are left");
    }
    const auto header = file.Need(pos, static_cast<std::size_t>(4 + crc_span));
    const std::uint32_t stored_crc = header[0] | std::uint32_t{header[1]} << 8 | std::uint32_t{header[2]} << 16 |
                                     std::uint32_t{header[3]} << 24;
    if (common::Crc32(0, header.data() + 4, static_cast<std::size_t>(crc_span)) != stored_crc) {
      ThrowDamaged(Where(pos) + " fails its header CRC");
    }
    Fields h(header.subspan(4 + size_reader.position()), pos);
    const std::uint64_t type = h.Number("header type");
    const std::uint64_t flags = h.Number("header flags");
    const std::uint64_t extra_size = flags & HFL_EXTRA ? h.Number("extra area size") : 0;
    const std::uint64_t data_size = flags & HFL_DATA ? h.Number("data size") : 0;
    const std::uint64_t data_pos = pos + 4 + crc_span;
    if (extra_size > h.reader().remaining()) {
      ThrowDamaged(Where(pos) + " has an extra area of " + std::to_string(extra_size) + " bytes in a smaller header");
    }
    // The extra area is the header's tail.
    const auto body = header.subspan(4 + size_reader.position() + h.reader().position());
    const auto fields = body.first(body.size() - static_cast<std::size_t>(extra_size));
    const auto extras = body.last(static_cast<std::size_t>(extra_size));
    Fields f(fields, pos);
    switch (type) {
      case HEAD_MAIN: {
        const std::uint64_t archive_flags = f.Number("archive flags");
        if (archive_flags & MHFL_VOLNUMBER) f.Number("volume number");
        main_.HeadFlags = static_cast<std::uint16_t>((archive_flags & MHFL_VOLUME ? MHD_VOLUME : 0) |
                                                     (archive_flags & MHFL_SOLID ? MHD_SOLID : 0));
        solid_ = solid_ || (archive_flags & MHFL_SOLID);
        break;
      }
      case HEAD_CRYPT:
        ThrowDamaged("the headers of this archive are encrypted; its entries cannot be listed");
      case HEAD_ENDARC:
        return;
      case HEAD_FILE:
      case HEAD_SERVICE: {
        RarEntry e;
        e.Rar5 = true;
        e.HeadType = static_cast<std::uint8_t>(type);
        const std::uint64_t file_flags = f.Number("file flags");
        const std::uint64_t unpacked = f.Number("unpacked size");
        e.Attr = static_cast<std::uint32_t>(f.Number("attributes"));
        if (file_flags & FHFL_UTIME) SetUnixTime(e, f.U32("modification time"));
        e.HasCrc = file_flags & FHFL_CRC32;
        if (e.HasCrc) e.Crc = f.U32("data CRC");
        const Rar5CompressionInfo info = ParseRar5CompressionInfo(f.Number("compression information"));
        const std::uint64_t host = f.Number("host OS");
        const std::uint64_t name_size = f.Number("name length");
        const auto name = f.Bytes(name_size, "name");
        e.Name.assign(name.begin(), name.end());
        ReadFileExtras(extras, pos, e);
        e.Folder = file_flags & FHFL_DIRECTORY;
        e.HeadFlags = static_cast<std::uint16_t>((flags & HFL_SPLITBEFORE ? LHD_SPLIT_BEFORE : 0) |
                                                 (flags & HFL_SPLITAFTER ? LHD_SPLIT_AFTER : 0) |
                                                 (info.solid ? LHD_SOLID : 0));
        e.CompVersion = info.version;
        e.Dictionary = info.dictionary;
        e.Method = static_cast<std::uint8_t>(kStoredMethod + info.method);
        e.UnpVer = info.version == 0 ? kUnpVer50 : kUnpVer70;
        e.HostOS = host == HOST_WINDOWS ? kHostWin32 : host == HOST_UNIX ? kHostUnix : static_cast<std::uint8_t>(0xFF);
        e.PackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(data_size, INT64_MAX));
        // An unknown size (a stream packed as it came) is as large as can be; its last
        // block ends it.
        e.UnpackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(unpacked, INT64_MAX));
        e.DataPos = data_pos;
        if (type == HEAD_SERVICE) {
          // The archive comment is a service block; quick-open data, recovery records and
          // the rest are not entries.
          if (e.Name == "CMT" && e.Method == kStoredMethod && !e.IsEncrypted && main_.Comment.empty() &&
              data_size <= kCommentCap && data_size <= file.RemainingAt(data_pos)) {
            auto text = file.At(data_pos, static_cast<std::size_t>(data_size));
            main_.Comment.assign(reinterpret_cast<const char*>(text.data()), text.size());
            // Writers end the text with a zero.
            main_.Comment.resize(std::min(main_.Comment.size(), main_.Comment.find('\0')));
          }
          break;
        }
        e.FileIndex = file_index;
        solid_ = solid_ || info.solid;
        if (!e.Folder) ++file_index;
        AddEntry(std::move(e));
        break;
      }
      default:
        break;
    }
    // Data running past the end of the file ends the walk; the headers before it were whole.
    if (data_size > file.RemainingAt(data_pos)) return;
    pos = data_pos + data_size;
  }
}

void Cls_Rar::DecodeRar5(const RarEntry& e, EntryJob& job) {
  hash_matched_ = false;
  reader_support::RangeSource range(job.file, e.DataPos, e.DataPos + static_cast<std::uint64_t>(e.PackedSize));
  HashingSink hashing(job.sink);
  ByteSink& sink = e.Hash ? static_cast<ByteSink&>(hashing) : job.sink;
  if (e.Method == kStoredMethod) {
    // Stored entries leave a solid stream's decoder as it was.
    reader_support::CopyStream(range, sink, copy_buffer_);
    if (chain_next_ == e.FileIndex) ++chain_next_;
  } else {
    const bool solid = e.HeadFlags & LHD_SOLID;
    if (solid && (!chain_whole_ || chain_next_ != e.FileIndex)) {
      chain_whole_ = false;
      throw DecodeError("continues a solid stream whose earlier entries could not be decoded");
    }
    chain_whole_ = false;
    if (!lz5_) lz5_ = std::make_unique<Rar5LzDecoder>();
    lz5_->Run(range, sink, static_cast<std::uint64_t>(e.UnpackedSize), e.Dictionary, e.CompVersion, solid);
    chain_whole_ = true;
    chain_next_ = e.FileIndex + 1;
  }
  if (e.Hash) hash_matched_ = hashing.Digest() == *e.Hash;
}

}  // namespace veklib
