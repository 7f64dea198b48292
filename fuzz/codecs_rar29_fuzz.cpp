// The RAR decoders (LZ, and PPMd blocks inside version 2.9 streams) on arbitrary input, fed whole and then a few bytes at a time: the two
// runs give the same bytes, or both fail. Byte 0: the dictionary (64 KiB << its low three
// bits), in bit 3 a second solid entry decoded after the first from the same input, in bit
// 4 the method of RAR 2.0 instead of that of RAR 2.9;
// bytes 1-3 the size to produce (little-endian, at most 1 MiB); byte 4 the chunk step; the
// rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/rar_lz.h"

namespace {

std::optional<std::vector<std::uint8_t>> Decode(std::uint8_t control, std::uint64_t size, const std::uint8_t* data,
                                                std::size_t length, std::size_t step) {
  static veklib::RarLzDecoder decoder;
  const std::size_t dictionary = std::size_t{0x10000} << (control & 7);
  const bool version20 = control & 16;
  auto entry = [&](veklib::ByteSource& in, veklib::ByteSink& sink, bool solid) {
    version20 ? decoder.Run20(in, sink, size, dictionary, solid) : decoder.Run(in, sink, size, dictionary, solid);
  };
  return codec_fuzz::DecodeSolidPair(entry, control & 8, size, data, length, step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return codec_fuzz::WholeAgreesWithPieces(data, size, Decode);
}
