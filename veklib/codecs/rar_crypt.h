// The AES-128 encryption of RAR 2.9 to 4.x, for entry data and for whole headers: the key
// and IV made from the password and an 8-byte salt, and a source that deciphers in CBC mode
// as the bytes pass. The hash and the cipher come from the platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto.h"
#include "veklib/codecs/byte_stream.h"

namespace veklib {

inline constexpr std::size_t kRarSaltSize = 8;

struct RarAesKey {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, platform::crypto::kAesBlockSize> iv{};
};

// Why the password (UTF-8) cannot make a key here, or empty when it can. RAR 2.9 to 4.x
// hashed with a SHA-1 of their own that, fed 65 bytes or more in one update, wrote its
// working words back over the input, so every later round hashed altered bytes. The
// platform's SHA-1 is the standard one: a password whose UTF-16 form and salt pass 64 bytes
// (29 characters with a salt, 33 without) would only give a wrong key, and is refused.
std::string RarAesPasswordProblem(const std::string& password, std::size_t salt_size);

// 2^18 rounds of SHA-1 over the UTF-16LE password, the salt (empty or 8 bytes) and a 3-byte
// round counter; a byte of the IV from every 2^14th intermediate digest, the key from the
// final one. Throws DecodeError for a password RarAesPasswordProblem names.
RarAesKey DeriveRarAesKey(const std::string& password, std::span<const std::uint8_t> salt);

// Derived keys by password and salt: a solid archive, or one with encrypted headers, uses
// one salt for many blocks, and each derivation costs 2^18 hash rounds.
class RarKeyCache {
 public:
  const RarAesKey& Get(const std::string& password, std::span<const std::uint8_t> salt);

 private:
  static constexpr std::size_t kMaxKeys = 64;
  std::map<std::pair<std::string, std::vector<std::uint8_t>>, RarAesKey> keys_;
};

// Deciphers encrypted in whole 16-byte blocks (AES-CBC, the key 16 bytes for RAR 2.9 to 4.x
// and 32 for RAR 5); bytes after the last whole block are dropped (the writer pads to whole
// blocks, so only a damaged entry has any).
class RarAesSource : public ByteSource {
 public:
  RarAesSource(ByteSource& encrypted, const RarAesKey& key);
  RarAesSource(ByteSource& encrypted, std::span<const std::uint8_t> key,
               std::span<const std::uint8_t, platform::crypto::kAesBlockSize> iv);
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override;

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  ByteSource& encrypted_;
  platform::crypto::Aes aes_;
  std::array<std::uint8_t, platform::crypto::kAesBlockSize> iv_;
  std::vector<std::uint8_t> buffer_;
  std::size_t plain_begin_ = 0, plain_end_ = 0;  // deciphered bytes not yet handed out
  std::size_t raw_end_ = 0;                      // read bytes after plain_end_, not yet a block
  bool ended_ = false;
};

}  // namespace veklib
