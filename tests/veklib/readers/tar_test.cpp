// The tar reader: octal fields, the header walk, extraction, and archives from GNU tar,
// bsdtar and the corpus.
#include "veklib/readers/tar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/crc32.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"
#include "tests/veklib/readers/listed_support.h"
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
  List(TarMember("huge", "", 1000000000, '0', "77777777777 "));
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
    EXPECT_EQ(FoldedOnWindows(written), FoldedOnWindows(expected));
  }
  EXPECT_TRUE(ui.shown().empty());
}

// Links are not made: each one is named, the files are extracted, and the result tells.
TEST_F(TarFixture, LinksAreSkippedWithAMessage) {
  if (!HaveTool("tar")) GTEST_SKIP() << "GNU tar is needed";
  stdfs::create_directories(dir / "t");
  WriteBytes(dir / "t/a.txt", "alpha");
  // Where links cannot be made (Wine), the archive comes from the recording of the peer's run.
  std::error_code ec;
  stdfs::create_symlink("a.txt", dir / "t/sym", ec);
  stdfs::create_hard_link(dir / "t/a.txt", dir / "t/hard", ec);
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

TEST_F(TarFixture, Corpus) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  // GNU long names: the ././@LongLink records name the entry after them.
  ASSERT_EQ(tar.Get_Contents(corpus + "/tar/test_compat_gtar_1.tar"), 0);
  ASSERT_GE(state.EntryCount, 1);
  EXPECT_EQ(tar.FileName(1).size(), 200u);
  for (std::int32_t i = 1; i <= state.EntryCount; ++i) EXPECT_NE(tar.FileName(i), "././@LongLink");
  EXPECT_TRUE(ui.shown().empty());
}

// What bsdtar lists of each archive (and GNU tar, where it says more), and whether it reads
// it without complaint. Damage ends our listing with a box; the entries before it stay.
TEST_F(TarFixture, CorpusListedAsThePeersDo) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  struct Case {
    const char* file;
    std::int32_t listed;
    bool sound;
  };
  const Case cases[] = {
      {"tar/test_read_format_gtar_sparse_1_13.tar", 3, true},
      {"tar/test_read_format_gtar_sparse_1_17_posix10_modified.tar", 3, true},
      {"tar/test_read_format_gtar_sparse_reuse.tar", 1, true},
      {"tar/test_read_format_tar_pax_sun_holesdata.tar", 1, true},
      {"tar/test_compat_solaris_tar_acl.tar", 4, true},          // 'A' records are no entries
      {"tar/test_compat_tar_directory_1.tar", 2, true},          // an old-tar folder's size is ignored
      {"tar/test_read_format_tar_empty_with_gnulabel.tar", 0, true},  // a volume label only
      {"peers/cc_SunOS_cEf.tar", 10, true},                      // Solaris 'X' headers are pax
      // Damage: bsdtar 3.6.2 lists the first file silently; GNU tar and libarchive's own test
      // call its header fatal (a negative base-256 size).
      {"tar/test_read_format_tar_V_negative_size.tar", 0, false},
      {"tar/test_read_format_tar_invalid_pax_size.tar", 0, false},
      {"tar/test_read_format_tar_acl_oob_read.tar", 1, false},
      {"peers/cc_COMPRESS-178-fail.tar", 0, false},
      // bsdtar: "Special header too large" (a global pax header of 4 GiB) and "Archive entry
      // has empty or unreadable filename".
      {"tar/test_read_format_tar_pax_g_large.tar", 0, false},
      {"tar/test_read_format_tar_empty_filename.tar", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScriptedUi fresh;
    Cls_Tar reader{state, fresh};
    ASSERT_EQ(reader.Get_Contents(corpus + "/" + c.file), 0);
    EXPECT_EQ(reader.FileCount(), c.listed);
    ASSERT_EQ(fresh.shown().size(), c.sound ? 0u : 1u);
    if (!c.sound) {
      EXPECT_EQ(fresh.shown()[0].title, "ERROR");
    }
  }
}

// ustar names and pax paths are kept as stored: pax paths are UTF-8 (or, with
// hdrcharset=BINARY, bytes whose code page is unknown), ustar fields name no code page.
// GNU tar stores the UTF-8 bytes of Linux names; bsdtar adds pax paths for them.
TEST_F(TarFixture, NamesIntoUtf8) {
  if (const std::string corpus = CorpusDir(); !corpus.empty()) {
    // pax paths that are not UTF-8: bsdtar says they cannot be converted and keeps the bytes.
    ExpectNames(corpus + "/tar/test_pax_filename_encoding.tar",
                {"abc\xCC\x8Cmno\xFCxyz", "abc\xCC\x8Cmno\xFCxyz"}, dir / "pax");
  }
  if (!HaveTool("bsdtar") || !HaveTool("tar")) GTEST_SKIP() << "bsdtar and tar are needed";
  for (const char* name : {"src/表だよ/漢字.txt", "src/Привет.txt", "src/café déjà.txt", "src/🎉party.txt"}) {
    stdfs::create_directories(stdfs::path(dir / name).parent_path());
    WriteBytes(dir / name, name);
  }
  const std::string in_dir = "cd " + Quote(dir.path()) + " && LANG=C.UTF-8 ";
  ASSERT_EQ(RunTool(in_dir + "tar --format=gnu -cf gnu.tar src"), 0);
  ASSERT_EQ(RunTool(in_dir + "bsdtar --format=pax -cf pax.tar src"), 0);
  for (const std::string archive : {"gnu.tar", "pax.tar"}) {
    std::vector<std::string> peer;
    std::istringstream lines(Capture(dir.path(), "LANG=C.UTF-8 bsdtar tf " + archive));
    for (std::string line; std::getline(lines, line);) peer.push_back(line);
    ASSERT_EQ(peer.size(), 6u) << archive;
    ExpectNames(dir / archive, peer, dir / (archive + ".out"));
  }
}

// Names, sizes and CRC-32 of every file an output was given.
// It counts as a writer, so holes come to it as zeros.
class TreeDigest : public EntryOutput {
 public:
  bool WritesFiles() const override { return true; }
  std::string FolderPath(const std::string& name) const override { return name; }
  bool MakeFolder(const std::string&) override { return true; }
  void Begin(const std::string& name) override { name_ = name, crc_ = 0, size_ = 0; }
  void Write(const std::uint8_t* data, std::size_t size) override {
    crc_ = common::Crc32(crc_, data, size);
    size_ += size;
  }
  std::int16_t Finish(std::uint16_t, std::uint16_t) override {
    files[name_] = {size_, crc_};
    return 0;
  }
  std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> files;

 private:
  std::string name_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
};

// The sparse forms expand to the files bsdtar writes, byte for byte, under the real names.
TEST_F(TarFixture, SparseCorpusAsBsdtarExtractsIt) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  if (!HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar is needed";
  for (const char* name : {"test_read_format_gtar_sparse_1_13.tar", "test_read_format_gtar_sparse_1_17.tar",
                           "test_read_format_gtar_sparse_1_17_posix00.tar", "test_read_format_gtar_sparse_1_17_posix01.tar",
                           "test_read_format_gtar_sparse_1_17_posix10.tar",
                           "test_read_format_gtar_sparse_1_17_posix10_modified.tar",
                           "test_read_format_tar_pax_sun_holesdata.tar", "cc_oldgnu_sparse.tar"}) {
    SCOPED_TRACE(name);
    const std::string archive = corpus + (std::string(name).starts_with("cc_") ? "/peers/" : "/tar/") + name;
    const std::string peer = dir / (std::string(name) + ".bsdtar");
    stdfs::create_directories(peer);
    // Not the archive's owners: the tests may run as a root that cannot give files away.
    ASSERT_EQ(RunTool("cd " + Quote(peer) + " && bsdtar --no-same-owner -xf " + Quote(archive)), 0);
    TreeDigest ours;
    ASSERT_EQ(tar.Get_Contents(archive), 0);
    ASSERT_EQ(tar.UnpackTo(All(state.EntryCount), ours), 0);
    std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> theirs;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (auto& f : stdfs::recursive_directory_iterator(peer)) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path(), std::ios::binary);
      std::uint32_t crc = 0;
      std::uint64_t size = 0;
      while (in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        crc = common::Crc32(crc, buffer.data(), static_cast<std::size_t>(in.gcount()));
        size += static_cast<std::uint64_t>(in.gcount());
      }
      theirs[stdfs::relative(f.path(), peer).generic_string()] = {size, crc};
    }
    EXPECT_EQ(ours.files, theirs);
    for (std::int32_t i = 1; i <= state.EntryCount; ++i) {
      EXPECT_EQ(static_cast<std::uint64_t>(tar.UnCompressed_Size(i)), theirs[tar.FileName(i)].first) << tar.FileName(i);
    }
  }
  EXPECT_TRUE(ui.shown().empty());
}

// A pax record "LENGTH key=value\n", its length counting itself.
std::string PaxRecord(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  std::size_t digits = 1;
  while (std::to_string(body.size() + digits).size() != digits) ++digits;
  return std::to_string(body.size() + digits) + body;
}

// A member in GNU sparse format 1.0: the map as lines at the start of the data, then the data.
std::string SparseMember10(const std::string& name, std::uint64_t real_size, const std::string& map,
                           const std::string& data) {
  std::string stored = map;
  stored.resize((map.size() + 511) / 512 * 512, '\0');
  return TarMember("PaxHeaders/" + name,
                   PaxRecord("GNU.sparse.major", "1") + PaxRecord("GNU.sparse.minor", "0") +
                       PaxRecord("GNU.sparse.name", name) + PaxRecord("GNU.sparse.realsize", std::to_string(real_size)),
                   1000000000, 'x') +
         TarMember("GNUSparseFile.0/" + name, stored + data);
}

TEST_F(TarFixture, SparseMapsExpandOrAreRefused) {
  struct Case {
    const char* map;
    std::uint64_t real_size;
    std::string data;
    const char* fault;  // "" when sound
  };
  const Case cases[] = {
      {"2\n2\n3\n8\n1\n", 10, "abcd", ""},
      {"#comment\n1\n0\n2\n", 2, "ab", ""},
      {"2\n5\n2\n1\n2\n", 10, "abcd", "the sparse map's region at 1 starts before the region ahead of it ends, at 7"},
      {"2\n0\n4\n2\n2\n", 10, "abcdef", "the sparse map's region at 2 starts before the region ahead of it ends, at 4"},
      {"1\n8\n4\n", 10, "abcd", "the sparse map's region of 4 bytes at 8 runs past the file's size, 10"},
      {"1\n0\n4\n", 10, "abcdef", "the sparse map places 4 bytes of data, the member stores 6"},
      // A count no map could hold: read a line at a time until the map ends.
      {"999999999999999999\n0\n1\n", 10, "a", "the sparse map ends before the regions it counts"},
      {"99999999999999999999\n", 10, "", "the sparse map holds \"99999999999999999999\", not a number"},
      {"1\n-1\n2\n", 10, "ab", "the sparse map holds \"-1\", not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    ui = ScriptedUi{};
    List(SparseMember10("s.bin", c.real_size, c.map, c.data) + TarMember("after", "ok") + TarEnd());
    ASSERT_EQ(state.EntryCount, 2);
    EXPECT_EQ(tar.FileName(1), "s.bin");
    EXPECT_EQ(tar.UnCompressed_Size(1), static_cast<std::int32_t>(c.real_size));
    const std::string to_dir = dir / "sparse.out";
    stdfs::remove_all(to_dir);
    std::string to = to_dir;
    EXPECT_EQ(tar.unpack(All(2), to), 0);
    EXPECT_EQ(ReadBytes(to_dir + "/after"), "ok");
    if (*c.fault == '\0') {
      EXPECT_TRUE(ui.shown().empty());
      EXPECT_EQ(ReadBytes(to_dir + "/s.bin").size(), c.real_size);
    } else {
      EXPECT_EQ(Messages(ui), std::vector<std::string>{"s.bin: " + std::string(c.fault)});
      EXPECT_EQ(std::distance(stdfs::directory_iterator(to_dir), stdfs::directory_iterator()), 1);  // "after" only
    }
  }
  // The sound maps: holes are zeros around the stored bytes.
  ui = ScriptedUi{};
  List(SparseMember10("s.bin", 10, "2\n2\n3\n8\n1\n", "abcd") + TarEnd());
  std::string to = out;
  ASSERT_EQ(tar.unpack(All(1), to), 0);
  EXPECT_EQ(ReadBytes(out + "/s.bin"), std::string("\0\0abc\0\0\0d\0", 10));
}

// A header that fails its checksum or gives a size no member can have ends the listing there,
// naming its offset; the members before it stay listed.
TEST_F(TarFixture, DamagedHeadersEndTheListing) {
  const std::string good = TarMember("first", "1");
  auto resum = [](std::string header) {
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : header.substr(0, 512)) sum += c;
    char number[8];
    std::snprintf(number, sizeof number, "%06o", sum);
    header.replace(148, 7, std::string(number, 7));
    return header;
  };
  std::string flipped = TarMember("second", "2");
  flipped[10] = 'x';
  std::string negative = TarMember("second", "2");
  negative.replace(124, 12, std::string(12, '\xff'));
  struct Case {
    std::string member;
    std::string description;
  };
  const Case cases[] = {
      {flipped, "tar header at offset 1024 is damaged: its checksum field reads 3708, its bytes sum to 3828"},
      {resum(negative), "tar header at offset 1024 gives a negative size"},
      {TarMember("p", PaxRecord("size", "-1"), 1000000000, 'x') + TarMember("second", "2"),
       "tar header at offset 1024: the pax size \"-1\" is no size"},
      {TarMember("p", PaxRecord("size", "12a"), 1000000000, 'x') + TarMember("second", "2"),
       "tar header at offset 1024: the pax size \"12a\" is no size"},
      // bsdtar: "Archive entry has empty or unreadable filename".
      {TarMember("", "2"), "tar header at offset 1024 has an empty name"},
      // bsdtar: "Special header too large"; and one that the file cannot hold.
      {TarMember("g", "", 1000000000, 'g', "00010000000"),
       "tar header at offset 1024 starts a record of 2097152 bytes, more than the 1048576 read here"},
      {TarMember("g", "", 1000000000, 'g', "00003000000"),
       "tar header at offset 1024 starts a record of 786432 bytes, but the file ends 2048 bytes after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ui = ScriptedUi{};
    List(good + c.member + TarMember("third", "3") + TarEnd());
    EXPECT_EQ(state.EntryCount, 1);
    EXPECT_EQ(tar.FileName(1), "first");
    EXPECT_EQ(Boxes(ui), std::vector<Box>{ListingError(c.description)});
  }
  // Old writers summed the bytes as signed chars; that sum is as good.
  std::string high = TarMember("\xe9t\xe9", "1");
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < 512; ++i) signed_sum += i >= 148 && i < 156 ? ' ' : static_cast<signed char>(high[i]);
  char number[8];
  std::snprintf(number, sizeof number, "%06o", static_cast<unsigned>(signed_sum));
  high.replace(148, 7, std::string(number, 7));
  ui = ScriptedUi{};
  List(high + TarEnd());
  EXPECT_EQ(state.EntryCount, 1);
  EXPECT_TRUE(ui.shown().empty());
}

}  // namespace
}  // namespace veklib
