// The stored-block codec: a member is its 4-byte little-endian length and a zlib stream,
// or nothing at all when empty. Results are zlib's codes (0 success, negative failure).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/ui.h"

namespace vekcore {

inline constexpr int kZOk = 0;
inline constexpr int kZDataError = -3;
inline constexpr int kZBufError = -5;

// Takes the bytes a streaming routine produces, a window at a time; may throw.
using ByteSink = std::function<void(std::string_view bytes)>;

class Codec {
 public:
  explicit Codec(platform::Ui& ui);
  ~Codec();
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  std::int32_t CompressBytes(std::string& bytes, std::int16_t level);
  std::int32_t DecompressBytes(std::string& bytes, std::int32_t expected_length);
  std::int32_t CompressFile(const std::string& source, const std::string& target,
                            std::int16_t level, bool show_progress);
  std::int32_t DecompressFile(const std::string& source, const std::string& target,
                              bool show_progress);

  // Builds or expands a stored block in memory; the file routines are these plus I/O.
  std::int32_t CompressToBlock(const std::string& member, std::int16_t level, std::string& block);
  std::int32_t ExpandBlock(std::string_view block, std::string& member);

  // The streaming forms, in memory that does not grow with the member: the block or member
  // is read a chunk at a time from [offset, offset + size) of file and the result goes to
  // sink through a bounded window. Expanding gives exactly ExpandBlock's bytes and code
  // (zlib's one-shot rules, buffer limit L + L/100 + 12 included); length receives the bytes
  // sunk. Compressing writes the length and a zlib stream that any reader of the format
  // expands; nothing for an empty member. The stream state and buffers are kept for the
  // codec's next call.
  std::int32_t ExpandBlockFrom(platform::fs::InputFile& file, std::uint64_t offset,
                               std::uint64_t size, const ByteSink& sink, std::uint64_t& length);
  std::int32_t CompressBlockFrom(platform::fs::InputFile& file, std::uint64_t offset,
                                 std::uint64_t size, std::int16_t level, const ByteSink& sink,
                                 std::uint64_t& length);

  std::int32_t last_uncompressed_length() const { return last_uncompressed_; }
  std::int32_t last_compressed_length() const { return last_compressed_; }

 private:
  // zlib's uncompress from a view into out, with DecompressBytes's sizing and bookkeeping.
  std::int32_t Uncompress(std::string_view bytes, std::int32_t expected_length, std::string& buffer,
                          std::size_t& length);
  void Progress(bool show, int value);
  void OpenProgress(const std::string& file_label, const std::string& status);
  struct Streams;
  Streams& streams();

  platform::Ui& ui_;
  std::unique_ptr<Streams> streams_;
  std::int32_t last_uncompressed_ = 0;
  std::int32_t last_compressed_ = 0;
};

std::int16_t LevelFromName(const std::string& name);

// n + n/100 + 12, rounded half to even.
std::uint64_t CodecBufferSize(std::uint64_t n);
// The same rule for any declared length, negative ones included (the result may be negative).
std::int64_t CodecBufferSizeOf(std::int64_t n);

}  // namespace vekcore
