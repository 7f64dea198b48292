// The ZIP reader: listing, the scan, extraction, passwords and unsafe names on archives
// built here; then archives from peer tools and from the corpus.
#include "veklib/readers/zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/error.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"
#include "veklib/cls_get_file_type.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using namespace veklib_test;
using platform::testing::ScriptedUi;
namespace stdfs = std::filesystem;

std::vector<std::string> Messages(const ScriptedUi& ui) {
  std::vector<std::string> out;
  for (const auto& s : ui.shown()) {
    if (s.kind == platform::testing::Shown::Kind::Message) out.push_back(s.text);
  }
  return out;
}

Selection All(std::int32_t count) {
  Selection s(static_cast<std::size_t>(count) + 1, true);
  s[0] = false;
  return s;
}

// Every regular file below a folder, by path relative to it, with its size and CRC (short
// enough to print when a comparison fails).
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  if (!stdfs::exists(root)) return files;
  for (auto& e : stdfs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = ReadBytes(e.path().string());
    files[stdfs::relative(e.path(), root).generic_string()] =
        bytes.size() <= 16 ? bytes : std::to_string(bytes.size()) + " bytes, CRC " + std::to_string(Crc(bytes));
  }
  return files;
}
std::map<std::string, std::string> Digest(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> out;
  for (auto& [name, bytes] : files) {
    out[name] = bytes.size() <= 16 ? bytes : std::to_string(bytes.size()) + " bytes, CRC " + std::to_string(Crc(bytes));
  }
  return out;
}

struct ZipFixture : ::testing::Test {
  test_support::TempDir dir;
  ScriptedUi ui;
  SharedState state;
  Cls_Zip zip{state, ui};
  std::string out = dir / "out";

  void List(const std::string& bytes, const std::string& name = "a.zip") {
    WriteBytes(dir / name, bytes);
    ASSERT_EQ(zip.Get_Contents(dir / name), 0);
  }
};

TEST(ZipTables, MethodSystemAndVersionTexts) {
  EXPECT_EQ(FormatVersion(20), "2.0");
  EXPECT_EQ(FormatVersion(45), "4.5");
  EXPECT_EQ(FormatVersion(0), "0.0");
  EXPECT_EQ(FormatVersion(255), "25.5");
  const std::map<int, std::string> methods = {{0, "No Compression"}, {1, "Shrunk"}, {5, "Reduce Factor 4"},
                                              {8, "Deflated"}, {9, "Enhanced Deflating"}, {12, "BZip2"},
                                              {14, "Unknown"}, {-1, "Unknown"}};
  for (auto& [m, text] : methods) EXPECT_EQ(ZipMethodText(static_cast<std::int16_t>(m)), text);
  EXPECT_EQ(ZipSystemText(0), "MS-DOS and OS/2 (FAT / VFAT / FAT32 file systems)");
  EXPECT_EQ(ZipSystemText(2), "2 - OpenVMS");
  EXPECT_EQ(ZipSystemText(18), "OS/400");
  EXPECT_EQ(ZipSystemText(19), "UnKnown");
}

TEST_F(ZipFixture, ListsEveryPropertyFromTheDirectory) {
  ZipMember docs = Stored("docs/", "");
  docs.made_by = 0xFF14;
  ZipMember empty = Stored("empty", "");
  empty.made_by = 0x1414;
  empty.needed = 0x0A2D;
  ZipMember text = Stored("docs/readme.txt", "hello\n");
  text.comment = "the readme";
  ZipMember bzip = Stored("x.bz2", "BZh");
  bzip.method = 12;
  List(BuildZip({docs, empty, text, Encrypted(Stored("secret", "s"), "pw"), bzip}));

  EXPECT_EQ(state.ArchiveKind, kKindZip);
  ASSERT_EQ(zip.FileCount(), 5);
  EXPECT_EQ(zip.FileName(3), "docs/readme.txt");
  EXPECT_TRUE(zip.IsDir(1));
  EXPECT_FALSE(zip.IsDir(2));
  EXPECT_EQ(zip.CommentsFile(3), "the readme");
  EXPECT_EQ(zip.Method(3), "No Compression");
  EXPECT_EQ(zip.Method(5), "BZip2");
  EXPECT_EQ(static_cast<std::uint32_t>(zip.CRC32(3)), Crc("hello\n"));
  EXPECT_EQ(zip.Compressed_Size(3), 6);
  EXPECT_EQ(zip.UnCompressed_Size(3), 6);
  EXPECT_EQ(zip.Compressed_Size(4), 13);  // 12-byte encryption header + 1
  EXPECT_TRUE(zip.Encrypted(4));
  EXPECT_FALSE(zip.Encrypted(3));
  EXPECT_EQ(zip.FileDateTime(3), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_EQ(zip.SystemMadeBy(3), "UNIX");
  EXPECT_EQ(zip.VersionMadeBy(3), "2.0");
  EXPECT_EQ(zip.SystemMadeBy(1), "UnKnown");
  EXPECT_EQ(zip.SystemMadeBy(2), "UnKnown");
  EXPECT_EQ(zip.VersionMadeBy(2), "2.0");
  EXPECT_EQ(zip.SystemNeeded(2), "Windows NTFS");
  EXPECT_EQ(zip.VersionNeeded(2), "4.5");
  EXPECT_EQ(zip.CommentsPack(), "");
  EXPECT_EQ(zip.FileName(6), "");
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ZipFixture, FindsTheEndRecordBeforeAComment) {
  // A comment that holds an end-record signature of its own, which must not be taken.
  const std::string comment = "archive comment PK\x05\x06 inside";
  List(BuildZip({Stored("a", "1"), Stored("b", "22")}, {comment, ""}));
  ASSERT_EQ(zip.FileCount(), 2);
  EXPECT_EQ(zip.FileName(2), "b");
  EXPECT_EQ(zip.CommentsPack(), comment);
  EXPECT_TRUE(ui.shown().empty());
}

// Without an end record the local headers are scanned; 40 bytes it cannot place lie between
// the first member and the second.
TEST_F(ZipFixture, DamagedArchivesSayUnknownHeaderOnce) {
  std::string bytes = BuildZip({Stored("a", "1"), Stored("b", "22")}, {"", std::string(40, 'j')});
  bytes.resize(bytes.size() - 22);  // no end record
  List(bytes);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{"Unknown header"});
  ASSERT_EQ(zip.FileCount(), 2);  // the scan finds the next local header after the junk
  EXPECT_EQ(zip.FileName(2), "b");
}

TEST_F(ZipFixture, ScanEndsAtTheEndOfTheFile) {
  std::string whole = BuildZip({Stored("a", "1"), Stored("b", "22")});
  const std::string locals = whole.substr(0, whole.find("PK\x01\x02"));
  List(locals + std::string(4000, 'z'));
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{"Unknown header",
                                                    "The central directory ends after 0 of 2 entries"}));
  EXPECT_EQ(zip.FileCount(), 0);
}

TEST_F(ZipFixture, ShortAndEmptyArchives) {
  List("PK\x03");
  EXPECT_EQ(zip.FileCount(), 0);
  EXPECT_EQ(state.ArchiveKind, kKindZip);
  List(BuildZip({}));
  EXPECT_EQ(zip.FileCount(), 0);
  EXPECT_TRUE(ui.shown().empty());
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(0), to), -10);
}

TEST_F(ZipFixture, ExtractsStoredEntriesAndFolders) {
  List(BuildZip({Stored("docs/", ""), Stored("docs/readme.txt", "hello\n"), Stored("empty", ""),
                 Stored("Top/Mixed/Case.txt", "case")}));
  std::string to = out;
  ASSERT_EQ(zip.unpack(All(4), to), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(stdfs::is_directory(out + "/docs"));
  EXPECT_EQ(ReadBytes(out + "/Top/Mixed/Case.txt"), "case");
#ifndef _WIN32
  EXPECT_TRUE(stdfs::is_directory(out + "/Top/Mixed"));  // folders keep the name's case
#endif
  auto files = Tree(out);
  files.erase(files.begin());  // the Top/ file, whose folders are upper-cased on Windows
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"docs/readme.txt", "hello\n"}, {"empty", ""}}));
  EXPECT_TRUE(state.WorkBuffer.empty());
}

TEST_F(ZipFixture, ExtractsOnlyTheSelection) {
  List(BuildZip({Stored("a", "1"), Stored("b", "2"), Stored("c", "3")}));
  Selection pick(4, false);
  pick[2] = true;
  std::string to = out;
  ASSERT_EQ(zip.unpack(pick, to), 0);
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"b", "2"}}));
  Selection short_array(3, true);  // bounds 0 to count - 1
  EXPECT_EQ(zip.unpack(short_array, to), -10);
  std::string nowhere;
  EXPECT_EQ(zip.unpack(All(3), nowhere), -10);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{"No path to store files"});
}

TEST_F(ZipFixture, ChecksAndSkipsAsTheMethodSays) {
  ZipMember altered = Stored("altered", "original");
  altered.data = "0riginal";
  ZipMember shrunk = Stored("shrunk", "xx");
  shrunk.method = 1;
  ZipMember bzip = Stored("bzip", "xx");
  bzip.method = 12;
  ZipMember deflated = Stored("deflated", "deflate me");
  deflated.method = 8;
  deflated.data = StoredDeflate("deflate me");
  ZipMember huge = deflated;  // a declared size far beyond what 15 bytes can give
  huge.name = "huge";
  huge.uncompressed = 0xFFFFFFF0u;
  List(BuildZip({altered, bzip, deflated, huge}));
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(4), to), 0);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{"CRC calculation failed", "Error in decompressed size"}));
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{
                           {"altered", "0riginal"}, {"deflated", "deflate me"}, {"huge", "deflate me"}}));

  List(BuildZip({shrunk, Stored("plain", "p")}));
  EXPECT_EQ(zip.unpack(All(2), to), -10);
  EXPECT_FALSE(stdfs::exists(out + "/shrunk"));
}

TEST_F(ZipFixture, MissingLocalHeaderSkipsThatEntry) {
  std::string bytes = BuildZip({Stored("a", "1"), Stored("b", "2")});
  bytes[0] = 'X';
  List(bytes);
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(2), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{"Error in zipfile"});
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"b", "2"}}));
}

TEST_F(ZipFixture, RefusesNamesThatLeaveTheDestination) {
  List(BuildZip({Stored("../escaped", "x"), Stored("/abs", "x"), Stored("C:\\drive", "x"),
                 Stored("a/../../up", "x"), Stored("..\\back", "x"), Stored("../dir/", ""), Stored("safe", "ok")}));
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(7), to), 0);
  auto messages = Messages(ui);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], UnsafeNameMessage("../escaped"));
  EXPECT_EQ(Tree(dir.path()).size(), 2u);  // a.zip and out/safe
  EXPECT_EQ(ReadBytes(out + "/safe"), "ok");
}

struct PasswordCase {
  const char* label;
  std::uint16_t flags;
  const char* answer;
  std::int16_t result;
  bool written;
};

TEST_F(ZipFixture, PasswordCheckByteFollowsFlagBit3) {
  const PasswordCase cases[] = {
      {"CRC check byte, right password", 0, "pw", 0, true},
      {"DOS time check byte, right password", 8, "pw", 0, true},
      {"CRC check byte, wrong password", 0, "nope", -1, false},
      {"DOS time check byte, wrong password", 8, "nope", -1, false},
      {"prompt cancelled", 0, "", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedUi prompts;
    Cls_Zip reader(state, prompts);
    ZipMember a = Stored("a.txt", "first secret");
    a.flags = c.flags;
    a.time = 0x7A8F;  // a high byte unlike the CRC's
    ZipMember b = Stored("b.txt", "second secret");
    b.flags = c.flags;
    WriteBytes(dir / "p.zip", BuildZip({Encrypted(a, "pw"), Encrypted(b, "pw")}));
    ASSERT_EQ(reader.Get_Contents(dir / "p.zip"), 0);
    prompts.QueueInput(c.answer);
    std::string to = dir / c.label;
    EXPECT_EQ(reader.unpack(All(2), to), c.result);
    ASSERT_GE(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].text, "Please write valid password!");
    EXPECT_EQ(prompts.shown()[0].title, "Password required");
    if (c.written) {
      EXPECT_EQ(prompts.shown().size(), 1u);  // one prompt for both entries
      EXPECT_EQ(ReadBytes(to + "/b.txt"), "second secret");
    } else {
      EXPECT_EQ(Messages(prompts), std::vector<std::string>{"Password is incorrect"});
      EXPECT_FALSE(stdfs::exists(to));
    }
  }
}

TEST_F(ZipFixture, EncryptedEntryOfOnlyItsHeaderIsAnEmptyFile) {
  List(BuildZip({Encrypted(Stored("nothing", ""), "pw")}));
  ui.QueueInput("pw");
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(1), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  EXPECT_TRUE(stdfs::exists(out + "/nothing"));
  EXPECT_EQ(stdfs::file_size(out + "/nothing"), 0u);
}

// --- archives from peer tools (Linux only; they are not there under Wine) ---

struct PeerZip : ZipFixture {
  std::map<std::string, std::string> files;
  void SetUp() override {
    if (!HaveTool("zip") || !HaveTool("7z")) GTEST_SKIP() << "zip and 7z are needed";
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    std::string binary;
    std::uint32_t x = 1;
    for (int i = 0; i < 150000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    files = {{"src/docs/readme.txt", "hello\n"}, {"src/text.txt", text}, {"src/random.bin", binary},
             {"src/empty.txt", ""}, {"src/long.txt", std::string(300000, 'a') + text}};
    for (auto& [name, bytes] : files) {
      stdfs::create_directories(stdfs::path(dir / name).parent_path());
      WriteBytes(dir / name, bytes);
    }
    stdfs::create_directories(dir / "src/emptydir");
  }
  void ExpectSameTree(const std::string& archive, const std::string& password = "") {
    SCOPED_TRACE(archive);
    ScriptedUi prompts;
    Cls_GetFileType d(prompts);
    ASSERT_EQ(d.Get_Contents(dir / archive), 0);
    std::int32_t listed_files = 0;
    for (std::int32_t i = 1; i <= d.FileCount(); ++i) {
      auto it = files.find(d.FileName(i));
      if (it == files.end()) continue;
      ++listed_files;
      EXPECT_EQ(static_cast<std::uint32_t>(d.CRC32(i)), Crc(it->second)) << it->first;
      EXPECT_EQ(d.UnCompressed_Size(i), static_cast<std::int32_t>(it->second.size())) << it->first;
      EXPECT_EQ(d.Encrypted(i), !password.empty());
    }
    EXPECT_EQ(listed_files, static_cast<std::int32_t>(files.size()));
    if (!password.empty()) prompts.QueueInput(password);
    std::string to = dir / (archive + ".out");
    EXPECT_EQ(d.unpack(All(d.FileCount()), to), 0);
    EXPECT_EQ(Messages(prompts), std::vector<std::string>{});
    EXPECT_EQ(Tree(to), Digest(files));
    EXPECT_TRUE(stdfs::is_directory(to + "/src/emptydir"));
  }
};

// zip -r: Deflate and stored entries, folders.
TEST_F(PeerZip, InfoZip) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && zip -qr plain.zip src"), 0);
  ExpectSameTree("plain.zip");
}

// zip -P (the same cipher as zip -e): every entry has flag bit 3, so the check byte is the DOS time's.
TEST_F(PeerZip, InfoZipEncrypted) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && zip -qr -P 's3cret pw' enc.zip src"), 0);
  ExpectSameTree("enc.zip", "s3cret pw");
}

// zip -z: an archive comment, so the listing goes through the scan.
TEST_F(PeerZip, InfoZipWithComment) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && zip -qr c.zip src && echo 'the comment' | zip -qz c.zip"), 0);
  ExpectSameTree("c.zip");
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "c.zip"), 0);
  EXPECT_EQ(d.CommentsPack(), "the comment");
}

// 7z a -tzip -mm=Deflate64: "Enhanced Deflating" entries.
TEST_F(PeerZip, SevenZipDeflate64) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7z a -tzip -mm=Deflate64 d64.zip src"), 0);
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "d64.zip"), 0);
  bool seen = false;
  for (std::int32_t i = 1; i <= d.FileCount(); ++i) seen |= d.Method(i) == "Enhanced Deflating";
  EXPECT_TRUE(seen);
  ExpectSameTree("d64.zip");
}

// 7z a -tzip -mem=ZipCrypto -p: traditional encryption as 7-Zip writes it.
TEST_F(PeerZip, SevenZipZipCrypto) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7z a -tzip -mem=ZipCrypto -ppass7 zc.zip src"), 0);
  ExpectSameTree("zc.zip", "pass7");
}

// --- the corpus, read in place ---

struct CorpusZip : ZipFixture {
  std::string corpus;
  void SetUp() override {
    corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  }
};

// PKZIP 0.80 archives, one per Reduce factor: every reduced entry passes its CRC check.
TEST_F(CorpusZip, ReduceFactorsOneToFour) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    ScriptedUi quiet;
    SharedState s;
    Cls_Zip reader(s, quiet);
    ASSERT_EQ(reader.Get_Contents(corpus + "/zip/defacto2/PKZ80B" + std::to_string(factor) + ".ZIP"), 0);
    Selection reduced(static_cast<std::size_t>(reader.FileCount()) + 1, false);
    int count = 0;
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
      if (reader.Method(i) == ZipMethodText(static_cast<std::int16_t>(factor + 1))) reduced[i] = true, ++count;
    }
    EXPECT_EQ(count, 7);
    std::string to = dir / ("r" + std::to_string(factor));
    EXPECT_EQ(reader.unpack(reduced, to), 0);
    EXPECT_EQ(Messages(quiet), std::vector<std::string>{});
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
      if (!reduced[i]) continue;
      const std::string bytes = ReadBytes(to + "/" + reader.FileName(i));
      EXPECT_EQ(Crc(bytes), static_cast<std::uint32_t>(reader.CRC32(i))) << reader.FileName(i);
      EXPECT_EQ(bytes.size(), static_cast<std::size_t>(reader.UnCompressed_Size(i)));
    }
  }
}

TEST_F(CorpusZip, HwzipReduceMatchesThePlainFiles) {
  List(ReadBytes(corpus + "/zip/defacto2/HWREDUCE.ZIP"));
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(zip.FileCount()), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  for (const char* name : {"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}) {
    EXPECT_EQ(ReadBytes(out + "/" + name), ReadBytes(corpus + "/expected_content/defacto2/" + name)) << name;
  }
}

// Deflate with ZipCrypto and data descriptors (flags 0x9), password 12345678.
TEST_F(CorpusZip, TraditionalEncryptionWithDescriptors) {
  List(ReadBytes(corpus + "/zip/test_read_format_zip_traditional_encryption_data.zip"));
  ASSERT_EQ(zip.FileCount(), 2);
  ui.QueueInput("12345678");
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(2), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  EXPECT_EQ(stdfs::file_size(out + "/bar.txt"), 495u);
  EXPECT_EQ(stdfs::file_size(out + "/foo.txt"), 495u);
}

// Every archive of the corpus, damaged ones included, lists and extracts without a crash
// and without writing outside the destination.
TEST_F(CorpusZip, EveryCorpusArchiveStaysInside) {
  for (const char* folder : {"zip", "zip/defacto2", "gzip", "tar"}) {
    for (auto& e : stdfs::directory_iterator(corpus + "/" + folder)) {
      if (!e.is_regular_file() || e.path().extension() == ".md" || e.path().extension() == ".TXT") continue;
      SCOPED_TRACE(e.path().string());
      ScriptedUi any;
      for (int i = 0; i < 4; ++i) any.QueueInput("wrong");
      Cls_GetFileType d(any);
      test_support::TempDir dest;
      std::string to = dest / "X";  // upper case: Windows upper-cases the folders it makes
      try {
        if (d.Get_Contents(e.path().string()) != 0 || d.FileCount() == 0) continue;
        for (std::int32_t i = 1; i <= d.FileCount(); ++i) d.FileName(i), d.FileDateTime(i), d.Method(i);
        d.unpack(All(d.FileCount()), to);
      } catch (const common::Error&) {
      }
      for (auto& f : stdfs::directory_iterator(dest.path())) EXPECT_EQ(f.path().filename(), "X");
    }
  }
}

}  // namespace
}  // namespace veklib
