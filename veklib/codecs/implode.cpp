// Explode. Each tree arrives as run-length coded bit lengths; its codes are the canonical
// ones for those lengths with every bit inverted, first bit the most significant. They
// decode through a table of the first kTableBits bits, longer codes bit by bit after it.
// The output goes through a window that keeps the last 8 KiB for matches.
#include "veklib/codecs/implode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "veklib/codecs/lsb_bit_input.h"

namespace veklib {
namespace {

constexpr unsigned kMaxCodeBits = 16;
constexpr unsigned kTableBits = 10;
constexpr std::size_t kMaxSymbols = 256;
constexpr unsigned kLengthSymbols = 64;
constexpr unsigned kDistanceSymbols = 64;
// Length symbol 63 takes a further byte.
constexpr unsigned kLongLengthSymbol = 63;
constexpr std::size_t kMaxMatch = 63 + 255 + 3;
constexpr std::size_t kHistory = 8u << 10;
constexpr std::size_t kWindow = kHistory + (256u << 10);

// A table entry: the symbol in the low 8 bits, the code length above it; 0 where no code
// starts with these bits, kLongCode where the code is longer than the table.
constexpr std::uint16_t kNoCode = 0;
constexpr std::uint16_t kLongCode = 0xFFFF;

std::uint32_t Reversed(std::uint32_t code, unsigned nbits) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < nbits; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// One Shannon-Fano tree ready to decode.
class Tree {
 public:
  // From the run-length coded bit lengths at the input: a byte giving the number of bytes
  // that follow, less one; each holds a bit length less one (low nibble) and how many
  // symbols in a row have it, less one (high nibble).
  void Read(LsbBitInput& in, unsigned symbols, const char* what) {
    std::array<std::uint8_t, kMaxSymbols> lengths{};
    const unsigned bytes = in.Read(8) + 1;
    unsigned n = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      const unsigned b = in.Read(8);
      const unsigned run = (b >> 4) + 1;
      if (run > symbols - n) {
        throw DecodeError(std::string("Implode ") + what + " tree gives bit lengths for more than " +
                          std::to_string(symbols) + " symbols");
      }
      std::fill_n(lengths.begin() + n, run, static_cast<std::uint8_t>((b & 0x0F) + 1));
      n += run;
    }
    if (in.past_end()) throw DecodeError(std::string("Implode data ends inside the ") + what + " tree");
    if (n != symbols) {
      throw DecodeError(std::string("Implode ") + what + " tree gives bit lengths for " + std::to_string(n) +
                        " symbols, not " + std::to_string(symbols));
    }
    Build(lengths.data(), symbols, what);
  }

  unsigned Decode(LsbBitInput& in) const {
    const std::uint16_t e = table_[in.Peek(kTableBits)];
    if (e != kLongCode && e != kNoCode) {
      in.Skip(e >> 8);
      return e & 0xFF;
    }
    // Canonical decoding of the inverted bits, one length at a time.
    const std::uint32_t bits = ~in.Peek(kMaxCodeBits);
    std::uint32_t code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      code |= (bits >> (len - 1)) & 1;
      const std::uint32_t count = count_[len];
      if (code - first < count) {
        in.Skip(len);
        return sorted_[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw DecodeError(std::string("Implode data has a code that the ") + what_ + " tree lacks");
  }

 private:
  void Build(const std::uint8_t* lengths, unsigned symbols, const char* what) {
    what_ = what;
    count_.fill(0);
    for (unsigned s = 0; s < symbols; ++s) ++count_[lengths[s]];
    // Every code of each length must fit in what the shorter ones leave; writers fill the
    // whole code space.
    std::int32_t left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      left = (left << 1) - count_[len];
      if (left < 0) throw DecodeError(std::string("Implode ") + what + " tree has more codes than its bit lengths allow");
    }
    if (left != 0) throw DecodeError(std::string("Implode ") + what + " tree leaves codes unused");

    std::array<std::uint32_t, kMaxCodeBits + 2> next{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) next[len + 1] = next[len] + count_[len];
    std::array<std::uint32_t, kMaxCodeBits + 1> code{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) code[len] = (code[len - 1] + count_[len - 1]) << 1;
    table_.fill(kNoCode);
    for (unsigned s = 0; s < symbols; ++s) {
      const unsigned len = lengths[s];
      sorted_[next[len]++] = static_cast<std::uint8_t>(s);
      const std::uint32_t canonical = code[len]++;
      const std::uint32_t stream = Reversed(~canonical & ((1u << len) - 1), len);
      if (len <= kTableBits) {
        for (std::uint32_t i = stream; i < table_.size(); i += 1u << len) {
          table_[i] = static_cast<std::uint16_t>(s | len << 8);
        }
      } else {
        table_[stream & ((1u << kTableBits) - 1)] = kLongCode;
      }
    }
  }

  std::array<std::uint16_t, 1u << kTableBits> table_{};
  std::array<std::uint16_t, kMaxCodeBits + 1> count_{};
  std::array<std::uint8_t, kMaxSymbols> sorted_{};  // symbols by code
  const char* what_ = "";
};

}  // namespace

struct ExplodeStream::Workspace {
  Tree literals, lengths, distances;
  // Left unfilled: a byte is read only after it was written (the zeros before the start are
  // written as such), so a short entry touches only the pages it uses.
  std::unique_ptr<std::uint8_t[]> window{new std::uint8_t[kWindow]};
  LsbBitInput in;
};

ExplodeStream::ExplodeStream() : ws_(std::make_unique<Workspace>()) {}
ExplodeStream::~ExplodeStream() = default;

namespace {

class Exploder {
 public:
  Exploder(ExplodeStream::Workspace& ws, ByteSource& source, ByteSink& sink)
      : ws_(ws), in_(ws.in), window_(ws.window.get()), sink_(sink) {
    in_.Restart(source);
  }

  std::uint64_t Run(std::uint64_t size, ImplodeShape shape) {
    try {
      Decode(size, shape);
    } catch (const DecodeError&) {
      Flush();
      throw;
    }
    Flush();
    return base_ + flushed_;
  }

 private:
  void Decode(std::uint64_t size, ImplodeShape shape) {
    if (shape.literal_tree) ws_.literals.Read(in_, 256, "literal");
    ws_.lengths.Read(in_, kLengthSymbols, "length");
    ws_.distances.Read(in_, kDistanceSymbols, "distance");
    const unsigned low_bits = shape.window_8k ? 7 : 6;
    const std::size_t min_match = shape.literal_tree ? 3 : 2;

    while (base_ + pos_ < size) {
      if (kWindow - pos_ < kMaxMatch) Slide();
      if (in_.Read(1) != 0) {
        const unsigned byte = shape.literal_tree ? ws_.literals.Decode(in_) : in_.Read(8);
        if (in_.past_end()) break;
        window_[pos_++] = static_cast<std::uint8_t>(byte);
        continue;
      }
      const unsigned low = in_.Read(low_bits);
      const std::size_t distance = (ws_.distances.Decode(in_) << low_bits | low) + 1;
      std::size_t length = ws_.lengths.Decode(in_);
      if (length == kLongLengthSymbol) length += in_.Read(8);
      length += min_match;
      if (in_.past_end()) break;
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - base_ - pos_));
      std::size_t zeros = 0;
      if (distance > pos_ && base_ == 0) {
        // PKZIP's early writers match against the zeros a fresh window holds.
        zeros = std::min(length, distance - pos_);
        std::memset(window_ + pos_, 0, zeros);
        pos_ += zeros;
      }
      const std::size_t n = length - zeros;
      if (n > 0) {
        std::uint8_t* to = window_ + pos_;
        const std::uint8_t* from = window_ + (pos_ - distance);
        if (n <= distance) {
          std::memcpy(to, from, n);
        } else {
          for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        }
        pos_ += n;
      }
    }
  }

  void Flush() {
    if (pos_ > flushed_) sink_.Write(window_ + flushed_, pos_ - flushed_);
    flushed_ = pos_;
  }

  // Hands the window to the sink and keeps its last kHistory bytes.
  void Slide() {
    Flush();
    std::memmove(window_, window_ + pos_ - kHistory, kHistory);
    base_ += pos_ - kHistory;
    pos_ = flushed_ = kHistory;
  }

  ExplodeStream::Workspace& ws_;
  LsbBitInput& in_;
  std::uint8_t* window_;
  ByteSink& sink_;
  std::size_t pos_ = 0, flushed_ = 0;
  std::uint64_t base_ = 0;  // output bytes before window_[0]
};

}  // namespace

std::uint64_t ExplodeStream::Run(ByteSource& source, ByteSink& sink, std::uint64_t size, ImplodeShape shape) {
  Exploder exploder(*ws_, source, sink);
  return exploder.Run(size, shape);
}

}  // namespace veklib
