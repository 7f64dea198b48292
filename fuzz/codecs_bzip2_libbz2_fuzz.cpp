// Bzip2Stream against libbz2 on arbitrary input: where both finish, the same bytes; where one
// refuses, so does the other. Streams follow one another as bzip2 -d takes them: another
// stream is decoded when "BZh1" to "BZh9" comes next, anything else after a stream is
// ignored. Output is compared up to kLimit bytes. Our decoder refuses the randomised blocks
// of bzip2 0.9.0, which libbz2 still decodes: that difference alone is let through.
#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/bzip2.h"

namespace {

constexpr std::size_t kLimit = 1u << 20;

struct Peer {
  std::vector<std::uint8_t> out;
  bool failed = false;
  bool truncated_output = false;  // stopped at kLimit
};

Peer Libbz2(const std::uint8_t* data, std::size_t size) {
  Peer p;
  std::size_t pos = 0;
  std::vector<char> chunk(1u << 16);
  for (bool first = true;; first = false) {
    const std::size_t left = size - pos;
    const bool starts = left >= 4 && std::memcmp(data + pos, "BZh", 3) == 0 && data[pos + 3] >= '1' && data[pos + 3] <= '9';
    if (!first && !starts) return p;
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) std::abort();
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(data + pos));
    s.avail_in = static_cast<unsigned>(left);
    int rc = BZ_OK;
    while (rc == BZ_OK) {
      s.next_out = chunk.data();
      s.avail_out = static_cast<unsigned>(chunk.size());
      rc = BZ2_bzDecompress(&s);
      p.out.insert(p.out.end(), chunk.data(), s.next_out);
      if (p.out.size() >= kLimit) {
        p.out.resize(kLimit);
        p.truncated_output = true;
        BZ2_bzDecompressEnd(&s);
        return p;
      }
      if (rc == BZ_OK && s.avail_in == 0 && s.avail_out > 0) break;  // wants more input than there is
    }
    pos = size - s.avail_in;
    BZ2_bzDecompressEnd(&s);
    if (rc != BZ_STREAM_END) {
      p.failed = true;
      return p;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static veklib::Bzip2Stream bzip2;
  const auto ours = codec_fuzz::Decode(
      [](veklib::ByteSource& s, veklib::ByteSink& k) { bzip2.Run(s, k, kLimit); }, data, size, size);
  const Peer peer = Libbz2(data, size);
  if (peer.truncated_output || ours.out.size() >= kLimit) {
    // Both went past the limit, or one is about to: only the bytes before it compare.
    const std::size_t n = std::min(ours.out.size(), peer.out.size());
    if (!ours.failed && !peer.failed && std::memcmp(ours.out.data(), peer.out.data(), n) != 0) std::abort();
    return 0;
  }
  if (ours.failed && !peer.failed && ours.error.find("randomised") != std::string::npos) return 0;
  if (ours.failed != peer.failed) std::abort();
  if (!ours.failed && ours.out != peer.out) std::abort();
  return 0;
}
