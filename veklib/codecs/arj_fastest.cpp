// ARJ "fastest". A length field is up to seven one bits closed by a zero (no zero after the
// seventh), then as many bits of value: n ones give 2^n - 1 plus the value, 0 a literal byte
// of the next eight bits, otherwise a match of that plus 2 bytes. Its distance field is the
// same with up to four ones and 9 + n bits of value, offset by 512 * (2^n - 1); the match
// starts that plus one bytes back, so no match reaches further than 15872 bytes.
#include "veklib/codecs/arj_fastest.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "veklib/codecs/msb_bit_input.h"

namespace veklib {
namespace {

constexpr unsigned kMaxLengthOnes = 7;
constexpr unsigned kMaxDistanceOnes = 4;
constexpr unsigned kDistanceBits = 9;   // value bits after no one bits
constexpr unsigned kMatchBase = 2;      // a length value of 1 is a 3-byte match
constexpr std::size_t kMaxMatch = 256;
constexpr std::size_t kHistory = 32768;  // the format's window; matches reach less

// The window: the history, then room filled before each hand-over to the sink, then margin
// for a match that begins just before the hand-over point and for copies of eight bytes at
// a time that overrun the match by up to seven.
constexpr std::size_t kFlushBytes = 256u << 10;
constexpr std::size_t kMatchMargin = kMaxMatch + 16;
constexpr std::size_t kWindowBytes = kHistory + kFlushBytes + kMatchMargin;
// The window starts this big and doubles as output comes, so that a short entry (and each
// fuzzing input) does not pay for all of it.
constexpr std::size_t kFirstWindowBytes = (16u << 10) + kMatchMargin;

class NullSource : public ByteSource {
 public:
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
};
NullSource g_no_input;

void ThrowIfPastEnd(const MsbBitInput& in) {
  if (in.past_end()) throw DecodeError("the compressed data ends early");
}

// The leading one bits of the top bits of a 32-bit peek, at most max.
unsigned LeadingOnes(std::uint32_t bits, unsigned max) {
  return std::min(static_cast<unsigned>(std::countl_one(bits)), max);
}

}  // namespace

struct ArjFastestDecoder::Workspace {
  MsbBitInput in{g_no_input};
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kFirstWindowBytes);
};

ArjFastestDecoder::ArjFastestDecoder() : ws_(std::make_unique<Workspace>()) {}
ArjFastestDecoder::~ArjFastestDecoder() = default;

void ArjFastestDecoder::Run(ByteSource& source, ByteSink& out, std::uint64_t size) {
  MsbBitInput& in = ws_->in;
  in.Restart(source);
  std::uint8_t* window = ws_->window.data();
  std::size_t flush_at = ws_->window.size() - kMatchMargin;
  std::size_t pos = 0;
  std::size_t flushed = 0;
  std::uint64_t remaining = size;

  while (remaining > 0) {
    // A length field takes at most 7 + 7 bits, a literal 9.
    std::uint32_t bits = in.Peek(16) << 16;
    unsigned ones = LeadingOnes(bits, kMaxLengthOnes);
    if (ones == 0) {
      window[pos++] = static_cast<std::uint8_t>(bits >> 23);
      in.Skip(9);
      --remaining;
    } else {
      // Seven ones need no closing zero.
      const unsigned prefix = ones < kMaxLengthOnes ? ones + 1 : ones;
      const std::uint32_t value = (bits << prefix) >> (32 - ones);
      in.Skip(prefix + ones);
      const std::size_t length = (std::size_t{1} << ones) - 1 + value + kMatchBase;

      // A distance field takes at most 4 + 13 bits.
      bits = in.Peek(17) << 15;
      ones = LeadingOnes(bits, kMaxDistanceOnes);
      const unsigned distance_prefix = ones < kMaxDistanceOnes ? ones + 1 : ones;
      const unsigned width = kDistanceBits + ones;
      const std::size_t distance =
          (((std::size_t{1} << ones) - 1) << kDistanceBits) + ((bits << distance_prefix) >> (32 - width)) + 1;
      in.Skip(distance_prefix + width);
      if (distance > pos) {
        ThrowIfPastEnd(in);
        throw DecodeError("a match reaches " + std::to_string(distance) + " bytes back, " + std::to_string(pos) +
                          " are decoded");
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, remaining));
      std::uint8_t* dst = window + pos;
      const std::uint8_t* src = dst - distance;
      if (distance >= 8) {
        // Eight at a time; the overrun lands in the margin and is overwritten later.
        for (std::size_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
      } else {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
      }
      pos += n;
      remaining -= n;
    }
    if (pos >= flush_at && ws_->window.size() < kWindowBytes) {
      ThrowIfPastEnd(in);
      ws_->window.resize(std::min(ws_->window.size() * 2, kWindowBytes));
      window = ws_->window.data();
      flush_at = ws_->window.size() - kMatchMargin;
    } else if (pos >= flush_at) {
      ThrowIfPastEnd(in);
      out.Write(window + flushed, pos - flushed);
      std::memmove(window, window + pos - kHistory, kHistory);
      pos = flushed = kHistory;
    }
  }
  // Data decoded from bits the input never held is not handed out.
  ThrowIfPastEnd(in);
  if (pos > flushed) out.Write(window + flushed, pos - flushed);
}

}  // namespace veklib
