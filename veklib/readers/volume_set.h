// Archives cut into volumes: the name of the volume that follows a given one, and the data of
// an entry that lies in pieces across volumes, read in order as one stream. A volume is opened
// only while the stream reads from it, so a set costs one open file whatever its length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veklib/codecs/byte_stream.h"
#include "veklib/readers/reader_support.h"

namespace veklib {

enum class VolumeNaming {
  // name.part1.rar, name.part2.rar ...: the digits before the extension count up, with as
  // many digits as the first name has, one more when they run over (part9 to part10).
  Numbered,
  // name.rar, name.r00 ... name.r99, name.s00 ...: the extension counts.
  Extension,
};

// The path of the volume after path, in the same folder; nullopt when the name has no place
// to count in (no digits before the extension, or past the extension .z99).
std::optional<std::string> NextVolumeName(const std::string& path, VolumeNaming naming);
// Whether path is named as the first volume of a set: number 1, or an extension that is not
// a counted one.
bool IsFirstVolumeName(const std::string& path, VolumeNaming naming);
// The file name of path, without its folder.
std::string VolumeFileName(const std::string& path);

// One stretch of an entry's data: bytes [offset, offset + size) of volume `volume` (an index
// into the set's paths; 0 is the volume the archive was opened by).
struct VolumePiece {
  std::uint32_t volume = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The pieces of one entry, in order, as one stream. Volume 0 is read through the file the
// caller has open; the others are opened as the stream reaches them and closed as it leaves.
// A volume shorter than its piece ends the stream there: the bytes after a gap would not
// continue the ones before it.
class PiecesSource : public ByteSource {
 public:
  PiecesSource(reader_support::ArchiveFile& first, const std::vector<std::string>& volume_paths,
               std::span<const VolumePiece> pieces);
  ~PiecesSource() override;
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override;
  // The bytes the pieces hold together.
  std::uint64_t size() const;

 private:
  bool OpenNextPiece();

  reader_support::ArchiveFile& first_;
  const std::vector<std::string>& volume_paths_;
  std::span<const VolumePiece> pieces_;
  std::size_t next_piece_ = 0;
  std::unique_ptr<reader_support::ArchiveFile> other_;  // the open volume other than the first
  std::uint32_t other_volume_ = 0;
  std::optional<reader_support::RangeSource> range_;
  bool ended_ = false;
};

}  // namespace veklib
