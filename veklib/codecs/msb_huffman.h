// Canonical Huffman codes sent most significant bit first, of up to 16 bits (LZX's trees):
// one lookup of the first kPrimaryBits, and a second one, into a subtable of the prefix,
// for longer codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veklib {

class MsbHuffman {
 public:
  static constexpr unsigned kMaxLength = 16;
  static constexpr unsigned kPrimaryBits = 10;

  // False when the lengths over-subscribe the code or leave part of it unused. A length
  // above 16 (what LZX's delta coding leaves of damaged data) counts as no code, as in the
  // decoders that made the format. No code at all gives an empty table (empty() true), which every decode refuses.
  bool Build(const std::uint8_t* lengths, std::size_t count);
  bool empty() const { return empty_; }

  // The symbol whose code starts the 16 bits given, and its length in bits; 0 length for
  // an empty table.
  struct Symbol {
    std::uint16_t value;
    std::uint8_t length;
  };
  Symbol Decode(std::uint32_t next16) const { return view().Decode(next16); }

  // The table alone, valid until the next Build: a decoder's hot loop holds it in a local,
  // which the bytes it stores cannot be taken to overwrite.
  class View {
   public:
    explicit View(const std::uint32_t* table) : table_(table) {}
    Symbol Decode(std::uint32_t next16) const {
      std::uint32_t e = table_[next16 >> (kMaxLength - kPrimaryBits)];
      if (e & kSubtable) e = table_[(e >> 8 & 0x7FFFFF) + (next16 & kSubMask)];
      return {static_cast<std::uint16_t>(e >> 8), static_cast<std::uint8_t>(e & 0xFF)};
    }

   private:
    const std::uint32_t* table_;
  };
  View view() const { return View(table_.data()); }

 private:
  static constexpr std::uint32_t kSubtable = 0x80000000u;
  static constexpr unsigned kSubBits = kMaxLength - kPrimaryBits;
  static constexpr std::uint32_t kSubMask = (1u << kSubBits) - 1;
  // Entries: bits 0-7 the code length, bits 8-30 the symbol or a subtable's start, bit 31
  // a subtable.
  std::vector<std::uint32_t> table_ = std::vector<std::uint32_t>(1u << kPrimaryBits);
  bool empty_ = true;
};

inline bool MsbHuffman::Build(const std::uint8_t* lengths, std::size_t count) {
  unsigned per_length[kMaxLength + 1] = {};
  for (std::size_t s = 0; s < count; ++s) {
    if (lengths[s] <= kMaxLength) ++per_length[lengths[s]];
  }
  per_length[0] = 0;
  std::uint32_t next_code[kMaxLength + 2] = {};
  std::uint32_t code = 0;
  std::uint32_t used = 0;  // of the 2^16 code space
  for (unsigned len = 1; len <= kMaxLength; ++len) {
    code = (code + per_length[len - 1]) << 1;
    next_code[len] = code;
    used += per_length[len] << (kMaxLength - len);
  }
  table_.assign(std::size_t{1} << kPrimaryBits, 0);
  empty_ = used == 0;
  if (empty_) return true;
  if (used != (1u << kMaxLength)) return false;
  for (std::size_t s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0 || len > kMaxLength) continue;
    const std::uint32_t c = next_code[len]++;
    const std::uint32_t entry = static_cast<std::uint32_t>(s) << 8 | len;
    if (len <= kPrimaryBits) {
      const std::uint32_t first = c << (kPrimaryBits - len);
      for (std::uint32_t i = 0; i < (1u << (kPrimaryBits - len)); ++i) table_[first + i] = entry;
      continue;
    }
    const std::uint32_t prefix = c >> (len - kPrimaryBits);
    if (!(table_[prefix] & kSubtable)) {
      table_[prefix] = kSubtable | static_cast<std::uint32_t>(table_.size()) << 8;
      table_.resize(table_.size() + (1u << kSubBits), 0);
    }
    const std::uint32_t start = table_[prefix] >> 8 & 0x7FFFFF;
    const std::uint32_t low = c & ((1u << (len - kPrimaryBits)) - 1);
    const std::uint32_t first = low << (kMaxLength - len);
    for (std::uint32_t i = 0; i < (1u << (kMaxLength - len)); ++i) table_[start + first + i] = entry;
  }
  return true;
}

}  // namespace veklib
