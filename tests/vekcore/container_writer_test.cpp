#include "vekcore/container_writer.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "platform/testing/scripted_ui.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"

namespace {

using namespace vekcore;

struct ReadBack {
  ContainerHeader header;
  MemberTable members;
  std::vector<std::string> data;
};

// Reads a container in the order every reader follows.
ReadBack Read(const std::string& file, DescriptionRule rule) {
  ReadBack r;
  auto parts = ReadContainer(file);
  std::string plain = DecipherHeader(parts.cipher, kHeaderKey);
  auto fields = SplitText(plain, '*');
  r.header.Password = HeaderField(fields, 0);
  ReadMemberFields(fields, plain, rule, r.header, r.members);
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < r.members.size(); ++i) {
    std::string out;
    EXPECT_EQ(codec.ExpandBlock(parts.data.substr(offset, r.members.StoredSize[i]), out), 0);
    offset += r.members.StoredSize[i];
    r.data.push_back(out);
  }
  EXPECT_EQ(parts.data.size() - offset, 8u);  // only the trailer is left
  return r;
}

TEST(ContainerWriter, RoundTripsMembersHeaderAndChecksum) {
  ContainerToWrite c;
  c.kind = ContainerKind::Zem;
  c.password = "s3cret";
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

TEST(ContainerWriter, WritesEmptyAndFullContainers) {
  platform::testing::ScriptedUi ui;
  ContainerToWrite empty;
  auto r = Read(BuildContainer(ui, empty), DescriptionRule::Listing);
  EXPECT_EQ(r.header.MemberCount, 0);
  EXPECT_FALSE(IsProtected(r.header.Password));

  ContainerToWrite full;
  for (int i = 0; i < 1001; ++i) full.members.push_back({"f" + std::to_string(i), "x", "", 32});
  EXPECT_EQ(Read(BuildContainer(ui, full), DescriptionRule::ColonRule).members.size(), 1001u);
  full.members.push_back({"one too many", "", "", 32});
  EXPECT_THROW(BuildContainer(ui, full), common::Error);
}

TEST(ContainerWriter, RefusesWhatCouldNotBeReadBack) {
  platform::testing::ScriptedUi ui;
  struct Case {
    const char* what;
    ContainerToWrite c;
  };
  std::vector<Case> cases = {
      {"name with a field separator", {ContainerKind::Vek, "", "", 6, {{"a*b", "x", "", 32}}}},
      {"name with a list separator", {ContainerKind::Vek, "", "", 6, {{"a?b", "x", "", 32}}}},
      {"password with a colon", {ContainerKind::Vek, "pa:ss", "", 6, {}}},
      {"one-character password", {ContainerKind::Vek, "p", "", 6, {}}},
      {"character the cipher cannot carry", {ContainerKind::Vek, "", "caf\xFF", 6, {}}},
      // "*&%#@6&8" is what these characters turn into once reversed and shifted by 5.
      {"cipher text holding the separator", {ContainerKind::Vek, "", "3\x21\x31\x3B\x1E\x20\x21\x25", 6, {}}},
  };
  for (const auto& c : cases) {
    try {
      BuildContainer(ui, c.c);
      ADD_FAILURE() << c.what << ": written";
    } catch (const common::Error& e) {
      EXPECT_EQ(e.kind(), common::ErrorKind::InvalidArgument) << c.what;
      EXPECT_FALSE(e.description().empty());
    }
  }
}

}  // namespace
