// ARJ method 4, "fastest": LZ77 over a 32 KiB window with no Huffman stage. Each step is a
// length field (0 for a literal byte) and, for a match, a distance field; both are a run of
// one bits that sets the width of the number after it. Bits most significant first.
#pragma once

#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

// One object decodes every entry of a run: its window is allocated once.
class ArjFastestDecoder {
 public:
  ArjFastestDecoder();
  ~ArjFastestDecoder();
  ArjFastestDecoder(const ArjFastestDecoder&) = delete;
  ArjFastestDecoder& operator=(const ArjFastestDecoder&) = delete;

  // Hands exactly size bytes to out (the stream has no end marker; a last match running past
  // size is cut there). Throws DecodeError on a match reaching before the start of the output
  // and on input that ends before size bytes are decoded; the bytes decoded until then have
  // reached out.
  void Run(ByteSource& in, ByteSink& out, std::uint64_t size);

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
