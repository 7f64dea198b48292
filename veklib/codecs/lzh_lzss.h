// The plain LZSS of LArc that LHA archives also carry: -lzs- (2 KiB history, a flag bit
// before each literal or match) and -lz5- (4 KiB, flags eight to a byte, a history that
// starts out holding runs and ramps of every byte value). Matches name an absolute place
// in a ring the size of the history.
#pragma once

#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

enum class LzssMethod { Lzs, Lz5 };

// One object decodes every entry of a run: its buffers are allocated once.
class LzssDecoder {
 public:
  LzssDecoder();
  ~LzssDecoder();
  LzssDecoder(const LzssDecoder&) = delete;
  LzssDecoder& operator=(const LzssDecoder&) = delete;

  // Hands exactly size bytes to out (the stream has no end marker); throws DecodeError
  // when the input ends first, out having received the windows handed over before.
  void Run(ByteSource& in, ByteSink& out, std::uint64_t size, LzssMethod method);

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
