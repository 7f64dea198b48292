#include "veklib/readers/rar5.h"

#include <algorithm>
#include <optional>
#include <span>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "common/error.h"
#include "veklib/codecs/rar5_crypt.h"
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
constexpr std::uint64_t EHFL_NEXTVOLUME = 0x0001;
constexpr std::uint64_t CHFL_CRYPT_PSWCHECK = 0x0001;
constexpr std::uint64_t FHEXTRA_CRYPT_PSWCHECK = 0x0001, FHEXTRA_CRYPT_HASHMAC = 0x0002;
constexpr std::uint64_t FHFL_DIRECTORY = 0x0001, FHFL_UTIME = 0x0002, FHFL_CRC32 = 0x0004;
constexpr std::uint64_t FHEXTRA_CRYPT = 0x01, FHEXTRA_HASH = 0x02, FHEXTRA_HTIME = 0x03, FHEXTRA_REDIR = 0x05;
constexpr std::uint64_t FHEXTRA_HASH_BLAKE2 = 0;
constexpr std::uint64_t FHEXTRA_HTIME_UNIXTIME = 0x0001, FHEXTRA_HTIME_MTIME = 0x0002;
constexpr std::uint64_t HOST_WINDOWS = 0, HOST_UNIX = 1;
// The older layout's flags and codes the shared extraction reads.
constexpr std::uint16_t LHD_SPLIT_BEFORE = 0x0001, LHD_SPLIT_AFTER = 0x0002, LHD_SOLID = 0x0010;
constexpr std::uint16_t MHD_VOLUME = 0x0001, MHD_SOLID = 0x0008, MHD_NEWNUMBERING = 0x0010, MHD_FIRSTVOLUME = 0x0100;
constexpr std::uint8_t kHostWin32 = 2, kHostUnix = 3, kStoredMethod = 0x30;
// The version the listing shows as needed: 5.0, or 7.0 for RAR 7's dictionaries.
constexpr std::uint8_t kUnpVer50 = 50, kUnpVer70 = 70;
// Writers keep headers under 2 MiB; a longer one is damage.
constexpr std::uint64_t kMaxHeaderSize = 2u << 20;
constexpr std::uint64_t kCommentCap = 64 * 1024;
// Seconds between 1601, where Windows times count from, and 1970.
constexpr std::int64_t kWindowsToUnixSeconds = 11644473600LL;

std::string Where(std::uint64_t pos) { return "the RAR 5 block at offset " + std::to_string(pos); }

std::uint32_t LoadCrc(std::span<const std::uint8_t> header) {
  return header[0] | std::uint32_t{header[1]} << 8 | std::uint32_t{header[2]} << 16 | std::uint32_t{header[3]} << 24;
}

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

// The fields a file's encryption record and the archive encryption header share; the record
// adds the IV after the salt, and its flags may ask for keyed checksums.
Rar5Encryption ReadEncryption(Fields& f, bool record) {
  Rar5Encryption crypt;
  crypt.Version = f.Number("encryption version");
  const std::uint64_t flags = f.Number("encryption flags");
  crypt.KdfCount = f.Bytes(1, "KDF count")[0];
  const auto salt = f.Bytes(kRar5SaltSize, "salt");
  std::copy(salt.begin(), salt.end(), crypt.Salt.begin());
  if (record) {
    const auto iv = f.Bytes(crypt.Iv.size(), "IV");
    std::copy(iv.begin(), iv.end(), crypt.Iv.begin());
  }
  if (flags & (record ? FHEXTRA_CRYPT_PSWCHECK : CHFL_CRYPT_PSWCHECK)) {
    crypt.Check = Rar5StoredCheck(f.Bytes(kRar5CheckValueSize, "password check").first<kRar5CheckValueSize>());
  }
  crypt.Mac = record && (flags & FHEXTRA_CRYPT_HASHMAC);
  return crypt;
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
        e.Crypt5 = ReadEncryption(record, true);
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
  if (!e.HasCrc) return sink.crc();
  if (mac_key_) return Rar5KeyedCrc(*mac_key_, sink.crc()) == e.Crc ? sink.crc() : sink.crc() ^ 1;
  return e.Crc;
}

// A header as stored: its CRC-32, its size as a number, then the header.
std::span<const std::uint8_t> Cls_Rar::PlainRar5Header(HeaderFile& file, std::uint64_t pos, std::uint64_t& data_pos) {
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
  if (common::Crc32(0, header.data() + 4, static_cast<std::size_t>(crc_span)) != LoadCrc(header)) {
    ThrowDamaged(Where(pos) + " fails its header CRC");
  }
  data_pos = pos + 4 + crc_span;
  return header.subspan(4 + size_reader.position());
}

// A header after the archive encryption header: a 16-byte IV, then the stored form
// enciphered and padded to whole AES blocks. Without a password check, a wrong password
// shows only as a size at random or a failed CRC.
std::span<const std::uint8_t> Cls_Rar::DecryptRar5Header(HeaderFile& file, std::uint64_t pos, const Rar5Keys& keys,
                                                         bool checked, std::uint64_t& data_pos) {
  constexpr std::size_t kBlock = platform::crypto::kAesBlockSize;
  auto wrong = [&](const std::string& damage) {
    if (checked) ThrowDamaged(Where(pos) + " " + damage);
    password_.clear();
    ThrowDamaged("the password is wrong or the headers are damaged (" + Where(pos) + ")");
  };
  if (2 * kBlock > file.RemainingAt(pos)) {
    ThrowDamaged(Where(pos) + " is cut short: " + std::to_string(file.RemainingAt(pos)) +
                 " bytes are left of its IV and first block");
  }
  std::array<std::uint8_t, kBlock> iv{};
  const auto stored_iv = file.Need(pos, kBlock);
  std::copy(stored_iv.begin(), stored_iv.end(), iv.begin());
  platform::crypto::Aes aes(keys.Key);
  header_plain_.resize(kBlock);
  const auto first = file.Need(pos + kBlock, kBlock);
  std::copy(first.begin(), first.end(), header_plain_.begin());
  aes.DecryptCbc(iv, header_plain_.data(), header_plain_.data(), kBlock);
  ByteReader size_reader(std::span<const std::uint8_t>(header_plain_).subspan(4, 3));
  const auto head_size = Vint(size_reader);
  if (!head_size || *head_size == 0 || *head_size > kMaxHeaderSize) {
    wrong("gives its header " + (head_size ? std::to_string(*head_size) : std::string("no")) + " bytes");
  }
  const std::uint64_t crc_span = size_reader.position() + *head_size;
  const std::uint64_t padded = (4 + crc_span + kBlock - 1) / kBlock * kBlock;
  if (padded - kBlock > file.RemainingAt(pos + 2 * kBlock)) {
    wrong("has a header of " + std::to_string(padded) + " enciphered bytes, but only " +
          std::to_string(file.RemainingAt(pos + kBlock)) + " are left");
  }
  if (padded > kBlock) {
    const auto rest = file.Need(pos + 2 * kBlock, static_cast<std::size_t>(padded - kBlock));
    header_plain_.resize(static_cast<std::size_t>(padded));
    std::copy(rest.begin(), rest.end(), header_plain_.begin() + kBlock);
    aes.DecryptCbc(iv, header_plain_.data() + kBlock, header_plain_.data() + kBlock, header_plain_.size() - kBlock);
  }
  if (common::Crc32(0, header_plain_.data() + 4, static_cast<std::size_t>(crc_span)) != LoadCrc(header_plain_)) {
    wrong("fails its header CRC");
  }
  data_pos = pos + kBlock + padded;
  return std::span<const std::uint8_t>(header_plain_).subspan(4 + size_reader.position(), *head_size);
}

// The archive encryption header: the password is asked for here, as for the older layout's
// encrypted headers, and its check tells a wrong one before any header is deciphered.
Rar5Keys Cls_Rar::Rar5HeaderKeys(std::span<const std::uint8_t> fields, std::uint64_t pos, bool& checked) {
  Fields f(fields, pos);
  const Rar5Encryption crypt = ReadEncryption(f, false);
  if (const std::string problem = Rar5EncryptionProblem(crypt); !problem.empty()) {
    ThrowDamaged("the headers of this archive are encrypted with " + problem + "; its entries cannot be listed");
  }
  if (password_.empty()) password_ = ui_.InputBox("Please write valid password!", "Password required");
  if (password_.empty()) {
    ThrowDamaged("the headers of this archive are encrypted; its entries cannot be listed without the password");
  }
  const Rar5Keys keys = keys5_.Get(password_, crypt.Salt, crypt.KdfCount);
  checked = crypt.Check.has_value();
  if (crypt.Check && *crypt.Check != keys.Check) {
    password_.clear();
    ThrowDamaged("the headers of this archive are encrypted and the password is wrong");
  }
  return keys;
}

// A stored comment's text, deciphered when the password is known and right.
std::string Cls_Rar::Rar5CommentText(const RarEntry& e, std::span<const std::uint8_t> stored) {
  std::vector<std::uint8_t> text(stored.begin(), stored.end());
  if (e.IsEncrypted) {
    if (password_.empty() || !e.Crypt5 || !Rar5EncryptionProblem(*e.Crypt5).empty()) return "";
    const Rar5Keys keys = keys5_.Get(password_, e.Crypt5->Salt, e.Crypt5->KdfCount);
    if (e.Crypt5->Check && *e.Crypt5->Check != keys.Check) return "";
    platform::crypto::Aes aes(keys.Key);
    std::array<std::uint8_t, platform::crypto::kAesBlockSize> iv = e.Crypt5->Iv;
    text.resize(text.size() / iv.size() * iv.size());
    aes.DecryptCbc(iv, text.data(), text.data(), text.size());
    const auto unpacked = static_cast<std::uint64_t>(e.UnpackedSize);
    text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), unpacked)));
  }
  std::string comment(text.begin(), text.end());
  // Writers end the text with a zero.
  comment.resize(std::min(comment.size(), comment.find('\0')));
  return comment;
}

// Every block is stepped over by its own sizes, so a block of a type unknown here costs
// nothing but itself.
void Cls_Rar::WalkRar5(HeaderFile& file) {
  std::uint64_t pos = (volume_ == 0 ? start_ : 0) + kMarkerSize;
  bool first_file = true;
  std::optional<Rar5Keys> header_keys;  // from the archive encryption header, when there is one
  bool header_checked = false;
  // Only the first comment block is read: each enciphered one may cost a key derivation.
  bool comment_met = false;
  while (pos < file.size()) {
    std::uint64_t data_pos = 0;
    const auto body = header_keys ? DecryptRar5Header(file, pos, *header_keys, header_checked, data_pos)
                                  : PlainRar5Header(file, pos, data_pos);
    Fields h(body, pos);
    const std::uint64_t type = h.Number("header type");
    const std::uint64_t flags = h.Number("header flags");
    const std::uint64_t extra_size = flags & HFL_EXTRA ? h.Number("extra area size") : 0;
    const std::uint64_t data_size = flags & HFL_DATA ? h.Number("data size") : 0;
    if (extra_size > h.reader().remaining()) {
      ThrowDamaged(Where(pos) + " has an extra area of " + std::to_string(extra_size) + " bytes in a smaller header");
    }
    // The extra area is the header's tail.
    const auto rest = body.subspan(h.reader().position());
    const auto fields = rest.first(rest.size() - static_cast<std::size_t>(extra_size));
    const auto extras = rest.last(static_cast<std::size_t>(extra_size));
    Fields f(fields, pos);
    switch (type) {
      case HEAD_MAIN: {
        const std::uint64_t archive_flags = f.Number("archive flags");
        // The first volume has no number, or 0.
        const std::uint64_t number = archive_flags & MHFL_VOLNUMBER ? f.Number("volume number") : 0;
        const bool volume = archive_flags & MHFL_VOLUME;
        walked_.main_flags = static_cast<std::uint16_t>((volume ? MHD_VOLUME | MHD_NEWNUMBERING : 0) |
                                                        (volume && number == 0 ? MHD_FIRSTVOLUME : 0) |
                                                        (archive_flags & MHFL_SOLID ? MHD_SOLID : 0));
        walked_.later_volume = number > 0;
        if (volume_ == 0) main_.HeadFlags = walked_.main_flags;
        solid_ = solid_ || (archive_flags & MHFL_SOLID);
        break;
      }
      case HEAD_CRYPT:
        if (header_keys) ThrowDamaged(Where(pos) + " is a second archive encryption header");
        header_keys = Rar5HeaderKeys(fields, pos, header_checked);
        break;
      case HEAD_ENDARC:
        walked_.end_block = true;
        walked_.announces_next = f.Number("end of archive flags") & EHFL_NEXTVOLUME;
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
          if (e.Name == "CMT" && !comment_met && e.Method == kStoredMethod && volume_ == 0 &&
              data_size <= kCommentCap && data_size <= file.RemainingAt(data_pos)) {
            main_.Comment = Rar5CommentText(e, file.At(data_pos, static_cast<std::size_t>(data_size)));
          }
          comment_met = comment_met || e.Name == "CMT";
          break;
        }
        if (first_file) walked_.first_split_before = flags & HFL_SPLITBEFORE;
        AddFileEntry(std::move(e), first_file);
        first_file = false;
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
  mac_key_.reset();
  VolumePiece single;
  PiecesSource pieces(job.file, volumes_, DataPieces(e, single));
  std::optional<RarAesSource> plain;
  // A continued entry is one CBC stream across its pieces, cut anywhere, under the record of
  // its first header (the later headers repeat it).
  if (e.IsEncrypted) {
    // Unsupported has turned away what cannot be deciphered.
    if (!e.Crypt5) throw DecodeError("the encryption record is missing");
    const Rar5Keys keys = keys5_.Get(job.password, e.Crypt5->Salt, e.Crypt5->KdfCount);
    if (e.Crypt5->Check && *e.Crypt5->Check != keys.Check) throw DecodeError("the password is wrong");
    password_ = job.password;
    if (e.Crypt5->Mac) mac_key_ = keys.HashKey;
    plain.emplace(pieces, keys.Key, e.Crypt5->Iv);
  }
  ByteSource& in = plain ? static_cast<ByteSource&>(*plain) : pieces;
  HashingSink hashing(job.sink);
  ByteSink& sink = e.Hash ? static_cast<ByteSink&>(hashing) : job.sink;
  const bool solid = e.HeadFlags & LHD_SOLID;
  if (e.Method != kStoredMethod && solid && (!chain_whole_ || chain_next_ != e.FileIndex)) {
    chain_whole_ = false;
    throw DecodeError("continues a solid stream whose earlier entries could not be decoded");
  }
  try {
    if (e.Method == kStoredMethod) {
      DecodeData(e, in, sink);
    } else {
      chain_whole_ = false;
      if (!lz5_) lz5_ = std::make_unique<Rar5LzDecoder>();
      lz5_->Run(in, sink, static_cast<std::uint64_t>(e.UnpackedSize), e.Dictionary, e.CompVersion, solid);
      chain_whole_ = true;
      chain_next_ = e.FileIndex + 1;
    }
  } catch (const DecodeError& error) {
    // Without a check value a wrong password deciphers into noise.
    if (!e.IsEncrypted || e.Crypt5->Check) throw;
    throw DecodeError(std::string(error.what()) + " (the password may be wrong)");
  }
  if (e.Hash) {
    const Blake2Digest digest = hashing.Digest();
    hash_matched_ = (mac_key_ ? Rar5KeyedHash(*mac_key_, digest) : digest) == *e.Hash;
  }
}

}  // namespace veklib
