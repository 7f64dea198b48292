/*
 * Tests for building vekcore containers: BuildContainer in memory and WriteContainerFile on disk,
 * each checked by parsing the result back with Read, which follows the reader path of split,
 * decipher, field split, password, member table, then expansion of each member's stored bytes.
 * Members' compressed data lie back to back in table order, followed only by the eight-character
 * checksum trailer. Other tests cover the ANSI code page used for header texts, the empty and the
 * 1001-member limits, inputs the writer must refuse because they could not be read back, and
 * streaming members from files.
 */
#include "vekcore/container_writer.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"
#include "tests/test_support/temp_dir.h"

namespace {

using namespace vekcore;

// Parsed header, member table and the expanded data of each member, in table order.
struct ReadBack {
  ContainerHeader header;
  MemberTable members;
  std::vector<std::string> data;
};

// Reads a container in the order every reader follows.
ReadBack Read(const std::string& file, DescriptionRule rule) {
  ReadBack r;
  auto parts = ReadContainer(file);
  // DecipherHeaderText returns the header as UTF-8, unlike DecipherHeader, which returns the raw
  // code-page bytes.
  std::string plain = DecipherHeaderText(parts.cipher);
  auto fields = SplitText(plain, '*');
  r.header.Password = HeaderField(fields, 0);
  ReadMemberFields(fields, plain, rule, r.header, r.members);
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < r.members.size(); ++i) {
    std::string out;
    // Each member occupies exactly StoredSize bytes starting where the previous one ended;
    // ExpandBlock returns 0 on success.
    EXPECT_EQ(codec.ExpandBlock(parts.data.substr(offset, r.members.StoredSize[i]), out), 0);
    offset += r.members.StoredSize[i];
    r.data.push_back(out);
  }
  EXPECT_EQ(parts.data.size() - offset, 8u);  // only the trailer is left
  return r;
}

TEST(ContainerWriter, RoundTripsMembersHeaderAndChecksum) {
  ContainerToWrite c;
  // The Zem kind selects the "ZEM!" tag checked below.
  c.kind = ContainerKind::Zem;
  c.password = "s3cret";
  // CRLF, '*' and ':' in the description test that the Listing rule keeps it intact.
  c.description = "Line one\r\nwith * and : inside";
  c.members = {{"readme.txt", "hello hello hello", "first", 33},
               {"empty.dat", "", "", 32},
               {"bin\\tool.exe", std::string("\x00\x01\xFE\xFF", 4), "", 39}};
  platform::testing::ScriptedUi ui;
  std::string file = BuildContainer(ui, c);
  EXPECT_EQ(file.substr(0, 4), "ZEM!");
  EXPECT_TRUE(VerifyChecksum(file));

  auto r = Read(file, DescriptionRule::Listing);
  EXPECT_EQ(r.header.Password, "s3cret");
  EXPECT_TRUE(IsProtected(r.header.Password));
  EXPECT_EQ(r.header.Description, c.description);
  ASSERT_EQ(r.members.size(), 3u);
  // The empty member still has its entry in every list, with a stored size of 0.
  EXPECT_EQ(r.members.StoredSize[1], 0u);  // an empty member takes no bytes
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.members.MemberName[i], c.members[i].name);
    EXPECT_EQ(r.members.UnpackedSize[i], c.members[i].data.size());
    EXPECT_EQ(r.members.MemberNote[i], c.members[i].note);
    EXPECT_EQ(r.members.MemberAttributes[i], c.members[i].attributes);
    EXPECT_EQ(r.data[i], c.members[i].data);
  }
  // The colon rule that extraction uses also reads it.
  EXPECT_NO_THROW(Read(file, DescriptionRule::ColonRule));
}

// Every header text is stored in the ANSI code page, Windows-1252 off Windows, and read back
// as the UTF-8 it was given in.
TEST(ContainerWriter, KeepsHeaderTextsInTheAnsiCodePage) {
  ContainerToWrite c;
  c.password = "p\u00e4ss";
  c.description = "\u00dcbersicht \u2013 \u20ac5";
  c.members = {{"caf\u00e9\\na\u00efve.txt", "x", "not\u00e9", 32}};
  platform::testing::ScriptedUi ui;
  const std::string file = BuildContainer(ui, c);
  const std::string raw = DecipherHeader(ReadContainer(file).cipher, kHeaderKey);
  // The raw header uses full tag words before each colon; the reader ignores them because it takes
  // only the text after the colon. Packed equals the data part minus the trailer because there is
  // a single member.
  EXPECT_EQ(raw, "Pass:p\xE4ss*Count:1*Names:caf\xE9\\na\xEFve.txt*Sizes:1*Packed:" +
                     std::to_string(ReadContainer(file).data.size() - 8) +
                     "*Notes:not\xE9*Attr:32*Num:0*Dec:\xDC" "bersicht \x96 \x80" "5*HDREND");
  auto r = Read(file, DescriptionRule::ColonRule);
  EXPECT_EQ(r.header.Password, c.password);
  EXPECT_EQ(r.header.Description, c.description);
  EXPECT_EQ(r.members.MemberName[0], c.members[0].name);
  EXPECT_EQ(r.members.MemberNote[0], c.members[0].note);
  // The description has no colon, so both rules read it whole.
  EXPECT_EQ(Read(file, DescriptionRule::Listing).header.Description, c.description);
}

TEST(ContainerWriter, WritesEmptyAndFullContainers) {
  platform::testing::ScriptedUi ui;
  ContainerToWrite empty;
  // A default ContainerToWrite has no members and no password.
  auto r = Read(BuildContainer(ui, empty), DescriptionRule::Listing);
  EXPECT_EQ(r.header.MemberCount, 0);
  EXPECT_FALSE(IsProtected(r.header.Password));

  ContainerToWrite full;
  for (int i = 0; i < 1001; ++i) full.members.push_back({"f" + std::to_string(i), "x", "", 32});
  // 1001 members is the most the reader accepts, and the writer takes that many.
  EXPECT_EQ(Read(BuildContainer(ui, full), DescriptionRule::ColonRule).members.size(), 1001u);
  full.members.push_back({"one too many", "", "", 32});
  // The 1002nd member is refused at write time, matching the reader's limit.
  EXPECT_THROW(BuildContainer(ui, full), common::Error);
}

TEST(ContainerWriter, RefusesWhatCouldNotBeReadBack) {
  platform::testing::ScriptedUi ui;
  struct Case {
    const char* what;
    ContainerToWrite c;
  };
  // Aggregate order is kind, password, description, level, members; every case uses level 6 and
  // only one input is bad.
  std::vector<Case> cases = {
      {"name with a field separator", {ContainerKind::Vek, "", "", 6, {{"a*b", "x", "", 32}}}},
      {"name with a list separator", {ContainerKind::Vek, "", "", 6, {{"a?b", "x", "", 32}}}},
      {"password with a colon", {ContainerKind::Vek, "pa:ss", "", 6, {}}},
      {"one-character password", {ContainerKind::Vek, "p", "", 6, {}}},
      // U+00FF is Windows-1252's 255.
      {"character the cipher cannot carry", {ContainerKind::Vek, "", "caf\u00ff", 6, {}}},
      {"name the ANSI code page cannot carry", {ContainerKind::Vek, "", "", 6, {{"\u540d.txt", "x", "", 32}}}},
      {"note the ANSI code page cannot carry", {ContainerKind::Vek, "", "", 6, {{"a", "x", "\u0416", 32}}}},
      {"description that is no UTF-8", {ContainerKind::Vek, "", "caf\xE9", 6, {}}},
      {"password the ANSI code page cannot carry", {ContainerKind::Vek, "\u03c0\u03c0", "", 6, {}}},
      // "*&%#@6&8" is what these characters turn into once reversed and shifted by 5.
      {"cipher text holding the separator", {ContainerKind::Vek, "", "3\x21\x31\x3B\x1E\x20\x21\x25", 6, {}}},
  };
  for (const auto& c : cases) {
    try {
      BuildContainer(ui, c.c);
      ADD_FAILURE() << c.what << ": written";
    } catch (const common::Error& e) {
      // Every refusal must be InvalidArgument and must carry a non-empty description for the user.
      EXPECT_EQ(e.kind(), common::ErrorKind::InvalidArgument) << c.what;
      EXPECT_FALSE(e.description().empty());
    }
  }
}

// Members read from files a chunk at a time give the container that members in memory give,
// byte for byte, at every level that compresses; a failure leaves the old file and nothing
// beside it.
TEST(ContainerWriter, WritesFromFilesAsBuiltInMemory) {
  namespace fs = platform::fs;
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  std::string big;
  // Appends numbered lines until the text reaches 3 MiB (3 << 20 bytes), large enough that a
  // member is read in more than one chunk.
  for (unsigned i = 0; big.size() < (3u << 20); ++i) big += "record " + std::to_string(i * 2654435761u >> 20) + "\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"big.txt", big}, {"empty.dat", ""}, {"sub\\one.bin", "x"}};
  ContainerToWrite in_memory, from_files;
  in_memory.description = from_files.description = "streamed";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string source = dir / ("m" + std::to_string(i));
    fs::WriteFile(source, files[i].second);
    in_memory.members.push_back({files[i].first, files[i].second, "n", 32});
    // An empty data string with a source path makes the writer read the member from that file.
    from_files.members.push_back({files[i].first, "", "n", 32, source});
  }
  // Level 0 stores, 6 and 9 compress.
  for (std::int16_t level : {0, 6, 9}) {
    SCOPED_TRACE(level);
    in_memory.level = from_files.level = level;
    const std::uint64_t size = WriteContainerFile(ui, from_files, dir / "out.vek");
    const std::string written = *fs::ReadFile(dir / "out.vek");
    EXPECT_EQ(size, written.size());
    EXPECT_TRUE(VerifyChecksum(written));
    auto r = Read(written, DescriptionRule::Listing);
    ASSERT_EQ(r.data.size(), 3u);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing megabytes of data.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(r.data[i] == files[i].second);
    // A stored level cuts its blocks where the output buffer ends, so only the others match.
    if (level != 0) {
      EXPECT_TRUE(written == BuildContainer(ui, in_memory));
    }
  }

  // The missing source is last, so the write fails only after the other members have been
  // processed.
  from_files.members.push_back({"gone.txt", "", "", 32, dir / "missing"});
  const std::string before = *fs::ReadFile(dir / "out.vek");
  try {
    WriteContainerFile(ui, from_files, dir / "out.vek");
    ADD_FAILURE() << "written";
  } catch (const common::Error& e) {
    EXPECT_EQ(e.kind(), common::ErrorKind::FileNotFound);
    // The message names the path that could not be read.
    EXPECT_EQ(e.description(), "cannot read " + (dir / "missing"));
  }
  // The earlier out.vek must remain byte for byte after the failed write.
  EXPECT_TRUE(*fs::ReadFile(dir / "out.vek") == before);
  EXPECT_EQ(fs::ListDirectory(dir.path()).size(), 4u);  // the three sources and out.vek
}

}  // namespace
