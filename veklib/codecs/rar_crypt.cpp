#include "veklib/codecs/rar_crypt.h"

#include <algorithm>
#include <cstring>

#include "common/text_encoding.h"

namespace veklib {
namespace {

using platform::crypto::Hash;
using platform::crypto::HashKind;

constexpr std::uint32_t kRounds = 1u << 18;
constexpr std::uint32_t kIvStep = kRounds / 16;
// The longest input one update may take before the writers' SHA-1 altered it (see the header).
constexpr std::size_t kLongestSafeUpdate = 64;

std::vector<std::uint8_t> Utf16Le(const std::string& utf8) {
  std::vector<std::uint8_t> out;
  std::string_view rest(utf8);
  while (!rest.empty()) {
    char32_t c = common::text::NextCodePoint(rest);
    auto put = [&](std::uint32_t unit) {
      out.push_back(static_cast<std::uint8_t>(unit));
      out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace

std::string RarAesPasswordProblem(const std::string& password, std::size_t salt_size) {
  if (Utf16Le(password).size() + salt_size <= kLongestSafeUpdate) return "";
  return "a password this long was hashed by RAR's own altered SHA-1, which this library does not reproduce";
}

RarAesKey DeriveRarAesKey(const std::string& password, std::span<const std::uint8_t> salt) {
  if (const std::string problem = RarAesPasswordProblem(password, salt.size()); !problem.empty()) {
    throw DecodeError(problem);
  }
  std::vector<std::uint8_t> raw = Utf16Le(password);
  raw.insert(raw.end(), salt.begin(), salt.end());
  RarAesKey out;
  Hash sha(HashKind::Sha1);
  std::array<std::uint8_t, platform::crypto::kSha1Size> digest{};
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    sha.Update(raw);
    const std::uint8_t counter[3] = {static_cast<std::uint8_t>(round), static_cast<std::uint8_t>(round >> 8),
                                     static_cast<std::uint8_t>(round >> 16)};
    sha.Update(counter);
    if (round % kIvStep == 0) {
      // The low byte of the last digest word, as the words are big-endian.
      sha.Copy().Final(digest);
      out.iv[round / kIvStep] = digest[19];
    }
  }
  sha.Final(digest);
  // Each of the first four digest words gives its bytes low byte first.
  for (std::size_t word = 0; word < 4; ++word) {
    for (std::size_t b = 0; b < 4; ++b) out.key[word * 4 + b] = digest[word * 4 + 3 - b];
  }
  return out;
}

const RarAesKey& RarKeyCache::Get(const std::string& password, std::span<const std::uint8_t> salt) {
  auto id = std::make_pair(password, std::vector<std::uint8_t>(salt.begin(), salt.end()));
  if (auto found = keys_.find(id); found != keys_.end()) return found->second;
  RarAesKey key = DeriveRarAesKey(password, salt);
  if (keys_.size() >= kMaxKeys) keys_.clear();
  return keys_.emplace(std::move(id), key).first->second;
}

RarAesSource::RarAesSource(ByteSource& encrypted, const RarAesKey& key) : RarAesSource(encrypted, key.key, key.iv) {}

RarAesSource::RarAesSource(ByteSource& encrypted, std::span<const std::uint8_t> key,
                           std::span<const std::uint8_t, platform::crypto::kAesBlockSize> iv)
    : encrypted_(encrypted), aes_(key), buffer_(kBufferSize) {
  std::copy(iv.begin(), iv.end(), iv_.begin());
}

std::size_t RarAesSource::Read(std::uint8_t* data, std::size_t max_bytes) {
  constexpr std::size_t kBlock = platform::crypto::kAesBlockSize;
  if (plain_begin_ == plain_end_ && !ended_) {
    // Keep the partial block read last time, then fill up and decipher every whole block.
    std::memmove(buffer_.data(), buffer_.data() + plain_end_, raw_end_);
    plain_begin_ = plain_end_ = 0;
    while (raw_end_ < kBlock && !ended_) {
      const std::size_t n = encrypted_.Read(buffer_.data() + raw_end_, buffer_.size() - raw_end_);
      if (n == 0) ended_ = true;
      raw_end_ += n;
    }
    const std::size_t whole = raw_end_ / kBlock * kBlock;
    if (whole > 0) aes_.DecryptCbc(iv_, buffer_.data(), buffer_.data(), whole);
    plain_end_ = whole;
    raw_end_ -= whole;
  }
  const std::size_t n = std::min(max_bytes, plain_end_ - plain_begin_);
  std::memcpy(data, buffer_.data() + plain_begin_, n);
  plain_begin_ += n;
  return n;
}

}  // namespace veklib
