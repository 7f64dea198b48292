// The cryptography seam over CNG (bcrypt.dll, a system DLL since Windows Vista). Algorithm
// providers are opened once per process and kept; hashes and keys are per object.
#include "platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/error.h"

namespace platform::crypto {
namespace {

// A status of 0 stands for a refusal of our own, before CNG is called.
[[noreturn]] void Fail(const std::string& call, NTSTATUS status) {
  // Example: status 5 is printed as "0x00000005"; every failure is thrown as InvalidArgument.
  std::string text = "Cryptography: " + call + " failed";
  if (status != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    text += std::string(" with status ") + code;
  }
  throw common::Error(common::ErrorKind::InvalidArgument, text);
}

// Any status that BCRYPT_SUCCESS rejects becomes an exception naming the call; success statuses
// return quietly.
void Require(NTSTATUS status, const char* call) {
  if (!BCRYPT_SUCCESS(status)) Fail(call, status);
}

// The mode string is set with its terminating null included, hence the +1 in the byte count.
BCRYPT_ALG_HANDLE Open(const wchar_t* algorithm, ULONG flags, const wchar_t* chaining_mode = nullptr) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Require(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags), "BCryptOpenAlgorithmProvider");
  if (chaining_mode != nullptr) {
    Require(BCryptSetProperty(handle, BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chaining_mode)),
                              static_cast<ULONG>((wcslen(chaining_mode) + 1) * sizeof(wchar_t)), 0),
            "BCryptSetProperty(BCRYPT_CHAINING_MODE)");
  }
  return handle;
}

BCRYPT_ALG_HANDLE HashAlgorithm(HashKind kind, bool hmac) {
  // The first call opens all four providers, whatever kind is asked for, and they are never
  // closed; an open that throws leaves its static uninitialised, so a later call tries again.
  static const BCRYPT_ALG_HANDLE sha1 = Open(BCRYPT_SHA1_ALGORITHM, 0);
  static const BCRYPT_ALG_HANDLE sha256 = Open(BCRYPT_SHA256_ALGORITHM, 0);
  static const BCRYPT_ALG_HANDLE hmac_sha1 = Open(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  static const BCRYPT_ALG_HANDLE hmac_sha256 = Open(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (kind == HashKind::Sha1) return hmac ? hmac_sha1 : sha1;
  return hmac ? hmac_sha256 : sha256;
}

// The chaining mode belongs to the provider (a key's own mode needs Windows 8), so each
// mode has its own.
BCRYPT_ALG_HANDLE AesAlgorithm(bool cbc) {
  static const BCRYPT_ALG_HANDLE ecb_mode = Open(BCRYPT_AES_ALGORITHM, 0, BCRYPT_CHAIN_MODE_ECB);
  static const BCRYPT_ALG_HANDLE cbc_mode = Open(BCRYPT_AES_ALGORITHM, 0, BCRYPT_CHAIN_MODE_CBC);
  return cbc ? cbc_mode : ecb_mode;
}

// CNG takes lengths as ULONG: longer data goes in slices of whole blocks.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;

// CNG takes even its input buffers as non-const PUCHAR, so const is cast away here to pass
// read-only data.
PUCHAR Writable(const std::uint8_t* p) { return const_cast<PUCHAR>(reinterpret_cast<const UCHAR*>(p)); }

}  // namespace

struct Hash::State {
  // Null until BCryptCreateHash or BCryptDuplicateHash fills it; the destructor frees only a
  // handle that was created.
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~State() {
    if (handle != nullptr) BCryptDestroyHash(handle);
  }
};

// Adopts an already filled state; Copy uses it to wrap a duplicated handle.
Hash::Hash(HashKind kind, std::unique_ptr<State> state) : kind_(kind), state_(std::move(state)) {}

Hash::Hash(HashKind kind) : kind_(kind), state_(std::make_unique<State>()) {
  // A null object buffer lets CNG hold the hash object itself (Windows 7 and later).
  Require(BCryptCreateHash(HashAlgorithm(kind, false), &state_->handle, nullptr, 0, nullptr, 0, 0),
          "BCryptCreateHash");
}

Hash::Hash(HashKind kind, std::span<const std::uint8_t> hmac_key) : kind_(kind), state_(std::make_unique<State>()) {
  // An empty key still passes a non-null pointer, to this single zero byte, with length 0.
  static const std::uint8_t kNoKey = 0;
  Require(BCryptCreateHash(HashAlgorithm(kind, true), &state_->handle, nullptr, 0,
                           Writable(hmac_key.empty() ? &kNoKey : hmac_key.data()),
                           static_cast<ULONG>(hmac_key.size()), 0),
          "BCryptCreateHash(HMAC)");
}

// Defined here, where State is complete, so unique_ptr<State> can destroy it.
Hash::Hash(Hash&&) noexcept = default;
Hash& Hash::operator=(Hash&&) noexcept = default;
Hash::~Hash() = default;

void Hash::Update(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    // Example: 3 GiB is hashed as three 1 GiB slices, and empty data makes no call at all.
    const std::size_t slice = std::min(data.size(), kMaxSlice);
    Require(BCryptHashData(state_->handle, Writable(data.data()), static_cast<ULONG>(slice), 0), "BCryptHashData");
    data = data.subspan(slice);
  }
}

void Hash::Final(std::span<std::uint8_t> out) {
  // Too short an output is refused before CNG is called; a longer one gets size() bytes and keeps
  // the rest as it was.
  if (out.size() < size()) Fail("Hash::Final (output too small)", 0);
  Require(BCryptFinishHash(state_->handle, out.data(), static_cast<ULONG>(size()), 0), "BCryptFinishHash");
}

Hash Hash::Copy() const {
  auto copy = std::make_unique<State>();
  // The duplicate carries the hash state so far, so a shared prefix can be hashed once and
  // finished in two ways.
  Require(BCryptDuplicateHash(state_->handle, &copy->handle, nullptr, 0, 0), "BCryptDuplicateHash");
  return Hash(kind_, std::move(copy));
}

// One-shot digest: a fresh hash is created, fed once and finished into a zeroed array.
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

void Pbkdf2(HashKind kind, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
            std::uint32_t iterations, std::span<std::uint8_t> out) {
  // BCryptDeriveKeyPBKDF2 takes each length as a single ULONG, so inputs longer than kMaxSlice are
  // refused rather than sliced.
  if (password.size() > kMaxSlice || salt.size() > kMaxSlice || out.size() > kMaxSlice) {
    Fail("BCryptDeriveKeyPBKDF2 (sizes)", 0);
  }
  static const std::uint8_t kNothing = 0;
  // PBKDF2 runs on the HMAC provider of the chosen hash; an empty password or salt passes a
  // pointer to a zero byte with length 0.
  Require(BCryptDeriveKeyPBKDF2(HashAlgorithm(kind, true), Writable(password.empty() ? &kNothing : password.data()),
                                static_cast<ULONG>(password.size()), Writable(salt.empty() ? &kNothing : salt.data()),
                                static_cast<ULONG>(salt.size()), iterations, out.data(),
                                static_cast<ULONG>(out.size()), 0),
          "BCryptDeriveKeyPBKDF2");
}

struct Aes::State {
  // Two keys from the same bytes, one for each chaining-mode provider, since the mode is fixed per
  // provider.
  BCRYPT_KEY_HANDLE ecb = nullptr;
  BCRYPT_KEY_HANDLE cbc = nullptr;
  ~State() {
    if (ecb != nullptr) BCryptDestroyKey(ecb);
    if (cbc != nullptr) BCryptDestroyKey(cbc);
  }
};

Aes::Aes(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
  // Only 16-, 24- or 32-byte keys are accepted; a 20-byte key gives "AES (a key of 20 bytes)
  // failed".
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    Fail("AES (a key of " + std::to_string(key.size()) + " bytes)", 0);
  }
  Require(BCryptGenerateSymmetricKey(AesAlgorithm(false), &state_->ecb, nullptr, 0, Writable(key.data()),
                                     static_cast<ULONG>(key.size()), 0),
          "BCryptGenerateSymmetricKey");
  Require(BCryptGenerateSymmetricKey(AesAlgorithm(true), &state_->cbc, nullptr, 0, Writable(key.data()),
                                     static_cast<ULONG>(key.size()), 0),
          "BCryptGenerateSymmetricKey");
}

Aes::Aes(Aes&&) noexcept = default;
Aes& Aes::operator=(Aes&&) noexcept = default;
Aes::~Aes() = default;

void Aes::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  // A size that is not a multiple of kAesBlockSize throws before any block is encrypted.
  if (size % kAesBlockSize != 0) Fail("AES (not whole blocks)", 0);
  while (size > 0) {
    const std::size_t slice = std::min(size, kMaxSlice);
    ULONG written = 0;
    // ECB has no chaining, so each slice is encrypted on its own with no IV.
    Require(BCryptEncrypt(state_->ecb, Writable(in), static_cast<ULONG>(slice), nullptr, nullptr, 0, out,
                          static_cast<ULONG>(slice), &written, 0),
            "BCryptEncrypt");
    in += slice, out += slice, size -= slice;
  }
}

void Aes::DecryptCbc(std::span<std::uint8_t, kAesBlockSize> iv, const std::uint8_t* in, std::uint8_t* out,
                     std::size_t size) {
  // The same whole-block rule as EncryptBlocks; nothing is decrypted and iv stays unchanged when
  // it fails.
  if (size % kAesBlockSize != 0) Fail("AES (not whole blocks)", 0);
  while (size > 0) {
    const std::size_t slice = std::min(size, kMaxSlice);
    // CNG updates the IV it is given, but the next one is taken here from the input, as
    // CBC defines it, before decrypting in place overwrites it.
    std::array<std::uint8_t, kAesBlockSize> next_iv;
    std::copy(in + slice - kAesBlockSize, in + slice, next_iv.begin());
    std::array<std::uint8_t, kAesBlockSize> chain;
    // CNG gets a scratch copy of the IV, so its own update of the IV never touches the caller's
    // iv.
    std::copy(iv.begin(), iv.end(), chain.begin());
    ULONG written = 0;
    Require(BCryptDecrypt(state_->cbc, Writable(in), static_cast<ULONG>(slice), nullptr, chain.data(),
                          static_cast<ULONG>(chain.size()), out, static_cast<ULONG>(slice), &written, 0),
            "BCryptDecrypt");
    // The caller's iv now holds the slice's last ciphertext block, so the next slice, or a later
    // call on the following data, continues the chain.
    std::copy(next_iv.begin(), next_iv.end(), iv.begin());
    in += slice, out += slice, size -= slice;
  }
}

}  // namespace platform::crypto
