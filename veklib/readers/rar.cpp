#include "veklib/readers/rar.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "common/error.h"
#include "platform/file_system.h"
#include "veklib/codecs/rar15.h"
#include "veklib/readers/reader_support.h"
#include "veklib/readers/zip.h"

namespace veklib {
namespace {

using common::ByteReader;

constexpr std::uint8_t kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::uint8_t kRar5Marker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// Block types and flags, with the names of the format's own documents.
constexpr std::uint8_t MAIN_HEAD = 0x73, FILE_HEAD = 0x74, COMM_HEAD = 0x75, NEWSUB_HEAD = 0x7A,
                       ENDARC_HEAD = 0x7B;
constexpr std::uint16_t LONG_BLOCK = 0x8000;
constexpr std::uint16_t MHD_VOLUME = 0x0001, MHD_COMMENT = 0x0002, MHD_SOLID = 0x0008, MHD_NEWNUMBERING = 0x0010,
                        MHD_PASSWORD = 0x0080, MHD_FIRSTVOLUME = 0x0100;
constexpr std::uint16_t EARC_NEXT_VOLUME = 0x0001;
constexpr std::uint16_t LHD_SPLIT_BEFORE = 0x0001, LHD_SPLIT_AFTER = 0x0002, LHD_PASSWORD = 0x0004,
                        LHD_SOLID = 0x0010, LHD_WINDOWMASK = 0x00E0, LHD_DIRECTORY = 0x00E0, LHD_LARGE = 0x0100,
                        LHD_UNICODE = 0x0200, LHD_SALT = 0x0400;
constexpr unsigned kWindowShift = 5;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0xF000, kUnixSymlink = 0xA000;
// Unpack versions: the method of RAR 1.5, the LZ method of RAR 2.0 (26: the same, with sizes
// past 2 GiB), and that of RAR 2.9 (36: the same, from later writers).
constexpr std::uint8_t kUnpVer15 = 15, kUnpVer20 = 20, kUnpVer26 = 26, kUnpVer29 = 29, kUnpVer36 = 36;
bool IsVersion20(std::uint8_t v) { return v == kUnpVer20 || v == kUnpVer26; }
bool IsVersion29(std::uint8_t v) { return v == kUnpVer29 || v == kUnpVer36; }

constexpr std::size_t SIZEOF_SHORTBLOCKHEAD = 7;
constexpr std::size_t SIZEOF_LONGBLOCKHEAD = 11;
constexpr std::size_t SIZEOF_MAINHEAD = 13;
constexpr std::size_t SIZEOF_FILEHEAD = 32;
constexpr std::size_t SIZEOF_COMMHEAD = 13;
constexpr std::uint8_t kStoredMethod = 0x30;
// A stored archive comment longer than this is not read.
constexpr std::uint64_t kCommentCap = 64 * 1024;

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override {
    const std::size_t n = std::min(max_bytes, bytes_.size());
    std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n), data);
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};
class StringSink : public ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { text.append(reinterpret_cast<const char*>(data), size); }
  std::string text;
};
// A comment's text of size bytes from in, stored or packed by any method decoded here; what a
// damaged stream gave before it failed.
std::string UnpackText(std::uint8_t unp_ver, std::uint8_t method, std::size_t dictionary, ByteSource& in,
                       std::uint64_t size) {
  StringSink out;
  try {
    if (method == kStoredMethod) {
      std::uint8_t chunk[512];
      while (out.text.size() < size) {
        const std::size_t n = in.Read(chunk, std::min<std::size_t>(sizeof chunk, size - out.text.size()));
        if (n == 0) break;
        out.Write(chunk, n);
      }
    } else if (method > kStoredMethod && method <= 0x35) {
      if (unp_ver == kUnpVer15) {
        Rar15Decoder().Run(in, out, size, false);
      } else if (IsVersion20(unp_ver)) {
        RarLzDecoder().Run20(in, out, size, dictionary, false);
      } else if (IsVersion29(unp_ver)) {
        RarLzDecoder().Run(in, out, size, dictionary, false);
      }
    }
  } catch (const DecodeError&) {
  } catch (const common::Error& error) {
    if (error.kind() == common::ErrorKind::OutOfMemory) throw;
  }
  return out.text;
}

// The marker of either layout in the first bytes of a self-extracting program, searched a
// chunk at a time; the programs that carry RAR archives are far smaller than this.
constexpr std::uint64_t kSfxSearchLimit = 4u << 20;
std::optional<std::uint64_t> FindMarker(HeaderFile& file) {
  constexpr std::size_t kChunk = 64u << 10;
  for (std::uint64_t pos = 0; pos < kSfxSearchLimit;) {
    const auto chunk = file.At(pos, kChunk);
    if (chunk.size() < sizeof kMarker) return std::nullopt;
    for (std::size_t i = 0; i + sizeof kMarker <= chunk.size(); ++i) {
      if (chunk[i] != kMarker[0] || !std::equal(kMarker, kMarker + 6, chunk.begin() + i)) continue;
      if (chunk[i + 6] == 0x00 || (chunk[i + 6] == 0x01 && i + 7 < chunk.size() && chunk[i + 7] == 0x00)) return pos + i;
    }
    // A marker that starts in the last bytes of this chunk is looked at again in the next.
    pos += chunk.size() - (sizeof kRar5Marker - 1);
  }
  return std::nullopt;
}

std::string Where(std::uint64_t pos) { return "the block at offset " + std::to_string(pos); }

// The text of a comment block (type 0x75) at the start of bytes. A packed one must match the
// low half of its CRC-32, or it is left out.
std::string BlockComment(std::span<const std::uint8_t> bytes) {
  ByteReader r(bytes);
  if (SIZEOF_COMMHEAD > r.remaining()) return "";
  r.Skip(2);
  const std::uint8_t type = *r.U8();
  r.Skip(2);
  const std::uint16_t head_size = *r.U16();
  const std::uint16_t unp_size = *r.U16();
  const std::uint8_t unp_ver = *r.U8();
  const std::uint8_t method = *r.U8();
  const std::uint16_t comm_crc = *r.U16();
  if (type != COMM_HEAD || head_size < SIZEOF_COMMHEAD) return "";
  const std::size_t stored = std::min<std::size_t>({head_size - SIZEOF_COMMHEAD, r.remaining()});
  if (method == kStoredMethod) return *r.Text(std::min<std::size_t>(stored, unp_size));
  SpanSource packed(*r.Bytes(stored));
  std::string text = UnpackText(unp_ver, method, 0x10000, packed, unp_size);
  if (text.size() != unp_size || (common::Crc32(0, text.data(), text.size()) & 0xFFFF) != comm_crc) return "";
  return text;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The compressed Unicode form of a name, decoded against its ANSI form into UTF-8. It keeps
// the high byte of most characters once, then flag pairs say for each character whether it
// is one byte, a byte under that high byte, two bytes, or a run copied from the ANSI name
// (optionally shifted). A form that runs out early keeps what it gave.
std::string DecodeUnicodeName(std::string_view ansi, std::span<const std::uint8_t> enc) {
  std::vector<std::uint32_t> units;
  std::size_t pos = 0;
  auto next = [&](std::uint8_t& b) {
    if (pos >= enc.size()) return false;
    b = enc[pos++];
    return true;
  };
  std::uint8_t high = 0, flags = 0, lo = 0, hi = 0;
  unsigned flag_bits = 0;
  if (!next(high)) return "";
  const std::size_t kMaxUnits = 0x10000;
  while (pos < enc.size() && units.size() < kMaxUnits) {
    if (flag_bits == 0) {
      if (!next(flags)) break;
      flag_bits = 8;
    }
    switch (flags >> 6) {
      case 0:
        if (!next(lo)) break;
        units.push_back(lo);
        break;
      case 1:
        if (!next(lo)) break;
        units.push_back(lo | std::uint32_t{high} << 8);
        break;
      case 2:
        if (!next(lo) || !next(hi)) break;
        units.push_back(lo | std::uint32_t{hi} << 8);
        break;
      default: {
        std::uint8_t length = 0, correction = 0;
        if (!next(length)) break;
        const bool shifted = length & 0x80;
        if (shifted && !next(correction)) break;
        for (unsigned n = (length & 0x7Fu) + 2; n > 0 && units.size() < ansi.size(); --n) {
          const auto a = static_cast<std::uint8_t>(ansi[units.size()]);
          units.push_back(shifted ? ((a + correction) & 0xFF) | std::uint32_t{high} << 8 : a);
        }
        break;
      }
    }
    flags = static_cast<std::uint8_t>(flags << 2);
    flag_bits -= 2;
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The fields of a file header and of the new subblocks, which share its layout.
void ReadFileFields(ByteReader& h, std::uint64_t pos, RarEntry& e) {
  if (SIZEOF_FILEHEAD > e.HeadSize) {
    ThrowDamaged(Where(pos) + " has a file header of " + std::to_string(e.HeadSize) + " bytes, fewer than the " +
                 std::to_string(SIZEOF_FILEHEAD) + " of its fields");
  }
  std::uint64_t packed = *h.U32();
  std::uint64_t unpacked = *h.U32();
  e.HostOS = *h.U8();
  e.Crc = *h.U32();
  const std::uint32_t ftime = *h.U32();
  e.DosDate = static_cast<std::uint16_t>(ftime >> 16);
  e.DosTime = static_cast<std::uint16_t>(ftime & 0xFFFF);
  e.UnpVer = *h.U8();
  e.Method = *h.U8();
  e.NameSize = *h.U16();
  e.Attr = *h.U32();
  if (e.HeadFlags & LHD_LARGE) {
    auto high_packed = h.U32();
    auto high_unpacked = h.U32();
    if (!high_unpacked) ThrowDamaged(Where(pos) + " announces 64-bit sizes that its header does not hold");
    packed |= std::uint64_t{*high_packed} << 32;
    unpacked |= std::uint64_t{*high_unpacked} << 32;
  }
  auto name = h.Text(e.NameSize);
  if (!name) {
    ThrowDamaged(Where(pos) + " has a name of " + std::to_string(e.NameSize) + " bytes that runs past its " +
                 std::to_string(e.HeadSize) + "-byte header");
  }
  // A Unicode name is the ANSI name, a zero and the encoded form; without the zero the
  // whole field is UTF-8.
  if (e.HeadFlags & LHD_UNICODE) {
    const std::size_t zero = name->find('\0');
    if (zero != std::string::npos) {
      const auto* raw = reinterpret_cast<const std::uint8_t*>(name->data());
      std::string decoded = DecodeUnicodeName(std::string_view(*name).substr(0, zero),
                                              std::span<const std::uint8_t>(raw + zero + 1, name->size() - zero - 1));
      name->resize(zero);
      if (!decoded.empty()) *name = std::move(decoded);
    }
  }
  e.Name = std::move(*name);
  if (e.HeadFlags & LHD_SALT) {
    auto salt = h.Bytes(kRarSaltSize);
    if (!salt) ThrowDamaged(Where(pos) + " announces a salt that its header does not hold");
    std::copy(salt->begin(), salt->end(), e.Salt.begin());
    e.HasSalt = true;
  }
  e.PackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(packed, INT64_MAX));
  e.UnpackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(unpacked, INT64_MAX));
}

}  // namespace

std::string RarMethodText(std::uint8_t method) {
  static constexpr const char* kMethods[] = {"No Compression", "Fastest", "Fast", "Normal", "Good", "Maximum"};
  return method >= 0x30 && method <= 0x35 ? kMethods[method - 0x30] : "Unknown";
}

std::string RarSystemText(std::uint8_t host_os) {
  static constexpr const char* kSystems[] = {"MS-DOS", "OS/2", "Win32", "UNIX"};
  return host_os <= 3 ? kSystems[host_os] : "unKnown";
}

std::span<const VolumePiece> Cls_Rar::DataPieces(const RarEntry& e, VolumePiece& single) {
  if (!e.Pieces.empty()) return e.Pieces;
  single = {0, e.DataPos, static_cast<std::uint64_t>(e.PackedSize)};
  return {&single, 1};
}

Cls_Rar::Cls_Rar(SharedState& state, platform::Ui& ui) : StreamedReader(state, ui, reader_support::Check::Crc32) {}
Cls_Rar::~Cls_Rar() = default;

std::string Cls_Rar::VersionNeededText(const RarEntry& e) const { return FormatVersion(e.UnpVer); }

std::string Cls_Rar::Unsupported(const RarEntry& e) const {
  if (e.Rar5) {
    if (e.IsEncrypted) {
      if (!e.Crypt5) return "the encryption of RAR 5";
      if (std::string problem = Rar5EncryptionProblem(*e.Crypt5); !problem.empty()) return problem;
    }
    if (e.Method == kStoredMethod) return "";
    if (e.Method > 0x35) return "the method " + std::to_string(e.Method - kStoredMethod);
    if (e.CompVersion > 1) return "the packing of RAR 5 compression version " + std::to_string(e.CompVersion);
    return Rar5LzDecoder::DictionaryRefusal(e.Dictionary);
  }
  // RAR 1.5 and 2.0 enciphered with ciphers of their own, not AES; they are not decoded.
  if (e.IsEncrypted && !IsVersion29(e.UnpVer)) {
    return e.UnpVer < kUnpVer20 ? "the encryption of RAR 1.5" : "the encryption of RAR 2.0";
  }
  // How the pieces of a continued entry are enciphered here (one stream, or one per salt the
  // pieces' headers repeat) has no reader at hand to confirm it; refused rather than guessed.
  if (e.IsEncrypted && e.Pieces.size() > 1) return "encryption continued across volumes";
  if (e.Method == kStoredMethod) return "";
  if (e.Method < 0x31 || e.Method > 0x35) return "the method " + std::to_string(e.Method);
  if (e.UnpVer != kUnpVer15 && !IsVersion20(e.UnpVer) && !IsVersion29(e.UnpVer)) {
    return "the packing of RAR " + FormatVersion(e.UnpVer) + " (method " + RarMethodText(e.Method) + ")";
  }
  return "";
}

std::string Cls_Rar::NotWhole(const RarEntry& e) const {
  if (!e.MissingVolume.empty()) return "needs the volume \"" + e.MissingVolume + "\", which is missing";
  if (e.HeadFlags & LHD_SPLIT_BEFORE) return "continues from the previous volume";
  if (e.HeadFlags & LHD_SPLIT_AFTER) return "continues in the next volume";
  return "";
}

std::string Cls_Rar::LinkMessage(const RarEntry& e) const {
  const bool link = e.Rar5 ? e.Link : e.HostOS == kHostUnix && (e.Attr & kUnixTypeMask) == kUnixSymlink;
  if (!link) return "";
  return "Not extracted: \"" + e.Name + "\" is a symbolic link; links are not created";
}

void Cls_Rar::Decode(const RarEntry& e, EntryJob& job) {
  if (e.Rar5) return DecodeRar5(e, job);
  VolumePiece single;
  PiecesSource range(job.file, volumes_, DataPieces(e, single));
  if (!e.IsEncrypted) {
    DecodeData(e, range, job.sink);
    return;
  }
  password_ = job.password;
  const std::span<const std::uint8_t> salt = e.HasSalt ? std::span<const std::uint8_t>(e.Salt) : std::span<const std::uint8_t>();
  RarAesSource plain(range, keys_.Get(job.password, salt));
  // Nothing checks the password before the data: a wrong one deciphers into noise, which the
  // decoder or the CRC check rejects.
  try {
    DecodeData(e, plain, job.sink);
  } catch (const DecodeError& error) {
    throw DecodeError(std::string(error.what()) + " (the password may be wrong)");
  }
}

void Cls_Rar::DecodeData(const RarEntry& e, ByteSource& in, ByteSink& sink) {
  if (e.Method == kStoredMethod) {
    // Stored entries leave a solid stream's decoder as it was. Enciphered ones are padded to
    // whole AES blocks; the padding is not theirs.
    std::uint64_t left = e.IsEncrypted ? static_cast<std::uint64_t>(e.UnpackedSize) : UINT64_MAX;
    if (copy_buffer_.empty()) copy_buffer_.resize(64 * 1024);
    while (left > 0) {
      const std::size_t n = in.Read(copy_buffer_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, copy_buffer_.size())));
      if (n == 0) break;
      sink.Write(copy_buffer_.data(), n);
      left -= n;
    }
    if (chain_next_ == e.FileIndex) ++chain_next_;
    return;
  }
  const bool solid = e.HeadFlags & LHD_SOLID;
  if (solid && (!chain_whole_ || chain_next_ != e.FileIndex)) {
    chain_whole_ = false;
    throw DecodeError("continues a solid stream whose earlier entries could not be decoded");
  }
  chain_whole_ = false;
  const auto size = static_cast<std::uint64_t>(e.UnpackedSize);
  if (e.UnpVer == kUnpVer15) {
    if (!rar15_) rar15_ = std::make_unique<Rar15Decoder>();
    rar15_->Run(in, sink, size, solid);
    chain_whole_ = true;
    chain_next_ = e.FileIndex + 1;
    return;
  }
  if (!lz_) lz_ = std::make_unique<RarLzDecoder>();
  const std::size_t dictionary = std::size_t{0x10000} << ((e.HeadFlags & LHD_WINDOWMASK) >> kWindowShift);
  if (IsVersion20(e.UnpVer)) {
    lz_->Run20(in, sink, size, dictionary, solid);
  } else {
    lz_->Run(in, sink, size, dictionary, solid);
  }
  chain_whole_ = true;
  chain_next_ = e.FileIndex + 1;
}

namespace {
class DiscardSink : public ByteSink {
 public:
  void Write(const std::uint8_t*, std::size_t) override {}
};
}  // namespace

// In a solid archive an entry not written is still decoded, for the ones after it.
void Cls_Rar::PassOver(const RarEntry& e, reader_support::ArchiveFile& file) {
  if (e.Folder || !solid_) return;
  if (e.Method == kStoredMethod) {
    if (chain_next_ == e.FileIndex) ++chain_next_;
    return;
  }
  if (!Unsupported(e).empty() || !NotWhole(e).empty()) {
    chain_whole_ = false;
    return;
  }
  // The password is asked here when the first encrypted entry is one only passed over; the
  // entry loop then takes it from KnownPassword.
  if (e.IsEncrypted && password_.empty()) password_ = ui_.InputBox("Please write valid password!", "Password required");
  if (e.IsEncrypted && password_.empty()) {
    chain_whole_ = false;
    return;
  }
  DiscardSink discard;
  const std::string password = e.IsEncrypted ? password_ : std::string();
  EntryJob job{file, discard, password};
  try {
    Decode(e, job);
  } catch (const DecodeError&) {
    chain_whole_ = false;
  } catch (const common::Error& error) {
    if (error.kind() == common::ErrorKind::OutOfMemory) throw;
    chain_whole_ = false;
  }
}

std::int16_t Cls_Rar::Get_Contents(const std::string& ZipName) {
  BeginListing(ZipName);
  main_ = {};
  volumes_.assign(1, ZipName);
  volume_ = 0;
  file_index_ = 0;
  open_split_.reset();
  gap_.clear();
  {
    HeaderFile file(ZipName);
    if (file.size() <= 6) return 0;
    start_ = 0;
    auto head = file.At(0, sizeof kRar5Marker);
    if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') {
      // A self-extracting program: the archive follows its code.
      const auto found = FindMarker(file);
      if (!found) return 0;
      start_ = *found;
      head = file.At(start_, sizeof kRar5Marker);
    }
    rar5_ = head.size() == sizeof kRar5Marker && std::equal(head.begin(), head.end(), kRar5Marker);
    if (!rar5_ && (head.size() < sizeof kMarker || !std::equal(kMarker, kMarker + sizeof kMarker, head.begin()))) return 0;
    state_.ArchiveKind = kKindRar;
    chain_whole_ = false;
    solid_ = false;
    password_.clear();
    WalkReporting(file);
  }
  FollowVolumes(ZipName);
  return 0;
}

// Only the first volume leads into the others: a later one opened alone lists what it holds,
// its continued entries named as such. A volume that says no other follows ends the set;
// one without an end block does not say, so a volume found beside it continues the set.
void Cls_Rar::FollowVolumes(const std::string& first_path) {
  if (!(walked_.main_flags & MHD_VOLUME) || walked_.later_volume) return;
  const VolumeNaming naming = (walked_.main_flags & MHD_NEWNUMBERING) ? VolumeNaming::Numbered : VolumeNaming::Extension;
  // Writers before RAR 3.0 do not mark the first volume; its name and first entry tell.
  if (!(walked_.main_flags & MHD_FIRSTVOLUME) &&
      (walked_.first_split_before || !IsFirstVolumeName(first_path, naming))) {
    return;
  }
  std::string current = first_path;
  while (walked_.whole && (walked_.main_flags & MHD_VOLUME)) {
    if (walked_.end_block && !walked_.announces_next) return;
    const auto next = NextVolumeName(current, naming);
    if (!next) return;
    if (platform::fs::Exists(*next)) {
      current = *next;
    } else {
      if (walked_.end_block || open_split_) {
        const std::string missing = VolumeFileName(*next);
        ReportListingError(ui_, "the volume \"" + missing +
                                    "\" is missing; the entries that need it cannot be extracted");
        if (open_split_) entries_[*open_split_].MissingVolume = missing;
        gap_ = missing;
      }
      // The set goes on after one missing volume when the volume after it is there.
      const auto after = NextVolumeName(*next, naming);
      if (gap_.empty() || !after || !platform::fs::Exists(*after)) return;
      current = *after;
    }
    try {
      HeaderFile file(current);
      const std::span<const std::uint8_t> marker = rar5_ ? std::span<const std::uint8_t>(kRar5Marker) : kMarker;
      const auto head = file.At(0, marker.size());
      if (!std::equal(head.begin(), head.end(), marker.begin(), marker.end())) {
        ReportListingError(ui_, "the volume \"" + VolumeFileName(current) + "\" is not a RAR volume of this set");
        return;
      }
      volumes_.push_back(current);
      volume_ = static_cast<std::uint32_t>(volumes_.size() - 1);
      WalkReporting(file);
    } catch (const common::Error& error) {
      ReportListingError(ui_, VolumeFileName(current) + ": " + error.description());
      return;
    }
  }
}

void Cls_Rar::Walk(HeaderFile& file) {
  walked_ = {};
  try {
    WalkBlocks(file);
  } catch (const common::Error& error) {
    if (volume_ == 0) throw;
    throw common::Error(error.kind(), VolumeFileName(volumes_[volume_]) + ": " + error.description());
  }
  walked_.whole = true;
  gap_.clear();
}

// An entry continued from the volume before merges into the entry it continues: its piece
// added, the packed sizes summed, the CRC of its last piece (the whole file's) kept.
void Cls_Rar::AddFileEntry(RarEntry e, bool first_in_volume) {
  const auto packed = static_cast<std::uint64_t>(e.PackedSize);
  const bool continues = (e.HeadFlags & LHD_SPLIT_BEFORE) && first_in_volume && volume_ != 0;
  if (continues && open_split_ && entries_[*open_split_].Name == e.Name) {
    RarEntry& whole = entries_[*open_split_];
    if (whole.Pieces.empty()) whole.Pieces.push_back({0, whole.DataPos, static_cast<std::uint64_t>(whole.PackedSize)});
    whole.Pieces.push_back({volume_, e.DataPos, packed});
    whole.PackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(whole.PackedSize) + std::min<std::uint64_t>(packed, INT64_MAX), INT64_MAX));
    whole.Crc = e.Crc;
    if (e.Rar5) {
      whole.HasCrc = e.HasCrc;
      whole.Hash = e.Hash;
      whole.UnpackedSize = e.UnpackedSize;
    }
    whole.HeadFlags = static_cast<std::uint16_t>((whole.HeadFlags & ~LHD_SPLIT_AFTER) | (e.HeadFlags & LHD_SPLIT_AFTER));
    if (!(e.HeadFlags & LHD_SPLIT_AFTER)) open_split_.reset();
    return;
  }
  if (continues && !gap_.empty()) e.MissingVolume = gap_;
  if (volume_ != 0) e.Pieces.push_back({volume_, e.DataPos, packed});
  e.FileIndex = file_index_;
  solid_ = solid_ || (main_.HeadFlags & MHD_SOLID) || (e.HeadFlags & LHD_SOLID);
  if (!e.Folder) ++file_index_;
  open_split_.reset();
  if (e.HeadFlags & LHD_SPLIT_AFTER) open_split_ = entries_.size();
  AddEntry(std::move(e));
}

// Every block is stepped over by its own sizes, so a block of a type unknown here costs
// nothing but itself.
void Cls_Rar::WalkBlocks(HeaderFile& file) {
  if (rar5_) return WalkRar5(file);
  std::uint64_t pos = (volume_ == 0 ? start_ : 0) + sizeof kMarker;
  bool first_file = true;
  bool encrypted_headers = false;
  while (pos < file.size() - 1) {
    std::span<const std::uint8_t> header;
    std::uint64_t block_end = 0;
    if (encrypted_headers) {
      header = DecryptHeader(file, pos, block_end);
    } else {
      header = file.Need(pos, SIZEOF_SHORTBLOCKHEAD);
    }
    ByteReader h(header);
    RarEntry e;
    e.HeadCrc = *h.U16();
    e.HeadType = *h.U8();
    e.HeadFlags = *h.U16();
    e.HeadSize = *h.U16();
    if (e.HeadType == ENDARC_HEAD) {
      walked_.end_block = true;
      walked_.announces_next = e.HeadFlags & EARC_NEXT_VOLUME;
      return;
    }
    if (e.HeadSize < SIZEOF_SHORTBLOCKHEAD || ((e.HeadFlags & LONG_BLOCK) && e.HeadSize < SIZEOF_LONGBLOCKHEAD)) {
      ThrowDamaged(Where(pos) + " has a header of " + std::to_string(e.HeadSize) + " bytes, fewer than its own fields");
    }
    if (!encrypted_headers) {
      header = file.Need(pos, e.HeadSize);
      block_end = pos + e.HeadSize;
      h = ByteReader(header);
      h.Skip(SIZEOF_SHORTBLOCKHEAD);
    }
    std::uint64_t data_size = 0;
    switch (e.HeadType) {
      case MAIN_HEAD:
        if (SIZEOF_MAINHEAD > e.HeadSize) ThrowDamaged(Where(pos) + " is an archive header too short for its fields");
        walked_.main_flags = e.HeadFlags;
        if (volume_ == 0) {
          main_.HeadFlags = e.HeadFlags;
          main_.Reserved1 = *h.U16();
          main_.Reserved2 = *h.U32();
          // The comment of RAR 2.x sits inside the archive header, as a comment block.
          if (e.HeadFlags & MHD_COMMENT) main_.Comment = BlockComment(header.subspan(SIZEOF_MAINHEAD));
        }
        if (e.HeadFlags & MHD_PASSWORD) {
          if (password_.empty()) password_ = ui_.InputBox("Please write valid password!", "Password required");
          if (password_.empty()) {
            ThrowDamaged("the headers of this archive are encrypted; its entries cannot be listed without the password");
          }
          if (const std::string problem = RarAesPasswordProblem(password_, kRarSaltSize); !problem.empty()) {
            password_.clear();
            ThrowDamaged("the headers of this archive are encrypted and " + problem);
          }
          encrypted_headers = true;
        }
        break;
      case FILE_HEAD:
        ReadFileFields(h, pos, e);
        e.IsEncrypted = e.HeadFlags & LHD_PASSWORD;
        e.Folder = (e.HeadFlags & LHD_DIRECTORY) == LHD_DIRECTORY;
        e.DataPos = block_end;
        data_size = static_cast<std::uint64_t>(e.PackedSize);
        if (first_file) walked_.first_split_before = e.HeadFlags & LHD_SPLIT_BEFORE;
        AddFileEntry(std::move(e), first_file);
        first_file = false;
        break;
      case NEWSUB_HEAD: {
        ReadFileFields(h, pos, e);
        data_size = static_cast<std::uint64_t>(e.PackedSize);
        const std::uint64_t data_pos = block_end;
        e.IsEncrypted = e.HeadFlags & LHD_PASSWORD;
        // The archive's comment comes before the entries; those after it belong to entries.
        if (e.Name == "CMT" && main_.Comment.empty() && entries_.empty() && data_size <= kCommentCap &&
            data_size <= file.RemainingAt(data_pos)) {
          auto text = file.At(data_pos, static_cast<std::size_t>(data_size));
          main_.Comment = SubblockText(e, std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        break;
      }
      case COMM_HEAD:
        if (main_.Comment.empty()) main_.Comment = BlockComment(header);
        break;
      default:
        if (e.HeadFlags & LONG_BLOCK) data_size = *h.U32();
        break;
    }
    // Data running past the end of the file ends the walk; the headers before it were whole.
    if (data_size >= file.RemainingAt(block_end)) return;
    pos = block_end + data_size;
  }
}

// A comment subblock's text: stored or packed by either LZ method, enciphered in archives
// whose headers are. What cannot be read (another method, a damaged stream, no password)
// leaves the comment empty or cut short.
std::string Cls_Rar::SubblockText(const RarEntry& e, const std::vector<std::uint8_t>& data) {
  if (e.UnpackedSize < 0 || static_cast<std::uint64_t>(e.UnpackedSize) > kCommentCap) return "";
  if (e.IsEncrypted && (password_.empty() || !IsVersion29(e.UnpVer))) return "";
  SpanSource packed(data);
  std::optional<RarAesSource> plain;
  if (e.IsEncrypted) {
    const std::span<const std::uint8_t> salt = e.HasSalt ? std::span<const std::uint8_t>(e.Salt) : std::span<const std::uint8_t>();
    plain.emplace(packed, keys_.Get(password_, salt));
  }
  ByteSource& in = plain ? static_cast<ByteSource&>(*plain) : packed;
  // Decoders of its own: the ones kept for extraction may hold a solid stream's state.
  const std::size_t dictionary = std::size_t{0x10000} << ((e.HeadFlags & LHD_WINDOWMASK) >> kWindowShift);
  return UnpackText(e.UnpVer, e.Method, dictionary, in, static_cast<std::uint64_t>(e.UnpackedSize));
}

std::span<const std::uint8_t> Cls_Rar::DecryptHeader(HeaderFile& file, std::uint64_t pos, std::uint64_t& block_end) {
  constexpr std::size_t kBlock = platform::crypto::kAesBlockSize;
  std::array<std::uint8_t, kRarSaltSize> salt{};
  const auto stored_salt = file.Need(pos, kRarSaltSize);
  std::copy(stored_salt.begin(), stored_salt.end(), salt.begin());
  const RarAesKey& key = keys_.Get(password_, salt);
  platform::crypto::Aes aes(key.key);
  std::array<std::uint8_t, kBlock> iv = key.iv;
  header_plain_.resize(kBlock);
  const auto first = file.Need(pos + kRarSaltSize, kBlock);
  std::copy(first.begin(), first.end(), header_plain_.begin());
  aes.DecryptCbc(iv, header_plain_.data(), header_plain_.data(), kBlock);
  // Nothing but the header's CRC tells a wrong password from damage.
  auto wrong = [&]() {
    password_.clear();
    ThrowDamaged("the password is wrong or the headers are damaged (" + Where(pos) + ")");
  };
  const std::size_t head_size = header_plain_[5] | std::size_t{header_plain_[6]} << 8;
  if (head_size < SIZEOF_SHORTBLOCKHEAD) wrong();
  const std::size_t padded = (head_size + kBlock - 1) / kBlock * kBlock;
  // A wrong key gives a size at random, most often past the end of the file.
  if (padded - kBlock > file.RemainingAt(pos + kRarSaltSize + kBlock)) wrong();
  if (padded > kBlock) {
    const auto rest = file.Need(pos + kRarSaltSize + kBlock, padded - kBlock);
    header_plain_.resize(padded);
    std::copy(rest.begin(), rest.end(), header_plain_.begin() + kBlock);
    aes.DecryptCbc(iv, header_plain_.data() + kBlock, header_plain_.data() + kBlock, padded - kBlock);
  }
  const std::uint32_t crc = common::Crc32(0, header_plain_.data() + 2, head_size - 2);
  if ((crc & 0xFFFF) != (header_plain_[0] | std::uint32_t{header_plain_[1]} << 8)) wrong();
  block_end = pos + kRarSaltSize + padded;
  return {header_plain_.data(), head_size};
}

}  // namespace veklib
