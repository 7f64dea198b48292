// RAR 5's key derivation, password check, keyed checksums and AES-256-CBC deciphering against
// OpenSSL's own PBKDF2, SHA-256, HMAC and cipher on arbitrary input. Byte 0: the KDF count
// (low four bits, taken modulo 11) and the chunk step of the streamed deciphering (high four
// bits, plus one); byte 1: the password's length (modulo 32); then the password, the salt,
// the IV, a stored 12-byte check value and the enciphered data.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/rar5_crypt.h"
#include "veklib/codecs/rar_crypt.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pbkdf2(const std::string& password, const std::uint8_t* salt, int rounds) {
  Bytes out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, veklib::kRar5SaltSize, rounds,
                        EVP_sha256(), 32, out.data()) != 1) {
    std::abort();
  }
  return out;
}

void Same(const std::uint8_t* ours, const Bytes& theirs) {
  if (!std::equal(theirs.begin(), theirs.end(), ours)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kFixed = 2 + veklib::kRar5SaltSize + 16 + veklib::kRar5CheckValueSize;
  if (size < kFixed) return 0;
  const unsigned kdf = (data[0] & 15) % 11;
  const std::size_t step = 1 + (data[0] >> 4);
  const std::size_t password_size = std::min<std::size_t>(data[1] % 32, size - kFixed);
  const std::string password(reinterpret_cast<const char*>(data + 2), password_size);
  const std::uint8_t* salt = data + 2 + password_size;
  const std::uint8_t* iv = salt + veklib::kRar5SaltSize;
  const std::uint8_t* stored = iv + 16;
  const std::uint8_t* enciphered = stored + veklib::kRar5CheckValueSize;
  const std::size_t enciphered_size = size - (enciphered - data);

  // The three values read along one chain are three PBKDF2 runs of their own.
  static veklib::Rar5KeyCache cache;
  const std::span<const std::uint8_t, veklib::kRar5SaltSize> salt_span(salt, veklib::kRar5SaltSize);
  const veklib::Rar5Keys keys = cache.Get(password, salt_span, kdf);
  const int rounds = 1 << kdf;
  Same(keys.Key.data(), Pbkdf2(password, salt, rounds));
  Same(keys.HashKey.data(), Pbkdf2(password, salt, rounds + 16));
  Bytes check(8);
  const Bytes value = Pbkdf2(password, salt, rounds + 32);
  for (std::size_t i = 0; i < value.size(); ++i) check[i % 8] ^= value[i];
  Same(keys.Check.data(), check);

  // A stored check is taken only when its sum is SHA-256's of the check.
  std::uint8_t sum[32];
  EVP_Digest(stored, veklib::kRar5CheckSize, sum, nullptr, EVP_sha256(), nullptr);
  const auto taken = veklib::Rar5StoredCheck(std::span<const std::uint8_t, veklib::kRar5CheckValueSize>(
      stored, veklib::kRar5CheckValueSize));
  if (taken.has_value() != std::equal(sum, sum + 4, stored + veklib::kRar5CheckSize)) std::abort();
  if (taken && !std::equal(taken->begin(), taken->end(), stored)) std::abort();

  // The keyed CRC-32: HMAC-SHA256 of its four bytes, folded onto 32 bits.
  const std::uint32_t crc = enciphered_size >= 4 ? enciphered[0] | enciphered[1] << 8 | enciphered[2] << 16 |
                                                       static_cast<std::uint32_t>(enciphered[3]) << 24
                                                 : 0;
  const std::uint8_t raw[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                               static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
  std::uint8_t mac[32];
  unsigned int mac_size = 0;
  HMAC(EVP_sha256(), keys.HashKey.data(), 32, raw, sizeof raw, mac, &mac_size);
  std::uint32_t folded = 0;
  for (unsigned i = 0; i < mac_size; ++i) folded ^= std::uint32_t{mac[i]} << (i % 4 * 8);
  if (veklib::Rar5KeyedCrc(keys.HashKey, crc) != folded) std::abort();

  // Deciphering, streamed in chunks, gives what OpenSSL's CBC gives for the whole blocks.
  const std::size_t blocks = enciphered_size / 16 * 16;
  Bytes theirs(blocks + 16);
  int n = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, keys.Key.data(), iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  if (blocks > 0) EVP_DecryptUpdate(ctx, theirs.data(), &n, enciphered, static_cast<int>(blocks));
  EVP_CIPHER_CTX_free(ctx);
  theirs.resize(static_cast<std::size_t>(n));
  codec_fuzz::ChunkSource source(enciphered, enciphered_size, step);
  veklib::RarAesSource plain(source, keys.Key, std::span<const std::uint8_t, 16>(iv, 16));
  Bytes ours;
  std::uint8_t buffer[37];
  for (std::size_t got; (got = plain.Read(buffer, 1 + ours.size() % sizeof buffer)) > 0;) {
    ours.insert(ours.end(), buffer, buffer + got);
  }
  if (ours != theirs) std::abort();
  return 0;
}
