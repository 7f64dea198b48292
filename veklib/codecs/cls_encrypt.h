// Decryption of traditional PKWARE ZIP encryption. The cipher is serial: each plain byte
// feeds the keys that decrypt the next, so one instance follows one entry from its header on.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "veklib/codecs/cls_crc32.h"

namespace veklib {

class Cls_Encrypt {
 public:
  // Sets the initial keys, feeds PassWord (one byte per character), then decrypts bytes 0..11
  // of ByteArray in place (fewer when it is shorter), feeding each plain byte into the keys.
  void ZipPrepareKey(std::vector<std::uint8_t>& ByteArray, const std::string& PassWord);
  void ZipPrepareKey(std::span<std::uint8_t> ByteArray, const std::string& PassWord);
  // Decrypts every byte in place, continuing from the keys as they were left.
  void ZipDecryptArray(std::vector<std::uint8_t>& ByteArray);
  void ZipDecryptArray(std::span<std::uint8_t> ByteArray);

 private:
  void InitKeys();
  const std::uint32_t* Table();

  std::uint32_t key0_ = 0;
  std::uint32_t key1_ = 0;
  std::uint32_t key2_ = 0;
  bool have_table_ = false;
  Cls_CRC32 crc_;
  std::array<std::uint32_t, 256> table_{};
  // The keystream byte for bits 2-15 of the third key (bits 0 and 1 do not change it).
  std::array<std::uint8_t, 16384> keystream_{};
};

}  // namespace veklib
