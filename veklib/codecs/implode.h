// Expansion of ZIP "imploded" entries (method 6): a 4 or 8 KiB sliding window with matches
// and literals coded by two or three Shannon-Fano trees.
#pragma once

#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

// How an imploded entry was made: ZIP keeps both in the general purpose flags (bit 1 and
// bit 2).
struct ImplodeShape {
  bool window_8k = false;     // else 4 KiB: distances carry 7 low bits instead of 6
  bool literal_tree = false;  // else literals are plain bytes, and matches start at 2 bytes, not 3
};

// The window and tables are allocated once, so one object serves every entry of a run.
class ExplodeStream {
 public:
  ExplodeStream();
  ~ExplodeStream();
  ExplodeStream(const ExplodeStream&) = delete;
  ExplodeStream& operator=(const ExplodeStream&) = delete;

  // Decodes source into sink until size bytes are out or the input ends (a short entry is
  // left to the caller's size and CRC checks). Returns the bytes the sink received, never
  // more than size. A tree that makes no code, a code no tree has, or a match reaching
  // before the start of the output throws DecodeError, after the bytes decoded before it
  // went to the sink.
  std::uint64_t Run(ByteSource& source, ByteSink& sink, std::uint64_t size, ImplodeShape shape);

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
