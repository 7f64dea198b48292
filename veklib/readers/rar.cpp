#include "veklib/readers/rar.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "common/error.h"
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
constexpr std::uint16_t MHD_COMMENT = 0x0002, MHD_SOLID = 0x0008, MHD_PASSWORD = 0x0080;
constexpr std::uint16_t LHD_SPLIT_BEFORE = 0x0001, LHD_SPLIT_AFTER = 0x0002, LHD_PASSWORD = 0x0004,
                        LHD_SOLID = 0x0010, LHD_WINDOWMASK = 0x00E0, LHD_DIRECTORY = 0x00E0, LHD_LARGE = 0x0100,
                        LHD_UNICODE = 0x0200;
constexpr unsigned kWindowShift = 5;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0xF000, kUnixSymlink = 0xA000;
// Unpack versions: the LZ method of RAR 2.0 (26: the same, with sizes past 2 GiB), and that
// of RAR 2.9 (36: the same, from later writers).
constexpr std::uint8_t kUnpVer20 = 20, kUnpVer26 = 26, kUnpVer29 = 29, kUnpVer36 = 36;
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

std::string Where(std::uint64_t pos) { return "the block at offset " + std::to_string(pos); }

// The text of a comment block (type 0x75) at the start of bytes; "" when it is compressed,
// since the library has no RAR decoder.
std::string StoredComment(std::span<const std::uint8_t> bytes) {
  ByteReader r(bytes);
  if (SIZEOF_COMMHEAD > r.remaining()) return "";
  r.Skip(2);
  const std::uint8_t type = *r.U8();
  r.Skip(2);
  const std::uint16_t head_size = *r.U16();
  const std::uint16_t unp_size = *r.U16();
  r.Skip(1);
  const std::uint8_t method = *r.U8();
  r.Skip(2);
  if (type != COMM_HEAD || method != kStoredMethod || head_size < SIZEOF_COMMHEAD) return "";
  const std::size_t stored = std::min<std::size_t>({head_size - SIZEOF_COMMHEAD, unp_size, r.remaining()});
  return *r.Text(stored);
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

Cls_Rar::Cls_Rar(SharedState& state, platform::Ui& ui) : StreamedReader(state, ui, reader_support::Check::Crc32) {}
Cls_Rar::~Cls_Rar() = default;

std::string Cls_Rar::VersionNeededText(const RarEntry& e) const { return FormatVersion(e.UnpVer); }

std::string Cls_Rar::Unsupported(const RarEntry& e) const {
  if (e.Rar5) {
    if (e.IsEncrypted) return "the encryption of RAR 5";
    if (e.Method == kStoredMethod) return "";
    if (e.Method > 0x35) return "the method " + std::to_string(e.Method - kStoredMethod);
    if (e.CompVersion > 1) return "the packing of RAR 5 compression version " + std::to_string(e.CompVersion);
    return Rar5LzDecoder::DictionaryRefusal(e.Dictionary);
  }
  if (e.IsEncrypted) return "the encryption of RAR";
  if (e.Method == kStoredMethod) return "";
  if (e.Method < 0x31 || e.Method > 0x35) return "the method " + std::to_string(e.Method);
  if (!IsVersion20(e.UnpVer) && !IsVersion29(e.UnpVer)) {
    return "the packing of RAR " + FormatVersion(e.UnpVer) + " (method " + RarMethodText(e.Method) + ")";
  }
  return "";
}

std::string Cls_Rar::NotWhole(const RarEntry& e) const {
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
  reader_support::RangeSource range(job.file, e.DataPos, e.DataPos + static_cast<std::uint64_t>(e.PackedSize));
  if (e.Method == kStoredMethod) {
    // Stored entries leave a solid stream's decoder as it was.
    reader_support::CopyStream(range, job.sink, copy_buffer_);
    if (chain_next_ == e.FileIndex) ++chain_next_;
    return;
  }
  const bool solid = e.HeadFlags & LHD_SOLID;
  if (solid && (!chain_whole_ || chain_next_ != e.FileIndex)) {
    chain_whole_ = false;
    throw DecodeError("continues a solid stream whose earlier entries could not be decoded");
  }
  chain_whole_ = false;
  if (!lz_) lz_ = std::make_unique<RarLzDecoder>();
  const std::size_t dictionary = std::size_t{0x10000} << ((e.HeadFlags & LHD_WINDOWMASK) >> kWindowShift);
  const auto size = static_cast<std::uint64_t>(e.UnpackedSize);
  if (IsVersion20(e.UnpVer)) {
    lz_->Run20(range, job.sink, size, dictionary, solid);
  } else {
    lz_->Run(range, job.sink, size, dictionary, solid);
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
  if (e.Method == kStoredMethod && !e.IsEncrypted) {
    if (chain_next_ == e.FileIndex) ++chain_next_;
    return;
  }
  if (!Unsupported(e).empty() || !NotWhole(e).empty()) {
    chain_whole_ = false;
    return;
  }
  DiscardSink discard;
  const std::string no_password;
  EntryJob job{file, discard, no_password};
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
  HeaderFile file(ZipName);
  if (file.size() <= 6) return 0;
  auto head = file.At(0, sizeof kRar5Marker);
  rar5_ = head.size() == sizeof kRar5Marker && std::equal(head.begin(), head.end(), kRar5Marker);
  if (!rar5_ && !std::equal(kMarker, kMarker + sizeof kMarker, head.begin())) return 0;
  state_.ArchiveKind = kKindRar;
  chain_whole_ = false;
  solid_ = false;
  WalkReporting(file);
  return 0;
}

// Every block is stepped over by its own sizes, so a block of a type unknown here costs
// nothing but itself.
void Cls_Rar::Walk(HeaderFile& file) {
  if (rar5_) return WalkRar5(file);
  std::uint64_t pos = sizeof kMarker;
  std::uint32_t file_index = 0;
  while (pos < file.size() - 1) {
    ByteReader base(file.Need(pos, SIZEOF_SHORTBLOCKHEAD));
    RarEntry e;
    e.HeadCrc = *base.U16();
    e.HeadType = *base.U8();
    e.HeadFlags = *base.U16();
    e.HeadSize = *base.U16();
    if (e.HeadType == ENDARC_HEAD) return;
    if (e.HeadSize < SIZEOF_SHORTBLOCKHEAD || ((e.HeadFlags & LONG_BLOCK) && e.HeadSize < SIZEOF_LONGBLOCKHEAD)) {
      ThrowDamaged(Where(pos) + " has a header of " + std::to_string(e.HeadSize) + " bytes, fewer than its own fields");
    }
    const auto header = file.Need(pos, e.HeadSize);
    ByteReader h(header);
    h.Skip(SIZEOF_SHORTBLOCKHEAD);
    std::uint64_t data_size = 0;
    switch (e.HeadType) {
      case MAIN_HEAD:
        if (SIZEOF_MAINHEAD > e.HeadSize) ThrowDamaged(Where(pos) + " is an archive header too short for its fields");
        main_.HeadFlags = e.HeadFlags;
        main_.Reserved1 = *h.U16();
        main_.Reserved2 = *h.U32();
        // The comment of RAR 2.x sits inside the archive header, as a comment block.
        if (e.HeadFlags & MHD_COMMENT) main_.Comment = StoredComment(header.subspan(SIZEOF_MAINHEAD));
        if (e.HeadFlags & MHD_PASSWORD) {
          ThrowDamaged("the headers of this archive are encrypted; its entries cannot be listed");
        }
        break;
      case FILE_HEAD:
        ReadFileFields(h, pos, e);
        e.IsEncrypted = e.HeadFlags & LHD_PASSWORD;
        e.Folder = (e.HeadFlags & LHD_DIRECTORY) == LHD_DIRECTORY;
        e.DataPos = pos + e.HeadSize;
        e.FileIndex = file_index;
        solid_ = solid_ || (main_.HeadFlags & MHD_SOLID) || (e.HeadFlags & LHD_SOLID);
        if (!e.Folder) ++file_index;
        data_size = static_cast<std::uint64_t>(e.PackedSize);
        AddEntry(std::move(e));
        break;
      case NEWSUB_HEAD: {
        ReadFileFields(h, pos, e);
        data_size = static_cast<std::uint64_t>(e.PackedSize);
        const std::uint64_t data_pos = pos + e.HeadSize;
        if (e.Name == "CMT" && e.Method == kStoredMethod && main_.Comment.empty() && data_size <= kCommentCap &&
            data_size <= file.RemainingAt(data_pos)) {
          auto text = file.At(data_pos, static_cast<std::size_t>(data_size));
          main_.Comment.assign(reinterpret_cast<const char*>(text.data()), text.size());
        }
        break;
      }
      case COMM_HEAD:
        if (main_.Comment.empty()) main_.Comment = StoredComment(header);
        break;
      default:
        if (e.HeadFlags & LONG_BLOCK) data_size = *h.U32();
        break;
    }
    const std::uint64_t block_end = pos + e.HeadSize;
    // Data running past the end of the file ends the walk; the headers before it were whole.
    if (data_size >= file.RemainingAt(block_end)) return;
    pos = block_end + data_size;
  }
}

}  // namespace veklib
