// The block layout of RAR 5: an 8-byte marker, then blocks whose header starts with its
// CRC-32 and its size as a variable-length number, with type-specific fields and an area
// of extra records. Cls_Rar (rar.h) walks it into the same entries as the older layout;
// this header gives the pieces of a header worth knowing apart.
#pragma once

#include <cstdint>

namespace veklib {

// The compression information field of a file header.
struct Rar5CompressionInfo {
  std::uint8_t version = 0;  // 0: RAR 5.0's LZ; 1: the same with RAR 7's larger dictionaries
  bool solid = false;
  std::uint8_t method = 0;  // 0 stored, 1 fastest ... 5 best
  std::uint64_t dictionary = 0;
};
Rar5CompressionInfo ParseRar5CompressionInfo(std::uint64_t field);

}  // namespace veklib
