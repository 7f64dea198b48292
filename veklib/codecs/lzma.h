// LZMA decoding (ZIP method 14), streamed from a source to a sink through a window of
// min(dictionary, output) bytes that grows only as the output does.
#pragma once

#include <cstdint>
#include <memory>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

struct LzmaProperties {
  unsigned lc = 3;  // literal context bits, 0 to 8
  unsigned lp = 0;  // literal position bits, 0 to 4
  unsigned pb = 2;  // position bits, 0 to 4
  std::uint32_t dictionary_size = 1u << 23;
};

// The largest window this build holds: a 32-bit process cannot count on more in one piece.
inline constexpr std::uint64_t kLzmaMaxWindow =
    sizeof(void*) < 8 ? std::uint64_t{256} << 20 : std::uint64_t{1} << 32;

// One object decodes every entry of a run; its probabilities and window are kept between
// calls (the window at the largest size an entry needed).
class LzmaStream {
 public:
  LzmaStream();
  ~LzmaStream();
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;

  // Raw LZMA. With end_marker the data ends with the end marker; without, after size bytes
  // (a marker met before them ends it too). The sink receives at most limit bytes; the window
  // holds min(dictionary, size or limit) bytes and a larger one than kLzmaMaxWindow is refused.
  // Returns the bytes handed on. Damaged or truncated data throws DecodeError after handing
  // on what decoded before the damage.
  std::uint64_t Run(ByteSource& source, ByteSink& sink, const LzmaProperties& properties, bool end_marker,
                    std::uint64_t size, std::uint64_t limit = ~std::uint64_t{0});

  // A ZIP entry's data: a version (2 bytes), the size of the properties (2 bytes, 5) and the
  // properties (lc, lp and pb in one byte, the dictionary size in four) before the stream.
  // The end marker is there when the entry's flag bit 1 says so.
  std::uint64_t RunZip(ByteSource& source, ByteSink& sink, bool end_marker, std::uint64_t size,
                       std::uint64_t limit = ~std::uint64_t{0});

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

// The properties byte lc + 9 * (lp + 5 * pb); false when it holds none.
bool DecodeLzmaPropertiesByte(std::uint8_t byte, LzmaProperties& properties);

}  // namespace veklib
