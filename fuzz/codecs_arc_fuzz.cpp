// One family of ARC decoders on arbitrary input, built once per family (VEK_FUZZ_ARC_METHODS
// lists its methods). Byte 0: the method (an index into the family) and, in bits 4-7, the
// chunk size of the second run; bytes 1-3: the entry's size (little-endian); the rest is the
// stored data. The whole input at once and the input in small chunks must give the same
// bytes, or both fail; neither may give more than the size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "veklib/codecs/arc_decoder.h"

namespace {

constexpr int kMethods[] = {VEK_FUZZ_ARC_METHODS};

class ChunkSource : public veklib::ByteSource {
 public:
  ChunkSource(const std::uint8_t* data, std::size_t size, std::size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  std::size_t Read(std::uint8_t* out, std::size_t max_bytes) override {
    const std::size_t n = std::min({max_bytes, chunk_, size_ - pos_});
    std::copy_n(data_ + pos_, n, out);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, chunk_, pos_ = 0;
};

class KeepingSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { out.insert(out.end(), data, data + size); }
  std::vector<std::uint8_t> out;
};

// The bytes decoded, or nothing when the decoder refused the data.
std::optional<std::vector<std::uint8_t>> Run(veklib::arc::ArcDecoder& decoder, int method, const std::uint8_t* data,
                                             std::size_t size, std::size_t chunk, std::uint64_t limit) {
  ChunkSource source(data, size, chunk);
  KeepingSink sink;
  try {
    decoder.Run(method, source, sink, limit);
  } catch (const veklib::DecodeError&) {
    return std::nullopt;
  }
  if (sink.out.size() > limit) std::abort();
  return sink.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int method = kMethods[(data[0] & 0x0F) % std::size(kMethods)];
  const std::size_t chunk = (data[0] >> 4) + 1u;
  const std::uint64_t limit = data[1] | data[2] << 8 | data[3] << 16;
  static veklib::arc::ArcDecoder whole, pieces;  // reused, as a reader reuses them
  const auto a = Run(whole, method, data + 4, size - 4, size, limit);
  const auto b = Run(pieces, method, data + 4, size - 4, chunk, limit);
  if (a != b) std::abort();
  return 0;
}
