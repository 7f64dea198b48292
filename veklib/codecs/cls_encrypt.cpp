/*
 * Decrypts traditional ZIP encryption in place. ZipPrepareKey resets the three keys, mixes in the
 * password and decrypts the 12-byte header. ZipDecryptArray then carries on from the keys left
 * behind, so calls must follow the entry's bytes in order. Table() builds the CRC table and the
 * keystream lookup once, on first use.
 */
#include "veklib/codecs/cls_encrypt.h"

namespace veklib {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

}  // namespace

const std::uint32_t* Cls_Encrypt::Table() {
  if (!have_table_) {
    for (std::int16_t i = 0; i < 256; ++i) table_[i] = static_cast<std::uint32_t>(crc_.GetcrcTable(i));
    // temp = (key2 & 0xFFFF) | 2 gives temp * (temp ^ 1) the same for either bit 0, so one
    // lookup replaces the multiplication in the serial chain.
    for (std::uint32_t i = 0; i < keystream_.size(); ++i) {
      // i holds bits 2-15 of the third key, and i << 2 puts them back in place: i = 64 gives temp
      // 258, 258 * 259 = 66822, and shifted by 8 that is 261, kept as byte 5.
      const std::uint32_t temp = (i << 2) | 2;
      keystream_[i] = static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
    }
    have_table_ = true;
  }
  return table_.data();
}

void Cls_Encrypt::InitKeys() {
  key0_ = 0x12345678u;
  key1_ = 0x23456789u;
  key2_ = 0x34567890u;
}

void Cls_Encrypt::ZipPrepareKey(std::vector<std::uint8_t>& ByteArray, const std::string& PassWord) {
  ZipPrepareKey(std::span<std::uint8_t>(ByteArray), PassWord);
}

void Cls_Encrypt::ZipPrepareKey(std::span<std::uint8_t> ByteArray, const std::string& PassWord) {
  InitKeys();
  const std::uint32_t* t = Table();
  // Each password byte updates the keys exactly as a plain byte does in ZipDecryptArray.
  for (char ch : PassWord) {
    const std::uint8_t c = static_cast<std::uint8_t>(ch);
    key0_ = (key0_ >> 8) ^ t[(key0_ ^ c) & 0xFF];
    key1_ = (key1_ + (key0_ & 0xFF)) * kMultiplier + 1;
    key2_ = (key2_ >> 8) ^ t[(key2_ ^ (key1_ >> 24)) & 0xFF];
  }
  ZipDecryptArray(ByteArray.first(ByteArray.size() < 12 ? ByteArray.size() : 12));
}

void Cls_Encrypt::ZipDecryptArray(std::vector<std::uint8_t>& ByteArray) {
  ZipDecryptArray(std::span<std::uint8_t>(ByteArray));
}

void Cls_Encrypt::ZipDecryptArray(std::span<std::uint8_t> ByteArray) {
  const std::uint32_t* t = Table();
  // Table() must run first, since it also fills keystream_.
  const std::uint8_t* ks = keystream_.data();
  // Keys live in locals so the serial chain stays in registers.
  std::uint32_t k0 = key0_, k1 = key1_, k2 = key2_;
  for (std::uint8_t& b : ByteArray) {
    // The keys take the plain byte, not the cipher byte, so the byte must be decrypted before they
    // update.
    const std::uint8_t plain = static_cast<std::uint8_t>(b ^ ks[(k2 >> 2) & 0x3FFF]);
    b = plain;
    k0 = (k0 >> 8) ^ t[(k0 ^ plain) & 0xFF];
    k1 = (k1 + (k0 & 0xFF)) * kMultiplier + 1;
    k2 = (k2 >> 8) ^ t[(k2 ^ (k1 >> 24)) & 0xFF];
  }
  key0_ = k0;
  key1_ = k1;
  key2_ = k2;
}

}  // namespace veklib
