// LZMA: literals, matches and repeated matches, every bit coded by a binary range coder with
// adaptive probabilities chosen by a small state machine.
#include "veklib/codecs/lzma.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"

namespace veklib {
namespace {

constexpr unsigned kStates = 12;
constexpr unsigned kPositionStatesMax = 16;
constexpr unsigned kLiteralStates = 7;  // states below this follow a literal
constexpr unsigned kMinMatch = 2;
constexpr unsigned kEndPositionModel = 14;
constexpr unsigned kFullDistances = 128;
constexpr unsigned kAlignBits = 4;
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint16_t kProbabilityInit = 1024;
constexpr std::size_t kInputChunk = 64u << 10;
// The most input one packet (a literal or a match with its length and distance) can take.
constexpr std::size_t kPacketBytes = 32;
// Output goes to the sink at least this often, while it is still in the cache.
constexpr std::size_t kFlushStep = 256u << 10;
constexpr std::size_t kFirstWindow = 1u << 20;

struct LengthProbabilities {
  std::uint16_t choice;
  std::uint16_t choice2;
  std::uint16_t low[kPositionStatesMax][8];
  std::uint16_t mid[kPositionStatesMax][8];
  std::uint16_t high[256];
};

struct Probabilities {
  std::uint16_t is_match[kStates][kPositionStatesMax];
  std::uint16_t is_rep[kStates];
  std::uint16_t is_rep0[kStates];
  std::uint16_t is_rep1[kStates];
  std::uint16_t is_rep2[kStates];
  std::uint16_t is_rep0_long[kStates][kPositionStatesMax];
  std::uint16_t distance_slot[4][64];
  std::uint16_t distance_special[kFullDistances - kEndPositionModel];
  std::uint16_t align[1u << kAlignBits];
  LengthProbabilities match_length;
  LengthProbabilities rep_length;
};

std::string Mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// n >= 1 bytes, one at a time: widened into 8- or 16-byte loads (as compilers like to), a
// copy of bytes stored a moment ago one by one waits until those stores land.
inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, unsigned n) {
  do {
    *to++ = *from++;
#if defined(__GNUC__)
    __asm__("" : "+r"(n));  // an opaque count: no widened loop
#endif
  } while (--n != 0);
}

}  // namespace

bool DecodeLzmaPropertiesByte(std::uint8_t byte, LzmaProperties& properties) {
  if (byte >= 9 * 5 * 5) return false;
  properties.lc = byte % 9;
  properties.lp = byte / 9 % 5;
  properties.pb = byte / 45;
  return true;
}

struct FreeWindow {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

struct LzmaStream::Workspace {
  Probabilities probs;
  std::vector<std::uint16_t> literal;
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(kInputChunk + 2 * kPacketBytes);
  // Grown with realloc: a large block then moves by remapping its pages, without the copy
  // and the page faults of a fresh one.
  std::unique_ptr<std::uint8_t, FreeWindow> window;
  std::size_t window_capacity = 0;
};

namespace {

// One run's decoder: the range coder, the state machine, and the window with its place in
// the output.
class Decoder {
 public:
  Decoder(LzmaStream::Workspace& ws, ByteSource& source, ByteSink& sink, const LzmaProperties& p)
      : ws_(ws), source_(source), sink_(sink), props_(p) {}

  std::uint64_t Run(bool end_marker, std::uint64_t size, std::uint64_t limit);

 private:
  enum class Stop { Output, Input, Marker };

  void Refill();
  void Flush() {
    if (pos_ > flushed_) sink_.Write(window_ + flushed_, pos_ - flushed_);
    sent_ += pos_ - flushed_;
    flushed_ = pos_;
  }
  void Allocate(std::size_t capacity);
  Stop Decode(std::size_t out_limit);
  [[noreturn]] void Fail(const std::string& what) {
    Flush();
    throw DecodeError("LZMA: " + what);
  }

  LzmaStream::Workspace& ws_;
  ByteSource& source_;
  ByteSink& sink_;
  LzmaProperties props_;

  // Input: [in_, in_end_) of ws_.input; past the source's end kPacketBytes zeros follow real_end_.
  const std::uint8_t* in_ = nullptr;
  const std::uint8_t* in_end_ = nullptr;
  const std::uint8_t* real_end_ = nullptr;
  bool exhausted_ = false;

  std::uint32_t range_ = 0xFFFFFFFFu, code_ = 0;
  unsigned state_ = 0;
  std::uint32_t rep0_ = 0, rep1_ = 0, rep2_ = 0, rep3_ = 0;
  unsigned pending_ = 0;  // match bytes still to copy when the window filled

  std::uint8_t* window_ = nullptr;
  std::size_t window_size_ = 0;  // where the window wraps; a multiple of 16
  std::size_t allocated_ = 0;    // bytes of it in use so far: it grows to window_size_
  std::size_t pos_ = 0, flushed_ = 0;
  bool wrapped_ = false;
  std::uint64_t total_ = 0;  // bytes decoded
  std::uint64_t sent_ = 0;
};

void Decoder::Refill() {
  std::uint8_t* buffer = ws_.input.data();
  const std::size_t kept = static_cast<std::size_t>(in_end_ - in_);
  std::memmove(buffer, in_, kept);
  std::size_t end = kept;
  while (end < kPacketBytes && !exhausted_) {
    const std::size_t n = source_.Read(buffer + end, kInputChunk + kPacketBytes - end);
    if (n == 0) {
      exhausted_ = true;
    } else {
      end += n;
    }
  }
  in_ = buffer;
  if (exhausted_) {
    std::memset(buffer + end, 0, kPacketBytes);
    real_end_ = buffer + end;
    in_end_ = real_end_ + kPacketBytes;
  } else {
    in_end_ = buffer + end;
  }
}

void Decoder::Allocate(std::size_t capacity) {
  if (ws_.window_capacity < capacity) {
    // The bytes of the window so far stay; what the window held for an earlier entry may go.
    std::uint8_t* old = ws_.window.get();
    if (pos_ == 0 && old != nullptr) {
      ws_.window.reset();
      ws_.window_capacity = 0;
      old = nullptr;
    }
    auto* grown = static_cast<std::uint8_t*>(std::realloc(old, capacity));
    if (grown == nullptr) throw common::Error(common::ErrorKind::OutOfMemory);
    (void)ws_.window.release();
    ws_.window.reset(grown);
    ws_.window_capacity = capacity;
  }
  window_ = ws_.window.get();
  allocated_ = capacity;
}

// Decodes packets until the window reaches out_limit, the input needs refilling, or the end
// marker comes.
Decoder::Stop Decoder::Decode(std::size_t out_limit) {
  Probabilities& pr = ws_.probs;
  std::uint16_t* const literal = ws_.literal.data();
  std::uint8_t* const win = window_;
  const std::size_t wsize = window_size_;
  const unsigned pb_mask = (1u << props_.pb) - 1;
  const unsigned lp_mask = (1u << props_.lp) - 1;
  const unsigned lc = props_.lc;
  const std::uint8_t* in = in_;
  const std::uint8_t* const in_limit = exhausted_ ? real_end_ : in_end_ - kPacketBytes;
  const bool wrapped = wrapped_;
  std::uint32_t range = range_, code = code_;
  unsigned state = state_;
  std::uint32_t rep0 = rep0_, rep1 = rep1_, rep2 = rep2_, rep3 = rep3_;
  std::size_t pos = pos_;
  Stop stop = Stop::Output;

  auto bit = [&](std::uint16_t& p) -> unsigned {
    if (range < kTop) {
      range <<= 8;
      code = (code << 8) | *in++;
    }
    const std::uint32_t bound = (range >> 11) * p;
    if (code < bound) {
      range = bound;
      p = static_cast<std::uint16_t>(p + ((2048 - p) >> 5));
      return 0;
    }
    range -= bound;
    code -= bound;
    p = static_cast<std::uint16_t>(p - (p >> 5));
    return 1;
  };
  auto tree = [&](std::uint16_t* probs, unsigned nbits) -> unsigned {
    unsigned m = 1;
    for (unsigned i = 0; i < nbits; ++i) m = (m << 1) | bit(probs[m]);
    return m - (1u << nbits);
  };
  auto reverse_tree = [&](std::uint16_t* probs, unsigned nbits) -> unsigned {
    unsigned m = 1, v = 0;
    for (unsigned i = 0; i < nbits; ++i) {
      const unsigned b = bit(probs[m]);
      m = (m << 1) | b;
      v |= b << i;
    }
    return v;
  };
  auto length = [&](LengthProbabilities& lp, unsigned pos_state) -> unsigned {
    if (!bit(lp.choice)) return tree(lp.low[pos_state], 3);
    if (!bit(lp.choice2)) return 8 + tree(lp.mid[pos_state], 3);
    return 16 + tree(lp.high, 8);
  };

  std::size_t packet_pos = pos;
  while (pos < out_limit) {
    if (in > in_limit) {
      stop = Stop::Input;
      break;
    }
    packet_pos = pos;
    // pos and the output count agree modulo 16, as the window size is a multiple of 16.
    const unsigned pos_state = static_cast<unsigned>(pos) & pb_mask;
    const std::size_t history = wrapped ? wsize : pos;

    if (!bit(pr.is_match[state][pos_state])) {
      const std::uint8_t prev = pos > 0 ? win[pos - 1] : (wrapped ? win[wsize - 1] : 0);
      std::uint16_t* probs = literal + 0x300 * (((static_cast<unsigned>(pos) & lp_mask) << lc) + (prev >> (8 - lc)));
      unsigned symbol = 1;
      if (state < kLiteralStates) {
        do symbol = (symbol << 1) | bit(probs[symbol]);
        while (symbol < 0x100);
        state = state < 4 ? 0 : state - 3;
      } else {
        // A literal after a match is coded beside the byte the match would have given, until
        // the first bit where they differ.
        unsigned match_byte = win[pos > rep0 ? pos - rep0 - 1 : pos + wsize - rep0 - 1];
        unsigned offset = 0x100;
        do {
          match_byte <<= 1;
          const unsigned match_bit = match_byte & offset;
          const unsigned b = bit(probs[offset + match_bit + symbol]);
          symbol = (symbol << 1) | b;
          offset &= b ? match_bit : ~match_bit;
        } while (symbol < 0x100);
        state = state < 10 ? state - 3 : state - 6;
      }
      win[pos++] = static_cast<std::uint8_t>(symbol);
      continue;
    }

    unsigned len;
    if (!bit(pr.is_rep[state])) {
      len = length(pr.match_length, pos_state);
      const unsigned slot = tree(pr.distance_slot[std::min(len, 3u)], 6);
      std::uint32_t distance;
      if (slot < 4) {
        distance = slot;
      } else {
        const unsigned direct = (slot >> 1) - 1;
        distance = (2 | (slot & 1)) << direct;
        if (slot < kEndPositionModel) {
          distance += reverse_tree(pr.distance_special + distance - slot - 1, direct);
        } else {
          std::uint32_t high = 0;
          for (unsigned i = direct - kAlignBits; i > 0; --i) {
            if (range < kTop) {
              range <<= 8;
              code = (code << 8) | *in++;
            }
            range >>= 1;
            const std::uint32_t take = 0u - ((code - range) >> 31 ^ 1);  // all ones when code >= range
            code -= range & take;
            high = (high << 1) | (take & 1);
          }
          distance += (high << kAlignBits) + reverse_tree(pr.align, kAlignBits);
        }
        if (distance == 0xFFFFFFFFu) {
          // The encoder's flush leaves the range coder at zero right after the marker.
          if (range < kTop) code = (code << 8) | *in++;
          if (code != 0) {
            in_ = in;
            pos_ = packet_pos;
            Fail("the end marker is not where the stream ends");
          }
          stop = Stop::Marker;
          break;
        }
      }
      if (distance >= history) {
        in_ = in;
        pos_ = packet_pos;
        Fail("a match reaches " + std::to_string(std::uint64_t{distance} + 1) + " bytes back, " +
             std::to_string(wrapped_ ? wsize : packet_pos) + " are in the window");
      }
      rep3 = rep2, rep2 = rep1, rep1 = rep0, rep0 = distance;
      state = state < kLiteralStates ? 7 : 10;
    } else {
      if (history == 0) {
        in_ = in;
        Fail("a repeated match before any byte");
      }
      if (!bit(pr.is_rep0[state])) {
        if (!bit(pr.is_rep0_long[state][pos_state])) {
          state = state < kLiteralStates ? 9 : 11;
          win[pos] = win[pos > rep0 ? pos - rep0 - 1 : pos + wsize - rep0 - 1];
          ++pos;
          continue;
        }
      } else {
        std::uint32_t distance;
        if (!bit(pr.is_rep1[state])) {
          distance = rep1;
        } else {
          if (!bit(pr.is_rep2[state])) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      len = length(pr.rep_length, pos_state);
      state = state < kLiteralStates ? 8 : 11;
    }

    // Copy len + 2 bytes from rep0 + 1 back, as far as the window allows now.
    unsigned n = len + kMinMatch;
    const std::size_t room = out_limit - pos;
    if (n > room) {
      pending_ = n - static_cast<unsigned>(room);
      n = static_cast<unsigned>(room);
    }
    std::size_t from = pos > rep0 ? pos - rep0 - 1 : pos + wsize - rep0 - 1;
    if (from < pos) {
      if (n >= 64 && pos - from >= n) {
        std::memcpy(win + pos, win + from, n);
      } else if (pos - from == 1) {
        // A run of one byte (zeros in programs, mostly): each byte copied would wait for the
        // store of the one before.
        std::memset(win + pos, win[from], n);
      } else {
        CopyBytes(win + pos, win + from, n);
      }
      pos += n;
    } else {
      for (; n > 0; --n) {
        win[pos++] = win[from++];
        if (from == wsize) from = 0;
      }
    }
  }

  if (exhausted_ && in > real_end_) {
    // The last packet took bytes the input does not have: what it decoded is dropped.
    pos_ = packet_pos;
    Fail("the data ends before the end of the stream");
  }
  total_ += pos - pos_;
  in_ = in;
  range_ = range, code_ = code;
  state_ = state;
  rep0_ = rep0, rep1_ = rep1, rep2_ = rep2, rep3_ = rep3;
  pos_ = pos;
  return stop;
}

std::uint64_t Decoder::Run(bool end_marker, std::uint64_t size, std::uint64_t limit) {
  const std::uint64_t target = end_marker ? limit : std::min(size, limit);
  if (!end_marker && target == 0) return 0;

  const std::uint64_t dictionary = std::max<std::uint64_t>(props_.dictionary_size, 4096);
  std::uint64_t wanted = std::min(dictionary, std::max<std::uint64_t>(end_marker ? limit : size, 4096));
  wanted = (wanted + 15) & ~std::uint64_t{15};
  if (wanted > kLzmaMaxWindow) {
    throw DecodeError("LZMA: a window of " + Mib(wanted) + " is larger than this build can hold (" + Mib(kLzmaMaxWindow) +
                      ")");
  }
  window_size_ = static_cast<std::size_t>(wanted);
  Allocate(std::min(window_size_, kFirstWindow));

  const std::size_t literal_count = std::size_t{0x300} << (props_.lc + props_.lp);
  ws_.literal.assign(literal_count, kProbabilityInit);
  std::fill_n(reinterpret_cast<std::uint16_t*>(&ws_.probs), sizeof(Probabilities) / sizeof(std::uint16_t),
              kProbabilityInit);

  in_ = in_end_ = ws_.input.data();
  Refill();
  if (in_end_ - in_ < 5 || (exhausted_ && real_end_ - in_ < 5)) throw DecodeError("LZMA: the data ends before the stream starts");
  if (in_[0] != 0) throw DecodeError("LZMA: the stream does not start with a zero byte");
  code_ = std::uint32_t{in_[1]} << 24 | std::uint32_t{in_[2]} << 16 | std::uint32_t{in_[3]} << 8 | in_[4];
  in_ += 5;

  while (total_ < target) {
    if (pos_ == allocated_) {
      if (allocated_ < window_size_) {
        Allocate(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{allocated_} * 2, window_size_)));
      } else {
        Flush();
        pos_ = flushed_ = 0;
        wrapped_ = true;
      }
    }
    if (pos_ - flushed_ >= kFlushStep) Flush();
    const std::size_t out_limit =
        pos_ + static_cast<std::size_t>(std::min<std::uint64_t>({allocated_ - pos_, target - total_, kFlushStep}));

    if (pending_ > 0) {
      std::size_t from = pos_ > rep0_ ? pos_ - rep0_ - 1 : pos_ + window_size_ - rep0_ - 1;
      const std::size_t start = pos_;
      while (pending_ > 0 && pos_ < out_limit) {
        window_[pos_++] = window_[from++];
        if (from == window_size_) from = 0;
        --pending_;
      }
      total_ += pos_ - start;
      continue;
    }
    const Stop stop = Decode(out_limit);
    if (stop == Stop::Marker) break;
    if (stop == Stop::Input) {
      if (exhausted_) Fail("the data ends before the end of the stream");
      Refill();
    }
  }
  Flush();
  return sent_;
}

}  // namespace

// The workspace is made by the first run: a reader holds one stream per method, most unused.
LzmaStream::LzmaStream() = default;
LzmaStream::~LzmaStream() = default;

std::uint64_t LzmaStream::Run(ByteSource& source, ByteSink& sink, const LzmaProperties& properties, bool end_marker,
                              std::uint64_t size, std::uint64_t limit) {
  if (properties.lc > 8 || properties.lp > 4 || properties.pb > 4) throw DecodeError("LZMA: properties out of range");
  if (!ws_) ws_ = std::make_unique<Workspace>();
  Decoder decoder(*ws_, source, sink, properties);
  return decoder.Run(end_marker, size, limit);
}

std::uint64_t LzmaStream::RunZip(ByteSource& source, ByteSink& sink, bool end_marker, std::uint64_t size,
                                 std::uint64_t limit) {
  std::array<std::uint8_t, 9> header{};
  std::size_t got = 0;
  while (got < header.size()) {
    const std::size_t n = source.Read(header.data() + got, header.size() - got);
    if (n == 0) break;
    got += n;
  }
  if (got < header.size()) {
    throw DecodeError("LZMA: the header needs 9 bytes, " + std::to_string(got) + " are there");
  }
  const unsigned properties_size = header[2] | header[3] << 8;
  if (properties_size != 5) {
    throw DecodeError("LZMA: the properties take " + std::to_string(properties_size) + " bytes, not 5");
  }
  LzmaProperties p;
  if (!DecodeLzmaPropertiesByte(header[4], p)) throw DecodeError("LZMA: the properties byte " + std::to_string(header[4]) + " holds no lc, lp and pb");
  p.dictionary_size = header[5] | header[6] << 8 | header[7] << 16 | static_cast<std::uint32_t>(header[8]) << 24;
  return Run(source, sink, p, end_marker, size, limit);
}

}  // namespace veklib
