// The cryptography seam against published vectors: RFC 6070 and RFC 7914 (PBKDF2), RFC 2202
// and RFC 4231 (HMAC), FIPS 180 examples (SHA), FIPS-197 appendix C and SP 800-38A F.2 (AES).
// The same program runs natively (OpenSSL) and under Wine (CNG).
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"

namespace platform::crypto {
namespace {

// Parses pairs of hex digits into bytes, high digit first; a trailing odd digit is ignored.
std::vector<std::uint8_t> Hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
// Takes the string's bytes exactly, embedded zero bytes included, which the PBKDF2 cases built
// with an explicit length of 9 or 5 depend on.
std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }
// Lower-case hex, two digits per byte with the high nibble first, to compare with the expected
// strings.
template <typename Bytes>
std::string ToHex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) out += digits[b >> 4], out += digits[b & 15];
  return out;
}

// One derivation; the length of the expected hex also sets how many bytes are asked for.
struct Pbkdf2Case {
  HashKind kind;
  std::string password, salt;
  std::uint32_t iterations;
  const char* derived;
};

TEST(Crypto, Pbkdf2) {
  const Pbkdf2Case cases[] = {
      {HashKind::Sha1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {HashKind::Sha1, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {HashKind::Sha1, "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      // More than one block of output, and a length that is not a multiple of it.
      {HashKind::Sha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {HashKind::Sha1, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
      {HashKind::Sha256, "passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      // Expected values from Python's hashlib.pbkdf2_hmac. A password longer than the hash's
      // block is hashed first; 66 bytes is what a WinZip AES-256 entry derives.
      {HashKind::Sha1, std::string(65, 'k') + "ey", "WinZip salt 16 b", 1000,
       "82da8f180a20fbf96bfe863fb66e5d7f1f99ea171b741f2d127433e6c37abeb88c51f9e43f4153690223e47f03734fe2"
       "57535765eaefd49c1157ec43f0b249d6ddbc"},
      {HashKind::Sha256, "Password", "NaCl", 1000, "c27de9170eb0589d84c21856547d42d60d9f8a13e3a32ca2cb27c39e40b9d08601e6989200d44138"},
      {HashKind::Sha256, std::string(100, 'x'), "salt", 3, "59bfa49750dd5462ce38370a1e7abe0736ff334cf1c2f0d84f23a03435d660d1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.derived);
    // The buffer is half as long as the hex string: 40 digits ask for 20 bytes, 50 for 25, and 32
    // for 16.
    std::vector<std::uint8_t> out(std::string(c.derived).size() / 2);
    Pbkdf2(c.kind, Text(c.password), Text(c.salt), c.iterations, out);
    EXPECT_EQ(ToHex(out), c.derived);
  }
}

// One keyed hash: the key goes to the Hash constructor, and the expected MAC is lower-case hex.
struct HmacCase {
  HashKind kind;
  std::vector<std::uint8_t> key, data;
  const char* mac;
};

// Each message goes in whole, then byte by byte, then split around a copy taken part way.
TEST(Crypto, HmacStreamedAndCopied) {
  const HmacCase cases[] = {
      {HashKind::Sha1, std::vector<std::uint8_t>(20, 0x0b), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {HashKind::Sha1, Text("Jefe"), Text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {HashKind::Sha1, std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      // A key longer than the block is hashed first.
      {HashKind::Sha1, std::vector<std::uint8_t>(80, 0xaa), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {HashKind::Sha256, Text("Jefe"), Text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mac);
    // DigestSize sets the buffer length; by the expected strings that is 20 bytes for SHA-1 and 32
    // for SHA-256.
    std::vector<std::uint8_t> out(DigestSize(c.kind));
    Hash whole(c.kind, c.key);
    whole.Update(c.data);
    whole.Final(out);
    EXPECT_EQ(ToHex(out), c.mac);

    Hash bytewise(c.kind, c.key);
    // Feeding one byte per Update must give the same MAC, so state carries over between calls.
    for (std::uint8_t b : c.data) bytewise.Update({&b, 1});
    bytewise.Final(out);
    EXPECT_EQ(ToHex(out), c.mac);

    // For the 8-byte "Hi There" the cut is after 4 bytes, and for the 50-byte message after 25.
    const std::size_t half = c.data.size() / 2;
    Hash first(c.kind, c.key);
    first.Update(std::span(c.data).first(half));
    // The copy forks the state after the first half, and the copy and the original each finish the
    // second half on their own.
    Hash copy = first.Copy();
    copy.Update(std::span(c.data).subspan(half));
    copy.Final(out);
    EXPECT_EQ(ToHex(out), c.mac);
    first.Update(std::span(c.data).subspan(half));  // the original goes on unaffected
    first.Final(out);
    EXPECT_EQ(ToHex(out), c.mac);
  }
}

// The 56-byte message plus padding and its 8-byte length exceeds one 64-byte block, so its digest
// covers two blocks.
TEST(Crypto, Digests) {
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(ToHex(Sha1(Text("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(ToHex(Sha1(Text(two_blocks))), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(ToHex(Sha256(Text("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ToHex(Sha256(Text(two_blocks))), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

  // A digest read part way, as key derivations do, while the whole goes on.
  Hash running(HashKind::Sha1);
  running.Update(Text("ab"));
  std::array<std::uint8_t, kSha1Size> out{};
  // Finishing a copy reads the digest of what has been fed so far, and the running hash goes on
  // from "ab".
  running.Copy().Final(out);
  EXPECT_EQ(out, Sha1(Text("ab")));
  running.Update(Text("c"));
  running.Final(out);
  EXPECT_EQ(ToHex(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Keys of 16, 24 and 32 bytes each turn the same plaintext block into its own expected cipher
// block.
TEST(Crypto, AesBlocksForEachKeyLength) {
  const auto plain = Hex("00112233445566778899aabbccddeeff");
  const struct {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Aes aes(Hex(c.key));
    // Three blocks at once, each on its own; the middle one in place.
    std::vector<std::uint8_t> in;
    for (int i = 0; i < 3; ++i) in.insert(in.end(), plain.begin(), plain.end());
    std::vector<std::uint8_t> out(in.size());
    // 48 bytes are three 16-byte blocks encrypted independently, so the output is the same cipher
    // block three times.
    aes.EncryptBlocks(in.data(), out.data(), in.size());
    EXPECT_EQ(ToHex(out), std::string(c.cipher) + c.cipher + c.cipher);
    // Input and output at the same address: one block encrypted in place.
    aes.EncryptBlocks(in.data() + 16, in.data() + 16, 16);
    EXPECT_EQ(ToHex(std::span(in).subspan(16, 16)), c.cipher);
  }
}

// The iv array is passed to each DecryptCbc call and the chain must continue through it, so a
// message split as 16 + 48 or 32 + 32 bytes decrypts as if it were whole.
TEST(Crypto, AesCbcDecryptionChainsAcrossCalls) {
  Aes aes(Hex("2b7e151628aed2a6abf7158809cf4f3c"));
  const auto cipher = Hex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  const std::string plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  std::array<std::uint8_t, kAesBlockSize> iv;
  const auto first_iv = Hex("000102030405060708090a0b0c0d0e0f");
  std::copy(first_iv.begin(), first_iv.end(), iv.begin());
  std::vector<std::uint8_t> out(cipher.size());
  aes.DecryptCbc(iv, cipher.data(), out.data(), 16);
  aes.DecryptCbc(iv, cipher.data() + 16, out.data() + 16, 48);
  EXPECT_EQ(ToHex(out), plain);

  // The iv is reset because the first pass left it at the end of the chain.
  std::copy(first_iv.begin(), first_iv.end(), iv.begin());
  auto in_place = cipher;
  // Decrypting over the input must give the same plaintext, even though each cipher block is also
  // the next block's chaining value.
  aes.DecryptCbc(iv, in_place.data(), in_place.data(), 32);
  aes.DecryptCbc(iv, in_place.data() + 32, in_place.data() + 32, 32);
  EXPECT_EQ(ToHex(in_place), plain);
}

TEST(Crypto, RefusesWhatAesCannotTake) {
  // A 4-byte key is none of the AES key lengths, so construction throws common::Error.
  EXPECT_THROW(Aes(Hex("00112233")), common::Error);
  Aes aes(Hex("000102030405060708090a0b0c0d0e0f"));
  std::array<std::uint8_t, 20> odd{};
  // 20 bytes is not a whole number of 16-byte blocks.
  EXPECT_THROW(aes.EncryptBlocks(odd.data(), odd.data(), odd.size()), common::Error);
}

}  // namespace
}  // namespace platform::crypto
