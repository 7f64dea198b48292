// Unshrink on arbitrary input. Byte 0: the chunk size of the streamed run (1-8, low bits);
// bytes 1-3: the expected size (little-endian, up to 1 MiB); the rest is the stream. Fed
// whole or in chunks, the decoder must give the same bytes, or fail the same way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t chunk = (data[0] & 7) + 1;
  const std::uint32_t expected = data[1] | data[2] << 8 | (data[3] & 0x0F) << 16;
  const std::vector<std::uint8_t> stream(data + 4, data + size);
  static veklib::UnshrinkStream unshrink;  // kept between runs, as between the entries of a run
  codec_fuzz::WholeAndChunkedAgree(stream, chunk, expected, [&](veklib::ByteSource& source, veklib::ByteSink& sink) {
    return unshrink.Run(source, sink, expected);
  });
  return 0;
}
