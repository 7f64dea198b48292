// One cabinet method (MSZIP, LZX or Quantum, chosen at build time) on a folder of blocks
// made of arbitrary bytes. Byte 0: the window bits (LZX and Quantum); then blocks, each a
// 2-byte size of its output, a 2-byte size of its data, and the data. The folder decodes
// once with a fresh decoder and once with one that has just decoded something else and was
// Reset: both must give the same bytes and fail at the same block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "veklib/codecs/lzx.h"
#include "veklib/codecs/mszip.h"
#include "veklib/codecs/quantum.h"

namespace {

struct Block {
  std::size_t out_size;
  std::span<const std::uint8_t> data;
};

std::unique_ptr<veklib::BlockDecoder> Make(unsigned window_byte) {
#if defined(VEK_FUZZ_LZX)
  return std::make_unique<veklib::LzxDecoder>(15 + window_byte % 7);
#elif defined(VEK_FUZZ_QUANTUM)
  return std::make_unique<veklib::QuantumDecoder>(10 + window_byte % 12);
#else
  (void)window_byte;
  return std::make_unique<veklib::MszipDecoder>();
#endif
}

// The output, and the number of blocks that decoded.
std::pair<std::vector<std::uint8_t>, std::size_t> Run(veklib::BlockDecoder& d, const std::vector<Block>& blocks) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> block_out;
  std::size_t good = 0;
  for (const Block& b : blocks) {
    block_out.assign(b.out_size, 0xCC);
    try {
      d.Decode(b.data, block_out.data(), b.out_size);
    } catch (const veklib::DecodeError&) {
      break;
    }
    out.insert(out.end(), block_out.begin(), block_out.end());
    ++good;
  }
  return {out, good};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<Block> blocks;
  std::size_t pos = 1;
  while (size - pos >= 4 && blocks.size() < 64) {
    const std::size_t out_size = (data[pos] | data[pos + 1] << 8) % 40000;
    const std::size_t n = std::min<std::size_t>(data[pos + 2] | data[pos + 3] << 8, size - pos - 4);
    blocks.push_back({out_size, {data + pos + 4, n}});
    pos += 4 + n;
  }
  auto fresh = Make(data[0]);
  const auto first = Run(*fresh, blocks);

  static std::unique_ptr<veklib::BlockDecoder> reused;  // its last folder was the previous input
  static unsigned reused_window = ~0u;
  if (!reused || reused_window != data[0]) {
    reused = Make(data[0]);
    reused_window = data[0];
  }
  reused->Reset();
  const auto second = Run(*reused, blocks);
  if (first != second) std::abort();
  return 0;
}
