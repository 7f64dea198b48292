#include "veklib/codecs/rar5_crypt.h"

#include <algorithm>

#include "veklib/codecs/byte_stream.h"

namespace veklib {
namespace {

using platform::crypto::Hash;
using platform::crypto::HashKind;
using platform::crypto::kSha256Size;

// The rounds past the key at which HashKey and the password check are taken.
constexpr std::uint32_t kHashKeyRounds = 16, kCheckRounds = 32;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string Rar5EncryptionProblem(const Rar5Encryption& params) {
  if (params.Version != 0) return "the encryption version " + std::to_string(params.Version) + " of RAR 5";
  if (params.KdfCount > kRar5MaxKdfCount) {
    return "a key derivation of 2^" + std::to_string(params.KdfCount) + " rounds, more than the 2^" +
           std::to_string(kRar5MaxKdfCount) + " that RAR 5 allows";
  }
  return "";
}

std::optional<std::array<std::uint8_t, kRar5CheckSize>> Rar5StoredCheck(
    std::span<const std::uint8_t, kRar5CheckValueSize> stored) {
  const auto sum = platform::crypto::Sha256(stored.first<kRar5CheckSize>());
  if (!std::equal(stored.begin() + kRar5CheckSize, stored.end(), sum.begin())) return std::nullopt;
  std::array<std::uint8_t, kRar5CheckSize> check{};
  std::copy_n(stored.begin(), kRar5CheckSize, check.begin());
  return check;
}

// PBKDF2's first block, U1 = HMAC(salt || 1), then Un = HMAC(Un-1), each XORed into the
// running value: the standard construction, read off at three points of one chain.
Rar5Keys DeriveRar5Keys(const std::string& password, std::span<const std::uint8_t, kRar5SaltSize> salt,
                        unsigned kdf_count) {
  if (kdf_count > kRar5MaxKdfCount) {
    throw DecodeError("the key derivation count " + std::to_string(kdf_count) + " is past the format's limit");
  }
  const std::uint32_t rounds = std::uint32_t{1} << kdf_count;
  const Hash keyed(HashKind::Sha256, Bytes(password));
  std::array<std::uint8_t, kSha256Size> u{}, value{};
  {
    Hash first = keyed.Copy();
    first.Update(salt);
    const std::uint8_t block_index[4] = {0, 0, 0, 1};
    first.Update(block_index);
    first.Final(u);
  }
  value = u;
  Rar5Keys keys;
  std::array<std::uint8_t, kSha256Size> check_value{};
  const std::uint32_t last = rounds + kCheckRounds;
  for (std::uint32_t round = 1;; ++round) {
    if (round == rounds) keys.Key = value;
    if (round == rounds + kHashKeyRounds) keys.HashKey = value;
    if (round == last) {
      check_value = value;
      break;
    }
    Hash next = keyed.Copy();
    next.Update(u);
    next.Final(u);
    for (std::size_t i = 0; i < kSha256Size; ++i) value[i] ^= u[i];
  }
  for (std::size_t i = 0; i < kSha256Size; ++i) keys.Check[i % kRar5CheckSize] ^= check_value[i];
  return keys;
}

Rar5Keys Rar5KeyCache::Get(const std::string& password, std::span<const std::uint8_t, kRar5SaltSize> salt,
                           unsigned kdf_count) {
  auto id = std::make_tuple(password, std::vector<std::uint8_t>(salt.begin(), salt.end()), kdf_count);
  if (auto found = keys_.find(id); found != keys_.end()) return found->second;
  const Rar5Keys keys = DeriveRar5Keys(password, salt, kdf_count);
  if (keys_.size() >= kMaxKeys) keys_.clear();
  keys_.emplace(std::move(id), keys);
  return keys;
}

std::uint32_t Rar5KeyedCrc(std::span<const std::uint8_t, kSha256Size> hash_key, std::uint32_t crc) {
  const std::uint8_t raw[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                               static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
  Hash mac(HashKind::Sha256, hash_key);
  mac.Update(raw);
  std::array<std::uint8_t, kSha256Size> digest{};
  mac.Final(digest);
  std::uint32_t keyed = 0;
  for (std::size_t i = 0; i < digest.size(); ++i) keyed ^= std::uint32_t{digest[i]} << (i % 4 * 8);
  return keyed;
}

Blake2Digest Rar5KeyedHash(std::span<const std::uint8_t, kSha256Size> hash_key, const Blake2Digest& digest) {
  Hash mac(HashKind::Sha256, hash_key);
  mac.Update(digest);
  Blake2Digest keyed{};
  mac.Final(keyed);
  return keyed;
}

}  // namespace veklib
