#include "veklib/readers/cab.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "common/error.h"

namespace veklib {
namespace {

using common::ByteReader;

constexpr std::size_t CFHEADER_size = 36;
constexpr std::size_t CFFOLDER_size = 8;
constexpr std::size_t CFFILE_size = 16;
constexpr std::size_t CFRESERVE_size = 4;  // cbCFHeader, cbCFFolder, cbCFData
constexpr std::uint16_t cfhdrPREV_CABINET = 0x0001, cfhdrNEXT_CABINET = 0x0002, cfhdrRESERVE_PRESENT = 0x0004;
// Folder indices of entries continued across cabinets: the first or the last folder.
constexpr std::uint16_t ifoldCONTINUED_FROM_PREV = 0xFFFD, ifoldCONTINUED_TO_NEXT = 0xFFFE;
constexpr std::uint16_t _A_SUBDIR = 0x10;
// Names and cabinet names hold at most 256 bytes before their NUL.
constexpr std::size_t CB_MAX_NAME = 256;
constexpr std::uint16_t kNoFolderMethod = 0x000F;

// The offset after a NUL-terminated text at pos.
std::uint64_t SkipText(HeaderFile& file, std::uint64_t pos, const char* what) {
  auto bytes = file.At(pos, CB_MAX_NAME + 1);
  const auto nul = std::find(bytes.begin(), bytes.end(), 0);
  if (nul == bytes.end()) {
    if (bytes.size() <= CB_MAX_NAME) ThrowPastEnd();
    ThrowDamaged(std::string("the ") + what + " at offset " + std::to_string(pos) + " is longer than " +
                 std::to_string(CB_MAX_NAME) + " bytes");
  }
  return pos + static_cast<std::uint64_t>(nul - bytes.begin()) + 1;
}

std::string Plural(std::uint32_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

}  // namespace

std::string CabMethodText(std::uint16_t compress_type) {
  static constexpr const char* kMethods[] = {"No Compression", "MsZip", "Quantum", "Lzx"};
  const unsigned method = compress_type & 0x0F;
  return method <= 3 ? kMethods[method] : "Unknown";
}

std::string Cls_Cab::VersionNeededText(const CabEntry&) const {
  return std::to_string(header_.VersionMajor) + "." + std::to_string(header_.VersionMinor);
}

std::int16_t Cls_Cab::Get_Contents(const std::string& ZipName) {
  BeginListing(ZipName);
  header_ = {};
  folders_.clear();
  HeaderFile file(ZipName);
  if (file.size() < CFHEADER_size) return 0;
  ByteReader h(file.Need(0, CFHEADER_size));
  if (*h.U32() != 0x4643534D) return 0;  // "MSCF"
  h.Seek(16);
  header_.FilesOffset = *h.U32();
  h.Skip(4);
  header_.VersionMinor = *h.U8();
  header_.VersionMajor = *h.U8();
  // The counts are unsigned: a cabinet may hold up to 65535 entries.
  header_.FolderCount = *h.U16();
  header_.FileEntryCount = *h.U16();
  header_.CabFlags = *h.U16();
  header_.SetId = *h.U16();
  header_.CabinetIndex = *h.U16();
  state_.ArchiveKind = kKindArcCab;
  WalkReporting(file);
  return 0;
}

void Cls_Cab::Walk(HeaderFile& file) {
  std::uint64_t pos = CFHEADER_size;
  std::size_t folder_reserve = 0;
  if (header_.CabFlags & cfhdrRESERVE_PRESENT) {
    ByteReader r(file.Need(pos, CFRESERVE_size));
    const std::uint16_t header_reserve = *r.U16();
    folder_reserve = *r.U8();
    pos += CFRESERVE_size;
    if (header_reserve > file.RemainingAt(pos)) ThrowPastEnd();
    pos += header_reserve;
  }
  if (header_.CabFlags & cfhdrPREV_CABINET) {
    pos = SkipText(file, pos, "previous cabinet name");
    pos = SkipText(file, pos, "previous disk name");
  }
  if (header_.CabFlags & cfhdrNEXT_CABINET) {
    pos = SkipText(file, pos, "next cabinet name");
    pos = SkipText(file, pos, "next disk name");
  }
  for (std::uint32_t i = 0; i < header_.FolderCount; ++i) {
    ByteReader f(file.Need(pos, CFFOLDER_size + folder_reserve));
    CabFolder folder;
    folder.DataOffset = *f.U32();
    folder.DataBlockCount = *f.U16();
    folder.CompressType = *f.U16();
    folders_.push_back(folder);
    pos += CFFOLDER_size + folder_reserve;
  }

  pos = header_.FilesOffset;
  const std::uint16_t method = folders_.empty() ? kNoFolderMethod : folders_.front().CompressType;
  for (std::uint32_t i = 1; i <= header_.FileEntryCount; ++i) {
    auto bytes = file.At(pos, CFFILE_size + CB_MAX_NAME + 1);
    if (bytes.size() < CFFILE_size) ThrowPastEnd();
    ByteReader r(bytes);
    CabEntry e;
    e.UnpackedSize = *r.U32();
    e.FolderOffset = *r.U32();
    e.FolderIndex = *r.U16();
    e.DosDate = *r.U16();
    e.DosTime = *r.U16();
    e.Attribs = *r.U16();
    const std::uint64_t name_end = SkipText(file, pos + CFFILE_size, "name of a file entry");
    bytes = file.At(pos + CFFILE_size, static_cast<std::size_t>(name_end - pos - CFFILE_size - 1));
    e.Name.assign(bytes.begin(), bytes.end());
    // Continued entries name the first or the last folder; any other index must exist.
    const bool exists = e.FolderIndex >= ifoldCONTINUED_FROM_PREV ? !folders_.empty()
                                                                 : e.FolderIndex < folders_.size();
    if (!exists) {
      const std::string index = e.FolderIndex >= ifoldCONTINUED_FROM_PREV
                                    ? (e.FolderIndex == ifoldCONTINUED_TO_NEXT ? "the last folder" : "the first folder")
                                    : "folder " + std::to_string(e.FolderIndex);
      ThrowDamaged("file entry " + std::to_string(i) + " (" + e.Name + ") names " + index + ", but the cabinet has " +
                   Plural(header_.FolderCount, "folder"));
    }
    e.Method = method;
    e.Folder = e.Attribs & _A_SUBDIR;
    AddEntry(std::move(e));
    pos = name_end;
  }
}

}  // namespace veklib
