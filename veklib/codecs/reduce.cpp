// Reduce: follower-set coding of bytes, then a run/copy escape around byte 144.
#include "veklib/codecs/reduce.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>

namespace veklib {
namespace {

constexpr std::uint8_t kEscape = 144;
// Bits that pick one of N followers, for N = 0..33.
constexpr std::array<std::uint8_t, 34> kIndexBits = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4,
                                                     4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5,
                                                     5, 5, 5, 5, 5, 5, 5, 5, 5, 6};
// A copy reaches at most (15 << 8) + 256 bytes back (factor 4).
constexpr std::size_t kHistory = 4096;
constexpr std::size_t kWindow = kHistory + (1u << 20);
// The window starts at this and doubles as output comes, so a short entry pays for little.
constexpr std::size_t kFirstWindow = kHistory + (16u << 10);
constexpr std::size_t kInputChunk = 16u << 10;

// Bits least significant first, the bytes pulled from the source a chunk at a time. A read
// past the end marks the reader exhausted.
class BitReader {
 public:
  explicit BitReader(ByteSource& source) : source_(source), chunk_(kInputChunk) {}

  unsigned Read(unsigned nbits) {
    while (count_ < nbits) {
      if (pos_ == end_ && !Refill()) {
        exhausted_ = true;
        return 0;
      }
      bits_ |= static_cast<std::uint32_t>(chunk_[pos_++]) << count_;
      count_ += 8;
    }
    const unsigned v = bits_ & ((1u << nbits) - 1);
    bits_ >>= nbits;
    count_ -= nbits;
    return v;
  }
  bool exhausted() const { return exhausted_; }

 private:
  bool Refill() {
    pos_ = 0;
    end_ = source_.Read(chunk_.data(), chunk_.size());
    return end_ > 0;
  }

  ByteSource& source_;
  std::vector<std::uint8_t> chunk_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint32_t bits_ = 0;
  unsigned count_ = 0;
  bool exhausted_ = false;
};

// The output so far: a window that hands its bytes to the sink as it fills, keeping the
// history a copy can reach.
class Output {
 public:
  explicit Output(ByteSink& sink) : sink_(sink), window_(kFirstWindow) {}
  std::uint64_t size() const { return base_ + pos_; }
  void Put(std::uint8_t c) {
    if (pos_ == window_.size()) MakeRoom();
    window_[pos_++] = c;
  }
  // Bytes before the start of the output read as 0.
  std::uint8_t Back(std::size_t distance) const {
    return distance > size() ? 0 : window_[pos_ - distance];
  }
  void Flush() {
    if (pos_ > flushed_) sink_.Write(window_.data() + flushed_, pos_ - flushed_);
    flushed_ = pos_;
  }

 private:
  void MakeRoom() {
    if (window_.size() < kWindow) {
      window_.resize(std::min(window_.size() * 2, kWindow));
      return;
    }
    Flush();
    std::memmove(window_.data(), window_.data() + pos_ - kHistory, kHistory);
    base_ += pos_ - kHistory;
    pos_ = flushed_ = kHistory;
  }

  ByteSink& sink_;
  std::vector<std::uint8_t> window_;
  std::size_t pos_ = 0, flushed_ = 0;
  std::uint64_t base_ = 0;
};

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override {
    const std::size_t n = std::min(max_bytes, bytes_.size());
    if (n == 0) return 0;  // an empty span may have no data pointer at all
    std::memcpy(data, bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  void Write(const std::uint8_t* data, std::size_t size) override { out_.insert(out_.end(), data, data + size); }

 private:
  std::vector<std::uint8_t>& out_;
};

}  // namespace

std::int16_t ExpandReduced(ByteSource& source, ByteSink& sink, int factor, std::uint64_t expected_size) {
  factor = std::clamp(factor, 1, 4);
  BitReader in(source);

  std::array<std::array<std::uint8_t, 32>, 256> followers{};
  std::array<std::uint8_t, 256> follower_count{};
  for (int x = 255; x >= 0 && !in.exhausted(); --x) {
    unsigned n = std::min(in.Read(6), 32u);
    follower_count[x] = static_cast<std::uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) followers[x][i] = static_cast<std::uint8_t>(in.Read(8));
  }

  Output out(sink);
  const std::uint64_t want = expected_size;
  const unsigned mask = 0x7Fu >> (factor - 1);
  int state = 0;
  unsigned v = 0;
  std::size_t length = 0;
  std::uint8_t last = 0;
  while (out.size() < want) {
    std::uint8_t c;
    const unsigned n = follower_count[last];
    if (n == 0 || in.Read(1) == 1) {
      c = static_cast<std::uint8_t>(in.Read(8));
    } else {
      // An index beyond the set picks one of the unused, zeroed slots.
      c = followers[last][in.Read(kIndexBits[n])];
    }
    if (in.exhausted()) break;
    last = c;

    switch (state) {
      case 0:
        if (c == kEscape) {
          state = 1;
        } else {
          out.Put(c);
        }
        break;
      case 1:
        if (c == 0) {
          out.Put(kEscape);
          state = 0;
        } else {
          v = c;
          length = c & mask;
          state = length == mask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        const std::size_t distance = ((v >> (8 - factor)) << 8) + c + 1;
        std::uint64_t count = std::min<std::uint64_t>(length + 3, want - out.size());
        for (; count > 0; --count) out.Put(out.Back(distance));
        state = 0;
        break;
      }
    }
  }
  out.Flush();
  return 0;
}

std::int16_t ExpandReduced(std::vector<std::uint8_t>& buffer, int factor, std::uint32_t expected_size) {
  SpanSource source(buffer);
  std::vector<std::uint8_t> out;
  VectorSink sink(out);
  ExpandReduced(source, sink, factor, expected_size);
  buffer.swap(out);
  return 0;
}

}  // namespace veklib
