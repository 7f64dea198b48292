// WinZip AES encryption of ZIP entries: the keys made from the password and an entry's salt,
// and a source that decrypts the stored bytes (AES in WinZip's counter mode) while it
// authenticates them (HMAC-SHA1 over the encrypted bytes). The cipher and the hashes come
// from the platform.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "veklib/codecs/byte_stream.h"

namespace veklib {

inline constexpr std::size_t kWinZipAesVerifierSize = 2;
inline constexpr std::size_t kWinZipAesCodeSize = 10;

// Strength 1, 2 and 3 are AES-128, -192 and -256; the salt is half the key. 0 for another.
std::size_t WinZipAesSaltSize(std::uint8_t strength);

struct WinZipAesKeys {
  std::vector<std::uint8_t> encryption, authentication;
  // Stored after the salt: a wrong password shows here before any data is read.
  std::array<std::uint8_t, kWinZipAesVerifierSize> verifier{};
};

// PBKDF2-HMAC-SHA1 with 1000 iterations; the key length follows from the salt's (8, 12 or
// 16 bytes; another length throws common::Error). The password goes in as its bytes.
WinZipAesKeys DeriveWinZipAesKeys(const std::string& password, std::span<const std::uint8_t> salt);

class WinZipAesSource : public ByteSource {
 public:
  // encrypted gives the bytes between the verifier and the authentication code.
  WinZipAesSource(ByteSource& encrypted, const WinZipAesKeys& keys);
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override;
  // The last call: takes in what the decoder left unread, then compares the HMAC's first
  // 10 bytes with the code stored after the data.
  bool Authentic(std::span<const std::uint8_t, kWinZipAesCodeSize> code);

 private:
  void NextKeystream();

  // Counter blocks are encrypted this many bytes at a time.
  static constexpr std::size_t kKeystreamSize = 16u << 10;

  ByteSource& encrypted_;
  platform::crypto::Aes aes_;
  platform::crypto::Hash hmac_;
  // Little-endian over all 16 bytes; the first block uses 1.
  std::array<std::uint8_t, platform::crypto::kAesBlockSize> counter_{};
  std::vector<std::uint8_t> keystream_;
  std::size_t keystream_used_ = 0;
};

}  // namespace veklib
