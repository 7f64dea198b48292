// The gzip reader: header fields, derived names, short files, extraction, and files from
// gzip and GNU tar and the corpus.
#include "veklib/readers/gzip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/test_support/time_zone.h"
#include "tests/veklib/fixtures.h"
#include "tests/veklib/readers/listed_support.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using namespace veklib_test;
using platform::testing::ScriptedUi;
namespace stdfs = std::filesystem;

struct GZipFixture : ::testing::Test {
  test_support::TempDir dir;
  ScriptedUi ui;
  SharedState state;
  Cls_GZip gz{state, ui};
  std::string out = dir / "out";

  void List(const std::string& bytes, const std::string& name) {
    WriteBytes(dir / name, bytes);
    ASSERT_EQ(gz.Get_Contents(dir / name), 0);
  }
  Selection One() { return Selection{false, true}; }
};

TEST(GZipNames, DerivedFromTheArchiveName) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\in\\Backup.TGZ", "Backup.tar"}, {"notes.txt.gz", "notes.txt"}, {"x.tar.gz", "x.tar"},
      {"D:a.Z", "a"},                       {"a.gzip", "a"},               {"old.taz", "old.tar"},
      {"data.bin", ""},                     {"dir\\sub\\f.gz", "f"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(NameFromArchivePath(path), name) << path;
}

TEST(GZipTimes, UnixTimeToDosWords) {
  const Date d = UnixToDate(1000000000);
  EXPECT_EQ(DosDateOf(d), 11049);
  EXPECT_EQ(DosTimeOf(d), 3540);
  EXPECT_EQ(UnixToDate(0), 25569);
  // Outside 1980..2107 the words hold their first and last moments.
  EXPECT_EQ(DosDateOf(UnixToDate(0)), 0x0021);
  EXPECT_EQ(DosTimeOf(UnixToDate(0)), 0);
  EXPECT_EQ(DosDateOf(UnixToDate(4354819200)), 0xFF9F);  // 2108-01-01
}

TEST_F(GZipFixture, ListsTheHeaderFields) {
  GzipFields f;
  f.flags = 2 | 4 | 8 | 16;  // header CRC, extra, name, comment
  f.extra = "xx";
  f.name = "stored.txt";
  f.comment = "a comment";
  const std::string plain = "the plain text";
  List(BuildGzip(plain, f), "derived.gz");
  EXPECT_EQ(state.ArchiveKind, kKindGZip);
  ASSERT_EQ(gz.FileCount(), 1);
  EXPECT_EQ(gz.FileName(1), "stored.txt");  // the stored name wins
  EXPECT_EQ(gz.CommentsFile(1), "a comment");
  EXPECT_EQ(gz.CommentsPack(), "a comment");
  EXPECT_EQ(gz.Method(1), "Deflate");
  EXPECT_EQ(static_cast<std::uint32_t>(gz.CRC32(1)), Crc(plain));
  EXPECT_EQ(gz.UnCompressed_Size(1), static_cast<std::int32_t>(plain.size()));
  EXPECT_EQ(gz.Compressed_Size(1), static_cast<std::int32_t>(plain.size() + 5));  // one stored block
  EXPECT_EQ(gz.FileDateTime(1), DosDateTimeToDate(11049, 3540));
  EXPECT_FALSE(gz.IsDir(1));
  EXPECT_FALSE(gz.Encrypted(1));
  EXPECT_EQ(gz.SystemMadeBy(5), "UNIX");
  EXPECT_EQ(gz.VersionNeeded(1), "UnKnown");
  EXPECT_EQ(gz.FileName(2), "");
  EXPECT_EQ(state.ArchiveComment, "");
}

TEST_F(GZipFixture, OtherMethodsAndNamelessFiles) {
  std::string bytes = BuildGzip("x", {});
  bytes[2] = 7;
  List(bytes, "data.bin");
  EXPECT_EQ(gz.Method(1), "Unknown");
  EXPECT_EQ(gz.FileName(1), "");
  std::string enc = BuildGzip("", {});
  enc[3] = 32;
  enc.insert(10, std::string(12, 'e'));  // the 12 skipped encryption-header bytes
  List(enc, "e.gz");
  EXPECT_FALSE(gz.Encrypted(1));
  EXPECT_EQ(gz.Compressed_Size(1), 5);
}

TEST_F(GZipFixture, ShortFilesListNothing) {
  GzipFields named;
  named.flags = 8;
  named.name = "never-ends";
  const std::string whole = BuildGzip("abc", {});
  std::vector<std::string> shorts;
  for (std::size_t n = 0; n < 18; ++n) shorts.push_back(whole.substr(0, n));
  shorts.push_back(BuildGzip("", named).substr(0, 20));  // name without its NUL
  std::string extra = whole;
  extra[3] = 4;  // an extra field longer than the file
  shorts.push_back(extra);
  for (const auto& bytes : shorts) {
    SCOPED_TRACE(bytes.size());
    List(bytes, "short.gz");
    EXPECT_EQ(state.ArchiveKind, kKindNone);
    EXPECT_EQ(gz.FileName(1), "");
    std::string to = out;
    EXPECT_EQ(gz.unpack(One(), to), -10);
  }
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(gz.Get_Contents(""), -1);
}

// Listed with the last member's trailer; extracted as every member's data in turn, each
// member checked against its own trailer (RFC 1952). Trailing zeros are no member.
TEST_F(GZipFixture, ConcatenatedMembers) {
  GzipFields named;
  named.flags = 8;
  named.name = "second-name";
  List(BuildGzip("first member, ", {}) + BuildGzip("second", named) + std::string(16, '\0'), "two.gz");
  EXPECT_EQ(gz.UnCompressed_Size(1), 0);  // the last 8 bytes are the padding
  List(BuildGzip("first member, ", {}) + BuildGzip("second", named), "two.gz");
  EXPECT_EQ(static_cast<std::uint32_t>(gz.CRC32(1)), Crc("second"));
  EXPECT_EQ(gz.UnCompressed_Size(1), 6);
  std::string to = out;
  EXPECT_EQ(gz.unpack(One(), to), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(ReadBytes(out + "/two"), "first member, second");

  // A member whose trailer does not match its data says so.
  std::string bad = BuildGzip("first member, ", {});
  bad[bad.size() - 8] ^= 1;
  List(bad + BuildGzip("second", {}), "bad.gz");
  EXPECT_EQ(gz.unpack(One(), to), 0);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "CRC calculation failed");
  EXPECT_EQ(ReadBytes(out + "/bad"), "first member, second");
}

// MTIME 0 means no time stamp: no date is listed and the file keeps its write time.
TEST_F(GZipFixture, NoTimeStamp) {
  GzipFields f;
  f.mtime = 0;
  List(BuildGzip("x", f), "stamp.gz");
  EXPECT_EQ(gz.FileDateTime(1), 0);
  std::string to = out;
  EXPECT_EQ(gz.unpack(One(), to), 0);
  const auto age = stdfs::file_time_type::clock::now() - stdfs::last_write_time(out + "/stamp");
  EXPECT_LT(age, std::chrono::hours(1));
}

// FNAME is ISO 8859-1, but gzip on Linux stores UTF-8 bytes, which gzip -lN and 7zz show as
// they are: UTF-8 is kept, anything else is read as ISO 8859-1.
TEST_F(GZipFixture, NamesIntoUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xE9 d\xE9j\xE0 \xC5\xF8.txt", "café déjà Åø.txt"},
      {"Привет 表 🎉.txt", "Привет 表 🎉.txt"},
  };
  int n = 0;
  for (const auto& [stored, name] : cases) {
    GzipFields f;
    f.flags = 8 | 16;  // name, comment
    f.name = stored;
    f.comment = stored;
    const std::string archive = dir / ("n" + std::to_string(n++) + ".gz");
    WriteBytes(archive, BuildGzip("x", f));
    ExpectNames(archive, {name}, archive + ".out");
    ASSERT_EQ(gz.Get_Contents(archive), 0);
    EXPECT_EQ(gz.CommentsFile(1), name);
  }
}

// MTIME is unsigned: 3000000000 is in 2065, not 1929.
TEST_F(GZipFixture, TimesAfter2038) {
  GzipFields f;
  f.mtime = 3000000000u;
  List(BuildGzip("x", f), "late.gz");
  EXPECT_EQ(SplitDate(gz.FileDateTime(1)).year, 2065);
}

TEST_F(GZipFixture, ExtractsTheEntry) {
  List(BuildGzip("hello gzip\n", {}), "notes.txt.gz");
  std::string to = out;
  EXPECT_EQ(gz.unpack(One(), to), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(ReadBytes(out + "/notes.txt"), "hello gzip\n");
  EXPECT_TRUE(state.WorkBuffer.empty());
  EXPECT_EQ(gz.unpack(Selection{false, false}, to), 0);
}

// MTIME is a moment: it lists on the local clock, as gzip -lv shows it, and the extracted
// file carries that very moment.
TEST_F(GZipFixture, TheTimeIsShownOnTheLocalClock) {
  const test_support::ScopedTimeZone zone(test_support::kEasternZone);
  if (!zone.changed()) GTEST_SKIP() << "the zone comes from the system here";
  List(BuildGzip("hello gzip\n", {}), "notes.txt.gz");  // 1000000000: 2001-09-09 01:46:40 UTC
  EXPECT_EQ(gz.FileDateTime(1), MakeDate({2001, 9, 8, 21, 46, 40}));
  std::string to = out;
  EXPECT_EQ(gz.unpack(One(), to), 0);
  const auto written = std::chrono::file_clock::to_sys(stdfs::last_write_time(out + "/notes.txt"));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count(), 1000000000);
}

TEST_F(GZipFixture, RefusesAnUnsafeStoredName) {
  for (const char* name : {"../escaped", "/abs", "C:\\x"}) {
    GzipFields f;
    f.flags = 8;
    f.name = name;
    List(BuildGzip("x", f), "u.gz");
    std::string to = out;
    EXPECT_EQ(gz.unpack(One(), to), 0);
  }
  ASSERT_EQ(ui.shown().size(), 3u);
  EXPECT_EQ(ui.shown()[0].text, UnsafeNameMessage("../escaped"));
  EXPECT_FALSE(stdfs::exists(dir / "escaped"));
  EXPECT_FALSE(stdfs::exists(out));
}

// gzip -c (stores the name) and tar czf (no name, so it comes from the archive's name).
TEST_F(GZipFixture, PeerTools) {
  if (!HaveTool("gzip") || !HaveTool("tar")) GTEST_SKIP() << "gzip and tar are needed";
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 31 % 977) + " ";
  WriteBytes(dir / "orig.txt", text);
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && gzip -9 -c orig.txt > renamed.gz && tar czf Backup.TGZ orig.txt"), 0);
  List(ReadBytes(dir / "renamed.gz"), "renamed.gz");
  EXPECT_EQ(gz.FileName(1), "orig.txt");
  EXPECT_EQ(static_cast<std::uint32_t>(gz.CRC32(1)), Crc(text));
  std::string to = out;
  EXPECT_EQ(gz.unpack(One(), to), 0);
  EXPECT_EQ(ReadBytes(out + "/orig.txt"), text);

  // cat a.gz b.gz
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && gzip -c orig.txt > m.gz && { printf 'and a tail' | gzip -c >> m.gz; }"), 0);
  List(ReadBytes(dir / "m.gz"), "m.gz");
  EXPECT_EQ(gz.unpack(One(), to), 0);
  EXPECT_EQ(ReadBytes(out + "/orig.txt"), text + "and a tail");

  ASSERT_EQ(gz.Get_Contents(dir / "Backup.TGZ"), 0);
  EXPECT_EQ(gz.FileName(1), "Backup.tar");
  EXPECT_EQ(gz.unpack(One(), to), 0);
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && gzip -dc Backup.TGZ | cmp - out/Backup.tar"), 0);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(GZipFixture, Corpus) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  ASSERT_EQ(gz.Get_Contents(corpus + "/gzip/test_read_format_raw.data.gz"), 0);
  EXPECT_EQ(gz.FileName(1), "test-file-name.data");
  EXPECT_EQ(gz.FileDateTime(1), DosDateTimeToDate(DosDateOf(UnixToDate(0x5cbafd25)), DosTimeOf(UnixToDate(0x5cbafd25))));
  std::string to = out;
  EXPECT_EQ(gz.unpack(One(), to), 0);
  EXPECT_EQ(ReadBytes(out + "/test-file-name.data"), "foo\n");

  // Eight members: listed as one entry with the last member's size.
  ASSERT_EQ(gz.Get_Contents(corpus + "/gzip/test_compat_gzip_1.tgz"), 0);
  EXPECT_EQ(gz.FileName(1), "test-split.taraa");
  EXPECT_EQ(gz.UnCompressed_Size(1), 168);
  EXPECT_TRUE(ui.shown().empty());
}

}  // namespace
}  // namespace veklib
