/*
 * Turns a password and an entry's salt into the WinZip AES keys in one PBKDF2 run, and wraps the
 * encrypted source so that reads come back decrypted. Each Read hashes the bytes while they are
 * still encrypted, then XORs them in place with a keystream of AES-encrypted counter blocks.
 * Authentic comes last: it drains the rest of the source into the HMAC.
 */
#include "veklib/codecs/winzip_aes.h"

#include <algorithm>

#include "common/error.h"

namespace veklib {
namespace {

using platform::crypto::HashKind;

constexpr std::uint32_t kIterations = 1000;

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Strength 1 gives 8 bytes, 2 gives 12 and 3 gives 16.
std::size_t WinZipAesSaltSize(std::uint8_t strength) {
  return strength >= 1 && strength <= 3 ? 4u + 4u * strength : 0;
}

WinZipAesKeys DeriveWinZipAesKeys(const std::string& password, std::span<const std::uint8_t> salt) {
  // The key is twice the salt: an 8-byte salt gives a 16-byte key and 34 bytes of material.
  const std::size_t key_size = 2 * salt.size();
  if (key_size != 16 && key_size != 24 && key_size != 32) {
    throw common::Error(common::ErrorKind::InvalidArgument,
                        "WinZip AES: a salt of " + std::to_string(salt.size()) + " bytes");
  }
  // The encryption key, the authentication key, then the verifier, in one derivation.
  std::vector<std::uint8_t> material(2 * key_size + kWinZipAesVerifierSize);
  platform::crypto::Pbkdf2(HashKind::Sha1, Bytes(password), salt, kIterations, material);
  WinZipAesKeys keys;
  keys.encryption.assign(material.begin(), material.begin() + key_size);
  keys.authentication.assign(material.begin() + key_size, material.begin() + 2 * key_size);
  std::copy(material.end() - kWinZipAesVerifierSize, material.end(), keys.verifier.begin());
  return keys;
}

// keystream_used_ starts at the end of the buffer, so the first Read makes a batch before it uses
// any byte.
WinZipAesSource::WinZipAesSource(ByteSource& encrypted, const WinZipAesKeys& keys)
    : encrypted_(encrypted),
      aes_(keys.encryption),
      hmac_(HashKind::Sha1, keys.authentication),
      keystream_(kKeystreamSize),
      keystream_used_(kKeystreamSize) {}

void WinZipAesSource::NextKeystream() {
  for (std::size_t at = 0; at < kKeystreamSize; at += counter_.size()) {
    // Increments with a carry from byte 0 upward: 255, 0, ... becomes 0, 1, ....
    for (std::uint8_t& b : counter_) {
      if (++b != 0) break;
    }
    std::copy(counter_.begin(), counter_.end(), keystream_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // One call encrypts the 1024 counter blocks in place.
  aes_.EncryptBlocks(keystream_.data(), keystream_.data(), kKeystreamSize);
  keystream_used_ = 0;
}

std::size_t WinZipAesSource::Read(std::uint8_t* data, std::size_t max_bytes) {
  const std::size_t got = encrypted_.Read(data, max_bytes);
  // Hashed before the XOR below, which decrypts data in place.
  hmac_.Update({data, got});
  for (std::size_t done = 0; done < got;) {
    if (keystream_used_ == kKeystreamSize) NextKeystream();
    const std::size_t n = std::min(got - done, kKeystreamSize - keystream_used_);
    const std::uint8_t* key = keystream_.data() + keystream_used_;
    std::uint8_t* out = data + done;
    for (std::size_t i = 0; i < n; ++i) out[i] ^= key[i];
    done += n;
    keystream_used_ += n;
  }
  return got;
}

bool WinZipAesSource::Authentic(std::span<const std::uint8_t, kWinZipAesCodeSize> code) {
  // The keystream buffer serves to read the rest: it is not needed any more.
  while (std::size_t n = encrypted_.Read(keystream_.data(), keystream_.size())) hmac_.Update({keystream_.data(), n});
  // The buffer now holds ciphertext, not keystream.
  keystream_used_ = kKeystreamSize;
  std::array<std::uint8_t, platform::crypto::kSha1Size> mac{};
  hmac_.Final(mac);
  return std::equal(code.begin(), code.end(), mac.begin());
}

}  // namespace veklib
