// LZX as cabinets use it: a window of 2^15 to 2^21 bytes, verbatim, aligned-offset and
// uncompressed blocks, three repeated-offset registers, and the E8 call translation of each
// 32 KiB frame. One data block of the folder is one frame (the last may be shorter).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "veklib/codecs/block_decoder.h"
#include "veklib/codecs/msb_huffman.h"

namespace veklib {

class LzxDecoder : public BlockDecoder {
 public:
  static constexpr unsigned kMinWindowBits = 15, kMaxWindowBits = 21;
  static constexpr std::size_t kFrameSize = 32768;

  // window_bits from 15 to 21.
  explicit LzxDecoder(unsigned window_bits);
  void Reset() override;
  void Decode(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t out_size) override;

  class Bits;

 private:
  enum BlockType : unsigned { kNone = 0, kVerbatim = 1, kAligned = 2, kUncompressed = 3 };
  static constexpr unsigned kNumChars = 256, kMaxMainSymbols = 256 + 50 * 8, kNumLengthSymbols = 249;

  void ReadBlockHeader(Bits& bits);
  void ReadLengths(Bits& bits, std::uint8_t* lengths, unsigned first, unsigned last);
  // Decodes run bytes of the current block into the window.
  void DecodeRun(Bits& bits, std::size_t run);
  void CopyStored(Bits& bits, std::size_t run);
  void Translate(std::uint8_t* data, std::size_t size, std::uint64_t frame_start) const;

  std::uint32_t window_size_;
  // The window as a ring one frame longer than the window, so that a frame never wraps and
  // the bytes a wide match copy overwrites past its end are out of reach; kMatchOverrun
  // spare bytes follow it (see CopyMatchWide).
  std::uint32_t ring_size_;
  unsigned main_symbols_;
  // Left unfilled: no match reaches further back than the bytes decoded since the reset, so
  // a small folder touches only the pages it uses.
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint32_t window_pos_ = 0;
  std::uint64_t total_ = 0;  // bytes decoded since the folder began
  std::uint32_t r_[3] = {1, 1, 1};
  bool header_read_ = false;
  std::uint32_t e8_size_ = 0;
  bool e8_seen_ = false;  // a block could have produced E8 bytes
  unsigned block_type_ = kNone;
  std::uint32_t block_length_ = 0, block_remaining_ = 0;
  bool pad_pending_ = false;  // the byte that ends an odd uncompressed block is still to skip
  // A run of code lengths may end up to 50 entries past its range: room for that.
  static constexpr unsigned kLengthSafety = 64;
  std::uint8_t main_lengths_[kMaxMainSymbols + kLengthSafety] = {};
  std::uint8_t length_lengths_[kNumLengthSymbols + kLengthSafety] = {};
  std::uint8_t aligned_lengths_[8] = {};
  MsbHuffman main_, length_, aligned_, pretree_;
};

}  // namespace veklib
