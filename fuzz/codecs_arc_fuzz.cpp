// One family of ARC decoders on arbitrary input, built once per family (VEK_FUZZ_ARC_METHODS
// lists its methods). Byte 0: the method (an index into the family) and, in bits 4-7, the
// chunk size of the second run; bytes 1-3: the entry's size (little-endian); the rest is the
// stored data. The whole input at once and the input in small chunks must give the same
// bytes, or both fail; neither may give more than the size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/arc_decoder.h"

namespace {

constexpr int kMethods[] = {VEK_FUZZ_ARC_METHODS};

// The bytes decoded, or nothing when the decoder refused the data.
std::optional<std::vector<std::uint8_t>> Run(veklib::arc::ArcDecoder& decoder, int method, const std::uint8_t* data,
                                             std::size_t size, std::size_t chunk, std::uint64_t limit) {
  auto run = [&](veklib::ByteSource& source, veklib::ByteSink& sink) { decoder.Run(method, source, sink, limit); };
  auto o = codec_fuzz::Decode(run, data, size, chunk);
  if (o.failed) return std::nullopt;
  if (o.out.size() > limit) std::abort();
  return std::move(o.out);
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
