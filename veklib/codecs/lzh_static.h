// The static-Huffman LZ77 of LHA (-lh4- to -lh7-) and of ARJ methods 1 to 3: blocks that
// each carry three canonical Huffman codes (code lengths, literals/lengths, positions),
// decoded from a source to a sink through a window that keeps only the history a match
// can reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

struct LzhStaticParams {
  std::size_t window_bytes;  // how far back a match may reach
  unsigned position_codes;   // symbols of the position code
  unsigned position_bits;    // width of the field that counts its code lengths
};

inline constexpr LzhStaticParams kLh4Params{4096, 14, 4};
inline constexpr LzhStaticParams kLh5Params{8192, 14, 4};
inline constexpr LzhStaticParams kLh6Params{32768, 16, 5};
inline constexpr LzhStaticParams kLh7Params{65536, 17, 5};
inline constexpr LzhStaticParams kArjParams{26624, 17, 5};

// One object decodes every entry of a run: its buffers are allocated once.
class LzhStaticDecoder {
 public:
  LzhStaticDecoder();
  ~LzhStaticDecoder();
  LzhStaticDecoder(const LzhStaticDecoder&) = delete;
  LzhStaticDecoder& operator=(const LzhStaticDecoder&) = delete;

  // Hands exactly size bytes to out (the stream has no end marker). Throws DecodeError on a
  // bad table, a match reaching before the start of the output or beyond the window, params
  // outside what this decoder serves, and input that ends before size bytes are decoded;
  // out has then received the bytes of the windows handed over before the fault.
  void Run(ByteSource& in, ByteSink& out, std::uint64_t size, const LzhStaticParams& p);

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
