// ARC's squeezed entries (method 4): a Huffman tree stored at the start of the entry, codes
// packed least significant bit first, then the run-length expansion around 0x90.
#pragma once

#include <array>
#include <cstdint>

#include "veklib/codecs/arc_output.h"
#include "veklib/codecs/byte_stream.h"
#include "veklib/codecs/lsb_bit_input.h"

namespace veklib::arc {

class SqueezeDecoder {
 public:
  // Decodes source into sink, at most size bytes. The end code, the size or the end of the
  // input ends the entry (writers often leave the end code out and stop at the last data
  // bit). A tree that no writer makes throws DecodeError.
  void Run(ByteSource& source, ByteSink& sink, std::uint64_t size);

 private:
  // Nodes as stored: a child >= 0 is a node, -1 - v is the leaf of value v (256 ends).
  static constexpr int kMaxNodes = 256;
  static constexpr unsigned kTableBits = 10;
  struct Lookup {
    std::int16_t value;  // the symbol, or the node reached after kTableBits bits
    std::uint8_t bits;   // bits the symbol's code takes; 0 when the code is longer
  };
  void ReadTree();
  void BuildTable();

  LsbBitInput in_;
  BlockOutput out_;
  std::array<std::array<std::int16_t, 2>, kMaxNodes> nodes_{};
  std::array<Lookup, 1u << kTableBits> table_{};
};

}  // namespace veklib::arc
