// The LZ methods of RAR 2.0 and of RAR 2.9 to 4.x (unpack versions 20 and 29): Huffman-coded
// literals, lengths and distances with repeated distances, table blocks that may keep the
// previous lengths. Version 20 adds blocks of predicted audio bytes; version 29 adds the
// standard filters of the format's virtual machine (E8, E8E9, Itanium, delta, RGB, audio),
// recognised by their program's bytes and run natively. No program is executed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

class RarLzDecoder {
 public:
  static constexpr std::size_t kMaxDictionary = 4u << 20;

  RarLzDecoder();
  ~RarLzDecoder();
  RarLzDecoder(const RarLzDecoder&) = delete;
  RarLzDecoder& operator=(const RarLzDecoder&) = delete;

  // Decodes one entry of size bytes into out. solid: the entry continues the window,
  // tables, repeated distances and filters of the entry decoded before it. dictionary_bytes
  // (64 KiB to 4 MiB) bounds how far back a match reaches. Throws DecodeError on damaged
  // data, on an unknown filter program, on a PPMd block and when the input ends first; out
  // has then received what was decoded before.
  void Run(ByteSource& in, ByteSink& out, std::uint64_t size, std::size_t dictionary_bytes, bool solid);
  // The same for the method of RAR 2.0; a solid entry continues one of this method.
  void Run20(ByteSource& in, ByteSink& out, std::uint64_t size, std::size_t dictionary_bytes, bool solid);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace veklib
