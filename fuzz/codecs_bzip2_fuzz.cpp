// Bzip2Stream on arbitrary input. Byte 0 picks the chunk size of the second run; the rest is
// the stream. Fed whole and in chunks, it must give the same bytes and the same verdict.
#include <cstdlib>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/bzip2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = 1 + data[0] * 31u;
  static veklib::Bzip2Stream bzip2;  // kept between runs, as between the entries of a run
  constexpr std::uint64_t kLimit = 1u << 20;
  auto run = [](veklib::ByteSource& s, veklib::ByteSink& k) {
    if (bzip2.Run(s, k, kLimit) > kLimit) std::abort();
  };
  const auto whole = codec_fuzz::Decode(run, data + 1, size - 1, size);
  const auto chunked = codec_fuzz::Decode(run, data + 1, size - 1, chunk);
  if (whole.failed != chunked.failed || whole.out != chunked.out || whole.error != chunked.error) std::abort();
  return 0;
}
