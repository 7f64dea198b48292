// One LHA decoder on arbitrary input, fed whole and then a few bytes at a time: the two
// runs give the same bytes, or both fail. Byte 0 picks the method the decoder serves
// (VEK_FUZZ_LZH: 0 static Huffman, 1 adaptive Huffman, 2 LArc LZSS); bytes 1-3 the size to
// produce (little-endian, at most 1 MiB); byte 4 the chunk step; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/lzh_dynamic.h"
#include "veklib/codecs/lzh_lzss.h"
#include "veklib/codecs/lzh_static.h"

namespace {

constexpr veklib::LzhStaticParams kStatic[] = {veklib::kLh4Params, veklib::kLh5Params, veklib::kLh6Params,
                                               veklib::kLh7Params, veklib::kArjParams};

// The decoded bytes, or nothing when decoding failed.
std::optional<std::vector<std::uint8_t>> Decode(std::uint8_t method, std::uint64_t size, const std::uint8_t* data,
                                                std::size_t length, std::size_t step) {
  static veklib::LzhStaticDecoder static_decoder;
  static veklib::LzhDynamicDecoder dynamic_decoder;
  static veklib::LzssDecoder lzss_decoder;
  auto run = [&](veklib::ByteSource& source, veklib::ByteSink& sink) {
#if VEK_FUZZ_LZH == 0
    static_decoder.Run(source, sink, size, kStatic[method % 5]);
#elif VEK_FUZZ_LZH == 1
    (void)method;
    dynamic_decoder.Run(source, sink, size);
#else
    lzss_decoder.Run(source, sink, size, method & 1 ? veklib::LzssMethod::Lz5 : veklib::LzssMethod::Lzs);
#endif
  };
  auto o = codec_fuzz::Decode(run, data, length, step);
  if (o.failed) {
    if (o.out.size() > size) std::abort();
    return std::nullopt;
  }
  if (o.out.size() != size) std::abort();
  return std::move(o.out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return codec_fuzz::WholeAgreesWithPieces(data, size, Decode);
}
