#include "veklib/readers/cab.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "common/byte_reader.h"
#include "common/error.h"
#include "platform/file_system.h"
#include "veklib/codecs/lzx.h"
#include "veklib/codecs/mszip.h"
#include "veklib/codecs/quantum.h"
#include "veklib/disk_io.h"
#include "veklib/readers/reader_support.h"

namespace veklib {
namespace {

using common::ByteReader;
using namespace reader_support;

constexpr std::size_t CFHEADER_size = 36;
constexpr std::size_t CFFOLDER_size = 8;
constexpr std::size_t CFFILE_size = 16;
constexpr std::size_t CFDATA_size = 8;
constexpr std::size_t CFRESERVE_size = 4;  // cbCFHeader, cbCFFolder, cbCFData
constexpr std::uint16_t cfhdrPREV_CABINET = 0x0001, cfhdrNEXT_CABINET = 0x0002, cfhdrRESERVE_PRESENT = 0x0004;
// Folder indices of entries continued across cabinets: the first folder, the last, or both
// (a cabinet whose only folder comes from the previous one and goes on into the next).
constexpr std::uint16_t ifoldCONTINUED_FROM_PREV = 0xFFFD, ifoldCONTINUED_TO_NEXT = 0xFFFE,
                        ifoldCONTINUED_PREV_AND_NEXT = 0xFFFF;
constexpr std::uint16_t _A_SUBDIR = 0x10;
// Names and cabinet names hold at most 256 bytes before their NUL.
constexpr std::size_t CB_MAX_NAME = 256;
constexpr std::uint16_t tcompMASK_TYPE = 0x000F, tcompTYPE_NONE = 0, tcompTYPE_MSZIP = 1, tcompTYPE_QUANTUM = 2,
                        tcompTYPE_LZX = 3;
// A set longer than this is taken for a loop of cabinet names.
constexpr int kMaxCabinetsInSet = 1024;
// A data block split across cabinets is put together before it decodes; its pieces never
// add up to more than this.
constexpr std::size_t kMaxJoinedBlock = 256u << 10;
constexpr std::uint64_t kMaxBlockOutput = 32768;
// A folder's data blocks are read from the file this much at a time.
constexpr std::size_t kFolderReadAhead = 1u << 20;

// The NUL-terminated text at pos, and the offset after it.
std::string ReadText(HeaderFile& file, std::uint64_t& pos, const char* what) {
  auto bytes = file.At(pos, CB_MAX_NAME + 1);
  const auto nul = std::find(bytes.begin(), bytes.end(), 0);
  if (nul == bytes.end()) {
    if (bytes.size() <= CB_MAX_NAME) ThrowPastEnd();
    ThrowDamaged(std::string("the ") + what + " at offset " + std::to_string(pos) + " is longer than " +
                 std::to_string(CB_MAX_NAME) + " bytes");
  }
  std::string text(bytes.begin(), nul);
  pos += text.size() + 1;
  return text;
}

std::string Plural(std::uint32_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

bool ContinuedFromPrevious(std::uint16_t index) {
  return index == ifoldCONTINUED_FROM_PREV || index == ifoldCONTINUED_PREV_AND_NEXT;
}
bool ContinuedToNext(std::uint16_t index) {
  return index == ifoldCONTINUED_TO_NEXT || index == ifoldCONTINUED_PREV_AND_NEXT;
}

constexpr std::uint32_t kCabSignature = 0x4643534D;  // "MSCF"
// The leading data before a cabinet is searched this much at a time.
constexpr std::size_t kScanChunk = 64u << 10;

// A header found past leading data must fit the file: its reserved fields zero, the file
// entries inside the cabinet and the cabinet inside what is left of the file. Without that a
// stub that happens to hold "MSCF" would be taken for a cabinet.
bool PlausibleHeader(std::span<const std::uint8_t> bytes, std::uint64_t remaining) {
  ByteReader h(bytes);
  if (*h.U32() != kCabSignature) return false;
  const std::uint32_t reserved1 = *h.U32(), cabinet_size = *h.U32(), reserved2 = *h.U32();
  const std::uint32_t files_offset = *h.U32(), reserved3 = *h.U32();
  return reserved1 == 0 && reserved2 == 0 && reserved3 == 0 && cabinet_size <= remaining &&
         files_offset >= CFHEADER_size && files_offset <= cabinet_size;
}

// Where the cabinet header lies: at 0 when the file starts with the signature, else the first
// plausible header past the leading data, read a chunk at a time.
std::optional<std::uint64_t> FindHeader(HeaderFile& file) {
  if (file.size() < CFHEADER_size) return std::nullopt;
  if (ByteReader(file.Need(0, 4)).U32() == kCabSignature) return 0;
  std::uint64_t pos = 0;
  for (;;) {
    const auto chunk = file.At(pos, kScanChunk);
    if (chunk.size() < CFHEADER_size) return std::nullopt;
    for (std::size_t i = 0; i + CFHEADER_size <= chunk.size(); ++i) {
      if (chunk[i] == 'M' && PlausibleHeader(chunk.subspan(i, CFHEADER_size), file.size() - (pos + i))) return pos + i;
    }
    // A header that starts in the last bytes of this chunk is looked at again in the next.
    pos += chunk.size() - (CFHEADER_size - 1);
  }
}

// False when the file holds no cabinet header.
bool ReadHeader(HeaderFile& file, CabHeader& header) {
  const auto offset = FindHeader(file);
  if (!offset) return false;
  ByteReader h(file.Need(*offset, CFHEADER_size));
  h.Seek(16);
  header.Offset = *offset;
  header.FilesOffset = *h.U32();
  h.Skip(4);
  header.VersionMinor = *h.U8();
  header.VersionMajor = *h.U8();
  // The counts are unsigned: a cabinet may hold up to 65535 entries.
  header.FolderCount = *h.U16();
  header.FileEntryCount = *h.U16();
  header.CabFlags = *h.U16();
  header.SetId = *h.U16();
  header.CabinetIndex = *h.U16();
  return true;
}

// The parts between the header and the file entries: reserve sizes, the names of the
// cabinets before and after, the folders.
void ReadFolders(HeaderFile& file, CabCabinet& cab) {
  const CabHeader& header = cab.header;
  std::uint64_t pos = header.Offset + CFHEADER_size;
  std::size_t folder_reserve = 0;
  if (header.CabFlags & cfhdrRESERVE_PRESENT) {
    ByteReader r(file.Need(pos, CFRESERVE_size));
    const std::uint16_t header_reserve = *r.U16();
    folder_reserve = *r.U8();
    cab.DataReserve = *r.U8();
    pos += CFRESERVE_size;
    if (header_reserve > file.RemainingAt(pos)) ThrowPastEnd();
    pos += header_reserve;
  }
  if (header.CabFlags & cfhdrPREV_CABINET) {
    cab.PreviousName = ReadText(file, pos, "previous cabinet name");
    ReadText(file, pos, "previous disk name");
  }
  if (header.CabFlags & cfhdrNEXT_CABINET) {
    cab.NextName = ReadText(file, pos, "next cabinet name");
    ReadText(file, pos, "next disk name");
  }
  for (std::uint32_t i = 0; i < header.FolderCount; ++i) {
    ByteReader f(file.Need(pos, CFFOLDER_size + folder_reserve));
    CabFolder folder;
    folder.DataOffset = *f.U32();
    folder.DataBlockCount = *f.U16();
    folder.CompressType = *f.U16();
    cab.folders.push_back(folder);
    pos += CFFOLDER_size + folder_reserve;
  }
}

// Reads the file entries in turn, handing each to take; marks the folders continued.
template <class Take>
void ReadFiles(HeaderFile& file, CabCabinet& cab, Take take) {
  std::uint64_t pos = cab.header.Offset + cab.header.FilesOffset;
  for (std::uint32_t i = 1; i <= cab.header.FileEntryCount; ++i) {
    auto bytes = file.At(pos, CFFILE_size);
    if (bytes.size() < CFFILE_size) ThrowPastEnd();
    ByteReader r(bytes);
    CabEntry e;
    e.UnpackedSize = *r.U32();
    e.FolderOffset = *r.U32();
    e.FolderIndex = *r.U16();
    e.DosDate = *r.U16();
    e.DosTime = *r.U16();
    e.Attribs = *r.U16();
    pos += CFFILE_size;
    // With the attribute _A_NAME_IS_UTF (0x80) the name is UTF-8 already; without it the
    // format names no code page, and the bytes are kept as stored, as cabextract and 7-Zip
    // show them.
    e.Name = ReadText(file, pos, "name of a file entry");
    // Continued entries mark their folder so even when the header names no other cabinet:
    // that folder then cannot be read, as with the other extractors.
    if (ContinuedFromPrevious(e.FolderIndex)) cab.FirstFolderContinued = true;
    if (ContinuedToNext(e.FolderIndex)) cab.LastFolderContinued = true;
    take(i, std::move(e));
  }
}

// The folder an entry's data lies in, or the folder count when it names none.
std::size_t FolderOf(const CabEntry& e, const CabCabinet& cab) {
  const std::size_t count = cab.folders.size();
  if (e.FolderIndex >= ifoldCONTINUED_FROM_PREV) {
    if (count == 0) return 0;
    return e.FolderIndex == ifoldCONTINUED_TO_NEXT ? count - 1 : 0;
  }
  return e.FolderIndex;
}

// The cabinet of the set named name, beside the one at path: the name as written, else the
// one file whose name differs only in case.
std::optional<std::string> FindBeside(const std::string& path, const std::string& name) {
  if (name.empty() || IsUnsafeName(name)) return std::nullopt;
  std::size_t cut = path.size();
  while (cut > 0 && !platform::fs::IsSeparator(path[cut - 1])) --cut;
  const std::string folder = path.substr(0, cut);
  if (platform::fs::Exists(folder + name) && !platform::fs::IsDirectory(folder + name)) return folder + name;
  const std::string wanted = platform::fs::UpperCaseAnsi(name);
  for (const auto& entry : platform::fs::ListDirectory(folder.empty() ? "." : folder)) {
    if (!entry.is_directory && platform::fs::UpperCaseAnsi(entry.name) == wanted) return folder + entry.name;
  }
  return std::nullopt;
}

// A cabinet of the set: its structures, without its entries kept.
CabCabinet OpenCabinet(const std::string& path) {
  HeaderFile file(path);
  CabCabinet cab;
  if (!ReadHeader(file, cab.header)) ThrowDamaged("the cabinet " + path + " has no cabinet header");
  ReadFolders(file, cab);
  ReadFiles(file, cab, [](std::uint32_t, CabEntry&&) {});
  return cab;
}

// The CFDATA checksum: the block's little-endian 32-bit words XORed, then its last 1 to 3
// bytes as one value, first byte highest. Eight bytes at a time: the two words of each
// 64-bit load fold together at the end.
std::uint32_t Checksum(const std::uint8_t* data, std::size_t size, std::uint32_t sum) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t wide = 0;
    for (; size - i >= 8; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, data + i, 8);
      wide ^= v;
    }
    sum ^= static_cast<std::uint32_t>(wide) ^ static_cast<std::uint32_t>(wide >> 32);
  }
  for (; size - i >= 4; i += 4) {
    sum ^= data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24;
  }
  std::uint32_t tail = 0;
  for (; i < size; ++i) tail = tail << 8 | data[i];
  return sum ^ tail;
}

// One folder's run of data blocks, possibly through several cabinets of a set.
struct FolderPlan {
  struct Piece {
    std::string path;
    CabFolder folder;
    std::uint8_t data_reserve = 0;
    std::uint64_t cabinet_offset = 0;  // where that cabinet's header lies in its file
  };
  std::vector<Piece> pieces;
  std::string problem;  // why the folder cannot be read, for "Not extracted: ..."
  // The next cabinet is missing: only the entries that go on into it are lost.
  std::string next_missing;
};

FolderPlan PlanFolder(const std::string& path, const CabCabinet& cab, std::size_t index) {
  FolderPlan plan;
  plan.pieces.push_back({path, cab.folders[index], cab.DataReserve, cab.header.Offset});
  // A set whose names lead back to a cabinet already taken is damaged, not endless.
  std::set<std::string> visited = {path};
  try {
    if (index == 0 && cab.FirstFolderContinued) {
      std::string at = path;
      CabCabinet current = cab;
      for (int n = 0;; ++n) {
        if (n == kMaxCabinetsInSet) ThrowDamaged("the set names more than " + std::to_string(n) + " cabinets");
        const auto previous = FindBeside(at, current.PreviousName);
        if (previous && !visited.insert(*previous).second) ThrowDamaged("the set names " + current.PreviousName + " twice");
        if (!previous) {
          plan.problem = current.PreviousName.empty()
                             ? "begins in a cabinet before this one, which it does not name"
                             : "begins in the cabinet " + current.PreviousName + ", which is not beside this one";
          return plan;
        }
        CabCabinet before = OpenCabinet(*previous);
        if (before.folders.empty()) ThrowDamaged("the cabinet " + current.PreviousName + " holds no folder");
        plan.pieces.insert(plan.pieces.begin(), {*previous, before.folders.back(), before.DataReserve, before.header.Offset});
        if (before.folders.size() != 1 || !before.FirstFolderContinued) break;
        at = *previous;
        current = std::move(before);
      }
    }
    if (index + 1 == cab.folders.size() && cab.LastFolderContinued) {
      std::string at = path;
      CabCabinet current = cab;
      for (int n = 0;; ++n) {
        if (n == kMaxCabinetsInSet) ThrowDamaged("the set names more than " + std::to_string(n) + " cabinets");
        const auto next = FindBeside(at, current.NextName);
        if (next && !visited.insert(*next).second) ThrowDamaged("the set names " + current.NextName + " twice");
        if (!next) {
          plan.next_missing = current.NextName.empty()
                                  ? "goes on in a cabinet after this one, which it does not name"
                                  : "goes on in the cabinet " + current.NextName + ", which is not beside this one";
          return plan;
        }
        CabCabinet after = OpenCabinet(*next);
        if (after.folders.empty()) ThrowDamaged("the cabinet " + current.NextName + " holds no folder");
        plan.pieces.push_back({*next, after.folders.front(), after.DataReserve, after.header.Offset});
        if (after.folders.size() != 1 || !after.LastFolderContinued) break;
        at = *next;
        current = std::move(after);
      }
    }
  } catch (const common::Error& error) {
    if (error.kind() == common::ErrorKind::OutOfMemory) throw;
    plan.problem = "lies in a cabinet of the set that cannot be read (" + error.description() + ")";
  }
  return plan;
}

// Why a folder's method is not decoded here, or empty.
std::string Unsupported(std::uint16_t compress_type) {
  const unsigned window_bits = (compress_type >> 8) & 0x1F;
  switch (compress_type & tcompMASK_TYPE) {
    case tcompTYPE_NONE:
    case tcompTYPE_MSZIP:
      return "";
    case tcompTYPE_QUANTUM:
      if (window_bits < QuantumDecoder::kMinWindowBits || window_bits > QuantumDecoder::kMaxWindowBits) {
        return "Quantum with a window of 2^" + std::to_string(window_bits) + " bytes";
      }
      return "";
    case tcompTYPE_LZX:
      if (window_bits < LzxDecoder::kMinWindowBits || window_bits > LzxDecoder::kMaxWindowBits) {
        return "LZX with a window of 2^" + std::to_string(window_bits) + " bytes";
      }
      return "";
    default:
      return "the method " + std::to_string(compress_type & tcompMASK_TYPE);
  }
}

// The decoders of a run, made when a folder first needs one and kept for the next folders.
class Decoders {
 public:
  // Reset for a new folder; nullptr for stored data.
  BlockDecoder* For(std::uint16_t compress_type) {
    const unsigned window_bits = (compress_type >> 8) & 0x1F;
    BlockDecoder* d = nullptr;
    switch (compress_type & tcompMASK_TYPE) {
      case tcompTYPE_MSZIP:
        if (!mszip_) mszip_ = std::make_unique<MszipDecoder>();
        d = mszip_.get();
        break;
      case tcompTYPE_QUANTUM:
        if (!quantum_ || quantum_bits_ != window_bits) quantum_ = std::make_unique<QuantumDecoder>(window_bits);
        quantum_bits_ = window_bits;
        d = quantum_.get();
        break;
      case tcompTYPE_LZX:
        if (!lzx_ || lzx_bits_ != window_bits) lzx_ = std::make_unique<LzxDecoder>(window_bits);
        lzx_bits_ = window_bits;
        d = lzx_.get();
        break;
      default:
        return nullptr;
    }
    d->Reset();
    return d;
  }

 private:
  std::unique_ptr<MszipDecoder> mszip_;
  std::unique_ptr<QuantumDecoder> quantum_;
  std::unique_ptr<LzxDecoder> lzx_;
  unsigned quantum_bits_ = 0, lzx_bits_ = 0;
};

// The decoded bytes of a folder, one data block at a time.
class FolderStream {
 public:
  FolderStream(const FolderPlan& plan, BlockDecoder* decoder, std::vector<std::uint8_t>& data,
               std::vector<std::uint8_t>& out)
      : plan_(plan), decoder_(decoder), data_(data), out_(out) {}

  // Decodes the next block; false when the folder has no more.
  bool Next() {
    data_.clear();
    bad_checksum_ = false;
    std::uint16_t uncompressed = 0;
    // The block's bytes: straight from the file's buffer, or joined in data_ when split.
    std::span<const std::uint8_t> block;
    for (;;) {
      if (piece_ == plan_.pieces.size()) {
        if (!data_.empty()) throw DecodeError("the last data block of the folder goes on past the last cabinet");
        return false;
      }
      const FolderPlan::Piece& piece = plan_.pieces[piece_];
      if (!file_) {
        file_ = std::make_unique<ArchiveFile>(piece.path);
        pos_ = piece.cabinet_offset + piece.folder.DataOffset;
      }
      if (block_ == piece.folder.DataBlockCount) {
        ++piece_;
        block_ = 0;
        file_.reset();
        continue;
      }
      const std::size_t head_size = CFDATA_size + piece.data_reserve;
      auto head = file_->Read(pos_, head_size, kFolderReadAhead);
      if (head.size() < head_size) throw DecodeError("data block " + BlockName() + " is cut short");
      ByteReader h(head);
      const std::uint32_t checksum = *h.U32();
      const std::uint16_t packed = *h.U16();
      uncompressed = *h.U16();
      std::uint8_t sizes[4];
      std::copy(head.begin() + 4, head.begin() + 8, sizes);
      if (packed > kMaxJoinedBlock - data_.size()) throw DecodeError("data block " + BlockName() + " is split too often");
      const auto bytes = file_->Read(pos_ + head_size, packed, kFolderReadAhead);
      if (bytes.size() < packed) throw DecodeError("data block " + BlockName() + " is cut short");
      if (checksum != 0 && Checksum(sizes, 4, Checksum(bytes.data(), packed, 0)) != checksum) bad_checksum_ = true;
      pos_ += head_size + packed;
      ++block_;
      // A block that goes on in the next cabinet says 0 bytes here; the rest says how many.
      const bool split = uncompressed == 0 && block_ == piece.folder.DataBlockCount && piece_ + 1 < plan_.pieces.size();
      // Bytes read from the file stay valid until the next read: only a split block copies.
      if (!split && data_.empty()) {
        block = bytes;
        break;
      }
      data_.insert(data_.end(), bytes.begin(), bytes.end());
      if (!split) {
        block = data_;
        break;
      }
    }
    if (decoder_ == nullptr) {
      // Stored data is what the block holds, whatever its header counts (as cabextract has it).
      output_ = block;
    } else {
      if (out_.size() < uncompressed) out_.resize(uncompressed);
      if (uncompressed > 0) decoder_->Decode(block, out_.data(), uncompressed);
      output_ = std::span<const std::uint8_t>(out_.data(), uncompressed);
    }
    ++blocks_done_;
    return true;
  }

  std::span<const std::uint8_t> output() const { return output_; }
  bool bad_checksum() const { return bad_checksum_; }

 private:
  std::string BlockName() const { return std::to_string(blocks_done_ + 1); }

  const FolderPlan& plan_;
  BlockDecoder* decoder_;
  std::vector<std::uint8_t>& data_;
  std::vector<std::uint8_t>& out_;
  std::unique_ptr<ArchiveFile> file_;
  std::size_t piece_ = 0;
  std::uint32_t block_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t blocks_done_ = 0;
  std::span<const std::uint8_t> output_;
  bool bad_checksum_ = false;
};

}  // namespace

std::string CabMethodText(std::uint16_t compress_type) {
  static constexpr const char* kMethods[] = {"No Compression", "MsZip", "Quantum", "Lzx"};
  const unsigned method = compress_type & tcompMASK_TYPE;
  return method <= 3 ? kMethods[method] : "Unknown";
}

std::string Cls_Cab::MethodText(const CabEntry& e) const { return e.Damaged ? "Unknown" : CabMethodText(e.Method); }

std::string Cls_Cab::VersionNeededText(const CabEntry&) const {
  return std::to_string(cabinet_.header.VersionMajor) + "." + std::to_string(cabinet_.header.VersionMinor);
}

std::int16_t Cls_Cab::Get_Contents(const std::string& ZipName) {
  BeginListing(ZipName);
  cabinet_ = {};
  HeaderFile file(ZipName);
  if (!ReadHeader(file, cabinet_.header)) return 0;
  state_.ArchiveKind = kKindArcCab;
  WalkReporting(file);
  return 0;
}

void Cls_Cab::Walk(HeaderFile& file) {
  ReadFolders(file, cabinet_);
  const std::size_t folder_count = cabinet_.folders.size();
  ReadFiles(file, cabinet_, [&](std::uint32_t i, CabEntry&& e) {
    const std::size_t folder = FolderOf(e, cabinet_);
    if (folder >= folder_count) {
      const std::string index = e.FolderIndex >= ifoldCONTINUED_FROM_PREV
                                    ? (e.FolderIndex == ifoldCONTINUED_TO_NEXT ? "the last folder" : "the first folder")
                                    : "folder " + std::to_string(e.FolderIndex);
      e.Damaged = true;
      e.Comment = "file entry " + std::to_string(i) + " (" + e.Name + ") names " + index + ", but the cabinet has " +
                  Plural(cabinet_.header.FolderCount, "folder");
    } else {
      e.Method = cabinet_.folders[folder].CompressType;
      if (e.FolderIndex == ifoldCONTINUED_FROM_PREV) {
        e.Comment = "continued from " + cabinet_.PreviousName;
      } else if (e.FolderIndex == ifoldCONTINUED_TO_NEXT) {
        e.Comment = "continued in " + cabinet_.NextName;
      } else if (e.FolderIndex == ifoldCONTINUED_PREV_AND_NEXT) {
        e.Comment = "continued from " + cabinet_.PreviousName + " and in " + cabinet_.NextName;
      }
    }
    e.Folder = e.Attribs & _A_SUBDIR;
    AddEntry(std::move(e));
  });
}

std::int16_t Cls_Cab::unpack(const Selection& ZippedFile, std::string& ToPath) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;
  if (!HasDestination(ui_, ToPath)) return -10;
  DiskWriter disk(ui_, ToPath);
  return UnpackTo(ZippedFile, disk);
}

// Entries are taken folder by folder in the order of their data, so that each folder
// decodes once; the bytes between the chosen entries are decoded and dropped.
std::int16_t Cls_Cab::UnpackTo(const Selection& ZippedFile, EntryOutput& disk) {
  const std::int32_t count = std::min<std::int32_t>(state_.EntryCount, static_cast<std::int32_t>(entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(state_.EntryCount) + 1) return -10;
  state_.WorkBuffer.clear();
  // Copies: a host may list another archive while messages are pumped.
  const CabCabinet cab = cabinet_;
  const std::string path = state_.ArchivePath;
  std::vector<CabEntry> chosen;
  for (std::int32_t i = 1; i <= count; ++i) {
    if (ZippedFile[static_cast<std::size_t>(i)]) chosen.push_back(entries_[static_cast<std::size_t>(i) - 1]);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [&](const CabEntry& a, const CabEntry& b) {
    const std::size_t fa = FolderOf(a, cab), fb = FolderOf(b, cab);
    return fa != fb ? fa < fb : a.FolderOffset < b.FolderOffset;
  });

  // A cabinet keeps no check of its files' bytes, only the blocks' checksums.
  CheckedSink sink(ui_, disk, Check::None);
  Decoders decoders;
  std::vector<std::uint8_t> block_data, block_out;
  std::int16_t result = 0;
  const int total = static_cast<int>(chosen.size());
  int done = 0;

  // The folder being read: its plan, stream, and the block of output at hand.
  std::size_t folder = ~std::size_t{0};
  FolderPlan plan;
  std::unique_ptr<FolderStream> stream;
  std::string folder_error;
  std::uint64_t block_start = 0;  // folder offset of the block at hand
  std::span<const std::uint8_t> block;
  bool block_bad = false;
  auto start_folder = [&] {
    stream = std::make_unique<FolderStream>(plan, decoders.For(plan.pieces.front().folder.CompressType), block_data,
                                            block_out);
    block_start = 0;
    block = {};
    block_bad = false;
  };
  auto skip = [&](const CabEntry& e, const std::string& why) {
    Say(ui_, std::string(disk.WritesFiles() ? "Not extracted: \"" : "Not checked: \"") + e.Name + "\" " + why);
    result = -10;
  };

  for (const CabEntry& e : chosen) {
    ReportEntry(ui_, e.Name, done++, total);
    if (disk.WritesFiles() && IsUnsafeName(e.Name)) {
      Say(ui_, UnsafeNameMessage(e.Name));
      continue;
    }
    if (e.Damaged) {
      skip(e, "is damaged: " + e.Comment);
      continue;
    }
    const auto size = static_cast<std::uint64_t>(e.UnpackedSize);
    const std::size_t index = FolderOf(e, cab);
    // A folder within this cabinet holds at most 32 KiB per block; an entry said to lie
    // beyond that is damaged (cabextract refuses it too).
    const bool spans_cabinets = (index == 0 && cab.FirstFolderContinued) ||
                                (index + 1 == cab.folders.size() && cab.LastFolderContinued);
    if (!spans_cabinets && e.FolderOffset + size > std::uint64_t{cab.folders[index].DataBlockCount} * kMaxBlockOutput) {
      skip(e, "lies beyond the " + Plural(cab.folders[index].DataBlockCount, "data block") + " of its folder");
      continue;
    }
    // The folder attribute is no more than a flag in a cabinet: an entry that holds data
    // is a file, as the other extractors have it.
    if (e.Folder && e.UnpackedSize == 0) {
      const std::string folder_path = disk.FolderPath(e.Name);
      if (!disk.MakeFolder(folder_path)) Say(ui_, "error creating directory " + folder_path);
      continue;
    }
    if (size > 0) {
      if (const std::string why = Unsupported(cab.folders[index].CompressType); !why.empty()) {
        skip(e, "uses " + why + ", which this library cannot decode");
        continue;
      }
      if (index != folder) {
        folder = index;
        folder_error.clear();
        plan = PlanFolder(path, cab, index);
        if (plan.problem.empty()) start_folder();
      }
      if (!plan.problem.empty()) {
        skip(e, plan.problem);
        continue;
      }
      if (!plan.next_missing.empty() && ContinuedToNext(e.FolderIndex)) {
        skip(e, plan.next_missing);
        continue;
      }
      if (!folder_error.empty()) {
        Say(ui_, e.Name + ": " + folder_error);
        continue;
      }
      // Entries that share bytes with one before them read the folder again.
      if (e.FolderOffset < block_start) start_folder();
    }

    disk.Begin(e.Name);
    sink.Reset();
    bool bad = false;
    try {
      const std::uint64_t end = e.FolderOffset + size;
      for (std::uint64_t at = e.FolderOffset; at < end;) {
        if (at >= block_start + block.size()) {
          block_start += block.size();
          if (!stream->Next()) break;
          block = stream->output();
          block_bad = stream->bad_checksum();
          continue;
        }
        const std::uint64_t from = at - block_start;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() - from, end - at));
        sink.Write(block.data() + from, n);
        bad = bad || block_bad;
        at += n;
      }
    } catch (const DecodeError& error) {
      folder_error = error.what();
      Say(ui_, e.Name + ": " + folder_error);
    } catch (const common::Error& error) {
      if (error.kind() == common::ErrorKind::OutOfMemory) throw;
      folder_error = error.description();
      Say(ui_, e.Name + ": " + folder_error);
    }
    if (bad) Say(ui_, "CRC calculation failed");
    if (sink.count() != size) Say(ui_, "Error in decompressed size");
    if (disk.Finish(e.DosDate, e.DosTime) != 0) Say(ui_, "error writing file");
  }
  state_.WorkBuffer.clear();
  return result;
}

}  // namespace veklib
