// Testing through the readers: the same decoding as unpack sends each entry to a checker
// that writes nothing, and the same boxes report the same damage. A case per fault, each
// run both ways over the same archive.
#include "veklib/entry_output.h"

#include <gtest/gtest.h>

#include <filesystem>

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

// Lists every file and folder below root, recursively, as paths relative to root; the test uses it
// to prove the archive is the only thing left.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : stdfs::recursive_directory_iterator(root)) out.push_back(stdfs::relative(e.path(), root).string());
  return out;
}

// Return code and the message texts shown during one pass over an archive.
struct Run {
  std::int16_t rc;
  std::vector<std::string> messages;
};

// One archive and what the unpack pass and the check pass must each report, plus how many files
// the check pass counts.
struct CheckCase {
  const char* label;
  const char* file;
  std::string bytes;
  const char* password;  // queued for the prompt, nullptr when none is asked
  Run extract, check;
  std::uint64_t files_checked;
};

// Keeps the fields Stored fills in, then switches the method to 8 (deflate) with data from
// StoredDeflate.
ZipMember Deflated(const std::string& name, const std::string& data) {
  ZipMember m = Stored(name, data);
  m.method = 8;
  m.data = StoredDeflate(data);
  return m;
}

std::vector<CheckCase> Cases() {
  ZipMember altered = Stored("altered", "original");
  // One byte of the stored data changes after the member is built, so its recorded CRC no longer
  // matches.
  altered.data = "0riginal";
  ZipMember huge = Deflated("huge", "deflate me");
  // Declares far more uncompressed bytes than the deflate data can produce.
  huge.uncompressed = 0xFFFFFFF0u;
  ZipMember tokenized = Stored("tokenized", "xx");
  tokenized.method = 7;
  // 300 where 257 belongs: "ab", then a code not in the table.
  ZipMember bad_shrunk = Shrunk("bad_shrunk");
  bad_shrunk.data[2] = '\xB0';
  // A length tree with one 5-bit code among the 6-bit ones: more codes than fit.
  ZipMember bad_imploded = Imploded("bad_imploded");
  bad_imploded.data[1] = '\xF4';
  ZipMember unknown = Stored("unknown", "xx");
  unknown.method = 77;
  // Authentication is checked with the password "pw", which the case queues for the prompt.
  ZipMember aes_altered = WinZipAesEncrypted(Deflated("aes", "deflate me"), "pw", 3, 1);
  aes_altered.data.back() ^= 0x01;  // the last byte of the authentication code
  std::string bad_gzip = BuildGzip("some text\n", {});
  bad_gzip[bad_gzip.size() - 8] ^= 0x01;  // CRC-32 in the trailer
  const std::string link_tar = TarMember("data.txt", "abc") + TarMember("link", "", 1000000000, '2') + TarEnd();
  // The link was built with an empty target, hence the empty quotes in the message.
  const std::string link_message = "Not extracted: \"link\" is a symbolic link to \"\"; links are not created";
  return {
      {"sound ZIP with a folder", "a.zip",
       BuildZip({Stored("docs/", ""), Stored("docs/readme.txt", "hello\n"), Deflated("d.txt", "deflate me")}),
       nullptr, {0, {}}, {0, {}}, 2},
      {"stored bytes altered", "a.zip", BuildZip({altered, Stored("fine", "f")}), nullptr,
       {0, {"CRC calculation failed"}}, {0, {"CRC calculation failed"}}, 2},
      {"declared size beyond the data", "a.zip", BuildZip({huge}), nullptr,
       {0, {"Error in decompressed size"}}, {0, {"Error in decompressed size"}}, 1},
      {"methods passed over are named", "a.zip", BuildZip({tokenized, unknown, Stored("p", "p")}), nullptr,
       {-10, {"Not extracted: \"tokenized\" uses the method Tokenized (7), which this library cannot decode",
              "Not extracted: \"unknown\" uses the method 77, which this library cannot decode"}},
       {-10, {"Not checked: \"tokenized\" uses the method Tokenized (7), which this library cannot decode",
              "Not checked: \"unknown\" uses the method 77, which this library cannot decode"}}, 1},
      {"shrunk and imploded", "a.zip", BuildZip({Shrunk("s"), Imploded("i")}), nullptr, {0, {}}, {0, {}}, 2},
      {"shrunk and imploded data damaged", "a.zip", BuildZip({bad_shrunk, bad_imploded}), nullptr,
       {0, {"CRC calculation failed", "Error in decompressed size", "CRC error", "Error in decompressed size"}},
       {0, {"CRC calculation failed", "Error in decompressed size", "CRC error", "Error in decompressed size"}}, 2},
      {"an unsafe name is decoded, not refused", "a.zip", BuildZip({Stored("../up", "x")}), nullptr,
       {0, {UnsafeNameMessage("../up")}}, {0, {}}, 1},
      {"encrypted with the right password", "a.zip", BuildZip({Encrypted(Stored("s", "secret"), "pw")}), "pw",
       {0, {}}, {0, {}}, 1},
      {"encrypted with a wrong password", "a.zip", BuildZip({Encrypted(Stored("s", "secret"), "pw")}), "no",
       {-1, {"Password is incorrect"}}, {-1, {"Password is incorrect"}}, 0},
      {"AES authentication code altered", "a.zip", BuildZip({aes_altered}), "pw",
       {0, {"Authentication failed: the data of \"aes\" is damaged or was altered"}},
       {0, {"Authentication failed: the data of \"aes\" is damaged or was altered"}}, 1},
      {"gzip trailer CRC altered", "a.gz", bad_gzip, nullptr, {0, {"CRC calculation failed"}},
       {0, {"CRC calculation failed"}}, 1},
      {"tar link: refused when extracting, nothing to check", "a.tar", link_tar, nullptr,
       {-10, {link_message}}, {0, {}}, 1},
      {"tar cut inside a member", "a.tar", TarMember("cut.bin", std::string(5000, 'c')).substr(0, 512 + 1000), nullptr,
       {0, {"Error in decompressed size"}}, {0, {"Error in decompressed size"}}, 1},
  };
}

TEST(CheckOnly, DecodesAsUnpackDoesAndWritesNothing) {
  for (const CheckCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    test_support::TempDir dir;
    const std::string archive = dir / c.file;
    WriteBytes(archive, c.bytes);

    // Separate UIs for unpacking and checking keep each pass's messages apart; the password is
    // queued once for each pass.
    ScriptedUi extract_ui;
    if (c.password) extract_ui.QueueInput(c.password);
    Cls_GetFileType extracting(extract_ui);
    // Get_Contents returns 0 when the archive's listing is read.
    ASSERT_EQ(extracting.Get_Contents(archive), 0);
    // Entries are numbered from 1, so the selection has one slot more than the file count and slot
    // 0 stays unselected.
    Selection all(static_cast<std::size_t>(extracting.FileCount()) + 1, true);
    all[0] = false;
    std::string to = dir / "out";
    EXPECT_EQ(extracting.unpack(all, to), c.extract.rc);
    EXPECT_EQ(Messages(extract_ui), c.extract.messages);
    // Removing the unpack output leaves only the archive, so the final listing shows what the
    // check pass wrote, which must be nothing.
    stdfs::remove_all(dir / "out");

    ScriptedUi check_ui;
    if (c.password) check_ui.QueueInput(c.password);
    Cls_GetFileType checking(check_ui);
    ASSERT_EQ(checking.Get_Contents(archive), 0);
    CheckOnlyOutput nowhere;
    EXPECT_EQ(checking.UnpackTo(all, nowhere), c.check.rc);
    EXPECT_EQ(Messages(check_ui), c.check.messages);
    // The count may differ from the entry count: folders, skipped methods and entries refused for
    // a wrong password are not counted as files.
    EXPECT_EQ(nowhere.files, c.files_checked);
    EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{c.file});
  }
}

TEST(CheckOnly, CountsEachEntryOnceAndItsBytes) {
  test_support::TempDir dir;
  WriteBytes(dir / "a.zip", BuildZip({Stored("d/", ""), Stored("d/a", "12345"), Deflated("b", "678")}));
  ScriptedUi ui;
  Cls_GetFileType archive(ui);
  ASSERT_EQ(archive.Get_Contents(dir / "a.zip"), 0);
  // Four slots for three entries; only the folder "d/" and the file "d/a" are picked, so "b" is
  // neither decoded nor counted.
  Selection pick(4, false);
  pick[1] = pick[2] = true;
  CheckOnlyOutput nowhere;
  EXPECT_EQ(archive.UnpackTo(pick, nowhere), 0);
  EXPECT_EQ(nowhere.folders, 1u);
  EXPECT_EQ(nowhere.files, 1u);
  // 5 is the length of "12345", the only selected file's data.
  EXPECT_EQ(nowhere.bytes, 5u);
}

TEST(CheckOnly, ArcMembersAreDecodedAndCheckedOnly) {
  test_support::TempDir dir;
  // One stored member "x" (CRC-16 2200), then the end mark.
  WriteBytes(dir / "a.arc", std::string("\x1a\x02", 2) + "A.TXT" + std::string(8, '\0') + std::string("\x01\0\0\0", 4) +
                                std::string(4, '\0') + std::string("\x00\x22\x01\0\0\0", 6) + "x" +
                                std::string("\x1a\x00", 2));
  ScriptedUi ui;
  Cls_GetFileType archive(ui);
  ASSERT_EQ(archive.Get_Contents(dir / "a.arc"), 0);
  ASSERT_EQ(archive.FileCount(), 1);
  EXPECT_TRUE(archive.CanUnpack());
  Selection all(2, true);
  CheckOnlyOutput nowhere;
  // The check pass decodes the member, but no file appears beside the archive and no box is shown.
  EXPECT_EQ(archive.UnpackTo(all, nowhere), 0);
  EXPECT_EQ(nowhere.files, 1u);
  EXPECT_EQ(nowhere.bytes, 1u);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "A.TXT"));
}

}  // namespace
}  // namespace veklib
