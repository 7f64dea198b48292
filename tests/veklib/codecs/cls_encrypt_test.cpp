#include "veklib/codecs/cls_encrypt.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/codecs/codec_fixtures.h"
#include "veklib/codecs/inflate.h"

namespace {

using codec_fixtures::Bytes;
using veklib::Cls_Encrypt;

Bytes Sample() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
  return codec_fixtures::ToBytes(text);
}

// Entries that peers encrypted: the check byte is the DOS time's high byte when flag bit 3 is
// set (Info-ZIP always sets it), the CRC's high byte otherwise (7-Zip).
TEST(Cls_Encrypt, DecryptsWhatPeersEncrypted) {
  struct Recipe {
    const char* what;
    const char* command;  // %Z: the archive, %F: the file
  };
  const Recipe recipes[] = {
      {"zip stored", "zip -q -j -0 -e -P \"Pa ss\" %Z %F"},
      {"zip deflated", "zip -q -j -e -P \"Pa ss\" %Z %F"},
      {"7z stored", "7z a -tzip -p\"Pa ss\" -mem=ZipCrypto -mx=0 %Z %F"},
      {"7z deflated", "7z a -tzip -p\"Pa ss\" -mem=ZipCrypto -mx=5 %Z %F"},
  };
  const Bytes plain = Sample();
  int made = 0;
  for (const auto& recipe : recipes) {
    SCOPED_TRACE(recipe.what);
    test_support::TempDir dir;
    const std::string file = dir / "sample.txt", zip = dir / "sample.zip";
    codec_fixtures::WriteBytes(file, plain);
    std::string command = recipe.command;
    command.replace(command.find("%Z"), 2, "\"" + zip + "\"");
    command.replace(command.find("%F"), 2, "\"" + file + "\"");
    if (!codec_fixtures::RunTool(command)) continue;
    ++made;
    auto entries = codec_fixtures::ReadLocalEntries(*codec_fixtures::ReadBytes(zip));
    ASSERT_EQ(entries.size(), 1u);
    auto& e = entries[0];
    ASSERT_TRUE(e.flags & 1);
    ASSERT_GE(e.data.size(), 12u);

    Cls_Encrypt cipher;
    cipher.ZipPrepareKey(e.data, "Pa ss");
    const std::uint8_t check = (e.flags & 8) ? e.dos_time >> 8 : e.crc >> 24;
    EXPECT_EQ(e.data[11], check);
    cipher.ZipDecryptArray(std::span<std::uint8_t>(e.data).subspan(12));
    Bytes body(e.data.begin() + 12, e.data.end());
    if (e.method == 8) {
      platform::testing::ScriptedUi ui;
      EXPECT_EQ(veklib::Inflate(ui, body, e.uncompressed_size, false), 0);
      EXPECT_TRUE(ui.shown().empty());
    } else {
      ASSERT_EQ(e.method, 0);
    }
    EXPECT_EQ(body, plain);
  }
  if (made == 0) GTEST_SKIP() << "neither zip nor 7z could be run";
}

// Encrypts as the ZIP application note describes, to check what no peer is needed for.
Bytes Encrypt(const Bytes& plain, const std::string& password) {
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  std::uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
  auto update = [&](std::uint8_t p) {
    k0 = (k0 >> 8) ^ table[(k0 ^ p) & 0xFF];
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
  };
  for (char c : password) update(static_cast<std::uint8_t>(c));
  Bytes out;
  for (std::uint8_t p : plain) {
    const std::uint32_t t = (k2 & 0xFFFF) | 2;
    out.push_back(static_cast<std::uint8_t>(p ^ ((t * (t ^ 1)) >> 8)));
    update(p);
  }
  return out;
}

TEST(Cls_Encrypt, KeysCarryAcrossCallsAndPasswordBytesCount) {
  std::mt19937 rng(7);
  Bytes plain(5000);
  for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
  // A password with a byte above 127 is fed as that byte.
  const std::string password = "caf\xE9 42";
  const Bytes cipher = Encrypt(plain, password);

  // The header, then the rest in uneven pieces, continue one key stream.
  Bytes got = cipher;
  Cls_Encrypt c;
  c.ZipPrepareKey(got, password);
  std::span<std::uint8_t> rest = std::span<std::uint8_t>(got).subspan(12);
  for (std::size_t piece : {1u, 7u, 1000u}) {
    c.ZipDecryptArray(rest.first(piece));
    rest = rest.subspan(piece);
  }
  Bytes tail(rest.begin(), rest.end());
  c.ZipDecryptArray(tail);
  std::copy(tail.begin(), tail.end(), rest.begin());
  EXPECT_EQ(got, plain);

  // Preparing again starts over; a wrong password decrypts to other bytes.
  Bytes again = cipher, wrong = cipher;
  c.ZipPrepareKey(again, password);
  EXPECT_TRUE(std::equal(again.begin(), again.begin() + 12, plain.begin()));
  c.ZipPrepareKey(wrong, "caf\xC3\xA9 42");
  EXPECT_FALSE(std::equal(wrong.begin(), wrong.begin() + 12, plain.begin()));

  // A header shorter than 12 bytes is decrypted as far as it goes.
  Bytes short_header(cipher.begin(), cipher.begin() + 5);
  c.ZipPrepareKey(short_header, password);
  EXPECT_TRUE(std::equal(short_header.begin(), short_header.end(), plain.begin()));
}

}  // namespace
