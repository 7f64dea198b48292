#include "veklib/readers/volume_set.h"

#include <algorithm>
#include <cctype>

#include "common/error.h"

namespace veklib {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the file name of path starts: after its last separator of either kind.
std::size_t FileNameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The dot before the extension of the file name, or npos when it has none.
std::size_t ExtensionDot(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos || dot < FileNameStart(path) ? std::string::npos : dot;
}

// The digits just before the extension, as [begin, end) of path; empty when there are none.
std::pair<std::size_t, std::size_t> VolumeNumber(const std::string& path) {
  const std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return {0, 0};
  std::size_t begin = dot;
  while (begin > FileNameStart(path) && IsDigit(path[begin - 1])) --begin;
  return {begin, dot};
}

// An extension that counts volumes: a letter and two digits (r00, s17).
bool IsCountedExtension(const std::string& path, std::size_t dot) {
  return dot != std::string::npos && path.size() - dot == 4 && std::isalpha(static_cast<unsigned char>(path[dot + 1])) &&
         IsDigit(path[dot + 2]) && IsDigit(path[dot + 3]);
}

}  // namespace

std::string VolumeFileName(const std::string& path) { return path.substr(FileNameStart(path)); }

std::optional<std::string> NextVolumeName(const std::string& path, VolumeNaming naming) {
  std::string next = path;
  if (naming == VolumeNaming::Numbered) {
    const auto [begin, end] = VolumeNumber(path);
    if (begin == end) return std::nullopt;
    std::size_t i = end;
    while (i > begin && next[i - 1] == '9') next[--i] = '0';
    if (i > begin) {
      ++next[i - 1];
    } else {
      next.insert(begin, 1, '1');
    }
    return next;
  }
  const std::size_t dot = ExtensionDot(path);
  const bool upper = dot != std::string::npos && dot + 1 < path.size() &&
                     std::isupper(static_cast<unsigned char>(path[dot + 1]));
  if (!IsCountedExtension(path, dot)) {
    return path.substr(0, dot == std::string::npos ? path.size() : dot) + (upper ? ".R00" : ".r00");
  }
  if (next[dot + 3] != '9') {
    ++next[dot + 3];
  } else if (next[dot + 2] != '9') {
    next[dot + 3] = '0';
    ++next[dot + 2];
  } else {
    const char letter = next[dot + 1];
    if (letter == 'z' || letter == 'Z') return std::nullopt;
    next[dot + 1] = static_cast<char>(letter + 1);
    next[dot + 2] = next[dot + 3] = '0';
  }
  return next;
}

bool IsFirstVolumeName(const std::string& path, VolumeNaming naming) {
  if (naming == VolumeNaming::Extension) return !IsCountedExtension(path, ExtensionDot(path));
  const auto [begin, end] = VolumeNumber(path);
  if (begin == end || path[end - 1] != '1') return false;
  for (std::size_t i = begin; i + 1 < end; ++i) {
    if (path[i] != '0') return false;
  }
  return true;
}

PiecesSource::PiecesSource(reader_support::ArchiveFile& first, const std::vector<std::string>& volume_paths,
                           std::span<const VolumePiece> pieces)
    : first_(first), volume_paths_(volume_paths), pieces_(pieces) {}

PiecesSource::~PiecesSource() = default;

std::uint64_t PiecesSource::size() const {
  std::uint64_t total = 0;
  for (const auto& piece : pieces_) total += piece.size;
  return total;
}

bool PiecesSource::OpenNextPiece() {
  if (ended_ || next_piece_ >= pieces_.size()) return false;
  const VolumePiece& piece = pieces_[next_piece_++];
  reader_support::ArchiveFile* file = &first_;
  if (piece.volume != 0) {
    if (!other_ || other_volume_ != piece.volume) {
      range_.reset();
      other_.reset();  // one volume open at a time besides the first
      // A volume gone since the listing is the platform's error for it.
      if (piece.volume >= volume_paths_.size()) throw common::Error(common::ErrorKind::FileNotFound);
      other_ = std::make_unique<reader_support::ArchiveFile>(volume_paths_[piece.volume]);
      other_volume_ = piece.volume;
    }
    file = other_.get();
  }
  // Only what the volume holds: a short volume ends the stream after its last byte.
  const std::uint64_t held = piece.offset < file->size() ? std::min(piece.size, file->size() - piece.offset) : 0;
  if (held < piece.size) ended_ = true;
  range_.emplace(*file, piece.offset, piece.offset + held);
  return true;
}

std::size_t PiecesSource::Read(std::uint8_t* data, std::size_t max_bytes) {
  if (max_bytes == 0) return 0;
  for (;;) {
    if (range_) {
      const std::size_t got = range_->Read(data, max_bytes);
      if (got > 0) return got;
    }
    if (!OpenNextPiece()) return 0;
  }
}

}  // namespace veklib
