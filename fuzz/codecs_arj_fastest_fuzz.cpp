// ARJ "fastest" on arbitrary input. Byte 0: the chunk size of the second run; bytes 1-3:
// the size to decode (little-endian); the rest is the stream. Decoded whole and in chunks,
// both runs must end alike, with the same bytes, never more than the size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/arj_fastest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t expected = data[1] | data[2] << 8 | data[3] << 16;
  const std::vector<std::uint8_t> stream(data + 4, data + size);
  static veklib::ArjFastestDecoder decoder;  // kept between runs, as between the entries of a run
  auto run = [&](veklib::ByteSource& source, veklib::ByteSink& sink) { decoder.Run(source, sink, expected); };
  const auto whole = codec_fuzz::Decode(run, stream.data(), stream.size(), stream.size() + 1);
  const auto chunked = codec_fuzz::Decode(run, stream.data(), stream.size(), 1 + data[0] * 31u);
  if (whole.failed != chunked.failed || whole.error != chunked.error || whole.out != chunked.out) std::abort();
  if (whole.out.size() > expected) std::abort();
  if (!whole.failed && whole.out.size() != expected) std::abort();
  return 0;
}
