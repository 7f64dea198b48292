// The adaptive-Huffman LZ77 of LHA's -lh1-: literals and match lengths under one Huffman
// tree that adapts after every symbol, match positions under a fixed code plus six bits,
// a 4 KiB history that starts out as spaces.
#pragma once

#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

// One object decodes every entry of a run: its buffers are allocated once.
class LzhDynamicDecoder {
 public:
  LzhDynamicDecoder();
  ~LzhDynamicDecoder();
  LzhDynamicDecoder(const LzhDynamicDecoder&) = delete;
  LzhDynamicDecoder& operator=(const LzhDynamicDecoder&) = delete;

  // Hands exactly size bytes to out (the stream has no end marker); throws DecodeError
  // when the input ends first, out having received the windows handed over before.
  void Run(ByteSource& in, ByteSink& out, std::uint64_t size);

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
