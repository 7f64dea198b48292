// The cryptography seam over OpenSSL's libcrypto: EVP digests, EVP_MAC for HMAC, PBKDF2 on
// the plain SHA contexts, and EVP ciphers without padding.
#include "platform/crypto.h"

// SHA1_Init and its kin are deprecated in OpenSSL 3 in favour of EVP, whose layers PBKDF2
// cannot afford (below).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <string>

#include "common/error.h"

namespace platform::crypto {
namespace {

[[noreturn]] void Fail(const std::string& call) {
  throw common::Error(common::ErrorKind::InvalidArgument, "Cryptography: " + call + " failed");
}

void Require(int ok, const char* call) {
  if (ok != 1) Fail(call);
}

const EVP_MD* Digest(HashKind kind) { return kind == HashKind::Sha1 ? EVP_sha1() : EVP_sha256(); }
const char* DigestName(HashKind kind) { return kind == HashKind::Sha1 ? "SHA1" : "SHA256"; }

// Fetched once: every HMAC of a run shares it.
EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) Fail("EVP_MAC_fetch(HMAC)");
  return mac;
}

// OpenSSL takes lengths as int: longer data goes in slices.
constexpr std::size_t kMaxSlice = INT_MAX & ~std::size_t{15};

}  // namespace

// Exactly one of the two contexts is set: a plain digest or an HMAC.
struct Hash::State {
  EVP_MD_CTX* md = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  ~State() {
    EVP_MD_CTX_free(md);
    EVP_MAC_CTX_free(mac);
  }
};

Hash::Hash(HashKind kind, std::unique_ptr<State> state) : kind_(kind), state_(std::move(state)) {}

Hash::Hash(HashKind kind) : kind_(kind), state_(std::make_unique<State>()) {
  state_->md = EVP_MD_CTX_new();
  if (state_->md == nullptr) Fail("EVP_MD_CTX_new");
  Require(EVP_DigestInit_ex(state_->md, Digest(kind), nullptr), "EVP_DigestInit_ex");
}

Hash::Hash(HashKind kind, std::span<const std::uint8_t> hmac_key) : kind_(kind), state_(std::make_unique<State>()) {
  state_->mac = EVP_MAC_CTX_new(HmacAlgorithm());
  if (state_->mac == nullptr) Fail("EVP_MAC_CTX_new");
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(DigestName(kind)), 0),
      OSSL_PARAM_construct_end()};
  // A valid pointer even for an empty key: OpenSSL refuses a null one.
  static const std::uint8_t kNoKey = 0;
  Require(EVP_MAC_init(state_->mac, hmac_key.empty() ? &kNoKey : hmac_key.data(), hmac_key.size(), params),
          "EVP_MAC_init");
}

Hash::Hash(Hash&&) noexcept = default;
Hash& Hash::operator=(Hash&&) noexcept = default;
Hash::~Hash() = default;

void Hash::Update(std::span<const std::uint8_t> data) {
  if (state_->mac != nullptr) {
    Require(EVP_MAC_update(state_->mac, data.data(), data.size()), "EVP_MAC_update");
  } else {
    Require(EVP_DigestUpdate(state_->md, data.data(), data.size()), "EVP_DigestUpdate");
  }
}

void Hash::Final(std::span<std::uint8_t> out) {
  if (out.size() < size()) Fail("Hash::Final (output too small)");
  if (state_->mac != nullptr) {
    std::size_t written = 0;
    Require(EVP_MAC_final(state_->mac, out.data(), &written, out.size()), "EVP_MAC_final");
  } else {
    unsigned int written = 0;
    Require(EVP_DigestFinal_ex(state_->md, out.data(), &written), "EVP_DigestFinal_ex");
  }
}

Hash Hash::Copy() const {
  auto copy = std::make_unique<State>();
  if (state_->mac != nullptr) {
    copy->mac = EVP_MAC_CTX_dup(state_->mac);
    if (copy->mac == nullptr) Fail("EVP_MAC_CTX_dup");
  } else {
    copy->md = EVP_MD_CTX_new();
    if (copy->md == nullptr) Fail("EVP_MD_CTX_new");
    Require(EVP_MD_CTX_copy_ex(copy->md, state_->md), "EVP_MD_CTX_copy_ex");
  }
  return Hash(kind_, std::move(copy));
}

std::array<std::uint8_t, kSha1Size> Sha1(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kSha1Size> out{};
  Hash h(HashKind::Sha1);
  h.Update(data);
  h.Final(out);
  return out;
}

std::array<std::uint8_t, kSha256Size> Sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kSha256Size> out{};
  Hash h(HashKind::Sha256);
  h.Update(data);
  h.Final(out);
  return out;
}

namespace {

void PutBigEndian(std::uint32_t v, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}
void Sha1State(const SHA_CTX& c, std::uint8_t* out) {
  for (std::uint32_t h : {c.h0, c.h1, c.h2, c.h3, c.h4}) PutBigEndian(h, out), out += 4;
}
void Sha256State(const SHA256_CTX& c, std::uint8_t* out) {
  for (std::uint32_t h : c.h) PutBigEndian(h, out), out += 4;
}

// PBKDF2 with HMAC over one of OpenSSL's plain SHA contexts: the keyed inner and outer states
// are made once, and every round after the first hashes one block padded once, each half a
// single compression. WinZip AES derives a key for every entry at 1000 rounds, where
// PKCS5_PBKDF2_HMAC's EVP layers cost four times the hashing itself.
template <class Context, int (*Init)(Context*), int (*Add)(Context*, const void*, std::size_t),
          int (*Finish)(unsigned char*, Context*), void (*Compress)(Context*, const unsigned char*),
          void (*State)(const Context&, std::uint8_t*), std::size_t kSize>
void Pbkdf2On(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, std::uint32_t iterations,
              std::span<std::uint8_t> out) {
  constexpr std::size_t kBlock = 64;
  std::uint8_t key[kBlock] = {};
  Context c;
  if (password.size() > kBlock) {
    Init(&c);
    Add(&c, password.data(), password.size());
    Finish(key, &c);
  } else {
    std::copy(password.begin(), password.end(), key);
  }
  Context inner, outer;
  std::uint8_t pad[kBlock];
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  Init(&inner);
  Add(&inner, pad, kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5C;
  Init(&outer);
  Add(&outer, pad, kBlock);
  // A digest after the keyed block, padded as the hash's last block: a 1 bit, zeros, and the
  // length in bits of the whole message.
  std::uint8_t block[kBlock] = {};
  block[kSize] = 0x80;
  constexpr std::size_t kBits = (kBlock + kSize) * 8;
  block[kBlock - 2] = static_cast<std::uint8_t>(kBits >> 8);
  block[kBlock - 1] = static_cast<std::uint8_t>(kBits);
  std::uint8_t u[kSize], sum[kSize];
  std::size_t done = 0;
  for (std::uint32_t index = 1; done < out.size(); ++index) {
    std::uint8_t count[4];
    PutBigEndian(index, count);
    c = inner;
    Add(&c, salt.data(), salt.size());
    Add(&c, count, sizeof count);
    Finish(u, &c);
    c = outer;
    Add(&c, u, kSize);
    Finish(u, &c);
    std::copy(u, u + kSize, sum);
    for (std::uint32_t round = 1; round < iterations; ++round) {
      std::copy(u, u + kSize, block);
      c = inner;
      Compress(&c, block);
      State(c, block);
      c = outer;
      Compress(&c, block);
      State(c, u);
      for (std::size_t i = 0; i < kSize; ++i) sum[i] ^= u[i];
    }
    const std::size_t take = std::min(kSize, out.size() - done);
    std::copy(sum, sum + take, out.begin() + done);
    done += take;
  }
  // Whatever could give the password back goes.
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(&c, sizeof c);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(sum, sizeof sum);
}

}  // namespace

void Pbkdf2(HashKind kind, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
            std::uint32_t iterations, std::span<std::uint8_t> out) {
  if (iterations == 0) Fail("PBKDF2 (no rounds)");
  if (kind == HashKind::Sha1) {
    Pbkdf2On<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, SHA1_Transform, Sha1State, kSha1Size>(password, salt,
                                                                                              iterations, out);
  } else {
    Pbkdf2On<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, SHA256_Transform, Sha256State, kSha256Size>(
        password, salt, iterations, out);
  }
}

// One context per direction, keyed once; CBC calls only set the IV again.
struct Aes::State {
  EVP_CIPHER_CTX* ecb = nullptr;
  EVP_CIPHER_CTX* cbc = nullptr;
  ~State() {
    EVP_CIPHER_CTX_free(ecb);
    EVP_CIPHER_CTX_free(cbc);
  }
};

Aes::Aes(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
  const EVP_CIPHER* ecb = nullptr;
  const EVP_CIPHER* cbc = nullptr;
  switch (key.size()) {
    case 16: ecb = EVP_aes_128_ecb(), cbc = EVP_aes_128_cbc(); break;
    case 24: ecb = EVP_aes_192_ecb(), cbc = EVP_aes_192_cbc(); break;
    case 32: ecb = EVP_aes_256_ecb(), cbc = EVP_aes_256_cbc(); break;
    default: Fail("AES (a key of " + std::to_string(key.size()) + " bytes)");
  }
  state_->ecb = EVP_CIPHER_CTX_new();
  state_->cbc = EVP_CIPHER_CTX_new();
  if (state_->ecb == nullptr || state_->cbc == nullptr) Fail("EVP_CIPHER_CTX_new");
  Require(EVP_EncryptInit_ex(state_->ecb, ecb, nullptr, key.data(), nullptr), "EVP_EncryptInit_ex");
  Require(EVP_DecryptInit_ex(state_->cbc, cbc, nullptr, key.data(), nullptr), "EVP_DecryptInit_ex");
  EVP_CIPHER_CTX_set_padding(state_->ecb, 0);
  EVP_CIPHER_CTX_set_padding(state_->cbc, 0);
}

Aes::Aes(Aes&&) noexcept = default;
Aes& Aes::operator=(Aes&&) noexcept = default;
Aes::~Aes() = default;

void Aes::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  if (size % kAesBlockSize != 0) Fail("AES (not whole blocks)");
  while (size > 0) {
    const std::size_t slice = std::min(size, kMaxSlice);
    int written = 0;
    Require(EVP_EncryptUpdate(state_->ecb, out, &written, in, static_cast<int>(slice)), "EVP_EncryptUpdate");
    in += slice, out += slice, size -= slice;
  }
}

void Aes::DecryptCbc(std::span<std::uint8_t, kAesBlockSize> iv, const std::uint8_t* in, std::uint8_t* out,
                     std::size_t size) {
  if (size % kAesBlockSize != 0) Fail("AES (not whole blocks)");
  if (size == 0) return;
  std::array<std::uint8_t, kAesBlockSize> next_iv;
  std::copy(in + size - kAesBlockSize, in + size, next_iv.begin());  // before in place overwrites it
  Require(EVP_DecryptInit_ex(state_->cbc, nullptr, nullptr, nullptr, iv.data()), "EVP_DecryptInit_ex");
  while (size > 0) {
    const std::size_t slice = std::min(size, kMaxSlice);
    int written = 0;
    Require(EVP_DecryptUpdate(state_->cbc, out, &written, in, static_cast<int>(slice)), "EVP_DecryptUpdate");
    in += slice, out += slice, size -= slice;
  }
  std::copy(next_iv.begin(), next_iv.end(), iv.begin());
}

}  // namespace platform::crypto
