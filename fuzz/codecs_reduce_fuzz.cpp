// ExpandReduced on arbitrary input. Byte 0: the factor (1-4 from its low bits); bytes 1-3:
// the expected size (little-endian); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "veklib/codecs/reduce.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int factor = (data[0] & 3) + 1;
  const std::uint32_t expected = data[1] | data[2] << 8 | data[3] << 16;
  std::vector<std::uint8_t> buffer(data + 4, data + size);
  const std::size_t in_size = buffer.size();
  if (veklib::ExpandReduced(buffer, factor, expected) != 0) std::abort();
  // Never more than asked for, nor more than the input can expand to.
  if (buffer.size() > expected || buffer.size() > in_size * 400 + 1024) std::abort();
  return 0;
}
