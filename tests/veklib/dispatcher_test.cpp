// The dispatcher: which reader a file goes to, what it answers before and after, and that
// each dispatcher keeps its own listing.
#include "veklib/cls_get_file_type.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.h"
#include "platform/silent_ui.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"

namespace veklib {
namespace {

using namespace veklib_test;

// A reader that records that it was asked and lists one entry when told to.
class FakeReader : public ArchiveReader {
 public:
  FakeReader(ReaderId id, SharedState& state, std::vector<ReaderId>& log, bool lists)
      : id_(id), state_(state), log_(log), lists_(lists) {}
  // Appends its id to the test's log, so the order in which readers were asked can be checked. It
  // then fills the dispatcher's SharedState: a listing reader sets a kind other than kKindNone and
  // one entry, a refusing one sets kKindNone and zero entries, and both return 0.
  std::int16_t Get_Contents(const std::string& ZipName) override {
    log_.push_back(id_);
    state_.ArchivePath = ZipName;
    state_.ArchiveKind = lists_ ? 9 : kKindNone;
    state_.EntryCount = lists_ ? 1 : 0;
    return 0;
  }
  std::int16_t unpack(const Selection&, std::string&) override { return -10; }
  bool CanUnpack() override { return true; }
  // The count is read from the shared state, so the dispatcher's own FileCount and this reader's
  // agree.
  std::int32_t FileCount() override { return state_.EntryCount; }
  // Per-entry answers pass the index through CheckFileNum first, giving empty or zero values for
  // indices outside the listing, as the dispatcher's own answers do.
  std::string FileName(std::int32_t n) override { return CheckFileNum(state_, n) ? "entry" : ""; }
  std::string CommentsFile(std::int32_t) override { return ""; }
  std::string CommentsPack() override { return "pack comment"; }
  bool IsDir(std::int32_t) override { return false; }
  std::string Method(std::int32_t) override { return "m"; }
  std::int32_t CRC32(std::int32_t n) override { return CheckFileNum(state_, n) ? 7 : 0; }
  std::int32_t Compressed_Size(std::int32_t) override { return 0; }
  std::int32_t UnCompressed_Size(std::int32_t) override { return 0; }
  bool Encrypted(std::int32_t) override { return false; }
  Date FileDateTime(std::int32_t n) override { return CheckFileNum(state_, n) ? 40000 : 0; }
  std::string SystemMadeBy(std::int32_t) override { return ""; }
  std::string VersionMadeBy(std::int32_t) override { return ""; }
  std::string SystemNeeded(std::int32_t) override { return ""; }
  std::string VersionNeeded(std::int32_t) override { return ""; }

 private:
  // state_ and log_ are references: the reader writes into the dispatcher's state and the test's
  // log, so both must outlive it.
  ReaderId id_;
  SharedState& state_;
  std::vector<ReaderId>& log_;
  bool lists_;
};

// One routing case. result is what Get_Contents returns: 0 once some reader was asked, -2 when
// nothing matched. listed tells whether the dispatcher ends with a current reader holding one
// entry.
struct RouteCase {
  const char* label;
  const char* file_name;
  std::string first_bytes;
  std::vector<ReaderId> listing;  // readers that accept the file
  std::vector<ReaderId> asked;    // readers asked, in order
  std::int16_t result;
  bool listed;
};

TEST(Dispatcher, RoutesByExtensionThenFirstBytes) {
  using R = ReaderId;
  const std::string text = "plain text";
  // A 1A file with version byte 08 needs these 29 bytes before ARC is tried. The 28-byte cut below
  // is not tried, while version 01 gets by with 25.
  const std::string arc_header = "\x1A\x08" + std::string(27, ' ');  // 29 bytes
  // Tar and LHA names are tried on the name alone, before any bytes. A .cab name or an MZ program
  // is searched only after the first bytes match nothing. A reader that lists nothing hands the
  // file on to the next step rather than ending the search.
  const RouteCase cases[] = {
      {"tar extension decides first", "x.tar", "PK\x03\x04", {R::Tar}, {R::Tar}, 0, true},
      {"tar extension in any case", "x.TaR", text, {R::Tar}, {R::Tar}, 0, true},
      {"tar that lists nothing falls back to bytes", "x.tar", "PK\x03\x04", {R::Zip}, {R::Tar, R::Zip}, 0, true},
      {"lzh extension", "x.lzh", text, {R::Lzh}, {R::Lzh}, 0, true},
      {"lha extension", "x.LHA", text, {R::Lzh}, {R::Lzh}, 0, true},
      {"PK", "a.bin", "PK\x05\x06", {R::Zip}, {R::Zip}, 0, true},
      {"MS", "a.bin", "MSCF", {R::Cab}, {R::Cab}, 0, true},
      {"cab extension after the bytes match nothing", "a.CAB", "MZ stub", {R::Cab}, {R::Cab}, 0, true},
      {"cab extension, no cabinet found", "a.cab", text, {}, {R::Cab}, -2, false},
      {"program searched for a cabinet", "setup.exe", "MZ stub", {R::Cab}, {R::Cab}, 0, true},
      {"program holding no cabinet searched for RAR", "setup.exe", "MZ stub", {R::Rar}, {R::Cab, R::Rar}, 0, true},
      {"program holding no archive", "setup.exe", "MZ stub", {}, {R::Cab, R::Rar}, -2, false},
      {"archive known by its end after a stub", "setup.exe", "MZ stub PK\x05\x06" + std::string(18, '\0'), {R::Zip},
       {R::Zip}, 0, true},
      {"cab extension yields to the first bytes", "a.cab", "PK\x03\x04", {R::Zip}, {R::Zip}, 0, true},
      {"Ra", "a.bin", "Rar!", {R::Rar}, {R::Rar}, 0, true},
      {"1F 8B", "a.bin", "\x1F\x8B\x08", {R::GZip}, {R::GZip}, 0, true},
      {"60 EA", "a.bin", "\x60\xEA\x20", {R::Arj}, {R::Arj}, 0, true},
      {"1A tried as ARC", "a.bin", arc_header, {R::Arc}, {R::Arc}, 0, true},
      {"1A that ARC refuses matches nothing", "a.bin", arc_header, {}, {R::Arc}, -2, false},
      {"1A with the oldest, shorter ARC header", "a.bin", "\x1A\x01" + std::string(23, ' '), {R::Arc}, {R::Arc}, 0, true},
      {"1A too short for an ARC header is not tried", "a.bin", arc_header.substr(0, 28), {}, {}, -2, false},
      {"1A alone", "a.bin", "\x1A", {}, {}, -2, false},
      {"reader that refuses the file", "a.zip", "PK\x03\x04", {}, {R::Zip}, 0, false},
      {"no signature", "a.zip", text, {}, {}, -2, false},
      {"bytes in the other order", "a.bin", "KP", {}, {}, -2, false},
      {"one byte", "a.bin", "P", {}, {}, -2, false},
      {"empty file", "a.bin", "", {}, {}, -2, false},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ReaderId> log;
    platform::testing::ScriptedUi ui;
    // Injected factory: each reader the dispatcher creates is a FakeReader. It lists only if its
    // id appears in the case's listing, and it logs into this case's log.
    Cls_GetFileType d(ui, [&](ReaderId id, SharedState& s, platform::Ui&) {
      bool lists = std::find(c.listing.begin(), c.listing.end(), id) != c.listing.end();
      return std::make_unique<FakeReader>(id, s, log, lists);
    });
    const std::string path = dir / c.file_name;
    WriteBytes(path, c.first_bytes);
    EXPECT_EQ(d.Get_Contents(path), c.result);
    EXPECT_EQ(log, c.asked);
    // After Get_Contents the dispatcher forwards FileCount, FileName and CommentsPack to the
    // chosen reader, or answers empty values when none listed.
    EXPECT_EQ(d.FileCount(), c.listed ? 1 : 0);
    EXPECT_EQ(d.FileName(1), c.listed ? "entry" : "");
    EXPECT_EQ(d.CommentsPack(), c.listed ? "pack comment" : "");
    EXPECT_EQ(d.CurrentReader() != nullptr, c.listed);
    EXPECT_TRUE(ui.shown().empty());
  }
}

TEST(Dispatcher, EmptyNameAndMissingFile) {
  platform::testing::ScriptedUi ui;
  Cls_GetFileType d(ui);
  // An empty name returns -1 and leaves the kind at kKindNone.
  EXPECT_EQ(d.Get_Contents(""), -1);
  EXPECT_EQ(d.state().ArchiveKind, kKindNone);
  test_support::TempDir dir;
  try {
    // A missing file throws a common::Error numbered 53 rather than returning a code.
    d.Get_Contents(dir / "missing.zip");
    FAIL() << "a missing file must throw";
  } catch (const common::Error& e) {
    EXPECT_EQ(e.number(), 53);
  }
  // A folder is no archive, and the error says so rather than "File not found".
  try {
    d.Get_Contents(dir.path());
    FAIL() << "a folder must throw";
  } catch (const common::Error& e) {
    EXPECT_EQ(e.kind(), common::ErrorKind::PathFileAccess);
  }
}

TEST(Dispatcher, AnswersEmptyValuesForBadIndices) {
  test_support::TempDir dir;
  WriteBytes(dir / "a.zip", BuildZip({Stored("one.txt", "1"), Stored("two.txt", "22")}));
  platform::testing::ScriptedUi ui;
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "a.zip"), 0);
  ASSERT_EQ(d.FileCount(), 2);
  // Zero, negative and past-the-end indices on either side of the two entries all give empty or
  // zero answers.
  for (std::int32_t bad : {0, -1, 3, 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(d.FileName(bad), "");
    EXPECT_EQ(d.CRC32(bad), 0);
    EXPECT_EQ(d.FileDateTime(bad), 0);
    EXPECT_FALSE(d.IsDir(bad));
    EXPECT_EQ(d.Method(bad), "");
  }
  EXPECT_EQ(d.FileName(2), "two.txt");
  EXPECT_EQ(d.Pack("x.zip", {}, 0, 0, false), 0);
}

// Tar content is recognised only by its name. The same bytes named .zip match no signature and
// give -2 with an empty listing.
TEST(Dispatcher, TarContentUnderAnotherNameIsNotRecognised) {
  test_support::TempDir dir;
  const std::string tar = TarMember("a.txt", "abc") + TarEnd();
  WriteBytes(dir / "x.zip", tar);
  WriteBytes(dir / "x.tar", tar);
  platform::testing::ScriptedUi ui;
  Cls_GetFileType d(ui);
  EXPECT_EQ(d.Get_Contents(dir / "x.zip"), -2);
  EXPECT_EQ(d.FileCount(), 0);
  EXPECT_EQ(d.Get_Contents(dir / "x.tar"), 0);
  EXPECT_EQ(d.FileCount(), 1);  // Cls_Tar's count is the shared one
  EXPECT_EQ(d.FileName(1), "a.txt");
}

TEST(Dispatcher, ReadersOfOneDispatcherShareItsCount) {
  test_support::TempDir dir;
  WriteBytes(dir / "a.zip", BuildZip({Stored("1", "1"), Stored("2", "2"), Stored("3", "3")}));
  WriteBytes(dir / "b.gz", BuildGzip("text", {}));
  platform::testing::ScriptedUi ui;
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "a.zip"), 0);
  ArchiveReader* zip = d.CurrentReader();
  ASSERT_EQ(zip->FileCount(), 3);
  ASSERT_EQ(d.Get_Contents(dir / "b.gz"), 0);
  // All readers of one dispatcher write one SharedState. After b.gz is listed, the zip reader made
  // earlier reports the gzip's single entry, and Instance hands back that same reader object.
  EXPECT_EQ(zip->FileCount(), 1);
  EXPECT_EQ(d.Instance(ReaderId::Zip), zip);
}

// Each dispatcher owns its state. Listing in the second, and then clearing it with an empty name
// (-1), leaves the first's listing of three untouched.
TEST(Dispatcher, TwoDispatchersKeepTheirOwnListings) {
  test_support::TempDir dir;
  WriteBytes(dir / "a.zip", BuildZip({Stored("1", "1"), Stored("2", "2"), Stored("3", "3")}));
  WriteBytes(dir / "b.gz", BuildGzip("text", {}));
  platform::testing::ScriptedUi ui;
  Cls_GetFileType first(ui), second(ui);
  ASSERT_EQ(first.Get_Contents(dir / "a.zip"), 0);
  ASSERT_EQ(second.Get_Contents(dir / "b.gz"), 0);
  EXPECT_EQ(first.FileCount(), 3);
  EXPECT_EQ(first.FileName(3), "3");
  EXPECT_EQ(second.FileCount(), 1);
  // The gzip entry is named after the file with its .gz extension dropped.
  EXPECT_EQ(second.FileName(1), "b");
  ASSERT_EQ(second.Get_Contents(""), -1);
  EXPECT_EQ(first.FileCount(), 3);
}

// Every archive of the five formats read header by header in the corpus goes to its own
// reader, under its own name and, for LHA, only under an .lzh or .lha name; each extracts.
TEST(Dispatcher, RecognisesEveryFormatOfTheCorpus) {
  const std::string corpus = CorpusDir();
  // CorpusDir returns an empty string when no corpus is found, and the test is then skipped.
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  const struct {
    const char* folder;
    ReaderId reader;
    bool unpacks;
  } formats[] = {{"rar", ReaderId::Rar, true}, {"arj", ReaderId::Arj, true}, {"arc", ReaderId::Arc, true},
                 {"cab", ReaderId::Cab, true}, {"lha", ReaderId::Lzh, true}};
  // Archives whose headers are enciphered ask for a password, which is not given.
  platform::SilentUi ui;
  for (const auto& f : formats) {
    for (const auto& e : std::filesystem::directory_iterator(corpus + "/" + f.folder)) {
      const std::string name = e.path().filename().string();
      // Pieces cut from an archive by split, after the first, are no archives.
      if (e.path().extension() == ".md" || (name.find("splitted_rar") != std::string::npos && !name.ends_with("_aa"))) {
        continue;
      }
      SCOPED_TRACE(e.path().string());
      Cls_GetFileType d(ui);
      ASSERT_EQ(d.Get_Contents(e.path().string()), 0);
      EXPECT_EQ(d.CurrentId(), f.reader);
      // RAR may list zero entries here; every other format must list at least one.
      EXPECT_GT(d.FileCount(), f.reader == ReaderId::Rar ? -1 : 0);
      EXPECT_EQ(d.CanUnpack(), f.unpacks);
    }
  }
  test_support::TempDir dir;
  const std::string lzh = ReadBytes(corpus + "/lha/LH5.LZH");
  WriteBytes(dir / "x.lha", lzh);
  WriteBytes(dir / "x.bin", lzh);
  WriteBytes(dir / "zip.lzh", BuildZip({Stored("a", "1")}));
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "x.lha"), 0);
  EXPECT_EQ(d.FileName(1), "TESTDAT1.TXT");
  // The same LHA bytes under a .bin name are not recognised, since only an .lzh or .lha name leads
  // to the LHA reader.
  EXPECT_EQ(d.Get_Contents(dir / "x.bin"), -2);
  ASSERT_EQ(d.Get_Contents(dir / "zip.lzh"), 0);  // LHA lists nothing; the first bytes decide
  EXPECT_EQ(d.CurrentId(), ReaderId::Zip);
  EXPECT_EQ(d.FileName(1), "a");
}

// Self-extracting programs: the archive behind the stub is listed and extracts, a ZIP whose
// offsets leave the stub out included.
TEST(Dispatcher, FindsTheArchiveInsideASelfExtractingProgram) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  test_support::TempDir dir;
  // 5000 filler bytes after "MZ" put the archive well past the start, so the dispatcher must
  // search past the stub to find it.
  const std::string stub = "MZ" + std::string(5000, '\x90');
  WriteBytes(dir / "cab.exe", stub + ReadBytes(corpus + "/cab/test_read_format_cab_2.cab"));
  WriteBytes(dir / "zip.exe", stub + BuildZip({Stored("a.txt", "inside")}));
  WriteBytes(dir / "rar5.exe", stub + ReadBytes(corpus + "/peers/la_rar5_stored.rar"));
  const struct {
    std::string path;
    ReaderId reader;
    const char* first_name;
  } cases[] = {
      {corpus + "/zip/test_read_format_zip_sfx", ReaderId::Zip, "file0"},
      {dir / "zip.exe", ReaderId::Zip, "a.txt"},
      {dir / "cab.exe", ReaderId::Cab, "empty"},
      {corpus + "/peers/la_rar_sfx.exe", ReaderId::Rar, "test.txt"},
      {dir / "rar5.exe", ReaderId::Rar, "helloworld.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::testing::ScriptedUi ui;
    Cls_GetFileType d(ui);
    ASSERT_EQ(d.Get_Contents(c.path), 0);
    EXPECT_EQ(d.CurrentId(), c.reader);
    EXPECT_EQ(d.FileName(1), c.first_name);
    std::string out = dir / "out";
    // The output folder is emptied before each case, so files from an earlier extraction cannot
    // collide with this one.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    // All(FileCount()) selects every listed entry; extraction must succeed without showing
    // anything.
    EXPECT_EQ(d.unpack(All(d.FileCount()), out), 0);
    EXPECT_TRUE(ui.shown().empty());
  }
}

// ARC, CAB and the others answer from the dispatcher once listed, and ARC extracts through
// it; the shared count serves ARC and LHA, which have no count of their own in the design.
TEST(Dispatcher, ForwardsToTheListOnlyReaders) {
  test_support::TempDir dir;
  std::string arc;
  for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
    // Each member is the marker and a header byte, the name NUL-padded to 13 bytes, fixed header
    // fields, and one data byte "x". "ONE.TXT" has 7 characters and so gets 6 NULs.
    arc += std::string("\x1A\x02", 2) + name + std::string(13 - std::string(name).size(), '\0');
    arc += std::string("\x01\0\0\0\x2A\x3C\x8F\x5A\x00\x22\x01\0\0\0", 14) + "x";  // CRC-16 2200
  }
  // The two-byte end marker closes the archive after the second member.
  WriteBytes(dir / "a.arc", arc + std::string("\x1A\0", 2));
  platform::testing::ScriptedUi ui;
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "a.arc"), 0);
  EXPECT_EQ(d.CurrentId(), ReaderId::Arc);
  EXPECT_EQ(d.state().ArchiveKind, kKindArcCab);
  EXPECT_EQ(d.FileCount(), 2);
  EXPECT_EQ(d.FileName(2), "TWO.TXT");
  // The ARC reader's 16-bit CRC is reported through the dispatcher's CRC32 unchanged.
  EXPECT_EQ(d.CRC32(1), 0x2200);
  EXPECT_EQ(d.Method(1), "unpacked");
  EXPECT_EQ(d.CommentsFile(1), "Not Supported");
  std::string to = dir / "out";
  EXPECT_TRUE(d.CanUnpack());
  EXPECT_EQ(d.unpack(Selection(3, true), to), 0);
  // The extracted member holds only its single data byte, written directly below to.
  EXPECT_EQ(ReadBytes(to + "/TWO.TXT"), "x");
  EXPECT_TRUE(ui.shown().empty());
}

}  // namespace
}  // namespace veklib
