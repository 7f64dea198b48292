// The two LZW families of ARC. Strings are walked from their last byte back through their
// prefixes into a stack, then handed on in one piece; a walk longer than the table can hold
// means a loop that only damaged data makes.
#include "veklib/codecs/arc_lzw.h"

#include <algorithm>
#include <string>

namespace veklib::arc {
namespace {

[[noreturn]] void ThrowLoop(std::uint32_t code) {
  throw DecodeError("the string of code " + std::to_string(code) + " loops back on itself");
}

}  // namespace

// --- fixed 12-bit codes, hashed table ---

HashedLzwDecoder::Variant HashedLzwDecoder::ForMethod(int method) {
  if (method == 5) return {Hash::Midsquare, false};
  if (method == 6) return {Hash::Midsquare, true};
  return {Hash::Multiplicative, true};
}

// Where a string is placed first. The sum wraps at 16 bits, as the 16-bit writers computed
// it: the first strings, whose predecessor is 0xFFFF, depend on that.
unsigned HashedLzwDecoder::Home(unsigned predecessor, unsigned follower) const {
  const std::uint32_t key = (predecessor + follower) & 0xFFFF;
  if (hash_ == Hash::Multiplicative) return (key * 15073u) & (kTableSize - 1);
  const std::uint32_t square = (key | 0x0800) * (key | 0x0800);
  return (square >> 6) & (kTableSize - 1);  // the middle 12 bits
}

// A string goes to its home slot, or, when that is taken, to the first free slot from 101
// past the end of the home's collision list, which it then joins. A full table takes nothing.
void HashedLzwDecoder::Add(unsigned predecessor, std::uint8_t follower) {
  if (used_ == kTableSize) return;
  unsigned slot = Home(predecessor, follower);
  if (table_[slot].used) {
    unsigned last = slot;
    while (table_[last].next != 0) last = table_[last].next;
    slot = (last + 101) & (kTableSize - 1);
    while (table_[slot].used) slot = (slot + 1) & (kTableSize - 1);
    table_[last].next = static_cast<std::uint16_t>(slot);
  }
  table_[slot] = {static_cast<std::uint16_t>(predecessor), 0, follower, true};
  ++used_;
}

void HashedLzwDecoder::Reset() {
  table_.fill({kNoPredecessor, 0, 0, false});
  used_ = 0;
  for (unsigned c = 0; c < 256; ++c) Add(kNoPredecessor, static_cast<std::uint8_t>(c));
}

void HashedLzwDecoder::Run(ByteSource& source, ByteSink& sink, std::uint64_t size, Variant variant) {
  in_.Restart(source);
  out_.Start(sink, size);
  FlushOnError flush_on_error(out_);
  hash_ = variant.hash;
  Reset();
  Stage stage(out_, variant.runs);

  unsigned old_code = in_.Read(kCodeBits);
  if (in_.past_end() || out_.full()) return out_.Flush();
  if (!table_[old_code].used || table_[old_code].predecessor != kNoPredecessor) {
    throw DecodeError("the first code " + std::to_string(old_code) + " is not a single byte");
  }
  std::uint8_t last_first = table_[old_code].follower;  // the first byte of the last string
  stage.Put(last_first);

  while (!out_.full()) {
    const unsigned new_code = in_.Read(kCodeBits);
    if (in_.past_end()) break;
    std::uint8_t* first = stack_.end();
    unsigned code = new_code;
    // A code not yet in the table is the string being defined: the last one plus its own
    // first byte.
    if (!table_[code].used) {
      *--first = last_first;
      code = old_code;
      if (!table_[code].used) {
        throw DecodeError("code " + std::to_string(new_code) + " follows code " + std::to_string(old_code) +
                          ", and neither is defined");
      }
    }
    for (;;) {
      const Slot& s = table_[code];
      if (first == stack_.bytes_.data()) ThrowLoop(new_code);
      *--first = s.follower;
      if (s.predecessor == kNoPredecessor) break;
      code = s.predecessor;
      if (!table_[code].used) {
        throw DecodeError("the string of code " + std::to_string(new_code) + " leads to undefined code " +
                          std::to_string(code));
      }
    }
    last_first = *first;
    stage.Append(first, static_cast<std::size_t>(stack_.end() - first));
    Add(old_code, last_first);
    old_code = new_code;
  }
  out_.Flush();
}

// --- dynamic LZW, 9 to 12 or 13 bits ---

// Codes come in groups of eight of one width. When the width grows or the table is
// cleared, the rest of the current group is skipped and the next group starts.
void DynamicLzwDecoder::NextGroup() {
  if (codes_in_group_ != 0) in_.Discard(std::uint64_t{8 - codes_in_group_} * bits_);
  codes_in_group_ = 0;
  if (free_ > max_code_) {
    ++bits_;
    max_code_ = bits_ == max_bits_ ? (1u << max_bits_) : (1u << bits_) - 1;
  }
  if (cleared_) {
    bits_ = kMinBits;
    max_code_ = (1u << kMinBits) - 1;
    cleared_ = false;
  }
}

// Strings are written straight into a staging buffer, last byte first, their lengths known
// from the table; the buffer goes on to the run-length stage and the output in large pieces.
// Decoding may run ahead of the output by one buffer: an error found there counts only when
// the entry is not complete without it.
void DynamicLzwDecoder::Run(ByteSource& source, ByteSink& sink, std::uint64_t size, int method) {
  in_.Restart(source);
  out_.Start(sink, size);
  FlushOnError flush_on_error(out_);
  if (staged_.empty()) staged_.resize(kStageSize + kMaxString);
  const bool squashed = method == kSquashed;
  max_bits_ = squashed ? 13 : 12;
  if (!squashed) {
    const unsigned width = in_.Read(8);
    if (in_.past_end()) return;
    if (width != max_bits_) {
      throw DecodeError("the entry was crunched with codes of " + std::to_string(width) + " bits; 12 are possible");
    }
  }
  const std::uint32_t table_size = 1u << max_bits_;
  bits_ = kMinBits;
  max_code_ = (1u << kMinBits) - 1;
  free_ = kFirstFree;
  codes_in_group_ = 0;
  cleared_ = false;
  Stage stage(out_, !squashed);
  std::size_t staged = 0;
  auto hand_on = [&] {
    stage.Append(staged_.data(), staged);
    staged = 0;
  };
  auto fail = [&](const std::string& why) {
    hand_on();
    if (out_.full()) return;
    throw DecodeError(why);
  };
  auto length = [&](std::uint32_t code) -> std::size_t { return code < 256 ? 1 : length_[code]; };

  std::int32_t code = NextCode();
  if (code < 0 || out_.full()) return out_.Flush();
  if (code > 255) throw DecodeError("the first code is " + std::to_string(code) + ", not a byte");
  std::uint32_t old_code = static_cast<std::uint32_t>(code);
  std::uint8_t last_first = static_cast<std::uint8_t>(code);
  staged_[staged++] = last_first;

  for (;;) {
    if (staged >= kStageSize) {
      hand_on();
      if (out_.full()) break;
    }
    code = NextCode();
    if (code < 0) break;
    if (static_cast<std::uint32_t>(code) == kClear) {
      // Entry 256 is defined once more by the code after the clear, and never used.
      free_ = kClear;
      cleared_ = true;
      code = NextCode();
      if (code < 0) break;
    }
    const auto new_code = static_cast<std::uint32_t>(code);
    std::uint32_t walk = new_code;
    std::size_t n;
    std::uint8_t* at = staged_.data() + staged;
    if (walk < free_) {
      n = length(walk);
    } else if (walk == free_) {
      // The string being defined: the last one and its own first byte.
      n = length(old_code) + 1;
      if (n <= kMaxString) at[n - 1] = last_first;
      walk = old_code;
    } else {
      fail("code " + std::to_string(walk) + " comes before code " + std::to_string(free_) + " is defined");
      break;
    }
    if (n > kMaxString) {
      fail("the string of code " + std::to_string(new_code) + " loops back on itself");
      break;
    }
    std::size_t i = length(walk);
    while (--i > 0 && walk > 255) {
      at[i] = suffix_[walk];
      walk = prefix_[walk];
    }
    // A table that contradicts its own lengths was made by damage after a clear.
    if (i != 0 || walk > 255) {
      fail("the string of code " + std::to_string(new_code) + " loops back on itself");
      break;
    }
    at[0] = static_cast<std::uint8_t>(walk);
    last_first = at[0];
    staged += n;
    if (free_ < table_size) {
      prefix_[free_] = static_cast<std::uint16_t>(old_code);
      suffix_[free_] = last_first;
      length_[free_] = static_cast<std::uint16_t>(std::min(length(old_code) + 1, kMaxString + 1));
      ++free_;
    }
    old_code = new_code;
  }
  hand_on();
  out_.Flush();
}

}  // namespace veklib::arc
