// LArc's LZSS. A match gives a ring position rather than a distance; the window here is
// linear, so the position becomes the distance back from the next byte's ring position,
// and the ring's starting contents become the window's prefill, laid out as the ring
// holds them behind its starting position.
#include "veklib/codecs/lzh_lzss.h"

#include <algorithm>
#include <array>

#include "veklib/codecs/lz_window.h"
#include "veklib/codecs/msb_bit_input.h"

namespace veklib {
namespace {

struct Layout {
  std::size_t ring_bytes;
  std::size_t start;        // ring position of the first byte
  unsigned min_match;
};
constexpr Layout kLzs{2048, 2048 - 17, 2};
constexpr Layout kLz5{4096, 4096 - 18, 3};

class NullSource : public ByteSource {
 public:
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
};
NullSource g_no_input;

// The ring's starting contents, in ring order.
std::vector<std::uint8_t> StartingRing(LzssMethod method) {
  if (method == LzssMethod::Lzs) return std::vector<std::uint8_t>(kLzs.ring_bytes, ' ');
  // -lz5-: 13 copies of each byte value, the values rising, then falling, 128 zeros, 110
  // spaces, and zeros for the rest.
  std::vector<std::uint8_t> ring;
  ring.reserve(kLz5.ring_bytes);
  for (unsigned v = 0; v < 256; ++v) ring.insert(ring.end(), 13, static_cast<std::uint8_t>(v));
  for (unsigned v = 0; v < 256; ++v) ring.push_back(static_cast<std::uint8_t>(v));
  for (unsigned v = 0; v < 256; ++v) ring.push_back(static_cast<std::uint8_t>(255 - v));
  ring.insert(ring.end(), 128, 0);
  ring.insert(ring.end(), 110, ' ');
  ring.resize(kLz5.ring_bytes, 0);
  return ring;
}

// The prefill: the byte d back from the start is the ring's byte at start - d.
std::vector<std::uint8_t> Prefill(LzssMethod method, const Layout& l) {
  const std::vector<std::uint8_t> ring = StartingRing(method);
  std::vector<std::uint8_t> prefill(l.ring_bytes);
  for (std::size_t d = 1; d <= l.ring_bytes; ++d) {
    prefill[l.ring_bytes - d] = ring[(l.start + l.ring_bytes - d) % l.ring_bytes];
  }
  return prefill;
}

}  // namespace

struct LzssDecoder::Workspace {
  MsbBitInput in{g_no_input};
  LzWindow window{4096};
  std::vector<std::uint8_t> lzs_prefill = Prefill(LzssMethod::Lzs, kLzs);
  std::vector<std::uint8_t> lz5_prefill = Prefill(LzssMethod::Lz5, kLz5);
};

LzssDecoder::LzssDecoder() : ws_(std::make_unique<Workspace>()) {}
LzssDecoder::~LzssDecoder() = default;

void LzssDecoder::Run(ByteSource& source, ByteSink& out, std::uint64_t size, LzssMethod method) {
  Workspace& w = *ws_;
  const Layout& l = method == LzssMethod::Lzs ? kLzs : kLz5;
  MsbBitInput& in = w.in;
  in.Restart(source);
  w.window.Start(out, (method == LzssMethod::Lzs ? w.lzs_prefill : w.lz5_prefill).data(), l.ring_bytes);
  const std::size_t ring_mask = l.ring_bytes - 1;
  std::size_t ring_pos = l.start;
  std::uint64_t remaining = size;
  unsigned flags = 0, flags_left = 0;
  while (remaining > 0) {
    bool literal;
    if (method == LzssMethod::Lzs) {
      literal = in.Read(1) == 1;
    } else {
      if (flags_left == 0) {
        flags = in.Read(8);
        flags_left = 8;
      }
      literal = (flags & 1) != 0;
      flags >>= 1;
      --flags_left;
    }
    if (literal) {
      w.window.Put(static_cast<std::uint8_t>(in.Read(8)));
      ring_pos = (ring_pos + 1) & ring_mask;
      --remaining;
    } else {
      std::size_t match_pos;
      unsigned length;
      if (method == LzssMethod::Lzs) {
        match_pos = in.Read(11);
        length = in.Read(4) + l.min_match;
      } else {
        const unsigned low = in.Read(8);
        const unsigned high = in.Read(8);
        match_pos = ((high & 0xF0u) << 4) | low;
        length = (high & 0x0Fu) + l.min_match;
      }
      // A match at the next byte's own position reads what the ring held a whole ring ago.
      const std::size_t distance = ((ring_pos - match_pos - 1) & ring_mask) + 1;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, remaining));
      w.window.Copy(distance, n);
      ring_pos = (ring_pos + n) & ring_mask;
      remaining -= n;
    }
    // Past the end the input reads as zeros, which decode on.
    if (in.past_end()) break;
  }
  if (in.past_end()) throw DecodeError("the compressed data ends early");
  w.window.Finish();
}

}  // namespace veklib
