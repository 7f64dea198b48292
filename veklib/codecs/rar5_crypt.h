// The AES-256 encryption of RAR 5, for entry data and for whole headers: the key, the key
// of the keyed checksums and the password check, all from one PBKDF2-HMAC-SHA256 run over
// the UTF-8 password and a 16-byte salt. Deciphering is RarAesSource's (rar_crypt.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/crypto.h"
#include "veklib/codecs/blake2sp.h"

namespace veklib {

inline constexpr std::size_t kRar5SaltSize = 16;
inline constexpr std::size_t kRar5CheckSize = 8;
// The stored check value: the check, then the first bytes of its SHA-256.
inline constexpr std::size_t kRar5CheckValueSize = 12;
// The format's own limit on the KDF count (log2 of the rounds); past it a hostile archive
// could keep a reader spinning for hours.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr unsigned kRar5MaxKdfCount = 10;  // a fuzzed input must not spend seconds deriving keys
#else
inline constexpr unsigned kRar5MaxKdfCount = 24;
#endif

// What an encryption record (or the archive encryption header) gives for one stream.
struct Rar5Encryption {
  std::uint64_t Version = 0;  // 0: AES-256; another is not known
  std::uint8_t KdfCount = 0;  // log2 of the PBKDF2 rounds
  std::array<std::uint8_t, kRar5SaltSize> Salt{};
  std::array<std::uint8_t, platform::crypto::kAesBlockSize> Iv{};
  // Left out when the record has none, or when its own checksum shows it damaged.
  std::optional<std::array<std::uint8_t, kRar5CheckSize>> Check;
  bool Mac = false;  // the stored CRC-32 and BLAKE2sp are keyed by HashKey
};

// Why params cannot be used, or empty when they can: an unknown version, a KDF count past
// the format's limit.
std::string Rar5EncryptionProblem(const Rar5Encryption& params);

// The check of a stored check value when its checksum holds, else nullopt.
std::optional<std::array<std::uint8_t, kRar5CheckSize>> Rar5StoredCheck(
    std::span<const std::uint8_t, kRar5CheckValueSize> stored);

struct Rar5Keys {
  std::array<std::uint8_t, 32> Key{};
  std::array<std::uint8_t, platform::crypto::kSha256Size> HashKey{};
  std::array<std::uint8_t, kRar5CheckSize> Check{};
};

// PBKDF2-HMAC-SHA256 of 2^kdf_count rounds gives the key; the same chain run 16 rounds
// further gives HashKey, and 32 rounds further the value whose 32 bytes, folded onto 8 by
// XOR, are the password check. Throws DecodeError past kRar5MaxKdfCount.
Rar5Keys DeriveRar5Keys(const std::string& password, std::span<const std::uint8_t, kRar5SaltSize> salt,
                        unsigned kdf_count);

// Derived keys by password, salt and count: every header of an archive with encrypted
// headers, and often every entry, shares one salt, and each derivation costs 2^15 rounds
// or more.
class Rar5KeyCache {
 public:
  Rar5Keys Get(const std::string& password, std::span<const std::uint8_t, kRar5SaltSize> salt, unsigned kdf_count);

 private:
  static constexpr std::size_t kMaxKeys = 64;
  std::map<std::tuple<std::string, std::vector<std::uint8_t>, unsigned>, Rar5Keys> keys_;
};

// The keyed forms the MAC flag stores: HMAC-SHA256 under HashKey of the CRC-32 (its four
// bytes little-endian, the digest folded onto 32 bits by XOR) or of the BLAKE2sp digest.
std::uint32_t Rar5KeyedCrc(std::span<const std::uint8_t, platform::crypto::kSha256Size> hash_key, std::uint32_t crc);
Blake2Digest Rar5KeyedHash(std::span<const std::uint8_t, platform::crypto::kSha256Size> hash_key,
                           const Blake2Digest& digest);

}  // namespace veklib
