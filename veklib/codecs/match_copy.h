// A match copied forward inside a window that keeps the bytes past the match (the history of
// its last turn, which later matches may still read): nothing past dst + length is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veklib {

// Byte by byte as the format means it: a source less than length behind repeats the bytes
// as they are written, one ahead reads the old bytes. Where source and destination are 8 or
// more apart, whole chunks give the same bytes; the last chunk overlaps the one before.
inline void CopyMatch(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  const std::ptrdiff_t gap = dst - src;
  if (gap >= 8 || gap <= -8) {
    if (length >= 8) {
      std::size_t i = 0;
      for (; length - i > 8; i += 8) std::memcpy(dst + i, src + i, 8);
      std::memcpy(dst + length - 8, src + length - 8, 8);
    } else if (length >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, src, 4);
      std::memcpy(&tail, src + length - 4, 4);
      std::memcpy(dst, &head, 4);
      std::memcpy(dst + length - 4, &tail, 4);
    } else {
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
  } else if (gap == 1) {
    std::memset(dst, *src, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// For a ring that keeps kMatchOverrun bytes more than its decoder can reach back, and as
// many spare bytes past its end: the bytes just past dst + length are then nothing a match
// may read before they are written again, so whole 16- or 8-byte chunks are copied and the
// last one may write up to kMatchOverrun - 1 bytes of no meaning past the match.
constexpr std::size_t kMatchOverrun = 16;
inline void CopyMatchWide(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  const std::ptrdiff_t gap = dst - src;
  std::size_t i = 0;
  if (gap >= 16 || gap <= -16) {
    do {
      std::memcpy(dst + i, src + i, 16);
      i += 16;
    } while (i < length);
  } else if (gap >= 8 || gap <= -8) {
    do {
      std::memcpy(dst + i, src + i, 8);
      i += 8;
    } while (i < length);
  } else if (gap == 1) {
    std::memset(dst, *src, length);
  } else {
    for (; i < length; ++i) dst[i] = src[i];
  }
}

}  // namespace veklib
