// The LZX decoder. Bits arrive as 16-bit little-endian words read most significant bit
// first; each frame ends on a word boundary, and an uncompressed block switches to bytes.
// The window keeps what was decoded; the E8 translation works on the copy handed out.
#include "veklib/codecs/lzx.h"

#include "veklib/codecs/match_copy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace veklib {
namespace {

constexpr unsigned kNumPretree = 20;
constexpr unsigned kMinMatch = 2;
// E8 translation stops after this many frames (1 GiB of output).
constexpr std::uint64_t kLastTranslatedFrame = 32768;

constexpr unsigned PositionSlots(unsigned window_bits) {
  return window_bits == 21 ? 50 : window_bits == 20 ? 42 : window_bits * 2;
}

struct SlotTables {
  std::array<std::uint8_t, 51> extra{};
  std::array<std::uint32_t, 51> base{};
  constexpr SlotTables() {
    unsigned bits = 0;
    for (unsigned i = 0; i < 50; i += 2) {
      extra[i] = extra[i + 1] = static_cast<std::uint8_t>(bits);
      if (i != 0 && bits < 17) ++bits;
    }
    for (unsigned i = 0; i < 50; ++i) base[i + 1] = base[i] + (1u << extra[i]);
  }
};
constexpr SlotTables kSlots;

[[noreturn]] void Fail(const std::string& what) { throw DecodeError("LZX: " + what); }

}  // namespace

// Past the end of the block zeros are read; past_end() says a decode went there.
class LzxDecoder::Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> in) : next_(in.data()), end_(in.data() + in.size()) {}

  // n up to 32.
  std::uint32_t Peek(unsigned n) {
    if (count_ < n) Refill();
    return static_cast<std::uint32_t>(buf_ >> (64 - n));
  }
  void Skip(unsigned n) {
    buf_ <<= n;
    count_ -= n;
  }
  std::uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // The tree is not empty: its code is complete, so every 16 bits start a symbol.
  std::uint16_t Decode(const MsbHuffman& code) {
    const MsbHuffman::Symbol s = code.Decode(Peek(16));
    Skip(s.length);
    return s.value;
  }
  // More than 48 bits held afterwards: a main symbol, a length and 17 extra bits.
  void Fill() {
    if (count_ <= 48) Refill();
  }
  // n from 1 to the bits held.
  std::uint32_t Take(unsigned n) {
    const auto v = static_cast<std::uint32_t>(buf_ >> (64 - n));
    Skip(n);
    return v;
  }
  // As Decode, with 16 bits held.
  std::uint16_t TakeSymbol(MsbHuffman::View code) {
    const MsbHuffman::Symbol s = code.Decode(static_cast<std::uint32_t>(buf_ >> 48));
    Skip(s.length);
    return s.value;
  }
  bool past_end() const { return count_ < padding_; }
  // To the next word boundary, as a frame ends.
  void AlignWord() { Skip(count_ % 16); }
  // Before an uncompressed block: 1 to 16 bits up to a word boundary, then bytes.
  void StartBytes() {
    if (count_ == 0) Peek(16);
    Skip(count_ % 16 == 0 ? 16 : count_ % 16);
    const std::size_t back = (count_ > padding_ ? count_ - padding_ : 0) / 8;
    next_ = std::min(next_, end_) - back;
    buf_ = 0;
    count_ = padding_ = 0;
  }
  bool TakeBytes(std::uint8_t* out, std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - next_)) return false;
    std::memcpy(out, next_, n);
    next_ += n;
    return true;
  }
  bool bytes_left() const { return next_ < end_; }

 private:
  // Words until more than 48 bits are held, so a symbol and its extra bits need one refill.
  // With eight bytes at hand the four words are loaded at once and only the whole words
  // that fit are taken; the bits of the rest lie below count_ and the next refill puts the
  // same bits there again.
  void Refill() {
    if (end_ - next_ >= 8) {
      std::uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = v << 8 | next_[i];
      // Little-endian words, the first one highest.
      v = v << 32 | v >> 32;
      v = (v & 0xFFFF0000FFFF0000u) >> 16 | (v & 0x0000FFFF0000FFFFu) << 16;
      buf_ |= v >> count_;
      const unsigned words = (64 - count_) / 16;
      next_ += 2 * words;
      count_ += 16 * words;
      return;
    }
    while (count_ <= 48 && end_ - next_ >= 2) {
      buf_ |= static_cast<std::uint64_t>(next_[0] | next_[1] << 8) << (48 - count_);
      next_ += 2;
      count_ += 16;
    }
    while (count_ <= 48) {
      std::uint64_t word = 0;
      if (next_ < end_) word = *next_++;
      padding_ += 16;
      buf_ |= word << (48 - count_);
      count_ += 16;
    }
  }

  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t buf_ = 0;  // count_ bits, left-aligned
  unsigned count_ = 0;
  unsigned padding_ = 0;  // bits of buf_ loaded from beyond the block
};

LzxDecoder::LzxDecoder(unsigned window_bits)
    : window_size_(1u << window_bits),
      ring_size_(window_size_ + kFrameSize),
      main_symbols_(kNumChars + PositionSlots(window_bits) * 8),
      window_(new std::uint8_t[ring_size_ + kMatchOverrun]) {
  Reset();
}

void LzxDecoder::Reset() {
  window_pos_ = 0;
  total_ = 0;
  r_[0] = r_[1] = r_[2] = 1;
  header_read_ = false;
  e8_size_ = 0;
  e8_seen_ = false;
  block_type_ = kNone;
  block_length_ = block_remaining_ = 0;
  pad_pending_ = false;
  std::fill(std::begin(main_lengths_), std::end(main_lengths_), 0);
  std::fill(std::begin(length_lengths_), std::end(length_lengths_), 0);
}

void LzxDecoder::ReadLengths(Bits& bits, std::uint8_t* lengths, unsigned first, unsigned last) {
  std::uint8_t pre[kNumPretree];
  for (auto& len : pre) len = static_cast<std::uint8_t>(bits.Read(4));
  if (!pretree_.Build(pre, kNumPretree) || pretree_.empty()) Fail("the pretree is not a valid code");
  unsigned x = first;
  while (x < last) {
    const unsigned z = bits.Decode(pretree_);
    unsigned run = 1;
    int value;
    if (z == 17) {
      run = bits.Read(4) + 4;
      value = 0;
    } else if (z == 18) {
      run = bits.Read(5) + 20;
      value = 0;
    } else {
      unsigned delta = z;
      if (z == 19) {
        run = bits.Read(1) + 4;
        delta = bits.Decode(pretree_);
      }
      value = lengths[x] - static_cast<int>(delta);
      if (value < 0) value += 17;
    }
    // A run may end up to kLengthSafety entries past last; the tables leave room for it.
    for (unsigned i = 0; i < run; ++i) lengths[x++] = static_cast<std::uint8_t>(value);
    if (bits.past_end()) Fail("the data ends inside a tree");
  }
}

void LzxDecoder::ReadBlockHeader(Bits& bits) {
  const unsigned type = bits.Read(3);
  const std::uint32_t high = bits.Read(16);
  const std::uint32_t length = high << 8 | bits.Read(8);
  switch (type) {
    case kAligned:
      for (auto& len : aligned_lengths_) len = static_cast<std::uint8_t>(bits.Read(3));
      if (!aligned_.Build(aligned_lengths_, 8) || aligned_.empty()) Fail("the aligned-offset tree is not a valid code");
      [[fallthrough]];
    case kVerbatim:
      ReadLengths(bits, main_lengths_, 0, kNumChars);
      ReadLengths(bits, main_lengths_, kNumChars, main_symbols_);
      if (!main_.Build(main_lengths_, main_symbols_) || main_.empty()) Fail("the main tree is not a valid code");
      if (main_lengths_[0xE8] != 0) e8_seen_ = true;
      ReadLengths(bits, length_lengths_, 0, kNumLengthSymbols);
      if (!length_.Build(length_lengths_, kNumLengthSymbols)) Fail("the length tree is not a valid code");
      break;
    case kUncompressed: {
      e8_seen_ = true;
      bits.StartBytes();
      std::uint8_t registers[12];
      if (!bits.TakeBytes(registers, sizeof registers)) Fail("the data ends inside an uncompressed block's header");
      for (int i = 0; i < 3; ++i) {
        r_[i] = registers[4 * i] | registers[4 * i + 1] << 8 | registers[4 * i + 2] << 16 |
                static_cast<std::uint32_t>(registers[4 * i + 3]) << 24;
      }
      break;
    }
    default:
      Fail("block type " + std::to_string(type) + " does not exist");
  }
  if (bits.past_end()) Fail("the data ends inside a block header");
  block_type_ = type;
  block_length_ = block_remaining_ = length;
}

void LzxDecoder::DecodeRun(Bits& bits, std::size_t run) {
  // A copy of the reader that nothing else points to stays in registers across the stores
  // into the window.
  Bits in = bits;
  std::uint8_t* const window = window_.get();
  const bool aligned = block_type_ == kAligned;
  // A run stays inside its frame, and a frame inside the ring: pos never wraps here.
  std::uint32_t pos = window_pos_;
  const std::uint32_t end = pos + static_cast<std::uint32_t>(run);
  const std::uint64_t total_at_zero = total_ - pos;  // bytes decoded when pos was 0
  std::uint32_t r0 = r_[0], r1 = r_[1], r2 = r_[2];
  const MsbHuffman::View main_tree = main_.view(), length_tree = length_.view(), aligned_tree = aligned_.view();
  const bool length_empty = length_.empty();
  // Members are read again after each store into the window: these stay in registers.
  const std::uint32_t window_size = window_size_, ring_size = ring_size_;
  while (pos < end) {
    in.Fill();
    const unsigned main = in.TakeSymbol(main_tree);
    if (main < kNumChars) {
      window[pos++] = static_cast<std::uint8_t>(main);
      continue;
    }
    const unsigned code = main - kNumChars;
    std::uint32_t length = code & 7;
    if (length == 7) {
      if (length_empty) Fail("the length tree is empty");
      length += in.TakeSymbol(length_tree);
    }
    length += kMinMatch;
    const unsigned slot = code >> 3;
    std::uint32_t offset;
    if (slot > 2) {
      const unsigned extra = kSlots.extra[slot];
      offset = kSlots.base[slot] - 2;
      if (!aligned) {
        offset = slot == 3 ? 1 : offset + in.Take(extra);
      } else if (extra > 3) {
        offset += in.Take(extra - 3) << 3;
        in.Fill();
        offset += in.TakeSymbol(aligned_tree);
      } else if (extra == 3) {
        offset += in.TakeSymbol(aligned_tree);
      } else if (extra > 0) {
        offset += in.Take(extra);
      } else {
        offset = 1;
      }
      r2 = r1;
      r1 = r0;
      r0 = offset;
    } else if (slot == 0) {
      offset = r0;
    } else if (slot == 1) {
      offset = r1;
      r1 = r0;
      r0 = offset;
    } else {
      offset = r2;
      r2 = r0;
      r0 = offset;
    }
    if (length > end - pos) Fail("a match runs past the end of its frame");
    // Only an uncompressed block's header can set a repeated offset to 0; the copy would read
    // the bytes it is about to write, which the window has not had.
    if (offset == 0) Fail("a match repeats an offset of 0");
    std::uint8_t* dst = window + pos;
    if (offset <= pos) {
      CopyMatchWide(dst, dst - offset, length);
    } else {
      const std::uint64_t total = total_at_zero + pos;
      if (offset > total || offset > window_size) {
        Fail("a match reaches " + std::to_string(offset) + " bytes back, " +
             std::to_string(std::min<std::uint64_t>(total, window_size)) + " are decoded");
      }
      // From the ring's last turn, a frame or more ahead of the output.
      std::uint32_t from = pos + (ring_size - offset);
      if (length <= ring_size - from) {
        CopyMatchWide(dst, window + from, length);
      } else {
        for (std::size_t i = 0; i < length; ++i) {
          dst[i] = window[from++];
          if (from == ring_size) from = 0;
        }
      }
    }
    pos += length;
    if (in.past_end()) Fail("the data ends early");
  }
  bits = in;
  window_pos_ = pos;
  total_ = total_at_zero + pos;
  r_[0] = r0;
  r_[1] = r1;
  r_[2] = r2;
}

void LzxDecoder::CopyStored(Bits& bits, std::size_t run) {
  if (!bits.TakeBytes(window_.get() + window_pos_, run)) Fail("an uncompressed block ends early");
  window_pos_ += static_cast<std::uint32_t>(run);
  total_ += run;
}

void LzxDecoder::Translate(std::uint8_t* data, std::size_t size, std::uint64_t frame_start) const {
  if (!e8_seen_ || e8_size_ == 0 || frame_start / kFrameSize >= kLastTranslatedFrame || size <= 10) return;
  const auto file_size = static_cast<std::int32_t>(e8_size_);
  const std::size_t end = size - 10;
  for (std::size_t i = 0; i < end;) {
    const void* found = std::memchr(data + i, 0xE8, end - i);
    if (found == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    const auto position = static_cast<std::int32_t>(frame_start + i);
    std::uint8_t* p = data + i + 1;
    const auto absolute = static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    if (absolute >= -position && absolute < file_size) {
      const std::int32_t relative = absolute >= 0 ? absolute - position : absolute + file_size;
      const auto v = static_cast<std::uint32_t>(relative);
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      p[3] = static_cast<std::uint8_t>(v >> 24);
    }
    i += 5;
  }
}

void LzxDecoder::Decode(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t out_size) {
  if (pad_pending_ && !block.empty()) {
    block = block.subspan(1);
    pad_pending_ = false;
  }
  Bits bits(block);
  if (!header_read_) {
    if (bits.Read(1)) {
      const std::uint32_t high = bits.Read(16);
      e8_size_ = high << 16 | bits.Read(16);
    }
    header_read_ = true;
  }
  std::size_t done = 0;
  while (done < out_size) {
    const std::uint64_t frame_start = total_;
    const std::size_t frame = std::min<std::size_t>(out_size - done, kFrameSize - total_ % kFrameSize);
    const std::uint32_t start = window_pos_;
    std::size_t todo = frame;
    while (todo > 0) {
      if (block_remaining_ == 0) ReadBlockHeader(bits);
      const std::size_t run = std::min<std::size_t>(block_remaining_, todo);
      if (block_type_ == kUncompressed) {
        CopyStored(bits, run);
      } else {
        DecodeRun(bits, run);
      }
      block_remaining_ -= static_cast<std::uint32_t>(run);
      todo -= run;
      if (block_type_ == kUncompressed && block_remaining_ == 0 && (block_length_ & 1)) {
        std::uint8_t pad;
        if (!bits.TakeBytes(&pad, 1)) pad_pending_ = true;
      }
    }
    if (bits.past_end()) Fail("the data ends early");
    std::memcpy(out + done, window_.get() + start, frame);
    Translate(out + done, frame, frame_start);
    if (window_pos_ == ring_size_) window_pos_ = 0;
    done += frame;
    bits.AlignWord();
  }
}

}  // namespace veklib
