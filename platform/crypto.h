// The cryptography the readers need, from the system: CNG (bcrypt.dll) on Windows, OpenSSL's
// libcrypto on Linux. Digests and HMACs that take data as it streams past, PBKDF2, and the AES
// block cipher (whole blocks, which counter modes build on, and CBC decryption).
// A backend that refuses a call throws common::Error naming the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::crypto {

enum class HashKind { Sha1, Sha256 };

inline constexpr std::size_t kSha1Size = 20;
inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kMaxDigestSize = kSha256Size;
inline constexpr std::size_t kAesBlockSize = 16;

constexpr std::size_t DigestSize(HashKind kind) { return kind == HashKind::Sha1 ? kSha1Size : kSha256Size; }

// A digest, or an HMAC when made with a key: Update as often as the data comes, then Final
// once. Copy takes the state so far, for formats that read a digest part way through.
class Hash {
 public:
  explicit Hash(HashKind kind);
  Hash(HashKind kind, std::span<const std::uint8_t> hmac_key);
  Hash(Hash&&) noexcept;
  Hash& operator=(Hash&&) noexcept;
  ~Hash();

  HashKind kind() const { return kind_; }
  std::size_t size() const { return DigestSize(kind_); }
  void Update(std::span<const std::uint8_t> data);
  // Writes size() bytes to out, which must hold them; the object is spent afterwards.
  void Final(std::span<std::uint8_t> out);
  Hash Copy() const;

  struct State;

 private:
  Hash(HashKind kind, std::unique_ptr<State> state);
  HashKind kind_;
  std::unique_ptr<State> state_;
};

std::array<std::uint8_t, kSha1Size> Sha1(std::span<const std::uint8_t> data);
std::array<std::uint8_t, kSha256Size> Sha256(std::span<const std::uint8_t> data);

// PBKDF2 with HMAC-SHA1 or HMAC-SHA256 as the pseudo-random function; fills out.
void Pbkdf2(HashKind kind, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
            std::uint32_t iterations, std::span<std::uint8_t> out);

// AES with a 16-, 24- or 32-byte key (another length throws). Sizes are whole blocks.
class Aes {
 public:
  explicit Aes(std::span<const std::uint8_t> key);
  Aes(Aes&&) noexcept;
  Aes& operator=(Aes&&) noexcept;
  ~Aes();

  // Each 16-byte block on its own (ECB); in and out may be the same buffer.
  void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t size);
  // CBC decryption continuing from iv, which is left at the last cipher block for the next
  // call; in and out may be the same buffer.
  void DecryptCbc(std::span<std::uint8_t, kAesBlockSize> iv, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t size);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform::crypto
