// Bounds-checked little-endian reads over a byte span. Every archive parse goes through it:
// a read past the end fails instead of returning garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace common {

// Each read checks the bytes left before touching the span. When there are too few, U8, U16, U32,
// Bytes and Text return empty and leave the position where it was.
class ByteReader {
 public:
  // The span is a view, so the bytes it refers to must outlive the reader.
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return bytes_.size(); }
  // pos_ never passes the size, because Seek and Skip check first, so this subtraction cannot
  // wrap.
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  // Seeking to exactly size() is allowed and makes at_end() true. A position past the end is
  // refused without moving.
  bool Seek(std::size_t pos) {
    if (pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }
  bool Skip(std::size_t n) {
    // Comparing n with remaining(), rather than pos_ + n with the size, means a huge n cannot
    // overflow the sum.
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  std::optional<std::uint8_t> U8() {
    if (remaining() < 1) return std::nullopt;
    return bytes_[pos_++];
  }
  std::optional<std::uint16_t> U16() {
    if (remaining() < 2) return std::nullopt;
    // The lower-addressed byte is the low byte: bytes 34 12 give 0x1234.
    std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  std::optional<std::uint32_t> U32() {
    if (remaining() < 4) return std::nullopt;
    // Each byte is widened before shifting, so byte << 24 works in unsigned arithmetic and not in
    // int.
    std::uint32_t v = static_cast<std::uint32_t>(bytes_[pos_]) |
                      static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8 |
                      static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16 |
                      static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  std::optional<std::uint64_t> U64() {
    auto lo = U32();
    if (!lo) return std::nullopt;
    auto hi = U32();
    if (!hi) return std::nullopt;
    // The low word comes first in the data, so 01 00 00 00 02 00 00 00 gives 0x0000000200000001.
    return static_cast<std::uint64_t>(*hi) << 32 | *lo;
  }
  std::optional<std::span<const std::uint8_t>> Bytes(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    // The returned span points into the same buffer as the reader.
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  std::optional<std::string> Text(std::size_t n) {
    auto b = Bytes(n);
    if (!b) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace common
