// Every ARC method this library decodes, behind one object that a reader keeps for a run:
// 1 and 2 stored, 3 packed (runs around 0x90), 4 squeezed, 5 to 8 crunched, 9 squashed.
#pragma once

#include <cstdint>
#include <vector>

#include "veklib/codecs/arc_lzw.h"
#include "veklib/codecs/arc_output.h"
#include "veklib/codecs/arc_squeeze.h"
#include "veklib/codecs/byte_stream.h"

namespace veklib::arc {

class ArcDecoder {
 public:
  static bool Decodes(int method) { return method >= 1 && method <= 9; }

  // Decodes one entry of the given method from source into sink, at most size bytes.
  // Damaged data throws DecodeError; data that ends early just stops.
  void Run(int method, ByteSource& source, ByteSink& sink, std::uint64_t size);

 private:
  // Stored and packed entries: the input a chunk at a time, straight or through the runs.
  void Copy(ByteSource& source, ByteSink& sink, std::uint64_t size, bool runs);

  std::vector<std::uint8_t> chunk_;
  BlockOutput out_;
  SqueezeDecoder squeeze_;
  HashedLzwDecoder hashed_;
  DynamicLzwDecoder dynamic_;
};

}  // namespace veklib::arc
