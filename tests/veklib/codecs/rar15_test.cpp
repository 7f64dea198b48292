// RAR 1.5's decoder on the streams of the one RAR 1.5 archive of the corpus (rarfile's
// rar15-comment.rar); the archive whole is in the reader's tests. Its CRCs are the truth:
// unar fails on the packed entry.
#include "veklib/codecs/rar15.h"

#include <gtest/gtest.h>

#include <string>

#include "common/crc32.h"
#include "tests/veklib/codecs/codec_fixtures.h"
#include "veklib/codecs/rar_crypt.h"

namespace veklib {
namespace {

using namespace codec_fixtures;

struct Rar15Stream {
  std::size_t offset, packed;
  std::string text;
};
// The archive comment (its block's CRC half 0xd0f2) and FILE1.TXT (CRC-32 e27f07a9).
const Rar15Stream kComment{0x21, 18, "RARcomment -----"};
const Rar15Stream kFile1{123, 7, "foooo\r\n"};

Bytes Rar15Archive() {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) return {};
  auto archive = ReadBytes(corpus + "/peers/rarfile_rar15-comment.rar");
  return archive ? *archive : Bytes{};
}

std::string Decode(const Bytes& packed, std::size_t chunk, std::uint64_t size, Rar15Decoder& decoder,
                   bool solid = false) {
  KeepingSink out;
  ChunkSource source(packed, chunk);
  decoder.Run(source, out, size, solid);
  return std::string(out.out.begin(), out.out.end());
}

TEST(Rar15, DecodesTheCorpusStreamsWholeAndByteByByte) {
  const Bytes archive = Rar15Archive();
  if (archive.empty()) GTEST_SKIP() << "no rarfile_rar15-comment.rar";
  EXPECT_EQ(common::Crc32(0, kFile1.text.data(), kFile1.text.size()), 0xe27f07a9u);
  EXPECT_EQ(common::Crc32(0, kComment.text.data(), kComment.text.size()) & 0xFFFF, 0xd0f2u);
  Rar15Decoder decoder;  // one decoder for every stream: nothing of one leaks into the next
  for (const Rar15Stream& s : {kComment, kFile1, kComment}) {
    const Bytes packed(archive.begin() + static_cast<std::ptrdiff_t>(s.offset),
                       archive.begin() + static_cast<std::ptrdiff_t>(s.offset + s.packed));
    for (std::size_t chunk : {packed.size(), std::size_t{1}}) {
      SCOPED_TRACE(s.text + " in chunks of " + std::to_string(chunk));
      EXPECT_EQ(Decode(packed, chunk, s.text.size(), decoder), s.text);
    }
  }
}

// A stream cut short stops with the error after what it gave; every single bit flipped gives
// an error or other bytes, never a read outside the window.
TEST(Rar15, CutAndDamagedStreams) {
  const Bytes archive = Rar15Archive();
  if (archive.empty()) GTEST_SKIP() << "no rarfile_rar15-comment.rar";
  const Bytes packed(archive.begin() + static_cast<std::ptrdiff_t>(kComment.offset),
                     archive.begin() + static_cast<std::ptrdiff_t>(kComment.offset + kComment.packed));
  Rar15Decoder decoder;
  try {
    Decode(Bytes(packed.begin(), packed.begin() + 6), 6, kComment.text.size(), decoder);
    FAIL() << "a cut stream decoded";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "the data ends before the entry does");
  }
  for (std::size_t bit = 0; bit < packed.size() * 8; ++bit) {
    Bytes damaged = packed;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    try {
      EXPECT_LE(Decode(damaged, 4, kComment.text.size(), decoder).size(), kComment.text.size());
    } catch (const DecodeError&) {
    }
  }
  // After damage, a fresh stream decodes as ever.
  EXPECT_EQ(Decode(packed, packed.size(), kComment.text.size(), decoder), kComment.text);
}

// The writers' own SHA-1 altered inputs of 65 bytes or more: the passwords that would reach
// that are refused, by UTF-16 units and salt.
TEST(RarCrypt, PasswordsTooLongForTheWritersHash) {
  const struct {
    std::string password;
    std::size_t salt_size;
    bool refused;
  } cases[] = {
      {std::string(28, 'p'), kRarSaltSize, false},
      {std::string(29, 'p'), kRarSaltSize, true},
      {std::string(32, 'p'), 0, false},
      {std::string(33, 'p'), 0, true},
      {std::string(27, 'p') + "\xF0\x9D\x90\x80", kRarSaltSize, true},  // a surrogate pair is two units
      {std::string(26, 'p') + "\xC3\xA9", kRarSaltSize, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " with a salt of " + std::to_string(c.salt_size));
    EXPECT_EQ(!RarAesPasswordProblem(c.password, c.salt_size).empty(), c.refused);
  }
}

}  // namespace
}  // namespace veklib
