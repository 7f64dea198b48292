// LzmaStream against liblzma on arbitrary input. Byte 0: lc, lp and pb in its low 7 bits
// (pb = v % 5, lc = v / 5 % 5, lp = v / 25 % 5, lc + lp at most 4 as liblzma requires) and
// in its top bit whether the size is known; bytes 1-3: that size; the rest is the
// raw stream. liblzma reads it as an .lzma file with a 1 MiB dictionary, its size known or
// not (then the end marker ends it); ours decodes it with the same properties. Where both
// finish, the same bytes; where one refuses, so does the other. liblzma also refuses a known
// size whose range coder is not left clean at the end: same bytes then still agree.
#include <lzma.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/lzma.h"

namespace {

constexpr std::uint32_t kDictionary = 1u << 20;
constexpr std::uint64_t kLimit = 1u << 20;

struct Peer {
  std::vector<std::uint8_t> out;
  bool failed = false;
};

Peer Liblzma(std::uint8_t properties, bool known, std::uint64_t size, const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> file(13);
  file[0] = properties;
  for (int i = 0; i < 4; ++i) file[1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kDictionary >> (8 * i));
  for (int i = 0; i < 8; ++i) file[5 + static_cast<std::size_t>(i)] = known ? static_cast<std::uint8_t>(size >> (8 * i)) : 0xFF;
  file.insert(file.end(), data, data + n);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&s, 1u << 30) != LZMA_OK) std::abort();
  static std::vector<std::uint8_t> buffer(kLimit + 1);  // one output buffer for every run
  Peer p;
  s.next_in = file.data();
  s.avail_in = file.size();
  s.next_out = buffer.data();
  s.avail_out = buffer.size();
  lzma_ret rc = lzma_code(&s, LZMA_FINISH);
  p.out.assign(buffer.data(), s.next_out);
  p.failed = rc != LZMA_STREAM_END;
  lzma_end(&s);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  veklib::LzmaProperties props;
  const unsigned v = data[0] & 0x7F;
  props.pb = v % 5;
  props.lc = v / 5 % 5;
  props.lp = std::min<unsigned>(v / 25 % 5, 4 - props.lc);
  props.dictionary_size = kDictionary;
  const bool known = data[0] & 0x80;
  const std::uint64_t expected = (data[1] | data[2] << 8 | data[3] << 16) % (kLimit + 1);
  const std::uint8_t byte = static_cast<std::uint8_t>(props.lc + 9 * (props.lp + 5 * props.pb));

  static veklib::LzmaStream lzma;
  auto ours = codec_fuzz::Decode(
      [&](veklib::ByteSource& s, veklib::ByteSink& k) { lzma.Run(s, k, props, !known, expected, kLimit); },
      data + 4, size - 4, size);
  // A known size is decoded in full or not at all; a marker before it ends a stream early.
  if (known && ours.out.size() != expected) ours.failed = true;
  // Without a known size, output that reaches the limit has no verdict yet.
  if (!known && ours.out.size() >= kLimit) return 0;
  const Peer peer = Liblzma(byte, known, expected, data + 4, size - 4);
  if (!known && peer.out.size() > kLimit) return 0;
  if (known && !ours.failed && peer.failed && peer.out == ours.out) return 0;
  if (ours.failed != peer.failed) std::abort();
  if (!ours.failed && ours.out != peer.out) std::abort();
  return 0;
}
