// Expansion of ZIP "shrunk" entries (method 1): LZW whose codes grow from 9 to 13 bits and
// whose table is partly cleared only when the stream says so.
#pragma once

#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

// The tables (under 64 KiB) and buffers are allocated once, so one object serves every
// entry of a run.
class UnshrinkStream {
 public:
  UnshrinkStream();
  ~UnshrinkStream();
  UnshrinkStream(const UnshrinkStream&) = delete;
  UnshrinkStream& operator=(const UnshrinkStream&) = delete;

  // Decodes source into sink until size bytes are out or the input ends (a short entry is
  // left to the caller's size and CRC checks). Returns the bytes the sink received, never
  // more than size. A code that no writer makes throws DecodeError, after the bytes decoded
  // before it went to the sink.
  std::uint64_t Run(ByteSource& source, ByteSink& sink, std::uint64_t size);

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
