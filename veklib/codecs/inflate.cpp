// Deflate/Deflate64 decoder. Huffman codes decode through one table lookup (two for long
// codes) whose entries carry everything a symbol needs; bits come from a 64-bit buffer that
// refills eight bytes at a time while the input has room, and byte by byte near its end,
// where every consumption is checked against the bytes that really exist. Streamed, the
// input arrives in chunks and the output goes through a window that keeps the last 64 KiB
// and hands the rest to a sink whenever it fills; the fast loop is the same either way.
#include "veklib/codecs/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "common/error.h"

namespace veklib {
namespace {

// A decode table entry:
//   bits 0-7   bits to consume: codeword length plus extra bits
//              (for a subtable pointer: the primary index bits)
//   bits 8-11  codeword length (for a subtable pointer: the subtable's index bits)
//   bit 12     literal
//   bit 13     exceptional: end of block, subtable pointer, or a code with no symbol
//   bit 14     subtable pointer
//   bit 15     end of block
//   bits 16-31 literal byte, length or distance base, precode symbol, or subtable start
using Entry = std::uint32_t;
constexpr Entry kLiteral = 1u << 12;
constexpr Entry kExceptional = 1u << 13;
constexpr Entry kSubtable = 1u << 14;
constexpr Entry kEndOfBlock = 1u << 15;
// A code that the lengths leave unused, or a symbol that means nothing here.
constexpr Entry kNoSymbol = kExceptional | (1u << 8) | 1u;

constexpr unsigned kLitLenBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;
constexpr unsigned kMaxCodeLen = 15;
constexpr unsigned kNumLitLen = 288;
constexpr unsigned kNumDist = 32;
constexpr unsigned kNumPrecode = 19;
// Every long code adds at most one subtable of at most 2^(15 - primary bits) entries.
constexpr std::size_t kLitLenTableSize = (1u << kLitLenBits) + kNumLitLen * (1u << (kMaxCodeLen - kLitLenBits));
constexpr std::size_t kDistTableSize = (1u << kDistBits) + kNumDist * (1u << (kMaxCodeLen - kDistBits));

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::uint8_t kPrecodeOrder[kNumPrecode] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Room kept past the write position: three literals, a whole Deflate match and the overrun
// of word copies. Deflate64 matches longer than 258 check for themselves.
constexpr std::size_t kCopyOverrun = 32;
constexpr std::size_t kOutMargin = 3 + 258 + kCopyOverrun + 32;
// Eight-byte refills read ahead; the fast loop runs only while this much input remains.
constexpr std::ptrdiff_t kInMargin = 32;
// Deflate turns one input byte into at most about 1032 output bytes.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::size_t kZeroFillChunk = 128u << 10;
constexpr std::uint64_t kLikelyRatio = 64;
constexpr std::uint64_t kSmallAllocation = 1u << 20;
constexpr std::uint64_t kFirstAllocationCap = std::uint64_t{64} << 20;
// The output array grows so that its last index is the write position + 1000.
constexpr std::uint64_t kGrowStep = 1001;
// Streamed: every distance reaches into the history kept when the window slides (Deflate64
// distances go up to 65536), a whole stored block fits the input buffer, and a dynamic
// block header (under 600 bytes) is in the buffer before it is read.
constexpr std::size_t kHistory = 65536;
constexpr std::size_t kStreamInput = 96u << 10;
constexpr std::size_t kMinStreamWindow = kHistory + 65536 + kOutMargin + 64;
constexpr std::size_t kStreamWindow = kMinStreamWindow + (1u << 20);
constexpr std::size_t kFirstStreamWindow = 16u << 10;
constexpr std::size_t kBlockHeaderBytes = 1024;
constexpr std::size_t kStoredBlockBytes = 4 + 65535;

// Symbol templates: value, flags and extra-bit count; the codeword length is added per code.
using LitLenTemplates = std::array<Entry, kNumLitLen>;
using DistTemplates = std::array<Entry, kNumDist>;

LitLenTemplates MakeLitLenTemplates(bool deflate64) {
  LitLenTemplates t{};
  for (unsigned s = 0; s < 256; ++s) t[s] = (s << 16) | kLiteral;
  t[256] = kExceptional | kEndOfBlock;
  for (unsigned s = 257; s < 286; ++s) t[s] = (Entry{kLengthBase[s - 257]} << 16) | kLengthExtra[s - 257];
  // Deflate64: symbol 285 is 3 plus 16 extra bits.
  if (deflate64) t[285] = (Entry{3} << 16) | 16;
  t[286] = t[287] = kExceptional;
  return t;
}

DistTemplates MakeDistTemplates(bool deflate64) {
  DistTemplates t{};
  for (unsigned s = 0; s < kNumDist; ++s) t[s] = (Entry{kDistBase[s]} << 16) | kDistExtra[s];
  if (!deflate64) t[30] = t[31] = kExceptional;
  return t;
}

enum class CodeKind { Precode, LitLen, Distance };

// Builds a decode table from code lengths. Fails on over-subscribed lengths and on incomplete
// ones, except those RFC 1951 allows: one code of one bit (lit/len or distance) and a
// distance code with no codes at all. Unused codes decode to kNoSymbol.
bool BuildTable(Entry* table, std::size_t table_size, unsigned primary_bits, const std::uint8_t* lens,
                unsigned num_syms, const Entry* templates, CodeKind kind) {
  unsigned count[kMaxCodeLen + 1] = {};
  for (unsigned s = 0; s < num_syms; ++s) ++count[lens[s]];
  count[0] = 0;

  int left = 1;
  unsigned total = 0;
  for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;
    total += count[len];
  }
  const std::size_t primary_size = std::size_t{1} << primary_bits;
  const bool complete = left == 0;
  if (!complete) {
    const bool single = total == 1 && count[1] == 1 && kind != CodeKind::Precode;
    const bool none = total == 0 && kind == CodeKind::Distance;
    if (!single && !none) return false;
    std::fill(table, table + primary_size, kNoSymbol);
  }

  // Symbols in canonical order: by length, then by value.
  unsigned offset[kMaxCodeLen + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLen; ++len) offset[len + 1] = offset[len] + count[len];
  std::uint16_t sorted[kNumLitLen];
  for (unsigned s = 0; s < num_syms; ++s) {
    if (lens[s] != 0) sorted[offset[lens[s]]++] = static_cast<std::uint16_t>(s);
  }

  unsigned remaining[kMaxCodeLen + 1];
  std::copy(count, count + kMaxCodeLen + 1, remaining);
  const unsigned primary_mask = static_cast<unsigned>(primary_size - 1);
  std::size_t next_free = primary_size;
  unsigned current_prefix = ~0u;
  std::size_t sub_start = 0;
  unsigned sub_bits = 0;
  // The canonical code, bit-reversed as the stream sends it. Moving to the next length
  // appends a zero bit to the code, which leaves the reversed value as it is.
  unsigned rev = 0;
  unsigned idx = 0;
  for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
    for (unsigned k = 0; k < count[len]; ++k) {
      const unsigned sym = sorted[idx++];
      if (len <= primary_bits) {
        const Entry e = templates[sym] + (len << 8) + len;
        if (complete) {
          table[rev] = e;
        } else {
          for (std::size_t i = rev; i < primary_size; i += std::size_t{1} << len) table[i] = e;
        }
      } else {
        const unsigned prefix = rev & primary_mask;
        if (prefix != current_prefix) {
          // Codes sharing a prefix are consecutive; size the subtable for all of them.
          current_prefix = prefix;
          sub_bits = len - primary_bits;
          int room = 1 << sub_bits;
          while (primary_bits + sub_bits < kMaxCodeLen) {
            room -= static_cast<int>(remaining[primary_bits + sub_bits]);
            if (room <= 0) break;
            ++sub_bits;
            room <<= 1;
          }
          sub_start = next_free;
          next_free += std::size_t{1} << sub_bits;
          if (next_free > table_size) return false;
          table[prefix] = (static_cast<Entry>(sub_start) << 16) | kExceptional | kSubtable | (sub_bits << 8) |
                          primary_bits;
        }
        const unsigned sub_len = len - primary_bits;
        const Entry e = templates[sym] + (sub_len << 8) + sub_len;
        for (std::size_t i = rev >> primary_bits; i < (std::size_t{1} << sub_bits); i += std::size_t{1} << sub_len) {
          table[sub_start + i] = e;
        }
      }
      --remaining[len];
      // The next code: add one to the reversed value from its top bit down.
      unsigned bit = 1u << (len - 1);
      while (rev & bit) {
        rev ^= bit;
        bit >>= 1;
      }
      rev |= bit;
    }
    // A complete code fills the first 2^len entries by then; doubling them gives the rest
    // of the entries of these lengths, and longer codes overwrite their own.
    if (complete && len < primary_bits) {
      std::memcpy(table + (std::size_t{1} << len), table, (std::size_t{1} << len) * sizeof(Entry));
    }
  }
  return true;
}

struct CodeTables {
  Entry litlen[kLitLenTableSize];
  Entry dist[kDistTableSize];
};

struct FixedTables {
  CodeTables t;
  explicit FixedTables(bool deflate64) {
    std::uint8_t lens[kNumLitLen + kNumDist];
    std::fill(lens, lens + 144, 8);
    std::fill(lens + 144, lens + 256, 9);
    std::fill(lens + 256, lens + 280, 7);
    std::fill(lens + 280, lens + 288, 8);
    std::fill(lens + 288, lens + 320, 5);
    const LitLenTemplates lt = MakeLitLenTemplates(deflate64);
    const DistTemplates dt = MakeDistTemplates(deflate64);
    BuildTable(t.litlen, kLitLenTableSize, kLitLenBits, lens, kNumLitLen, lt.data(), CodeKind::LitLen);
    BuildTable(t.dist, kDistTableSize, kDistBits, lens + kNumLitLen, kNumDist, dt.data(), CodeKind::Distance);
  }
};

// Built on first use and kept for the life of the process.
const CodeTables& Fixed(bool deflate64) {
  static const FixedTables deflate(false);
  static const FixedTables enhanced(true);
  return deflate64 ? enhanced.t : deflate.t;
}

enum class Stop {
  TooLong,     // the output reached the limit of a streamed decode
  BlockDone,
  Careful,     // the fast loop ran out of input margin
  EndOfInput,  // a read past the end of the input
  BadData,     // a code with no symbol, a distance before the output
  BadTable,
  Refused,     // status -1
  Done,
};

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Copy8(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 8); }

inline std::uint64_t LowBits(std::uint64_t v, unsigned n) { return v & ((std::uint64_t{1} << n) - 1); }

// Copies a match of length bytes from dist back; may write up to kCopyOverrun bytes past it.
// The first 32 bytes go unconditionally: most matches are shorter, so the loop rarely runs.
inline void CopyMatch(std::uint8_t* dst, std::size_t dist, std::size_t length) {
  std::uint8_t* const end = dst + length;
  const std::uint8_t* src = dst - dist;
  if (dist >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    dst += 32;
    src += 32;
    while (dst < end) {
      std::memcpy(dst, src, 16);
      dst += 16;
      src += 16;
    }
  } else if (dist >= 8) {
    Copy8(dst, src);
    Copy8(dst + 8, src + 8);
    Copy8(dst + 16, src + 16);
    Copy8(dst + 24, src + 24);
    dst += 32;
    src += 32;
    while (dst < end) {
      Copy8(dst, src);
      dst += 8;
      src += 8;
    }
  } else if (dist == 1) {
    const std::uint64_t v = 0x0101010101010101ull * dst[-1];
    do {
      std::memcpy(dst, &v, 8);
      std::memcpy(dst + 8, &v, 8);
      dst += 16;
    } while (dst < end);
  } else {
    // A short period repeats with any multiple of it too: copy the first bytes one at a time,
    // then words from a multiple of the period that is at least 8.
    std::size_t period = dist;
    while (period < 8) period += dist;
    std::size_t i = 0;
    for (; i < period && i < length; ++i) dst[i] = src[i];
    for (; i < length; i += 8) Copy8(dst + i, dst + i - period);
  }
}

}  // namespace

// Kept from run to run. The window starts at what every stream needs and grows toward the
// largest size the output limit allows only as output comes, and the input buffer is left
// unfilled: a stream that gives little output never pays for the whole window (fuzzing
// decodes many small entries, each with a new reader).
struct InflateStream::Workspace {
  std::unique_ptr<std::uint8_t[]> input;
  std::vector<std::uint8_t> window;
  std::size_t window_cap = 0;
  std::unique_ptr<CodeTables> dynamic;

  // The window may hold the history, the largest block or match and up to 1 MiB more, so
  // that the sink takes large pieces.
  void Prepare(std::uint64_t limit) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(limit, kStreamWindow - kMinStreamWindow));
    window_cap = kMinStreamWindow + room;
    if (window.size() < kFirstStreamWindow) window.resize(kFirstStreamWindow);
    if (!input) input.reset(new std::uint8_t[kStreamInput]);
  }
};

namespace {

class Inflater {
 public:
  // Streamed: input from source into the workspace, output through its window to sink, at
  // most limit bytes of it.
  Inflater(InflateStream::Workspace& ws, ByteSource& source, ByteSink& sink, std::uint64_t expected_size,
           std::uint64_t limit, bool deflate64)
      : in_next_(ws.input.get()), in_end_(ws.input.get()), expected_(expected_size), deflate64_(deflate64),
        out_(ws.window), window_cap_(ws.window_cap), dynamic_(ws.dynamic), source_(&source), sink_(&sink),
        input_(ws.input.get()), input_size_(kStreamInput), limit_(limit) {}

  Inflater(std::span<const std::uint8_t> in, std::uint32_t expected_size, bool deflate64)
      : in_next_(in.data()), in_end_(in.data() + in.size()), expected_(expected_size), deflate64_(deflate64),
        out_(own_out_), dynamic_(own_dynamic_) {
    // The declared size never sizes more than the input can decode to. Past a ratio that
    // real data rarely reaches, the output starts smaller and grows toward it instead.
    const std::uint64_t in_size = in.size();
    const std::uint64_t can_produce = in_size * kMaxDeflateRatio + 4096;
    const std::uint64_t likely = std::max<std::uint64_t>(in_size * kLikelyRatio, kSmallAllocation);
    const std::uint64_t first = std::min<std::uint64_t>({expected_, can_produce, likely, kFirstAllocationCap});
    try {
      out_.reserve(static_cast<std::size_t>(first) + kOutMargin + 64);
    } catch (const std::bad_alloc&) {
      out_.reserve(kOutMargin + 64);
    }
    Grow(0);
  }

  Stop Run() {
    bool final_block = false;
    while (!final_block) {
      EnsureInput(kBlockHeaderBytes);
      Fill(3);
      final_block = Take(1) != 0;
      const unsigned type = Take(2);
      if (Overrun()) return Stop::EndOfInput;
      Stop s;
      if (type == 0) {
        s = Stored();
      } else if (type == 1) {
        const CodeTables& t = Fixed(deflate64_);
        s = Huffman(t.litlen, t.dist);
      } else if (type == 2) {
        if (!dynamic_) dynamic_ = std::make_unique<CodeTables>();
        s = ReadDynamicHeader(*dynamic_);
        if (s == Stop::BlockDone) s = Huffman(dynamic_->litlen, dynamic_->dist);
      } else {
        return Stop::Refused;
      }
      if (s != Stop::BlockDone) return s;
    }
    return Stop::Done;
  }

  // Streamed: the window starts with history the stream's matches may reach into. It counts
  // as bytes before the start: base_ wraps below zero so that produced() stays 0.
  void Preset(std::span<const std::uint8_t> history) {
    history = history.last(std::min(history.size(), kHistory));
    if (out_.size() < history.size() + kOutMargin + 64) out_.resize(history.size() + kOutMargin + 64);
    if (!history.empty()) std::memcpy(out_.data(), history.data(), history.size());
    out_pos_ = flushed_ = history.size();
    base_ = 0 - std::uint64_t{history.size()};
  }

  std::uint64_t produced() const { return base_ + out_pos_; }
  // The size the output array has under the growth rule after produced() bytes.
  std::uint64_t array_size() const {
    if (produced() <= expected_) return expected_;
    return expected_ + (produced() - expected_ + kGrowStep - 1) / kGrowStep * kGrowStep;
  }
  // Streamed: hands the sink what it has not had yet, never more than the limit in all.
  void Flush() {
    std::size_t n = out_pos_ - flushed_;
    const std::uint64_t before = base_ + flushed_;
    if (n > limit_ - before) {
      n = static_cast<std::size_t>(limit_ - before);
      over_limit_ = true;
    }
    if (n > 0) sink_->Write(out_.data() + flushed_, n);
    flushed_ += n;
  }
  std::uint64_t flushed() const { return base_ + flushed_; }
  // Whole bytes of input that the decoder read but did not use.
  std::uint64_t unused_input() const {
    const int real_bits = static_cast<int>(bitsleft_) - 8 * static_cast<int>(overread_);
    return static_cast<std::uint64_t>(in_end_ - in_next_) + static_cast<unsigned>(std::max(real_bits, 0)) / 8;
  }
  bool input_used_up() const {
    return in_next_ == in_end_ && static_cast<int>(bitsleft_) - 8 * static_cast<int>(overread_) < 8;
  }
  std::int16_t status() const { return status_; }
  std::vector<std::uint8_t> TakeOutput() {
    out_.resize(out_pos_);
    if (out_.capacity() - out_pos_ > out_pos_ / 4 + 65536) out_.shrink_to_fit();
    return std::move(out_);
  }

 private:
  // Streamed: moves the unread bytes to the front of the input buffer and reads more after
  // them; false when the source has nothing more. The eight bytes before them go along: the
  // bit buffer holds them, and a stored block steps back to read its whole bytes again.
  bool RefillInput() {
    if (source_ == nullptr || source_done_) return false;
    const std::size_t kept = std::min<std::size_t>(8, static_cast<std::size_t>(in_next_ - input_));
    const std::size_t left = static_cast<std::size_t>(in_end_ - in_next_) + kept;
    std::memmove(input_, in_next_ - kept, left);
    in_next_ = input_ + kept;
    std::size_t have = left;
    while (have < input_size_) {
      const std::size_t n = source_->Read(input_ + have, input_size_ - have);
      if (n == 0) {
        source_done_ = true;
        break;
      }
      have += n;
    }
    in_end_ = input_ + have;
    return have > left;
  }
  void EnsureInput(std::size_t n) {
    if (static_cast<std::size_t>(in_end_ - in_next_) < n) RefillInput();
  }

  // Careful bit access: past the end of the input the buffer fills with zeros, counted in
  // overread_, and Overrun() tells when a consumption has reached into them.
  void Fill(unsigned nbits) {
    while (bitsleft_ < nbits) {
      if (in_next_ == in_end_) RefillInput();
      if (in_next_ != in_end_) {
        bitbuf_ |= std::uint64_t{*in_next_++} << bitsleft_;
      } else {
        ++overread_;
      }
      bitsleft_ += 8;
    }
  }
  unsigned Take(unsigned nbits) {
    const unsigned v = static_cast<unsigned>(LowBits(bitbuf_, nbits));
    bitbuf_ >>= nbits;
    bitsleft_ -= nbits;
    return v;
  }
  bool Overrun() const { return bitsleft_ < 8 * overread_; }

  // Makes room for need bytes past the write position (plus the margin). The array is
  // reserved toward the declared size first and geometrically beyond it, and zero-filled
  // only a chunk ahead of the writes, so the fill stays in cache.
  // Streamed, the window doubles up to its cap, then is flushed and slides back to its
  // history; false once the output has reached its limit.
  bool Grow(std::size_t need) {
    if (sink_ != nullptr) {
      if (out_.size() < window_cap_) {
        std::size_t larger = out_.size();
        while (larger < window_cap_ && larger - out_pos_ < need + kOutMargin + 64) larger *= 2;
        larger = std::min(larger, window_cap_);
        if (larger - out_pos_ >= need + kOutMargin + 64) {
          out_.resize(larger);
          return true;
        }
      }
      Flush();
      if (over_limit_) return false;
      const std::size_t keep = std::min(out_pos_, kHistory);
      std::memmove(out_.data(), out_.data() + out_pos_ - keep, keep);
      base_ += out_pos_ - keep;
      out_pos_ = flushed_ = keep;
      return true;
    }
    const std::size_t want = out_pos_ + need + kOutMargin + 64;
    if (want > out_.capacity()) {
      std::size_t capacity = std::max(want, out_.capacity() * 2);
      const std::uint64_t declared = std::uint64_t{expected_} + kOutMargin + 64;
      if (out_.capacity() < declared && declared >= want) {
        capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, declared));
      }
      out_.reserve(capacity);
    }
    out_.resize(std::min(out_.capacity(), std::max(want, out_pos_ + kZeroFillChunk)));
    return true;
  }

  Stop Stored() {
    // Back to a byte boundary, returning the whole bytes that the bit buffer holds.
    Take(bitsleft_ & 7);
    in_next_ -= bitsleft_ / 8 - overread_;
    bitbuf_ = 0;
    bitsleft_ = 0;
    overread_ = 0;
    EnsureInput(kStoredBlockBytes);
    if (in_end_ - in_next_ < 4) {
      in_next_ = in_end_;
      return Stop::EndOfInput;
    }
    const unsigned len = in_next_[0] | in_next_[1] << 8;
    const unsigned nlen = in_next_[2] | in_next_[3] << 8;
    in_next_ += 4;
    if (len != (~nlen & 0xFFFF)) status_ = -2;
    if (len > static_cast<std::size_t>(in_end_ - in_next_)) return Stop::Refused;
    // A stored block must fit the array as it is; it does not grow it.
    if (len > array_size() - produced()) return Stop::Refused;
    if (len + kOutMargin > out_.size() - out_pos_ && !Grow(len)) return Stop::TooLong;
    std::memcpy(out_.data() + out_pos_, in_next_, len);
    out_pos_ += len;
    in_next_ += len;
    return Stop::BlockDone;
  }

  Stop ReadDynamicHeader(CodeTables& t) {
    Fill(14);
    const unsigned hlit = Take(5) + 257;
    const unsigned hdist = Take(5) + 1;
    const unsigned hclen = Take(4) + 4;
    if (Overrun()) return Stop::EndOfInput;

    std::uint8_t pre_lens[kNumPrecode] = {};
    for (unsigned i = 0; i < hclen; ++i) {
      Fill(3);
      pre_lens[kPrecodeOrder[i]] = static_cast<std::uint8_t>(Take(3));
    }
    if (Overrun()) return Stop::EndOfInput;
    static const std::array<Entry, kNumPrecode> pre_templates = [] {
      std::array<Entry, kNumPrecode> a{};
      for (unsigned s = 0; s < kNumPrecode; ++s) a[s] = s << 16;
      return a;
    }();
    Entry precode[1u << kPrecodeBits];
    if (!BuildTable(precode, std::size(precode), kPrecodeBits, pre_lens, kNumPrecode, pre_templates.data(),
                    CodeKind::Precode)) {
      return Stop::BadTable;
    }

    std::uint8_t lens[kNumLitLen + kNumDist];
    const unsigned n = hlit + hdist;
    unsigned i = 0;
    while (i < n) {
      Fill(kPrecodeBits + 7);
      const Entry e = precode[LowBits(bitbuf_, kPrecodeBits)];
      Take(e & 0xFF);
      const unsigned sym = e >> 16;
      if (sym < 16) {
        if (Overrun()) return Stop::EndOfInput;
        lens[i++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      unsigned repeat;
      std::uint8_t value = 0;
      if (sym == 16) {
        repeat = 3 + Take(2);
        if (Overrun()) return Stop::EndOfInput;
        if (i == 0) return Stop::BadTable;
        value = lens[i - 1];
      } else if (sym == 17) {
        repeat = 3 + Take(3);
      } else {
        repeat = 11 + Take(7);
      }
      if (Overrun()) return Stop::EndOfInput;
      if (repeat > n - i) return Stop::BadTable;
      std::fill(lens + i, lens + i + repeat, value);
      i += repeat;
    }

    const LitLenTemplates& lt = deflate64_ ? LitLen64() : LitLen32();
    const DistTemplates& dt = deflate64_ ? Dist64() : Dist32();
    if (!BuildTable(t.litlen, kLitLenTableSize, kLitLenBits, lens, hlit, lt.data(), CodeKind::LitLen) ||
        !BuildTable(t.dist, kDistTableSize, kDistBits, lens + hlit, hdist, dt.data(), CodeKind::Distance)) {
      return Stop::BadTable;
    }
    return Stop::BlockDone;
  }

  static const LitLenTemplates& LitLen32() {
    static const LitLenTemplates t = MakeLitLenTemplates(false);
    return t;
  }
  static const LitLenTemplates& LitLen64() {
    static const LitLenTemplates t = MakeLitLenTemplates(true);
    return t;
  }
  static const DistTemplates& Dist32() {
    static const DistTemplates t = MakeDistTemplates(false);
    return t;
  }
  static const DistTemplates& Dist64() {
    static const DistTemplates t = MakeDistTemplates(true);
    return t;
  }

  Stop Huffman(const Entry* litlen, const Entry* dist) {
    for (;;) {
      Stop s = deflate64_ ? FastSymbols<true>(litlen, dist) : FastSymbols<false>(litlen, dist);
      if (s != Stop::Careful) return s;
      if (!RefillInput()) return CarefulSymbols(litlen, dist);
    }
  }

  // Decodes symbols while at least kInMargin bytes of input remain, refilling eight bytes at a
  // time; returns Careful when the rest must go through CarefulSymbols. Each iteration starts
  // with the next literal/length entry already looked up and at least 56 valid bits.
  template <bool kDeflate64>
  Stop FastSymbols(const Entry* litlen, const Entry* dist) {
    constexpr std::uint64_t kLitLenMask = (1u << kLitLenBits) - 1;
    constexpr std::uint64_t kDistMask = (1u << kDistBits) - 1;
    // Locals, so that stores through the output pointer cannot force reloads.
    std::uint64_t bitbuf = bitbuf_;
    unsigned bitsleft = bitsleft_;
    const std::uint8_t* in = in_next_;
    const std::uint8_t* const in_end = in_end_;
    std::uint8_t* out_begin = out_.data();
    std::uint8_t* out = out_begin + out_pos_;
    std::uint8_t* out_fast_end = out_begin + (out_.size() - kOutMargin);
    Stop result = Stop::Careful;

    // Only the low six bits of bitsleft count: consume() subtracts whole entries, whose low
    // byte (at most 31) is the bit count, which saves extracting it.
    auto refill = [&] {
      bitbuf |= Load64(in) << (bitsleft & 63);
      in += 7 - ((bitsleft >> 3) & 7);
      bitsleft |= 56;
    };
    auto consume = [&](Entry n) {
      bitbuf >>= (n & 63);
      bitsleft -= n;
    };
    auto grow = [&](std::size_t need) {
      out_pos_ = static_cast<std::size_t>(out - out_begin);
      const bool room = Grow(need);
      out_begin = out_.data();
      out = out_begin + out_pos_;
      out_fast_end = out_begin + (out_.size() - kOutMargin);
      return room;
    };

    if (in_end - in < kInMargin) return Stop::Careful;
    const std::uint8_t* const in_fast_end = in_end - kInMargin;
    // The next entry is looked up before each refill wherever enough bits are left, so the
    // lookup does not wait for the refill.
    refill();
    Entry e = litlen[bitbuf & kLitLenMask];
    refill();
    for (;;) {
      if (in > in_fast_end) break;
      if (out >= out_fast_end && !grow(kOutMargin)) {
        result = Stop::TooLong;
        break;
      }
      // An entry's bits go at once; extra bits are read from the buffer as it was before.
      std::uint64_t saved = bitbuf;
      consume(e);
      if (e & kLiteral) {
        // Up to three literals: primary codes are at most 11 bits. After two, a length code
        // goes on below without a refill: 2 * 11 + 15 + 16 bits at most (Deflate64 lengths).
        std::uint8_t lit = static_cast<std::uint8_t>(e >> 16);
        e = litlen[bitbuf & kLitLenMask];
        saved = bitbuf;
        consume(e);
        *out++ = lit;
        if (e & kLiteral) {
          lit = static_cast<std::uint8_t>(e >> 16);
          e = litlen[bitbuf & kLitLenMask];
          saved = bitbuf;
          consume(e);
          *out++ = lit;
          if (e & kLiteral) {
            lit = static_cast<std::uint8_t>(e >> 16);
            e = litlen[bitbuf & kLitLenMask];
            refill();
            *out++ = lit;
            continue;
          }
        }
      }
      if (e & kExceptional) {
        if (e & kSubtable) {
          e = litlen[(e >> 16) + LowBits(bitbuf, (e >> 8) & 0xF)];
          saved = bitbuf;
          consume(e);
          if (e & kLiteral) {
            *out++ = static_cast<std::uint8_t>(e >> 16);
            e = litlen[bitbuf & kLitLenMask];
            refill();
            continue;
          }
        }
        if (e & kExceptional) {
          result = (e & kEndOfBlock) ? Stop::BlockDone : Stop::BadData;
          break;
        }
      }
      const std::size_t length = (e >> 16) + static_cast<std::size_t>(LowBits(saved, e & 0xFF) >> ((e >> 8) & 63));
      // At most 42 bits are gone (53 with Deflate64's 16 extra length bits), which leaves the
      // 8 a distance lookup needs, except with Deflate64.
      if constexpr (kDeflate64) {
        refill();
        e = dist[bitbuf & kDistMask];
      } else {
        e = dist[bitbuf & kDistMask];
        refill();
      }
      saved = bitbuf;
      consume(e);
      if (e & kExceptional) {
        if (e & kSubtable) {
          e = dist[(e >> 16) + LowBits(bitbuf, (e >> 8) & 0xF)];
          saved = bitbuf;
          consume(e);
        }
        if (e & kExceptional) {
          result = Stop::BadData;
          break;
        }
      }
      const std::size_t distance = (e >> 16) + static_cast<std::size_t>(LowBits(saved, e & 0xFF) >> ((e >> 8) & 63));
      if (distance > static_cast<std::size_t>(out - out_begin)) {
        result = Stop::BadData;
        break;
      }
      if (kDeflate64 && length > 258 && length + kCopyOverrun > static_cast<std::size_t>(out_begin + out_.size() - out) &&
          !grow(length)) {
        result = Stop::TooLong;
        break;
      }
      // A distance takes at most 15 + 14 bits of the 56, so the next entry is looked up before
      // the refill and before the copy, whose loop may be mispredicted.
      e = litlen[bitbuf & kLitLenMask];
      refill();
      CopyMatch(out, distance, length);
      out += length;
    }
    bitbuf_ = bitbuf;
    bitsleft_ = bitsleft & 63;
    in_next_ = in;
    out_pos_ = static_cast<std::size_t>(out - out_begin);
    return result;
  }

  // Decodes symbols one at a time near the end of the input: bytes come in one by one, zeros
  // past the end, and every consumption is checked against the bits that really exist.
  Stop CarefulSymbols(const Entry* litlen, const Entry* dist) {
    for (;;) {
      if (out_.size() - out_pos_ < kOutMargin && !Grow(kOutMargin)) return Stop::TooLong;
      Fill(32);
      Entry e = litlen[LowBits(bitbuf_, kLitLenBits)];
      if (e & kSubtable) {
        Take(kLitLenBits);
        e = litlen[(e >> 16) + LowBits(bitbuf_, (e >> 8) & 0xF)];
      }
      if (e & kLiteral) {
        Take(e & 0xFF);
        if (Overrun()) return Stop::EndOfInput;
        out_[out_pos_++] = static_cast<std::uint8_t>(e >> 16);
        continue;
      }
      if (e & kExceptional) {
        Take(e & 0xFF);
        if (Overrun()) return Stop::EndOfInput;
        return (e & kEndOfBlock) ? Stop::BlockDone : Stop::BadData;
      }
      const std::size_t length = (e >> 16) + static_cast<std::size_t>(LowBits(bitbuf_, e & 0xFF) >> ((e >> 8) & 0xF));
      Take(e & 0xFF);
      Fill(32);
      e = dist[LowBits(bitbuf_, kDistBits)];
      if (e & kSubtable) {
        Take(kDistBits);
        e = dist[(e >> 16) + LowBits(bitbuf_, (e >> 8) & 0xF)];
      }
      if (e & kExceptional) {
        Take(e & 0xFF);
        return Overrun() ? Stop::EndOfInput : Stop::BadData;
      }
      const std::size_t distance = (e >> 16) + static_cast<std::size_t>(LowBits(bitbuf_, e & 0xFF) >> ((e >> 8) & 0xF));
      Take(e & 0xFF);
      if (Overrun()) return Stop::EndOfInput;
      if (distance > out_pos_) return Stop::BadData;
      if (length + kCopyOverrun > out_.size() - out_pos_ && !Grow(length)) return Stop::TooLong;
      CopyMatch(out_.data() + out_pos_, distance, length);
      out_pos_ += length;
    }
  }

  const std::uint8_t* in_next_;
  const std::uint8_t* in_end_;
  std::uint64_t bitbuf_ = 0;
  unsigned bitsleft_ = 0;
  unsigned overread_ = 0;
  std::uint64_t expected_;
  bool deflate64_;
  std::int16_t status_ = 0;
  std::vector<std::uint8_t> own_out_;
  std::unique_ptr<CodeTables> own_dynamic_;
  std::vector<std::uint8_t>& out_;
  std::size_t window_cap_ = 0;  // streamed: the most the window may grow to
  std::size_t out_pos_ = 0;  // in out_; produced() counts from the start of the stream
  std::unique_ptr<CodeTables>& dynamic_;
  // Streamed only.
  ByteSource* source_ = nullptr;
  ByteSink* sink_ = nullptr;
  std::uint8_t* input_ = nullptr;
  std::size_t input_size_ = 0;
  bool source_done_ = false;
  std::uint64_t limit_ = 0;
  std::uint64_t base_ = 0;     // bytes that slid out of the window
  std::size_t flushed_ = 0;    // out_[0, flushed_) went to the sink
  bool over_limit_ = false;
};

void Say(platform::Ui& ui, const char* text) {
  ui.MessageBox(text, "", platform::Icon::None, platform::Buttons::Ok);
}

// The status and boxes of a decode that stopped: the same for a whole buffer and a stream.
std::int16_t Conclude(platform::Ui& ui, Stop stop, const Inflater& inflater) {
  std::int16_t status = inflater.status();
  switch (stop) {
    case Stop::BadTable:
      Say(ui, "Error in tree creation (Static)");
      break;
    case Stop::Refused:
      status = -1;
      break;
    case Stop::EndOfInput:
    case Stop::BadData:
      if (inflater.produced() == inflater.array_size()) {
        Say(ui, "Incorrect Uncompressed Size");
      } else if (inflater.input_used_up()) {
        Say(ui, "Unexpected End of File");
      }
      if (stop == Stop::BadData) status = -1;
      break;
    default:
      break;
  }
  return status;
}

}  // namespace

InflateStream::InflateStream() : ws_(std::make_unique<Workspace>()) {}
InflateStream::~InflateStream() = default;

InflateResult InflateStream::Run(platform::Ui& ui, ByteSource& source, ByteSink& sink, std::uint64_t expected_size,
                                 std::uint64_t limit, bool deflate64) {
  ws_->Prepare(limit);
  Inflater inflater(*ws_, source, sink, expected_size, limit, deflate64);
  const Stop stop = inflater.Run();
  InflateResult result;
  result.status = Conclude(ui, stop, inflater);
  result.tree_error = stop == Stop::BadTable;
  result.finished = stop == Stop::Done;
  inflater.Flush();
  result.produced = inflater.flushed();
  result.unused_input = inflater.unused_input();
  return result;
}

namespace {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override {
    const std::size_t n = std::min(max_bytes, bytes_.size());
    if (n > 0) std::memcpy(data, bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::uint64_t InflateStream::RunWithHistory(std::span<const std::uint8_t> input, std::span<const std::uint8_t> history,
                                            ByteSink& sink, std::uint64_t limit) {
  MemorySource source(input);
  ws_->Prepare(limit);
  Inflater inflater(*ws_, source, sink, limit, limit, false);
  inflater.Preset(history);
  const Stop stop = inflater.Run();
  inflater.Flush();
  switch (stop) {
    case Stop::Done:
      if (inflater.produced() <= limit) return inflater.flushed();
      [[fallthrough]];
    case Stop::TooLong:
      throw DecodeError("the Deflate data decodes to more than " + std::to_string(limit) + " bytes");
    case Stop::EndOfInput:
      throw DecodeError("the Deflate data ends early");
    case Stop::BadTable:
      throw DecodeError("the Deflate data holds code lengths that make no code");
    default:
      throw DecodeError("the Deflate data is damaged");
  }
}

std::int16_t Inflate(platform::Ui& ui, std::vector<std::uint8_t>& buffer, std::uint32_t expected_size,
                     bool deflate64) {
  try {
    Inflater inflater(buffer, expected_size, deflate64);
    const Stop stop = inflater.Run();
    const std::int16_t status = Conclude(ui, stop, inflater);
    if (stop == Stop::BadTable) return status;
    buffer = inflater.TakeOutput();
    return status;
  } catch (const std::bad_alloc&) {
    throw common::Error(common::ErrorKind::OutOfMemory);
  } catch (const std::length_error&) {
    throw common::Error(common::ErrorKind::OutOfMemory);
  }
}

}  // namespace veklib
