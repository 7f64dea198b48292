// The shape of the decoders a cabinet's folders use: one data block in, exactly the bytes its
// header announces out. History, trees and models carry over from block to block until
// Reset, which starts the next folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

class BlockDecoder {
 public:
  virtual ~BlockDecoder() = default;
  virtual void Reset() = 0;
  // Decodes block into out[0, out_size); damaged data throws DecodeError.
  virtual void Decode(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t out_size) = 0;
};

}  // namespace veklib
