// Uncompressed tar archives: 512-byte headers read as fixed-width text up to the end marker
// or the first empty name, each checked against its checksum. ustar prefixes, GNU long names
// (L, K) and pax headers (x, g, Solaris X) give the entries their full names and sizes; those
// records are no entries. GNU sparse members come out as the files they stand for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "veklib/readers/listed_reader.h"
#include "veklib/readers/tar_sparse.h"

namespace veklib {

// Octal text to a number: NULs removed, spaces trimmed, any other non-digit counts 0.
std::int64_t OctalToLong(std::string_view field);
// A size or time field: OctalToLong, or the base-256 number GNU tar writes for values
// beyond the octal digits (first byte 0x80; 0xFF starts a negative one, two's complement).
// Empty when the base-256 number does not fit in 64 bits.
std::optional<std::int64_t> TarNumber(std::string_view field);

struct TarEntry : ListedEntry {
  std::int64_t MTime = 0;
  std::int64_t Size = 0;  // bytes stored; also PackedSize, and UnpackedSize unless sparse
  std::int64_t Checksum = 0;
  char Type = '0';       // typeflag
  std::string LinkName;  // of a link ('1' hard, '2' symbolic)
  SparseMember Sparse;   // form None for a member stored whole
  std::string SparseVersion;  // a GNU sparse format other than those read, as "major.minor"
};

class Cls_Tar : public ListedReader<TarEntry> {
 public:
  Cls_Tar(SharedState& state, platform::Ui& ui) : ListedReader(state, ui) {}

  std::int16_t Get_Contents(const std::string& ZipName) override;
  // Links are not created (the library targets Windows): each is named in a message and the
  // result is -10, as for ZIP methods that are not extracted.
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  // A checker passes links over: they hold no data. A sparse member comes out expanded; one
  // whose map is damaged is named with the fault and not written.
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;
  bool CanUnpack() override { return true; }
  std::string CommentsFile(std::int32_t FileNum) override { return Find(FileNum) ? "Not Supported" : ""; }
  std::string CommentsPack() override { return ""; }
  // "UnKnown" whatever the index, a bad one included.
  std::string SystemMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string VersionMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string SystemNeeded(std::int32_t) override { return "UnKnown"; }
  std::string VersionNeeded(std::int32_t) override { return "UnKnown"; }

 protected:
  // Sizes of 2 GiB and more report 2147483647, the most the member can carry.
  std::int32_t SizeReport(std::int64_t size) const override;
  std::string MethodText(const TarEntry&) const override { return "Stored"; }

 private:
  // Reads the headers into the table; damage throws, what was listed before stays.
  void Walk(reader_support::ArchiveFile& file);
};

}  // namespace veklib
