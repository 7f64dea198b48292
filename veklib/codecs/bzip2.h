// BZip2 decoding (ZIP method 12), streamed from a source to a sink: one block (at most
// 900,000 symbols before the final run-length step) is held at a time, and every block CRC and
// the stream CRC are checked as the bytes pass.
#pragma once

#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

// One object decodes every entry of a run; its block buffer (4 bytes per symbol of the
// largest block size met) is kept between calls.
class Bzip2Stream {
 public:
  Bzip2Stream();
  ~Bzip2Stream();
  Bzip2Stream(const Bzip2Stream&) = delete;
  Bzip2Stream& operator=(const Bzip2Stream&) = delete;

  // Decodes the streams of source into sink. Streams that follow one another are decoded
  // one after the other, as bzip2 does; bytes after the last one that do not start a stream
  // are ignored. Decoding stops once limit bytes are handed on. Returns the bytes handed on.
  // Damaged or truncated data throws DecodeError, after handing on what decoded before the
  // damage (a block whose CRC does not match is handed on first).
  std::uint64_t Run(ByteSource& source, ByteSink& sink, std::uint64_t limit = ~std::uint64_t{0});

  struct Workspace;
  struct Output;

 private:
  void Decode(Workspace& ws, Output& out);

  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
