/*
 * Picks an archive reader for a file and forwards every later query to it. Get_Contents tries the
 * extension (.TAR, .LZH, .LHA) first, then the ARC marker byte, then a table of two-byte
 * signatures, then fallbacks for an archive placed after other data. Readers come from the factory
 * on first need, stay in one slot per id, and all get the same state_. Whether a reader listed
 * anything is read from state_.ArchiveKind, not from its return value, and queries reach the
 * current reader only while that kind is set.
 */
#include "veklib/cls_get_file_type.h"

#include "common/error.h"
#include "platform/file_system.h"
#include "veklib/readers/arc.h"
#include "veklib/readers/arj.h"
#include "veklib/readers/cab.h"
#include "veklib/readers/gzip.h"
#include "veklib/readers/lzh.h"
#include "veklib/readers/rar.h"
#include "veklib/readers/tar.h"
#include "veklib/readers/zip.h"

namespace veklib {
namespace {

// Only a to z change; every other byte, non-ASCII ones included, stays as it is.
std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

struct Signature {
  std::uint16_t first_bytes;  // the first two bytes as a little-endian value
  ReaderId reader;
};
// Each entry is compared with the first two bytes read as b0 | b1 << 8, and the loop stops at the
// first match.
constexpr Signature kSignatures[] = {
    {0x4B50, ReaderId::Zip},   // "PK"
    {0x534D, ReaderId::Cab},   // "MS"
    {0x6152, ReaderId::Rar},   // "Ra"
    {0x8B1F, ReaderId::GZip},  // 1F 8B
    {0xEA60, ReaderId::Arj},   // 60 EA
};
constexpr std::uint8_t kArcMarker = 0x1A;
constexpr std::uint16_t kExecutableMarker = 0x5A4D;  // "MZ"

}  // namespace

std::unique_ptr<ArchiveReader> MakeBuiltInReader(ReaderId id, SharedState& state, platform::Ui& ui) {
  switch (id) {
    case ReaderId::Zip: return std::make_unique<Cls_Zip>(state, ui);
    case ReaderId::GZip: return std::make_unique<Cls_GZip>(state, ui);
    case ReaderId::Tar: return std::make_unique<Cls_Tar>(state, ui);
    case ReaderId::Cab: return std::make_unique<Cls_Cab>(state, ui);
    case ReaderId::Arj: return std::make_unique<Cls_Arj>(state, ui);
    case ReaderId::Rar: return std::make_unique<Cls_Rar>(state, ui);
    case ReaderId::Arc: return std::make_unique<Cls_Arc>(state, ui);
    case ReaderId::Lzh: return std::make_unique<Cls_LZH>(state, ui);
  }
  // Reached only for a value outside the enum's eight ids.
  return nullptr;
}

const char* ReaderName(ReaderId id) {
  switch (id) {
    case ReaderId::Zip: return "ZIP";
    case ReaderId::GZip: return "GZIP";
    case ReaderId::Tar: return "TAR";
    case ReaderId::Cab: return "Cabinet";
    case ReaderId::Arj: return "ARJ";
    case ReaderId::Rar: return "RAR";
    case ReaderId::Arc: return "ARC";
    case ReaderId::Lzh: return "LZH/LHA";
  }
  return "";
}

Cls_GetFileType::Cls_GetFileType(platform::Ui& ui, ReaderFactory factory)
    : ui_(ui), factory_(std::move(factory)) {}

bool Cls_GetFileType::ListWith(ReaderId id, const std::string& ZipName) {
  // The slot is indexed by the enum value and filled once by the factory; if the factory gives
  // nullptr, it is asked again on the next call.
  auto& slot = readers_[static_cast<std::size_t>(id)];
  if (!slot) slot = factory_(id, state_, ui_);
  if (!slot) return false;
  current_ = slot.get();
  current_id_ = id;
  // The return code is dropped: callers learn whether anything was listed from state_.ArchiveKind.
  current_->Get_Contents(ZipName);
  return true;
}

std::int16_t Cls_GetFileType::Get_Contents(const std::string& ZipName) {
  // Cleared first so that a kind left by an earlier listing is not taken for this one's.
  state_.ArchiveKind = kKindNone;
  if (ZipName.empty()) return -1;

  // Example: "Data.tar" gives ".TAR"; a name under four bytes gives "" and matches no extension.
  const std::string extension = ZipName.size() >= 4 ? UpperAscii(ZipName.substr(ZipName.size() - 4)) : "";
  if (extension == ".TAR") {
    ListWith(ReaderId::Tar, ZipName);
  } else if (extension == ".LZH" || extension == ".LHA") {
    ListWith(ReaderId::Lzh, ZipName);
  }
  // A .TAR, .LZH or .LHA name whose reader listed nothing falls through to the byte checks.
  if (state_.ArchiveKind != kKindNone) return 0;

  // A file shorter than two bytes reads as zeros, which matches nothing.
  std::uint8_t head[2] = {0, 0};
  std::uint64_t file_size = 0;
  {
    platform::fs::InputFile file(ZipName);
    // A file that cannot be opened throws instead of returning -2, so no fallback below is tried.
    if (!file.is_open()) throw common::Error(file.error());
    file.ReadAt(0, head, sizeof head);
    file_size = file.size();
  }
  const std::uint8_t b0 = head[0], b1 = head[1];

  // A file too short for the first member header is no ARC archive, whatever its first byte.
  if (b0 == kArcMarker && file_size >= ArcHeaderSize(b1)) {
    ListWith(ReaderId::Arc, ZipName);
    if (state_.ArchiveKind != kKindNone) return 0;
  }
  // Example: a file starting "PK" (0x50, 0x4B) gives 0x4B50, the ZIP entry.
  const std::uint16_t value = static_cast<std::uint16_t>(b0 | b1 << 8);
  bool listed = false;
  for (const auto& s : kSignatures) {
    if (s.first_bytes == value) {
      // Here listed means only that a reader exists; a signature match ends the search even when
      // that reader lists nothing.
      listed = ListWith(s.reader, ZipName);
      break;
    }
  }
  // An archive after other data: a self-extracting program, or a cabinet in a file named for
  // one. ZIP is known by its end; the cabinet and RAR readers look past the leading bytes for
  // their headers, which is only worth a search through a program (or a file named for a
  // cabinet).
  if (!listed && HasZipEndRecord(ZipName)) listed = ListWith(ReaderId::Zip, ZipName);
  // The cabinet and RAR tries also require a listing, so a failed cabinet try on a program still
  // lets RAR try.
  if (!listed && (extension == ".CAB" || value == kExecutableMarker)) {
    listed = ListWith(ReaderId::Cab, ZipName) && state_.ArchiveKind != kKindNone;
  }
  if (!listed && value == kExecutableMarker) listed = ListWith(ReaderId::Rar, ZipName) && state_.ArchiveKind != kKindNone;
  // Nothing fits: the shared state is emptied and no reader is current.
  if (!listed) {
    state_.ArchiveKind = kKindNone;
    state_.EntryCount = 0;
    current_ = nullptr;
    return -2;
  }
  // A matched reader that listed nothing still gives 0, but no reader stays current.
  if (state_.ArchiveKind == kKindNone) current_ = nullptr;
  return 0;
}

// Forward gives nullptr while nothing is listed, so this and every query below then answer 0,
// false or an empty text.
std::int16_t Cls_GetFileType::unpack(const Selection& ZippedFile, std::string& ToPath) {
  auto* r = Forward();
  return r ? r->unpack(ZippedFile, ToPath) : 0;
}

std::int16_t Cls_GetFileType::UnpackTo(const Selection& ZippedFile, EntryOutput& out) {
  auto* r = Forward();
  return r ? r->UnpackTo(ZippedFile, out) : 0;
}

bool Cls_GetFileType::CanUnpack() {
  auto* r = Forward();
  return r && r->CanUnpack();
}

// Reads the shared count directly instead of asking the reader.
std::int32_t Cls_GetFileType::FileCount() {
  return state_.ArchiveKind != kKindNone ? state_.EntryCount : 0;
}

std::string Cls_GetFileType::FileName(std::int32_t n) {
  auto* r = Forward();
  return r ? r->FileName(n) : std::string();
}
std::string Cls_GetFileType::CommentsFile(std::int32_t n) {
  auto* r = Forward();
  return r ? r->CommentsFile(n) : std::string();
}
std::string Cls_GetFileType::CommentsPack() {
  auto* r = Forward();
  return r ? r->CommentsPack() : std::string();
}
bool Cls_GetFileType::IsDir(std::int32_t n) {
  auto* r = Forward();
  return r && r->IsDir(n);
}
std::string Cls_GetFileType::Method(std::int32_t n) {
  auto* r = Forward();
  return r ? r->Method(n) : std::string();
}
std::int32_t Cls_GetFileType::CRC32(std::int32_t n) {
  auto* r = Forward();
  return r ? r->CRC32(n) : 0;
}
std::int32_t Cls_GetFileType::Compressed_Size(std::int32_t n) {
  auto* r = Forward();
  return r ? r->Compressed_Size(n) : 0;
}
std::int32_t Cls_GetFileType::UnCompressed_Size(std::int32_t n) {
  auto* r = Forward();
  return r ? r->UnCompressed_Size(n) : 0;
}
ArchiveReader::Sizes Cls_GetFileType::FullSizes(std::int32_t n) {
  auto* r = Forward();
  return r ? r->FullSizes(n) : Sizes{};
}
bool Cls_GetFileType::Encrypted(std::int32_t n) {
  auto* r = Forward();
  return r && r->Encrypted(n);
}
Date Cls_GetFileType::FileDateTime(std::int32_t n) {
  auto* r = Forward();
  return r ? r->FileDateTime(n) : 0;
}
std::string Cls_GetFileType::SystemMadeBy(std::int32_t n) {
  auto* r = Forward();
  return r ? r->SystemMadeBy(n) : std::string();
}
std::string Cls_GetFileType::VersionMadeBy(std::int32_t n) {
  auto* r = Forward();
  return r ? r->VersionMadeBy(n) : std::string();
}
std::string Cls_GetFileType::SystemNeeded(std::int32_t n) {
  auto* r = Forward();
  return r ? r->SystemNeeded(n) : std::string();
}
std::string Cls_GetFileType::VersionNeeded(std::int32_t n) {
  auto* r = Forward();
  return r ? r->VersionNeeded(n) : std::string();
}

}  // namespace veklib
