/*
 * Tests for the vekcore container format: the reversible header cipher and its byte range,
 * splitting a container into tag, cipher text and member data, reading header fields and member
 * tables, and the CRC-32 trailer. Most failure checks go through KindOf, which turns a thrown
 * common::Error into its ErrorKind. Several tests build plain header text with the Header helper
 * and then parse it back, so the field order of that helper is the order the reader expects.
 */
#include "vekcore/container.h"

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/error.h"
#include "platform/file_system.h"
#include "tests/test_support/temp_dir.h"

namespace {

using common::ErrorKind;
using namespace vekcore;

// Runs f and returns the kind of the common::Error it throws; any other exception type propagates.
// If f returns normally, ADD_FAILURE records a non-fatal failure, so the test fails even when the
// InvalidArgument returned below matches the expected kind.
common::ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const common::Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::InvalidArgument;
}

TEST(HeaderCipher, RoundTripsEveryCarryableCharacter) {
  std::string plain;
  // Every value 0 to 244 goes in once, the full range the cipher accepts with the five-character
  // key.
  for (int c = 0; c < 245; ++c) plain += static_cast<char>(c);
  std::string cipher = EncipherHeader(plain, kHeaderKey);
  // The cipher text always starts with the same five bytes and then carries one byte per plain
  // byte, which is why the size grows by exactly five.
  EXPECT_EQ(cipher.substr(0, 5), std::string("\x0A\x14\x19\x16\x00", 5));
  EXPECT_EQ(cipher.size(), plain.size() + 5);
  EXPECT_EQ(DecipherHeader(cipher, kHeaderKey), plain);
  // Reversed and shifted by the key's length; the key's letters do not matter.
  EXPECT_EQ(EncipherHeader("ab", "QOTAL").substr(5), "gf");
  // Any five-character key gives the same output as kHeaderKey, so only the key's length takes
  // part.
  EXPECT_EQ(EncipherHeader("ab", "zzzzz"), EncipherHeader("ab", "QOTAL"));
}

TEST(HeaderCipher, RefusesCharactersOutsideItsRange) {
  EXPECT_EQ(KindOf([] { EncipherHeader(std::string(1, '\xF5'), kHeaderKey); }),
            ErrorKind::InvalidArgument);  // 245 = 255 - 2k
  // 244 is the highest byte accepted, one below the refused 245.
  EXPECT_NO_THROW(EncipherHeader(std::string(1, '\xF4'), kHeaderKey));
  // A corrupted byte 0 in the cipher text, and a byte above 254 - k.
  EXPECT_EQ(KindOf([] { DecipherHeader(std::string("\x0A\x14\x19\x16\x00" "a\x00", 7), kHeaderKey); }),
            ErrorKind::InvalidArgument);
  EXPECT_EQ(KindOf([] { DecipherHeader(std::string("\x0A\x14\x19\x16\x00\xFA", 6), kHeaderKey); }),
            ErrorKind::InvalidArgument);
  // Input shorter than the five-byte prefix gives an empty string rather than an error.
  EXPECT_EQ(DecipherHeader("abc", kHeaderKey), "");
}

TEST(ReadContainer, SplitsAtTheFirstSeparator) {
  // The leading four-character tag is dropped; only the first separator splits, so a later
  // separator stays inside the data part.
  auto parts = ReadContainer(std::string("VEK!cipher") + kSeparator + "data" + kSeparator + "x");
  EXPECT_EQ(parts.cipher, "cipher");
  EXPECT_EQ(parts.data, std::string("data") + kSeparator + "x");
  EXPECT_EQ(KindOf([] { ReadContainer("VEK!no separator here"); }), ErrorKind::InvalidArgument);
  // An empty file fails the same way as one without a separator.
  EXPECT_EQ(KindOf([] { ReadContainer(""); }), ErrorKind::InvalidArgument);
}

TEST(HeaderField, TakesTheTextBetweenTheFirstTwoColons) {
  // Splitting on '*' gives three fields: "P:se:cret", "C:2" and "x".
  auto fields = SplitText("P:se:cret*C:2*x", '*');
  EXPECT_EQ(HeaderField(fields, 0), "se");  // a password with ":" is cut there
  // With a single colon the value runs from that colon to the end of the field.
  EXPECT_EQ(HeaderField(fields, 1), "2");
  // Field 2 has no colon and field 3 does not exist; both report SubscriptOutOfRange.
  EXPECT_EQ(KindOf([&] { HeaderField(fields, 2); }), ErrorKind::SubscriptOutOfRange);
  EXPECT_EQ(KindOf([&] { HeaderField(fields, 3); }), ErrorKind::SubscriptOutOfRange);
}

// Builds plain header text in reader order: field 0 password, 1 count, 2 names, 3 sizes, 4 stored
// sizes, 5 notes, 6 attributes, 7 header number, then the tail, which by default holds the
// description and the end mark.
std::string Header(const std::string& count, const std::string& names, const std::string& sizes,
                   const std::string& stored, const std::string& notes, const std::string& attrs,
                   const std::string& number = "0", const std::string& tail = "*Dec:desc*HDREND") {
  return "P:*N:" + count + "*F:" + names + "*S:" + sizes + "*Z:" + stored + "*O:" + notes +
         "*A:" + attrs + "*H:" + number + tail;
}

struct FieldCase {
  const char* what;
  std::string plain;
  ErrorKind kind;
};

TEST(ReadMemberFields, FailsWithTheKindOfEachBadHeader) {
  std::string many_names(1001, '?');  // 1002 empty entries
  std::string many_sizes;
  // Produces 1002 zero entries joined by '?', one per member, to match the 1002 name entries.
  for (int i = 0; i < 1002; ++i) many_sizes += i ? "?0" : "0";
  const FieldCase cases[] = {
      {"count not a number", Header("x", "a", "1", "1", "n", "32"), ErrorKind::TypeMismatch},
      {"count beyond 16 bits", Header("40000", "a", "1", "1", "n", "32"), ErrorKind::Overflow},
      {"fewer names than the count", Header("2", "a", "1?1", "1?1", "n?n", "32?32"), ErrorKind::SubscriptOutOfRange},
      {"size not a number", Header("1", "a", "big", "1", "n", "32"), ErrorKind::TypeMismatch},
      {"negative stored size", Header("1", "a", "1", "-1", "n", "32"), ErrorKind::Overflow},
      {"attribute beyond 16 bits", Header("1", "a", "1", "1", "n", "70000"), ErrorKind::Overflow},
      {"field 7 not a number", Header("1", "a", "1", "1", "n", "32", "z"), ErrorKind::TypeMismatch},
      {"no description field", Header("1", "a", "1", "1", "n", "32", "0", ""), ErrorKind::SubscriptOutOfRange},
      {"field without a colon", "P:*N1*", ErrorKind::SubscriptOutOfRange},
      {"1002 members", Header("1002", many_names, many_sizes, many_sizes, many_names, many_sizes),
       ErrorKind::SubscriptOutOfRange},
  };
  // A fresh header and table per case keep one case's partial read from affecting the next.
  for (const auto& c : cases) {
    ContainerHeader h;
    MemberTable m;
    auto fields = SplitText(c.plain, '*');
    EXPECT_EQ(KindOf([&] { ReadMemberFields(fields, c.plain, DescriptionRule::ColonRule, h, m); }),
              c.kind)
        << c.what;
  }
}

TEST(ReadMemberFields, ReadsTablesAndIgnoresExtraEntries) {
  // The count is 2 while every list holds three entries, so the third entries must be ignored; "
  // 10" checks that a leading space still parses and "-1" that a negative attribute is accepted.
  std::string plain = Header("2", "a.txt?dir\\b.bin?extra", " 10?0?9", "7?0?9", "one?two?x",
                             "33?-1?0", "-5", "*Dec:About *this: file*HDREND");
  ContainerHeader h;
  MemberTable m;
  ReadMemberFields(SplitText(plain, '*'), plain, DescriptionRule::Listing, h, m);
  EXPECT_EQ(h.MemberCount, 2);
  // The header number is kept as text, sign included.
  EXPECT_EQ(h.HeaderNumber, "-5");
  // With the Listing rule the description comes from the raw plain text, so its '*' and ':'
  // survive.
  EXPECT_EQ(h.Description, "About *this: file");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.MemberName[1], "dir\\b.bin");
  EXPECT_EQ(m.UnpackedSize[0], 10u);
  EXPECT_EQ(m.StoredSize[1], 0u);
  EXPECT_EQ(m.MemberNote[0], "one");
  EXPECT_EQ(m.MemberAttributes[1], -1);

  // Reusing h and m shows a second read overwrites the description; the colon rule stops at the
  // first ':' inside it.
  ReadMemberFields(SplitText(plain, '*'), plain, DescriptionRule::ColonRule, h, m);
  EXPECT_EQ(h.Description, "About ");

  std::string empty = Header("0", "", "", "", "", "");
  // A zero count with empty lists replaces the two-member table left by the earlier reads with an
  // empty one.
  ReadMemberFields(SplitText(empty, '*'), empty, DescriptionRule::ColonRule, h, m);
  EXPECT_EQ(m.size(), 0u);
}

TEST(ListingDescription, DropsTheLastSevenCharacters) {
  // The seven characters dropped are the length of "*HDREND"; here nothing is left after "Dec:".
  EXPECT_EQ(ListingDescription("P:*Dec:1234567"), "");
  EXPECT_EQ(ListingDescription("P:*Dec:hello1234567"), "hello");
  // Text with no description field, shorter than seven characters, gives an empty string.
  EXPECT_EQ(ListingDescription("short"), "");
}

TEST(Checksum, TrailerIsTheUpperCaseCrcOfTheBody) {
  std::string body = "VEK!anything at all";
  // The file is the body followed by eight hex digits of the CRC-32 of the body, seeded with 0.
  std::string file = body + CrcHex(common::Crc32(0, body.data(), body.size()));
  EXPECT_TRUE(VerifyChecksum(file));
  for (std::size_t i = 0; i < body.size(); ++i) {
    std::string bad = file;
    // Flipping the low bit of any single body byte must break verification.
    bad[i] ^= 1;
    EXPECT_FALSE(VerifyChecksum(bad)) << "byte " << i;
  }
  std::string lower = file;
  for (std::size_t i = body.size(); i < lower.size(); ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  // The guard skips the check when the CRC has no hex letters, since lowercasing then changes
  // nothing.
  if (lower != file) {
    EXPECT_FALSE(VerifyChecksum(lower));
  }
  // Seven bytes are too short to hold the eight-character trailer.
  EXPECT_EQ(KindOf([] { VerifyChecksum("1234567"); }), ErrorKind::InvalidArgument);
  // CrcHex pads to eight upper-case digits.
  EXPECT_EQ(CrcHex(0x1A), "0000001A");
}

TEST(Checksum, VerifiesAFileWithoutWritingBesideIt) {
  test_support::TempDir dir;
  std::string path = dir / "Data.dat";
  std::string body = "VEK!body";
  platform::fs::WriteFile(path, body + CrcHex(common::Crc32(0, body.data(), body.size())));
  // A file already sitting at path + ".tmp" must survive verification unchanged.
  platform::fs::WriteFile(path + ".tmp", "user's own file");
  EXPECT_TRUE(VerifyPackageChecksum(path));
  EXPECT_EQ(platform::fs::ReadFile(path + ".tmp"), "user's own file");
  // 15 is the length of "user's own file"; FileCrcHex hashes a file's whole contents.
  EXPECT_EQ(FileCrcHex(path + ".tmp"), CrcHex(common::Crc32(0, "user's own file", 15)));
  EXPECT_EQ(KindOf([&] { VerifyPackageChecksum(dir / "missing.dat"); }), ErrorKind::InvalidArgument);
}

}  // namespace
