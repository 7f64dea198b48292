// ARC's LZW methods. Crunched entries of the first kind (methods 5 to 7) use fixed 12-bit
// codes and place each new string where a hash of it points; dynamic LZW (method 8, and
// method 9 "squashed") grows its codes from 9 to 12 or 13 bits and can clear its table.
// Methods 6, 7 and 8 expand runs around 0x90 after the LZW stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "veklib/codecs/arc_output.h"
#include "veklib/codecs/byte_stream.h"
#include "veklib/codecs/lsb_bit_input.h"
#include "veklib/codecs/msb_bit_input.h"

namespace veklib::arc {

// The bytes of one string, gathered from its last byte back to its first.
class StringStack {
 public:
  static constexpr std::size_t kCapacity = 8192 + 1;
  std::uint8_t* end() { return bytes_.data() + bytes_.size(); }
  std::array<std::uint8_t, kCapacity> bytes_;
};

class HashedLzwDecoder {
 public:
  enum class Hash { Midsquare, Multiplicative };
  // Method 5: midsquare hash, no runs; 6: midsquare then runs; 7: multiplicative then runs.
  struct Variant {
    Hash hash;
    bool runs;
  };
  static Variant ForMethod(int method);

  // Decodes source into sink, at most size bytes; stops at the end of the input. A code
  // that no writer makes throws DecodeError.
  void Run(ByteSource& source, ByteSink& sink, std::uint64_t size, Variant variant);

  static constexpr unsigned kCodeBits = 12;
  static constexpr std::uint32_t kTableSize = 1u << kCodeBits;
  static constexpr std::uint16_t kNoPredecessor = 0xFFFF;

 private:
  struct Slot {
    std::uint16_t predecessor;
    std::uint16_t next;  // the next slot of the same collision list; 0 ends it
    std::uint8_t follower;
    bool used;
  };
  void Reset();
  unsigned Home(unsigned predecessor, unsigned follower) const;
  void Add(unsigned predecessor, std::uint8_t follower);

  struct NoInput : ByteSource {
    std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
  } no_input_;
  MsbBitInput in_{no_input_};
  BlockOutput out_;
  StringStack stack_;
  std::array<Slot, kTableSize> table_{};
  std::uint32_t used_ = 0;
  Hash hash_ = Hash::Midsquare;
};

class DynamicLzwDecoder {
 public:
  // Method 8 starts with the code width (12) and expands runs after; method 9 ("squashed")
  // has neither and grows to 13 bits.
  static constexpr int kCrunched = 8, kSquashed = 9;

  // Decodes source into sink, at most size bytes; stops at the end of the input. A code
  // that no writer makes throws DecodeError.
  void Run(ByteSource& source, ByteSink& sink, std::uint64_t size, int method);

  static constexpr unsigned kMinBits = 9, kMaxBits = 13;
  static constexpr std::uint32_t kClear = 256, kFirstFree = 257;

 private:
  // The next code, or -1 at the end of the input.
  std::int32_t NextCode() {
    if (cleared_ || free_ > max_code_) NextGroup();
    const std::uint32_t code = in_.Read(bits_);
    if (in_.past_end()) return -1;
    codes_in_group_ = (codes_in_group_ + 1) & 7;
    return static_cast<std::int32_t>(code);
  }
  void NextGroup();

  static constexpr std::size_t kStageSize = 64u << 10;
  // No string of a sound table is longer than the table has entries.
  static constexpr std::size_t kMaxString = std::size_t{1} << kMaxBits;

  LsbBitInput in_;
  BlockOutput out_;
  std::vector<std::uint8_t> staged_;
  std::array<std::uint16_t, 1u << kMaxBits> prefix_{};
  std::array<std::uint8_t, 1u << kMaxBits> suffix_{};
  std::array<std::uint16_t, 1u << kMaxBits> length_{};  // of each code's string
  unsigned max_bits_ = 12;
  unsigned bits_ = kMinBits;
  std::uint32_t max_code_ = 0;  // the largest code of the current width
  std::uint32_t free_ = kFirstFree;
  unsigned codes_in_group_ = 0;
  bool cleared_ = false;
};

}  // namespace veklib::arc
