// RAR 1.5's decoder on arbitrary input, fed whole and then a few bytes at a time: the two runs
// give the same bytes, or both fail. Byte 0: in bit 0 a second solid entry decoded after the
// first from the same input; bytes 1-3 the size to produce (little-endian, at most 1 MiB);
// byte 4 the chunk step; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/rar15.h"

namespace {

std::optional<std::vector<std::uint8_t>> Decode(std::uint8_t control, std::uint64_t size, const std::uint8_t* data,
                                                std::size_t length, std::size_t step) {
  static veklib::Rar15Decoder decoder;
  auto entry = [&](veklib::ByteSource& in, veklib::ByteSink& sink, bool solid) { decoder.Run(in, sink, size, solid); };
  return codec_fuzz::DecodeSolidPair(entry, control & 1, size, data, length, step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return codec_fuzz::WholeAgreesWithPieces(data, size, Decode);
}
