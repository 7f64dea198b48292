// The LZ method of RAR 5 (compression versions 0 and 1; 1 only widens the distance alphabet
// for dictionaries past 4 GiB): byte-aligned blocks, each with a small checked header and
// optionally new Huffman tables; literals, matches with a four-entry repeat-distance cache,
// and the standard filters (delta, E8, E8E9, ARM) over blocks of the output. The output goes
// through a window of the dictionary's size, so memory stays bounded whatever the entry's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

class Rar5LzDecoder {
 public:
  // The largest dictionary this build can hold in memory.
  static constexpr std::uint64_t kMaxDictionary = sizeof(void*) >= 8 ? std::uint64_t{4} << 30 : std::uint64_t{1} << 30;
  // Why a dictionary of that many bytes is refused (it names this build's limit), or "".
  static std::string DictionaryRefusal(std::uint64_t dictionary_bytes);
  // Passed as the size when the header says the size is unknown: decoding then ends with
  // the stream's last block.
  static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

  Rar5LzDecoder();
  ~Rar5LzDecoder();
  Rar5LzDecoder(const Rar5LzDecoder&) = delete;
  Rar5LzDecoder& operator=(const Rar5LzDecoder&) = delete;

  // Decodes one entry of size bytes into out. version: the header's compression version
  // (0 or 1). solid: the entry continues the window, tables and repeated distances of the
  // entry decoded before it. Throws DecodeError on damaged data, on a dictionary beyond
  // kMaxDictionary (before allocating anything) and when the input ends first; out has then
  // received what was decoded before.
  void Run(ByteSource& in, ByteSink& out, std::uint64_t size, std::uint64_t dictionary_bytes, unsigned version,
           bool solid);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace veklib
