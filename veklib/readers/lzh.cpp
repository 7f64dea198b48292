#include "veklib/readers/lzh.h"

#include <optional>

#include "common/byte_reader.h"
#include "common/error.h"
#include "common/text_encoding.h"
#include "veklib/codecs/lzh_dynamic.h"
#include "veklib/codecs/lzh_lzss.h"
#include "veklib/codecs/lzh_static.h"

namespace veklib {
namespace {

using common::ByteReader;

// Level 0 and 1: a size byte, a checksum, the method id, sizes, DOS time, attribute, level,
// the name length; then the name and the CRC-16. 22 bytes besides the name.
constexpr std::size_t kLevel0Fixed = 22;
constexpr std::size_t kLevel1Tail = 3;  // OS id and the size of the first extended header
// Level 2 and 3 have fixed parts of 26 and 32 bytes, extended headers for the rest.
constexpr std::size_t kLevel2Fixed = 26;
constexpr std::size_t kLevel3Fixed = 32;
constexpr std::size_t kLevelOffset = 20;

enum ExtType : std::uint8_t {
  kExtFileName = 0x01,
  kExtDirName = 0x02,
  kExtSize64 = 0x42,
  kExtUtf16FileName = 0x44,
  kExtUtf16DirName = 0x45,
  kExtCodePage = 0x46,
  kExtUnixMode = 0x50,
  kExtUnixTime = 0x54
};
constexpr std::uint16_t kUnixTypeMask = 0xF000;
constexpr std::uint16_t kUnixSymlink = 0xA000;
// More than this is no archive any LHA writer made.
constexpr int kMaxExtHeaders = 4096;
constexpr std::uint64_t kMaxExtData = 64 * 1024;

std::string Where(std::uint64_t pos) { return "the LHA header at offset " + std::to_string(pos); }

struct ExtFields {
  std::optional<std::string> file_name;
  std::string dir_name;
  std::optional<std::uint32_t> unix_time;
  std::optional<std::uint16_t> unix_mode;
  std::optional<std::uint64_t> packed, original;
  // Windows writers add the name and folder in UTF-16 and the code page of the others.
  std::optional<std::string> utf16_file_name, utf16_dir_name;
  std::optional<std::uint32_t> code_page;
  std::uint64_t bytes = 0;  // all extended headers together
};

// A folder name in UTF-16, its folders separated by FFFF units, into UTF-8 with "/".
std::string Utf16DirName(std::span<const std::uint8_t> data) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    if (data[i] != 0xFF || data[i + 1] != 0xFF) continue;
    out += common::text::Utf16LeToUtf8(data.subspan(start, i - start)) + "/";
    start = i + 2;
  }
  return out + common::text::Utf16LeToUtf8(data.subspan(start));
}

// A name in the code page a header named; the bytes as stored when it named none this
// reader knows (the format itself names none: DOS writers used the system's OEM page).
std::string InCodePage(const std::string& bytes, std::optional<std::uint32_t> code_page) {
  constexpr std::uint32_t kUtf8 = 65001, kOem437 = 437, kShiftJis = 932, kWindows1252 = 1252, kLatin1 = 28591;
  if (!code_page) return bytes;
  switch (*code_page) {
    case kUtf8: return bytes;
    case kOem437: return common::text::Cp437ToUtf8(bytes);
    case kShiftJis: return common::text::Cp932ToUtf8(bytes);
    case kWindows1252: return common::text::Windows1252ToUtf8(bytes);
    case kLatin1: return common::text::Latin1ToUtf8(bytes);
    default: return bytes;
  }
}

std::uint64_t ReadSize(std::span<const std::uint8_t> bytes, std::size_t width) {
  ByteReader r(bytes);
  return width == 2 ? std::uint64_t{*r.U16()} : std::uint64_t{*r.U32()};
}

// The chain of extended headers at p: each is a type byte, its data and the size of the
// next one (size_width bytes), its own size counting all three. limit is where the
// header's room ends.
ExtFields ReadExtHeaders(HeaderFile& file, std::uint64_t header_pos, std::uint64_t p, std::uint64_t size,
                         std::size_t size_width, std::uint64_t limit) {
  ExtFields x;
  const std::uint64_t start = p;
  for (int count = 0; size != 0; ++count) {
    if (count == kMaxExtHeaders) ThrowDamaged(Where(header_pos) + " has more than 4096 extended headers");
    if (size < 1 + size_width) {
      ThrowDamaged(Where(header_pos) + " has an extended header of " + std::to_string(size) + " bytes");
    }
    if (p > limit || size > limit - p) {
      if (limit >= file.size()) ThrowPastEnd();
      ThrowDamaged(Where(header_pos) + " has an extended header running past the header's own size");
    }
    const std::uint8_t type = file.Need(p, 1)[0];
    const std::uint64_t data_size = size - 1 - size_width;
    if (type == kExtFileName || type == kExtDirName || type == kExtSize64 || type == kExtUnixTime ||
        type == kExtUnixMode || type == kExtUtf16FileName || type == kExtUtf16DirName || type == kExtCodePage) {
      if (data_size > kMaxExtData) ThrowDamaged(Where(header_pos) + " has an extended header too large to be true");
      auto data = file.Need(p + 1, static_cast<std::size_t>(data_size));
      ByteReader r(data);
      if (type == kExtFileName) {
        x.file_name = std::string(data.begin(), data.end());
      } else if (type == kExtDirName) {
        // Folders are separated by FF bytes.
        x.dir_name.assign(data.begin(), data.end());
        for (char& c : x.dir_name) {
          if (c == '\xFF') c = '/';
        }
      } else if (type == kExtUtf16FileName) {
        x.utf16_file_name = common::text::Utf16LeToUtf8(data);
      } else if (type == kExtUtf16DirName) {
        x.utf16_dir_name = Utf16DirName(data);
      } else if (type == kExtCodePage && data_size >= 4) {
        x.code_page = *r.U32();
      } else if (type == kExtUnixTime && data_size >= 4) {
        x.unix_time = *r.U32();
      } else if (type == kExtUnixMode && data_size >= 2) {
        x.unix_mode = *r.U16();
      } else if (type == kExtSize64 && data_size >= 16) {
        x.packed = *r.U64();
        x.original = *r.U64();
      }
    }
    size = ReadSize(file.Need(p + size - size_width, size_width), size_width);
    p += size_width + 1 + data_size;
  }
  x.bytes = p - start;
  return x;
}

std::string JoinName(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/' || name.empty()) return dir + name;
  return dir + "/" + name;
}

// The entry's name in UTF-8: the UTF-16 headers where there are, else the stored name (the
// base header's, or the name header's that replaces it) in the code page a header gives.
std::string EntryName(const ExtFields& x, const std::string& stored_name) {
  const std::string name = x.utf16_file_name ? *x.utf16_file_name : InCodePage(stored_name, x.code_page);
  const std::string dir = x.utf16_dir_name ? *x.utf16_dir_name : InCodePage(x.dir_name, x.code_page);
  return JoinName(dir, name);
}

}  // namespace

std::string LzhMethodText(const std::string& code) {
  static constexpr struct {
    const char* code;
    const char* text;
  } kMethods[] = {
      {"lzs", "LZSS with 2kb window"},
      {"lz4", "no compression"},
      {"lz5", "LZSS with 4kb window"},
      {"lhd", "no compression (this is a directory, not a file!)"},
      {"lh0", "no compression (could be a directory or a file)"},
      {"lh1", "LZH with 4kb window, dynamic Huffman"},
      {"lh2", "LZH with 8kb window, dynamic Huffman"},
      {"lh3", "LZH with 8kb window, static Huffman"},
      {"lh4", "LZH with 4kb window, static canonical Huffman"},
      {"lh5", "LZH with 8kb window, static canonical Huffman"},
      {"lh6", "LZH with 32kb window, static canonical Huffman"},
      {"lh7", "LZH with 64kb window, static canonical Huffman"},
      {"pm0", "no compression (PMarc)"},
      {"pm1", "PMarc with 8kb window"},
      {"pm2", "PMarc with 8kb window, adaptive"},
  };
  for (const auto& m : kMethods) {
    if (code == m.code) return m.text;
  }
  return "Unknown";
}

std::int16_t Cls_LZH::Get_Contents(const std::string& ZipName) {
  BeginListing(ZipName);
  HeaderFile file(ZipName);
  WalkReporting(file);
  if (!entries_.empty()) state_.ArchiveKind = kKindLzh;
  return 0;
}

void Cls_LZH::Walk(HeaderFile& file) {
  std::uint64_t pos = 0;
  for (;;) {
    auto head = file.At(pos, kLevel3Fixed);
    // The end of the file, the zero byte that closes an archive, or anything that is not
    // a method id starting "-l" (LHA, LArc) or "-pm" (PMarc) ends the listing quietly.
    if (head.empty() || head[0] == 0) return;
    if (head.size() < 5 || head[2] != '-' || (head[3] != 'l' && (head[3] != 'p' || head[4] != 'm'))) return;
    if (head.size() <= kLevelOffset) ThrowPastEnd();
    const std::uint8_t level = head[kLevelOffset];

    LzhEntry e;
    e.HeaderLevel = level;
    std::uint64_t next = 0;
    std::optional<std::uint16_t> unix_mode;
    if (level == 2 || level == 3) {
      const std::size_t fixed = level == 2 ? kLevel2Fixed : kLevel3Fixed;
      ByteReader h(file.Need(pos, fixed));
      const std::uint16_t word = *h.U16();  // level 2: the header size; level 3: the size width, 4
      e.MethodCode = std::string(head.begin() + 3, head.begin() + 6);
      h.Seek(7);
      e.PackedSize = *h.U32();
      e.UnpackedSize = *h.U32();
      const std::uint32_t mtime = *h.U32();
      e.Attribute = *h.U8();
      h.Skip(1);  // level
      e.Crc = *h.U16();
      h.Skip(1);  // OS id
      std::uint64_t header_size = word;
      std::uint64_t first_ext = 0;
      if (level == 2) {
        first_ext = *h.U16();
      } else {
        header_size = *h.U32();
        first_ext = *h.U32();
      }
      e.HeaderSize = static_cast<std::uint16_t>(std::min<std::uint64_t>(header_size, 0xFFFF));
      if (header_size < fixed) {
        ThrowDamaged(Where(pos) + " gives its size as " + std::to_string(header_size) + " bytes, fewer than the " +
                     std::to_string(fixed) + " of its fields");
      }
      if (header_size > file.RemainingAt(pos)) ThrowPastEnd();
      const auto x = ReadExtHeaders(file, pos, pos + fixed, first_ext, level == 2 ? 2 : 4, pos + header_size);
      e.Name = EntryName(x, x.file_name.value_or(""));
      unix_mode = x.unix_mode;
      SetUnixTime(e, mtime);
      if (x.packed) {
        e.PackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(*x.packed, INT64_MAX));
        e.UnpackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(*x.original, INT64_MAX));
      }
      e.DataPos = pos + header_size;
      next = e.DataPos + static_cast<std::uint64_t>(e.PackedSize);
    } else {
      // Level 0 and 1 (and levels unknown here, read as level 0).
      const std::uint8_t header_size = head[0];
      if (header_size < kLevel0Fixed) return;
      e.HeaderSize = header_size;
      ByteReader h(file.Need(pos, 2 + std::size_t{header_size}));
      h.Seek(3);
      e.MethodCode = *h.Text(3);
      h.Skip(1);
      std::uint64_t packed = *h.U32();
      e.UnpackedSize = *h.U32();
      const std::uint32_t dos_time = *h.U32();
      e.DosTime = static_cast<std::uint16_t>(dos_time & 0xFFFF);
      e.DosDate = static_cast<std::uint16_t>(dos_time >> 16);
      e.Attribute = *h.U8();
      h.Skip(1);  // level
      const std::uint8_t name_length = *h.U8();
      auto name = h.Text(name_length);
      if (!name) {
        ThrowDamaged(Where(pos) + " has a name of " + std::to_string(name_length) + " bytes that runs past its " +
                     std::to_string(header_size) + "-byte header");
      }
      e.Name = std::move(*name);
      // A header too short for its CRC still places the data right after it.
      e.Crc = h.U16().value_or(0);
      // Level 0 of Unix writers: 'U', a version byte, the Unix time, then the mode.
      if (level == 0 && h.remaining() >= 8 && *h.U8() == 'U') {
        h.Skip(5);
        unix_mode = *h.U16();
      }
      e.DataPos = pos + 2 + header_size;
      next = e.DataPos + packed;
      if (level == 1) {
        // The compressed size counts the extended headers that follow the header.
        if (kLevel1Tail > h.remaining()) ThrowDamaged(Where(pos) + " is a level-1 header too short for its fields");
        h.Seek(2 + std::size_t{header_size} - 2);
        const std::uint16_t first_ext = *h.U16();
        const std::uint64_t room = std::min<std::uint64_t>(packed, file.RemainingAt(e.DataPos));
        const auto x = ReadExtHeaders(file, pos, e.DataPos, first_ext, 2, e.DataPos + room);
        e.Name = EntryName(x, x.file_name.value_or(e.Name));
        if (x.unix_time) SetUnixTime(e, *x.unix_time);
        if (x.unix_mode) unix_mode = x.unix_mode;
        packed -= x.bytes;
        e.DataPos += x.bytes;
      }
      e.PackedSize = static_cast<std::int64_t>(packed);
    }
    e.Folder = e.MethodCode == "lhd" || (e.UnpackedSize == 0 && !e.Name.empty() && e.Name.back() == '/');
    // Unix writers keep a symbolic link as "name|target", with the link's mode.
    if (const auto bar = e.Name.find('|'); bar != std::string::npos) {
      e.LinkTarget = e.Name.substr(bar + 1);
    } else if (unix_mode && (*unix_mode & kUnixTypeMask) == kUnixSymlink) {
      e.LinkTarget = "";
    }
    if (e.LinkTarget) e.Folder = false;
    AddEntry(std::move(e));
    if (next > file.size()) return;  // data cut short; no header can follow
    pos = next;
  }
}

// Each decoder is made on the first entry that needs it and serves the rest of the run.
class LzhDecoders {
 public:
  template <class Decoder>
  static Decoder& Made(std::unique_ptr<Decoder>& decoder) {
    if (!decoder) decoder = std::make_unique<Decoder>();
    return *decoder;
  }
  std::unique_ptr<LzhStaticDecoder> static_huffman;
  std::unique_ptr<LzhDynamicDecoder> dynamic_huffman;
  std::unique_ptr<LzssDecoder> lzss;
  std::vector<std::uint8_t> copy_buffer;
};

Cls_LZH::Cls_LZH(SharedState& state, platform::Ui& ui) : StreamedReader(state, ui, reader_support::Check::Crc16) {}
Cls_LZH::~Cls_LZH() = default;

namespace {

const LzhStaticParams* StaticParams(const std::string& method) {
  if (method == "lh4") return &kLh4Params;
  if (method == "lh5") return &kLh5Params;
  if (method == "lh6") return &kLh6Params;
  if (method == "lh7") return &kLh7Params;
  return nullptr;
}

bool IsStored(const std::string& method) { return method == "lh0" || method == "lz4" || method == "pm0"; }

}  // namespace

std::string Cls_LZH::Unsupported(const LzhEntry& e) const {
  if (IsStored(e.MethodCode) || StaticParams(e.MethodCode) || e.MethodCode == "lh1" || e.MethodCode == "lzs" ||
      e.MethodCode == "lz5") {
    return "";
  }
  return "the method -" + e.MethodCode + "-";
}

std::string Cls_LZH::LinkMessage(const LzhEntry& e) const {
  if (!e.LinkTarget) return "";
  const std::string name = e.Name.substr(0, e.Name.find('|'));
  return "Not extracted: \"" + name + "\" is a symbolic link to \"" + *e.LinkTarget + "\"; links are not created";
}

void Cls_LZH::Decode(const LzhEntry& e, EntryJob& job) {
  if (!decoders_) decoders_ = std::make_unique<LzhDecoders>();
  const std::uint64_t packed = static_cast<std::uint64_t>(e.PackedSize);
  const std::uint64_t size = static_cast<std::uint64_t>(e.UnpackedSize);
  reader_support::RangeSource source(job.file, e.DataPos, e.DataPos + packed);
  if (IsStored(e.MethodCode)) {
    reader_support::CopyStream(source, job.sink, decoders_->copy_buffer);
  } else if (const LzhStaticParams* p = StaticParams(e.MethodCode)) {
    LzhDecoders::Made(decoders_->static_huffman).Run(source, job.sink, size, *p);
  } else if (e.MethodCode == "lh1") {
    LzhDecoders::Made(decoders_->dynamic_huffman).Run(source, job.sink, size);
  } else {
    LzhDecoders::Made(decoders_->lzss).Run(source, job.sink, size, e.MethodCode == "lzs" ? LzssMethod::Lzs : LzssMethod::Lz5);
  }
}

}  // namespace veklib
