// The tar reader: octal fields, the header walk, extraction, and archives from GNU tar,
// bsdtar and the corpus.
#include "veklib/readers/tar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"
#include "veklib/disk_io.h"
#include "veklib/readers/gzip.h"

namespace veklib {
namespace {

using namespace veklib_test;
using platform::testing::ScriptedUi;
namespace stdfs = std::filesystem;

std::vector<std::string> Messages(const ScriptedUi& ui) {
  std::vector<std::string> out;
  for (const auto& s : ui.shown()) out.push_back(s.text);
  return out;
}

struct TarFixture : ::testing::Test {
  test_support::TempDir dir;
  ScriptedUi ui;
  SharedState state;
  Cls_Tar tar{state, ui};
  std::string out = dir / "out";

  void List(const std::string& bytes) {
    WriteBytes(dir / "a.tar", bytes);
    ASSERT_EQ(tar.Get_Contents(dir / "a.tar"), 0);
  }
};

TEST(OctalToLong, ReadsFieldsAsTheyCome) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {std::string("00000001750\0", 12), 1000}, {"            ", 0}, {"", 0},     {"  17 ", 15},
      {"0", 0},                                 {"8", 8},            {"19", 17}, {"1x", 8},
      {std::string("\0\0\0", 3), 0},            {"77777777777", 8589934591},
  };
  for (const auto& [field, value] : cases) EXPECT_EQ(OctalToLong(field), value) << field;
}

TEST_F(TarFixture, WalksHeadersToTheFirstEmptyName) {
  const std::string big(513, 'b');
  List(TarMember("docs/", "", 1000000000, '5') + TarMember("docs/big.bin", big) + TarMember("docs", "") +
       TarMember(std::string("na\0me", 5), "x") + TarEnd() + TarMember("after-end", "x"));
  EXPECT_EQ(state.ArchiveKind, kKindTar);
  ASSERT_EQ(state.EntryCount, 4);
  EXPECT_EQ(tar.FileName(1), "docs/");
  EXPECT_TRUE(tar.IsDir(1));
  EXPECT_EQ(tar.FileName(2), "docs/big.bin");
  EXPECT_EQ(tar.UnCompressed_Size(2), 513);  // two data blocks skipped
  EXPECT_EQ(tar.Compressed_Size(2), 513);
  EXPECT_EQ(tar.FileName(3), "docs");
  EXPECT_FALSE(tar.IsDir(3));
  EXPECT_EQ(tar.FileName(4), "name");  // NULs removed inside the field
  EXPECT_EQ(tar.Method(2), "Stored");
  EXPECT_EQ(tar.CRC32(2), 0);
  EXPECT_EQ(tar.CommentsFile(2), "Not Supported");
  EXPECT_EQ(tar.CommentsPack(), "");
  EXPECT_EQ(tar.SystemMadeBy(9), "UnKnown");
  EXPECT_EQ(tar.FileDateTime(2), DosDateTimeToDate(11049, 3540));
  EXPECT_EQ(tar.FileName(5), "");
  EXPECT_EQ(tar.entries()[1].DataPos, 1024);
}

TEST_F(TarFixture, EndsAtTheEndOfTheFileWithoutZeroBlocks) {
  List(TarMember("a", "1") + TarMember("b", std::string(600, 'x')).substr(0, 700));
  EXPECT_EQ(state.EntryCount, 2);  // the second's data runs past the end
  List(std::string(511, 'n'));
  EXPECT_EQ(state.EntryCount, 0);
  EXPECT_EQ(state.ArchiveKind, kKindNone);
  List(TarMember("huge", "") .replace(124, 12, "77777777777 "));
  EXPECT_EQ(tar.UnCompressed_Size(1), 2147483647);
}

TEST_F(TarFixture, ExtractsFilesAndFolders) {
  List(TarMember("docs/", "", 1000000000, '5') + TarMember("docs/readme.txt", "hello\n") + TarMember("empty", "") +
       TarMember("Keep/Case.txt", std::string(513, 'c')) + TarEnd());
  std::string to = out;
  ASSERT_EQ(tar.unpack(All(4), to), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(stdfs::is_directory(out + "/docs"));
  EXPECT_EQ(ReadBytes(out + "/docs/readme.txt"), "hello\n");
  EXPECT_EQ(stdfs::file_size(out + "/empty"), 0u);
  EXPECT_EQ(ReadBytes(out + "/Keep/Case.txt"), std::string(513, 'c'));
  EXPECT_EQ(tar.unpack(Selection(4, true), to), -10);
  EXPECT_TRUE(state.WorkBuffer.empty());
}

TEST_F(TarFixture, ReportsAndGoesOn) {
  List(TarMember("../escaped", "x") + TarMember("/abs", "x") + TarMember("ok", "fine") +
       TarMember("cut", std::string(2000, 'c')).substr(0, 1000));
  std::string to = out;
  EXPECT_EQ(tar.unpack(All(4), to), 0);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{UnsafeNameMessage("../escaped"), UnsafeNameMessage("/abs"),
                                                    "Error in decompressed size"}));
  EXPECT_EQ(ReadBytes(out + "/ok"), "fine");
  EXPECT_EQ(ReadBytes(out + "/cut").size(), 488u);  // what the file holds
  EXPECT_FALSE(stdfs::exists(dir / "escaped"));
}

// GNU tar and bsdtar --format ustar, of the same tree; names and sizes as find sees them.
TEST_F(TarFixture, PeerTools) {
  if (!HaveTool("tar") || !HaveTool("bsdtar")) GTEST_SKIP() << "GNU tar and bsdtar are needed";
  const std::map<std::string, std::string> files = {
      {"t/a.txt", "alpha\n"}, {"t/sub/b.bin", std::string(70000, '\x7f')}, {"t/sub/empty", ""}};
  for (auto& [name, bytes] : files) {
    stdfs::create_directories(stdfs::path(dir / name).parent_path());
    WriteBytes(dir / name, bytes);
  }
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && tar cf gnu.tar t && bsdtar cf bsd.tar --format ustar t"), 0);
  for (const char* archive : {"gnu.tar", "bsd.tar"}) {
    SCOPED_TRACE(archive);
    ASSERT_EQ(tar.Get_Contents(dir / archive), 0);
    std::map<std::string, std::int32_t> listed;
    for (std::int32_t i = 1; i <= state.EntryCount; ++i) listed[tar.FileName(i)] = tar.UnCompressed_Size(i);
    EXPECT_EQ(listed, (std::map<std::string, std::int32_t>{
                          {"t/", 0}, {"t/a.txt", 6}, {"t/sub/", 0}, {"t/sub/b.bin", 70000}, {"t/sub/empty", 0}}));
    std::string to = dir / (std::string(archive) + ".out");
    EXPECT_EQ(tar.unpack(All(state.EntryCount), to), 0);
    for (auto& [name, bytes] : files) EXPECT_EQ(ReadBytes(to + "/" + name), bytes) << name;
  }
  EXPECT_TRUE(ui.shown().empty());
}

// The full names from a ustar prefix, GNU long-name records (L) and pax headers (x): listed
// as the entries' names, and none of those records listed or written as a file.
TEST_F(TarFixture, LongNamesFromGnuPaxAndUstar) {
  if (!HaveTool("tar")) GTEST_SKIP() << "GNU tar is needed";
  const std::string split = "t/" + std::string(120, 'd') + "/" + std::string(60, 'f') + ".txt";  // fits prefix + name
  const std::string longer = "t/" + std::string(150, 'e') + "/" + std::string(150, 'g') + ".txt";
  for (const std::string& name : {split, longer}) {
    stdfs::create_directories(stdfs::path(dir / name).parent_path());
    WriteBytes(dir / name, name.substr(name.size() - 8));
  }
  const std::string cd = "cd " + Quote(dir.path()) + " && ";
  ASSERT_EQ(RunTool(cd + "tar --format=ustar -cf ustar.tar " + split), 0);
  ASSERT_EQ(RunTool(cd + "tar --format=gnu -cf gnu.tar " + split + " " + longer), 0);
  ASSERT_EQ(RunTool(cd + "tar --format=pax -cf pax.tar " + split + " " + longer), 0);
  for (const char* archive : {"ustar.tar", "gnu.tar", "pax.tar"}) {
    SCOPED_TRACE(archive);
    ASSERT_EQ(tar.Get_Contents(dir / archive), 0);
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= state.EntryCount; ++i) names.push_back(tar.FileName(i));
    const bool both = std::string(archive) != "ustar.tar";
    EXPECT_EQ(names, (both ? std::vector<std::string>{split, longer} : std::vector<std::string>{split}));
    std::string to = dir / (std::string(archive) + ".out");
    EXPECT_EQ(tar.unpack(All(state.EntryCount), to), 0);
    std::map<std::string, std::string> expected = {{split, split.substr(split.size() - 8)}};
    if (both) expected[longer] = longer.substr(longer.size() - 8);
    std::map<std::string, std::string> written;
    for (auto& e : stdfs::recursive_directory_iterator(to)) {
      if (e.is_regular_file()) written[stdfs::relative(e.path(), to).generic_string()] = ReadBytes(e.path().string());
    }
    EXPECT_EQ(written, expected);
  }
  EXPECT_TRUE(ui.shown().empty());
}

// Links are not made: each one is named, the files are extracted, and the result tells.
TEST_F(TarFixture, LinksAreSkippedWithAMessage) {
  if (!HaveTool("tar")) GTEST_SKIP() << "GNU tar is needed";
  stdfs::create_directories(dir / "t");
  WriteBytes(dir / "t/a.txt", "alpha");
  stdfs::create_symlink("a.txt", dir / "t/sym");
  stdfs::create_hard_link(dir / "t/a.txt", dir / "t/hard");
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && tar cf links.tar t/a.txt t/hard t/sym"), 0);
  ASSERT_EQ(tar.Get_Contents(dir / "links.tar"), 0);
  ASSERT_EQ(state.EntryCount, 3);
  std::string to = out;
  EXPECT_EQ(tar.unpack(All(3), to), -10);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{
                              "Not extracted: \"t/hard\" is a hard link to \"t/a.txt\"; links are not created",
                              "Not extracted: \"t/sym\" is a symbolic link to \"a.txt\"; links are not created"}));
  EXPECT_EQ(ReadBytes(out + "/t/a.txt"), "alpha");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(out + "/t/sym")));
  EXPECT_FALSE(stdfs::exists(out + "/t/hard"));
}

#ifndef _WIN32
// A member of 6 GiB, nearly all of it a hole, then a small one: the walk steps over the big
// one by offset, reports its size as 2147483647, and the small one comes out.
TEST_F(TarFixture, MultiGigabyteMemberIsSteppedOver) {
  const std::uint64_t huge = 6ull << 30;
  const std::string path = dir / "big.tar";
  WriteBytes(path, TarMember("huge.bin", "", 1000000000, '0', "60000000000"));
  std::error_code ec;
  stdfs::resize_file(path, 512 + huge, ec);
  if (ec) GTEST_SKIP() << "no room for a sparse file here";
  std::ofstream(path, std::ios::binary | std::ios::app) << TarMember("after.txt", "after") + TarEnd();
  ASSERT_EQ(tar.Get_Contents(path), 0);
  ASSERT_EQ(state.EntryCount, 2);
  EXPECT_EQ(tar.UnCompressed_Size(1), 2147483647);
  EXPECT_EQ(tar.entries()[0].Size, static_cast<std::int64_t>(huge));
  Selection second(3, false);
  second[2] = true;
  std::string to = out;
  EXPECT_EQ(tar.unpack(second, to), 0);
  EXPECT_EQ(ReadBytes(out + "/after.txt"), "after");
  EXPECT_TRUE(ui.shown().empty());
}
#endif

TEST_F(TarFixture, Corpus) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  // GNU long names: the ././@LongLink records name the entry after them.
  ASSERT_EQ(tar.Get_Contents(corpus + "/tar/test_compat_gtar_1.tar"), 0);
  ASSERT_GE(state.EntryCount, 1);
  EXPECT_EQ(tar.FileName(1).size(), 200u);
  for (std::int32_t i = 1; i <= state.EntryCount; ++i) EXPECT_NE(tar.FileName(i), "././@LongLink");
  ASSERT_EQ(tar.Get_Contents(corpus + "/tar/test_read_format_tar_V_negative_size.tar"), 0);
  EXPECT_TRUE(ui.shown().empty());
}

}  // namespace
}  // namespace veklib
