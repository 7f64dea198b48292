// Static-Huffman LZ77 of LHA and ARJ. Each block starts with its symbol count and three code
// tables; a symbol below 256 is a literal, the rest a match of symbol - 253 bytes whose
// distance comes from the position code. Codes decode through one table lookup of their
// first bits; the few longer codes finish canonically. Output goes into a window that is
// handed to the sink whenever it fills, keeping the history a match may reach.
#include "veklib/codecs/lzh_static.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "veklib/codecs/msb_bit_input.h"

namespace veklib {
namespace {

constexpr unsigned kMaxCodeBits = 16;
constexpr unsigned kLiteralCodes = 510;  // 256 literals, matches of 3 to 256 bytes
constexpr unsigned kLengthCodes = 19;    // the code that sends the other codes' lengths
constexpr unsigned kLiteralCountBits = 9;
constexpr unsigned kLengthCountBits = 5;
constexpr unsigned kMatchBase = 253;  // symbol 256 is a match of 3 bytes
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kMaxPositionCodes = 17;
constexpr std::size_t kMaxWindow = 65536;

// The window: kMaxWindow of history, then room filled before each hand-over to the sink,
// then margin for a match that begins just before the hand-over point and for copies of
// eight bytes at a time that overrun the match by up to seven.
constexpr std::size_t kFlushBytes = 256u << 10;
constexpr std::size_t kMatchMargin = kMaxMatch + 16;
constexpr std::size_t kWindowBytes = kMaxWindow + kFlushBytes + kMatchMargin;
// The window starts this big and doubles as output comes, so that a short entry (and each
// fuzzing input) does not pay for all of it.
constexpr std::size_t kFirstWindowBytes = (16u << 10) + kMatchMargin;

// A canonical Huffman code, most significant bit first. Codes of up to fast_bits bits
// decode with one lookup; longer ones (rare: LHA writers keep most under 12 bits) are
// finished from the counts per length.
class HuffmanTable {
 public:
  explicit HuffmanTable(unsigned fast_bits) : fast_bits_(fast_bits), fast_(std::size_t{1} << fast_bits) {}

  // Every symbol decodes to `symbol` and takes no bits: the form a block uses for a code
  // with a single symbol.
  void SetSingle(unsigned symbol) {
    std::fill(fast_.begin(), fast_.end(), static_cast<std::uint16_t>(symbol << 5));
  }

  // Builds from lengths (0 = unused); returns what is wrong with lengths that make no whole
  // prefix code, else nullptr. LHA and ARJ writers send whole codes and their own decoders
  // refuse any other, whose unused codes other readers would each fill their own way.
  const char* Build(const std::uint8_t* lengths, unsigned symbols) {
    std::array<unsigned, kMaxCodeBits + 1> count{};
    for (unsigned s = 0; s < symbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::int32_t left = 1;
    std::array<std::uint32_t, kMaxCodeBits + 2> next{};
    std::uint32_t code = 0;
    unsigned offset = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      left = (left << 1) - static_cast<std::int32_t>(count[len]);
      if (left < 0) return "over-subscribe the code";
      code = (code + (len > 1 ? count[len - 1] : 0)) << 1;
      if (len == 1) code = 0;
      next[len] = code;
      first_code_[len] = code;
      count_[len] = count[len];
      first_index_[len] = offset;
      offset += count[len];
    }
    if (left > 0) return "leave part of the code unused";
    std::fill(fast_.begin(), fast_.end(), kUnused);
    std::array<unsigned, kMaxCodeBits + 1> placed{};
    for (unsigned s = 0; s < symbols; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      const std::uint32_t c = next[len]++;
      sorted_[first_index_[len] + placed[len]++] = static_cast<std::uint16_t>(s);
      if (len <= fast_bits_) {
        const unsigned shift = fast_bits_ - len;
        const std::uint16_t entry = static_cast<std::uint16_t>((s << 5) | len);
        std::fill_n(fast_.begin() + (std::size_t{c} << shift), std::size_t{1} << shift, entry);
      } else {
        fast_[c >> (len - fast_bits_)] = kLong;
      }
    }
    return nullptr;
  }

  unsigned Decode(MsbBitInput& in) const {
    const std::uint32_t bits = in.Peek(kMaxCodeBits);
    const std::uint16_t entry = fast_[bits >> (kMaxCodeBits - fast_bits_)];
    const unsigned len = entry & 31u;
    if (len <= kMaxCodeBits) {
      in.Skip(len);
      return entry >> 5;
    }
    return DecodeLong(in, bits, entry);
  }

 private:
  static constexpr std::uint16_t kLong = 31;
  static constexpr std::uint16_t kUnused = 30;

  unsigned DecodeLong(MsbBitInput& in, std::uint32_t bits, std::uint16_t entry) const {
    if (entry == kLong) {
      for (unsigned len = fast_bits_ + 1; len <= kMaxCodeBits; ++len) {
        const std::uint32_t code = bits >> (kMaxCodeBits - len);
        if (code - first_code_[len] < count_[len]) {
          in.Skip(len);
          return sorted_[first_index_[len] + (code - first_code_[len])];
        }
      }
    }
    throw DecodeError("a Huffman code that the block's code lengths leave unused");
  }

  unsigned fast_bits_;
  std::vector<std::uint16_t> fast_;  // symbol << 5 | code length, or kLong / kUnused
  std::array<std::uint32_t, kMaxCodeBits + 1> first_code_{};
  std::array<std::uint32_t, kMaxCodeBits + 1> count_{};
  std::array<unsigned, kMaxCodeBits + 1> first_index_{};
  std::array<std::uint16_t, kLiteralCodes> sorted_{};
};

class NullSource : public ByteSource {
 public:
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
};
NullSource g_no_input;

void ThrowIfPastEnd(const MsbBitInput& in) {
  if (in.past_end()) throw DecodeError("the compressed data ends early");
}

}  // namespace

struct LzhStaticDecoder::Workspace {
  MsbBitInput in{g_no_input};
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kFirstWindowBytes);
  HuffmanTable literal_code{12};
  HuffmanTable length_code{8};
  HuffmanTable position_code{8};
  std::array<std::uint8_t, kLiteralCodes> literal_lengths{};
  std::array<std::uint8_t, kLengthCodes> length_lengths{};
  std::array<std::uint8_t, kMaxPositionCodes> position_lengths{};

  // The code-length code and the position code share a form: a count, then each length
  // as three bits, 7 extended by a run of ones closed by a zero. With special_index set,
  // a two-bit run of zero lengths follows that many lengths.
  void ReadShortCode(HuffmanTable& table, std::uint8_t* lengths, unsigned symbols, unsigned count_bits,
                     int special_index, const char* what) {
    const unsigned n = in.Read(count_bits);
    if (n == 0) {
      const unsigned symbol = in.Read(count_bits);
      if (symbol >= symbols) {
        throw DecodeError(std::string("the ") + what + " code has its single symbol " + std::to_string(symbol) +
                          " of " + std::to_string(symbols));
      }
      table.SetSingle(symbol);
      return;
    }
    if (n > symbols) {
      throw DecodeError(std::string("the ") + what + " code gives " + std::to_string(n) + " lengths for " +
                        std::to_string(symbols) + " symbols");
    }
    unsigned i = 0;
    while (i < n) {
      unsigned len = in.Read(3);
      if (len == 7) {
        while (in.Read(1) == 1) {
          if (++len > kMaxCodeBits) {
            ThrowIfPastEnd(in);
            throw DecodeError(std::string("the ") + what + " code has a length over 16 bits");
          }
        }
      }
      lengths[i++] = static_cast<std::uint8_t>(len);
      if (static_cast<int>(i) == special_index) {
        for (unsigned zeros = in.Read(2); zeros > 0 && i < symbols; --zeros) lengths[i++] = 0;
      }
    }
    std::fill(lengths + std::min(i, symbols), lengths + symbols, std::uint8_t{0});
    if (const char* fault = table.Build(lengths, symbols)) {
      ThrowIfPastEnd(in);
      throw DecodeError(std::string("the ") + what + " code lengths " + fault);
    }
  }

  // The literal/length code, its lengths sent through the code-length code: 0 to 2 start
  // runs of zero lengths (1, 3 to 18, 20 to 531 of them), n stands for length n - 2.
  void ReadLiteralCode() {
    const unsigned n = in.Read(kLiteralCountBits);
    if (n == 0) {
      const unsigned symbol = in.Read(kLiteralCountBits);
      if (symbol >= kLiteralCodes) {
        throw DecodeError("the literal code has its single symbol " + std::to_string(symbol) + " of 510");
      }
      literal_code.SetSingle(symbol);
      return;
    }
    if (n > kLiteralCodes) throw DecodeError("the literal code gives " + std::to_string(n) + " lengths for 510 symbols");
    unsigned i = 0;
    while (i < n) {
      const unsigned c = length_code.Decode(in);
      if (c > 2) {
        literal_lengths[i++] = static_cast<std::uint8_t>(c - 2);
        continue;
      }
      const unsigned zeros = c == 0 ? 1 : c == 1 ? in.Read(4) + 3 : in.Read(kLiteralCountBits) + 20;
      if (zeros > n - i) {
        ThrowIfPastEnd(in);
        throw DecodeError("a run of " + std::to_string(zeros) + " zero lengths passes the literal code's " +
                          std::to_string(n) + " symbols");
      }
      std::fill_n(literal_lengths.begin() + i, zeros, std::uint8_t{0});
      i += zeros;
    }
    std::fill(literal_lengths.begin() + n, literal_lengths.end(), std::uint8_t{0});
    if (const char* fault = literal_code.Build(literal_lengths.data(), kLiteralCodes)) {
      ThrowIfPastEnd(in);
      throw DecodeError(std::string("the literal code lengths ") + fault);
    }
  }

  // A block header: its symbol count, then the three codes.
  std::uint32_t StartBlock(const LzhStaticParams& p) {
    const std::uint32_t symbols = in.Read(16);
    ThrowIfPastEnd(in);
    ReadShortCode(length_code, length_lengths.data(), kLengthCodes, kLengthCountBits, 3, "code-length");
    ReadLiteralCode();
    ReadShortCode(position_code, position_lengths.data(), p.position_codes, p.position_bits, -1, "position");
    ThrowIfPastEnd(in);
    return symbols;
  }
};

LzhStaticDecoder::LzhStaticDecoder() : ws_(std::make_unique<Workspace>()) {}
LzhStaticDecoder::~LzhStaticDecoder() = default;

void LzhStaticDecoder::Run(ByteSource& source, ByteSink& out, std::uint64_t size, const LzhStaticParams& p) {
  if (p.window_bytes == 0 || p.window_bytes > kMaxWindow || p.position_codes < 2 ||
      p.position_codes > kMaxPositionCodes || (1u << p.position_bits) <= p.position_codes) {
    throw DecodeError("a window of " + std::to_string(p.window_bytes) + " bytes with " +
                      std::to_string(p.position_codes) + " position codes is not an LHA or ARJ method");
  }
  Workspace& w = *ws_;
  MsbBitInput& in = w.in;
  in.Restart(source);
  std::uint8_t* window = w.window.data();
  const std::size_t history = p.window_bytes;
  std::size_t flush_at = w.window.size() - kMatchMargin;
  std::size_t pos = 0;
  std::size_t flushed = 0;
  std::uint64_t remaining = size;
  std::uint32_t block_left = 0;

  while (remaining > 0) {
    // Blocks of no symbols are skipped; each costs input, so the end of the input ends them.
    while (block_left == 0) block_left = w.StartBlock(p);
    --block_left;
    const unsigned c = w.literal_code.Decode(in);
    if (c < 256) {
      window[pos++] = static_cast<std::uint8_t>(c);
      --remaining;
    } else {
      const unsigned slot = w.position_code.Decode(in);
      std::size_t distance = 1;
      if (slot > 0) distance += (std::size_t{1} << (slot - 1)) + in.Read(slot - 1);
      if (distance > pos || distance > history) {
        ThrowIfPastEnd(in);
        if (distance > history) {
          throw DecodeError("a match reaches " + std::to_string(distance) + " bytes back, past the " +
                            std::to_string(history) + "-byte window");
        }
        throw DecodeError("a match reaches " + std::to_string(distance) + " bytes back, " + std::to_string(pos) +
                          " are decoded");
      }
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(c - kMatchBase, remaining));
      std::uint8_t* dst = window + pos;
      const std::uint8_t* src = dst - distance;
      if (distance >= 8) {
        // Eight at a time; the overrun lands in the margin and is overwritten later.
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
      } else {
        for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      pos += length;
      remaining -= length;
    }
    if (pos >= flush_at && w.window.size() < kWindowBytes) {
      ThrowIfPastEnd(in);
      w.window.resize(std::min(w.window.size() * 2, kWindowBytes));
      window = w.window.data();
      flush_at = w.window.size() - kMatchMargin;
    } else if (pos >= flush_at) {
      ThrowIfPastEnd(in);
      out.Write(window + flushed, pos - flushed);
      std::memmove(window, window + pos - kMaxWindow, kMaxWindow);
      pos = flushed = kMaxWindow;
    }
  }
  // Data decoded from bits the input never held is not handed out.
  ThrowIfPastEnd(in);
  if (pos > flushed) out.Write(window + flushed, pos - flushed);
}

}  // namespace veklib
