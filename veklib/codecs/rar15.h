// The packing of RAR 1.5 (unpack version 15): a flags byte, itself adaptively coded, says for
// each of the next operations whether it is a literal, a short match or a long match; literals,
// distances and flags are ranks in tables reordered as symbols are used, read with prefix
// codes that switch with running averages. Matches reach at most 64 KiB back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

class Rar15Decoder {
 public:
  static constexpr std::size_t kWindowSize = 64 * 1024;

  Rar15Decoder();
  ~Rar15Decoder();
  Rar15Decoder(const Rar15Decoder&) = delete;
  Rar15Decoder& operator=(const Rar15Decoder&) = delete;

  // Decodes one entry of size bytes into out. solid: the entry continues the window, tables
  // and averages of the entry decoded before it. Throws DecodeError on a match that reaches
  // before the decoded data and when the input ends first; out has then received what was
  // decoded before.
  void Run(ByteSource& in, ByteSink& out, std::uint64_t size, bool solid);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace veklib
