// LzmaStream on arbitrary input, through the ZIP header. Byte 0: bit 0 says the end marker is
// there, bits 1-7 pick the chunk size of the second run; bytes 1-3: the expected size
// (little-endian); the rest is the entry's data (version, properties size, properties, stream).
// Fed whole and in chunks, it must give the same bytes and the same verdict, never more than
// the limit.
#include <cstdlib>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/lzma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const bool end_marker = data[0] & 1;
  const std::size_t chunk = 1 + (data[0] >> 1) * 17u;
  const std::uint64_t expected = data[1] | data[2] << 8 | data[3] << 16;
  const std::uint64_t limit = expected + (64u << 10);
  static veklib::LzmaStream lzma;  // kept between runs, as between the entries of a run
  auto run = [&](veklib::ByteSource& s, veklib::ByteSink& k) {
    if (lzma.RunZip(s, k, end_marker, expected, limit) > limit) std::abort();
  };
  const auto whole = codec_fuzz::Decode(run, data + 4, size - 4, size);
  const auto chunked = codec_fuzz::Decode(run, data + 4, size - 4, chunk);
  if (whole.failed != chunked.failed || whole.out != chunked.out || whole.error != chunked.error) std::abort();
  if (whole.out.size() > limit || (!end_marker && whole.out.size() > expected)) std::abort();
  return 0;
}
