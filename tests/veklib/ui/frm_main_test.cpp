// The viewer window's model: listing through the dispatcher, extraction of the checked
// entries, the messages a person sees, and operations started while another one pumps.
#include "veklib/ui/frm_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"

namespace veklib {
namespace {

using namespace veklib_test;
using platform::Buttons;
using platform::Icon;
using platform::testing::ScriptedUi;
using platform::testing::Shown;

// RecordingBusy is a BusyIndicator that appends every SetBusy value in call order. It runs
// on_listed whenever Listed is called, so a test can check how the busy state is bracketed and can
// look at the form at the moment a listing completes.
class RecordingBusy : public BusyIndicator {
 public:
  // A listing alone leaves {true, false}; a listing followed by one extraction leaves {true,
  // false, true, false}.
  void SetBusy(bool busy) override { calls.push_back(busy); }
  void Listed() override {
    // on_listed starts empty, so Listed does nothing unless a test sets the hook.
    if (on_listed) on_listed();
  }
  std::vector<bool> calls;
  std::function<void()> on_listed;
};

// A Ui whose Pump runs a hook, as window events arrive while an operation yields.
class PumpingUi : public ScriptedUi {
 public:
  // The base Pump runs first, then the hook. This lets a test call into the form while an
  // operation is still in progress.
  void Pump() override {
    ScriptedUi::Pump();
    if (on_pump) on_pump();
  }
  std::function<void()> on_pump;
};

// Builds the Shown record expected for a plain message: kind Message, the given text, an empty
// second string, the icon (None unless given) and the OK button alone.
Shown Box(const std::string& text, Icon icon = Icon::None) { return {Shown::Kind::Message, text, "", icon, Buttons::Ok}; }

class FrmMainTest : public ::testing::Test {
 protected:
  // Every fixture test starts after Form_Load. Tests that build their own FrmMain must call
  // Form_Load themselves.
  FrmMainTest() { form.Form_Load(); }

  // Writes the archive into the temporary folder and returns its full path. The comment goes into
  // the first field of the pair and the second stays empty.
  std::string Zip(const std::string& name, const std::vector<ZipMember>& members, const std::string& comment = "") {
    const std::string path = dir / name;
    WriteBytes(path, BuildZip(members, {comment, ""}));
    return path;
  }
  // Creates the folder together with any missing parents (as for "deep/out"), so ExtractTo always
  // receives a folder that exists.
  std::string Folder(const std::string& name) {
    const std::string path = dir / name;
    std::filesystem::create_directories(path);
    return path;
  }

  // Members are built in declaration order, so dir, ui and busy exist before form is built from ui
  // and busy, and they are destroyed after it.
  test_support::TempDir dir;
  PumpingUi ui;
  RecordingBusy busy;
  FrmMain form{ui, busy};
};

// The free function openZIP shows exactly one box with a fixed text and nothing else.
TEST(ClassLogic, OpenZipShowsItsOneBox) {
  ScriptedUi ui;
  openZIP(ui);
  EXPECT_EQ(ui.shown(), std::vector<Shown>{Box("Hahaha !!!")});
}

// Trace of the first case: the five fixed columns sum to 120+70+100+110+120 = 520, so a list 700
// wide leaves 180 for the name. In the narrow case 400-520 is negative, so the name falls back to
// its floor of 80.
TEST(ColumnFit, NumbersAndDatesKeepTheirWidthAndTheNameTakesTheRest) {
  struct Case {
    const char* label;
    std::array<int, 6> wanted;
    int name_floor, list_width;
    int name;  // the others stay as wanted
  };
  const Case cases[] = {
      {"long names are cut to what remains", {900, 120, 70, 100, 110, 120}, 80, 700, 180},
      {"short names still fill the list", {60, 120, 70, 100, 110, 120}, 80, 700, 180},
      {"a list too narrow keeps the name readable", {900, 120, 70, 100, 110, 120}, 80, 400, 80},
      {"exact fit", {180, 120, 70, 100, 110, 120}, 80, 700, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto widths = FitColumnWidths(c.wanted, c.name_floor, c.list_width);
    EXPECT_EQ(widths[0], c.name);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(widths[i], c.wanted[i]) << i;
  }
}

TEST(OpenDialog, TheFilterOffersEveryKindTheLibraryReadsAndAllFiles) {
  const std::string filter = kCdFilter;
  std::vector<std::string> parts;
  // Splits the filter at each '|'. When find returns npos, substr takes the rest of the string, so
  // the last field is kept before the loop stops.
  for (std::size_t at = 0;;) {
    const std::size_t bar = filter.find('|', at);
    parts.push_back(filter.substr(at, bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  ASSERT_EQ(parts.size(), 4u);  // two name and pattern pairs
  for (const char* ext : {"*.zip", "*.gz", "*.tgz", "*.tar.gz", "*.tar", "*.rar", "*.arj", "*.arc", "*.cab", "*.lzh", "*.lha"}) {
    // Both the pattern field and the extension are wrapped in ';' so that only whole patterns
    // match; ";*.gz;" does not match inside ";*.tar.gz;".
    const std::string patterns = ";" + parts[1] + ";";
    EXPECT_NE(patterns.find(std::string(";") + ext + ";"), std::string::npos) << ext;
  }
  EXPECT_EQ(parts[2], "All files (*.*)");
  EXPECT_EQ(parts[3], "*.*");
}

// Before any archive is opened, the headline, the list and both extraction controls are empty or
// disabled. KindNames indexes a kind by number.
TEST_F(FrmMainTest, LoadsEmptyWithExtractionDisabled) {
  EXPECT_EQ(form.lblHeadLine(), "");
  EXPECT_TRUE(form.lstInZip().empty());
  EXPECT_FALSE(form.btnUnzip_Enabled());
  EXPECT_FALSE(form.selected_Enabled());
  EXPECT_EQ(form.KindNames()[1], "ZIP");
  EXPECT_EQ(form.KindNames()[5], "LZH/LHA");
  EXPECT_EQ(form.KindNames()[7], "Cabinet");
  // Extraction before any listing does nothing and says nothing.
  form.ExtractTo(Folder("out"));
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(FrmMainTest, ListsEveryEntryWithSixColumnsAndShowsTheComment) {
  // A stored member has equal packed and unpacked sizes, so both size cells read 70000.
  ZipMember big = Stored("dir\\big.bin", std::string(70000, 'x'));
  big.crc = 0xDEADBEEF;  // listed as stored, never checked while listing
  const std::string path = Zip("three.zip", {Stored("a.txt", "alpha"), big, Stored("c.txt", "")}, "made for the viewer");

  ASSERT_TRUE(form.OpenArchive(path));
  ASSERT_EQ(form.lstInZip().size(), 3u);
  // The cells are, in order: name, method, CRC as eight upper-case hex digits, two sizes, and the
  // date and time.
  const auto& b = form.lstInZip()[1];
  EXPECT_EQ(b.cells[0], "dir\\big.bin");
  EXPECT_EQ(b.cells[1], "No Compression");
  EXPECT_EQ(b.cells[2], "DEADBEEF");
  EXPECT_EQ(b.cells[3], "70000");
  EXPECT_EQ(b.cells[4], "70000");
  EXPECT_EQ(b.cells[5], "2010-01-10 11:20:30");
  EXPECT_FALSE(b.checked);
  // The empty member's CRC of zero is still padded to eight digits.
  EXPECT_EQ(form.lstInZip()[2].cells[2], "00000000");
  EXPECT_EQ(form.lblHeadLine(), "ZIP archive, 3 entries: " + path);
  EXPECT_TRUE(form.btnUnzip_Enabled());
  EXPECT_TRUE(form.selected_Enabled());
  EXPECT_EQ(ui.shown(), std::vector<Shown>{Box("made for the viewer")});
  // The listing sets the busy state once and clears it once.
  EXPECT_EQ(busy.calls, (std::vector<bool>{true, false}));
}

// Sizes of 4 GiB and more show in full, and sort as numbers.
TEST_F(FrmMainTest, SizesBeyondThirtyTwoBitsShowInFull) {
  // The two sizes are 5 and 6 GiB, which are above the 32-bit range. The one-byte body stays small
  // because only the recorded sizes are large.
  const std::string path =
      Zip("big.zip", {Zip64Sized(Stored("big.bin", "x"), 5368709120ull, 6442450944ull), Stored("small", "abc")});
  ASSERT_TRUE(form.OpenArchive(path));
  ASSERT_EQ(form.lstInZip().size(), 2u);
  EXPECT_EQ(form.lstInZip()[0].cells[3], "5368709120");
  EXPECT_EQ(form.lstInZip()[0].cells[4], "6442450944");
  // On a fresh listing the first click on a column sorts ascending, so "small" (3 bytes) comes
  // before the 6 GiB entry. Comparing the text instead would put "3" after "6442450944".
  form.SortBy(4);
  EXPECT_EQ(form.lstInZip()[1].cells[0], "big.bin");
}

// Checked rows are extracted alone. When no row is checked, every entry is extracted, including
// those in subfolders.
TEST_F(FrmMainTest, ExtractsTheCheckedEntriesOrAllWhenNoneIsChecked) {
  const std::string path = Zip("three.zip", {Stored("a.txt", "alpha"), Stored("sub\\b.txt", "beta"), Stored("c.txt", "gamma")});
  ASSERT_TRUE(form.OpenArchive(path));

  const std::string some = Folder("some");
  form.SetChecked(0, true);
  form.SetChecked(2, true);
  form.ExtractTo(some);
  EXPECT_EQ(ReadBytes(some + "/a.txt"), "alpha");
  EXPECT_EQ(ReadBytes(some + "/c.txt"), "gamma");
  // sub\b.txt was not checked, so its folder is never created.
  EXPECT_FALSE(std::filesystem::exists(some + "/sub"));
  // The check marks stay as the person left them.
  EXPECT_TRUE(form.lstInZip()[0].checked);
  EXPECT_FALSE(form.lstInZip()[1].checked);

  form.SetChecked(0, false);
  form.SetChecked(2, false);
  const std::string all = Folder("all");
  form.ExtractTo(all);
  EXPECT_EQ(ReadBytes(all + "/sub/b.txt"), "beta");
  EXPECT_EQ(ReadBytes(all + "/c.txt"), "gamma");

  // Each success message counts the entries written. The progress display is shown first and
  // hidden last.
  EXPECT_EQ(ui.shown(), (std::vector<Shown>{Box("2 entries extracted to " + some, Icon::Information),
                                            Box("3 entries extracted to " + all, Icon::Information)}));
  EXPECT_EQ(ui.progress().front().what, "show");
  EXPECT_EQ(ui.progress().back().what, "hide");
}

TEST_F(FrmMainTest, AnEmptyFolderIsRefusedWithTheLibrarysMessage) {
  ASSERT_TRUE(form.OpenArchive(Zip("one.zip", {Stored("a.txt", "alpha")})));
  // The empty path is refused before any busy state is set, so only the listing's two calls are
  // recorded.
  form.ExtractTo("");
  EXPECT_EQ(ui.shown(), std::vector<Shown>{Box("No path to store files")});
  EXPECT_TRUE(busy.calls.size() == 2);  // only the listing's
}

// The "..\" entry would land in deep/ if it were written. Instead the other entry is written, and
// the one box that names the refused entry takes the place of the success message.
TEST_F(FrmMainTest, ReaderMessagesReplaceTheSuccessMessageAndNothingLeavesTheFolder) {
  const std::string path = Zip("evil.zip", {Stored("..\\evil.txt", "x"), Stored("ok.txt", "fine")});
  ASSERT_TRUE(form.OpenArchive(path));
  const std::string out = Folder("deep/out");
  form.ExtractTo(out);
  EXPECT_EQ(ReadBytes(out + "/ok.txt"), "fine");
  EXPECT_FALSE(std::filesystem::exists(dir / "deep/evil.txt"));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_NE(ui.shown()[0].text.find("evil.txt"), std::string::npos);
  EXPECT_EQ(ui.shown()[0].text.find("extracted to"), std::string::npos);
}

struct BadFileCase {
  const char* label;
  const char* name;
  std::string bytes;  // "" with missing: the file is not there
  bool missing;
  const char* message_part;
};

// Each case gets a fresh form and UI so that box counts do not carry over. It first lists a good
// archive, so the failed open must also clear what was already shown.
TEST_F(FrmMainTest, FilesThatCannotBeListedSayWhyAndEmptyTheList) {
  const BadFileCase cases[] = {
      {"plain text", "notes.zip", "just some words", false, "not an archive of a kind the viewer knows"},
      {"missing", "gone.zip", "", true, "File not found"},
      {"zip signature, nothing behind it", "cut.zip", "PK\x03\x04", false, "No entries could be read"},
  };
  const std::string good = Zip("good.zip", {Stored("a.txt", "alpha")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedUi quiet;
    RecordingBusy b;
    FrmMain f(quiet, b);
    f.Form_Load();
    ASSERT_TRUE(f.OpenArchive(good));
    const std::string path = dir / c.name;
    if (!c.missing) WriteBytes(path, c.bytes);
    const std::size_t boxes_before = quiet.shown().size();
    EXPECT_FALSE(f.OpenArchive(path));
    // One box, naming the file and why.
    ASSERT_EQ(quiet.shown().size(), boxes_before + 1);
    // rfind with position 0 is a prefix test: the text must begin with the path followed by a
    // blank line.
    EXPECT_EQ(quiet.shown().back().text.rfind(path + "\n\n", 0), 0u) << quiet.shown().back().text;
    EXPECT_TRUE(f.lstInZip().empty());
    EXPECT_EQ(f.lblHeadLine(), "");
    EXPECT_FALSE(f.btnUnzip_Enabled());
    ASSERT_FALSE(quiet.shown().empty());
    EXPECT_NE(quiet.shown().back().text.find(c.message_part), std::string::npos) << quiet.shown().back().text;
    EXPECT_EQ(quiet.shown().back().icon, Icon::Critical);
    // The busy state ends cleared even when the open fails.
    EXPECT_EQ(b.calls.back(), false);
  }
}

// A RAR archive offers extraction and checkable entries like the other formats.
TEST_F(FrmMainTest, RarArchivesOfferExtraction) {
  // The test is skipped, not failed, when the shared corpus or its RAR file is absent.
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string rar = corpus + "/rar/RAR250.RAR";
  if (!std::filesystem::exists(rar)) GTEST_SKIP() << "no " << rar;
  ASSERT_TRUE(form.OpenArchive(rar));
  // Prefix test, as above: the headline must start with the kind name.
  EXPECT_EQ(form.lblHeadLine().rfind("RAR archive, ", 0), 0u) << form.lblHeadLine();
  EXPECT_FALSE(form.lstInZip().empty());
  EXPECT_TRUE(form.btnUnzip_Enabled());
  EXPECT_TRUE(form.Checkable());
  form.SetChecked(0, true);
  EXPECT_TRUE(form.lstInZip()[0].checked);
}

TEST_F(FrmMainTest, ColumnTitlesSortAndReverseWithChecksFollowingTheirEntries) {
  const std::string path = Zip("sizes.zip", {Stored("b.txt", std::string(100, 'b')), Stored("A.txt", std::string(9, 'a')),
                                             Stored("c.txt", std::string(20, 'c')), Stored("d.txt", std::string(9, 'd'))});
  ASSERT_TRUE(form.OpenArchive(path));
  form.SetChecked(1, true);  // A.txt
  auto names = [&] {
    std::string out;
    // Lists the first letter of each row in display order, followed by "*" when the row is
    // checked.
    for (const auto& r : form.lstInZip()) out += r.cells[0].substr(0, 1) + (r.checked ? "*" : "") + " ";
    return out;
  };
  struct Click {
    std::size_t column;
    const char* order;
  };
  // Second click on sizes: descending, b(100) c(20), then the 9-byte ties. The ties stay in
  // archive order, A before d, so the reverse is not the exact mirror of the ascending order.
  const Click clicks[] = {
      {0, "A* b c d "},  // names, case aside
      {0, "d c b A* "},  // the same title again reverses
      {4, "A* d c b "},  // sizes as numbers (9 < 20 < 100), ties in archive order
      {4, "b c A* d "},
      {2, nullptr},      // CRC: whatever it gives, the marks stay with their names
  };
  for (const auto& c : clicks) {
    form.SortBy(c.column);
    if (c.order) {
      EXPECT_EQ(names(), c.order) << c.column;
    }
  }
  // After every sort, the only checked row is still A.txt.
  for (const auto& r : form.lstInZip()) EXPECT_EQ(r.checked, r.cells[0] == "A.txt");

  // Extraction takes the checked entry, wherever the sort has put it.
  const std::string out = Folder("out");
  form.ExtractTo(out);
  EXPECT_EQ(ReadBytes(out + "/A.txt"), std::string(9, 'a'));
  EXPECT_FALSE(std::filesystem::exists(out + "/b.txt"));

  // A new listing starts in archive order.
  ASSERT_TRUE(form.OpenArchive(path));
  EXPECT_EQ(names(), "b A c d ");
  EXPECT_FALSE(form.sort_column());
}

TEST_F(FrmMainTest, TheListIsFilledBeforeTheCommentShows) {
  const std::string first = Zip("first.zip", {Stored("old.txt", "o")});
  const std::string second = Zip("second.zip", {Stored("new.txt", "n")}, "a comment");
  ASSERT_TRUE(form.OpenArchive(first));
  std::vector<std::string> seen;
  // The hook records, at the moment Listed fires, how many boxes have been shown, the first row
  // and whether extraction is enabled.
  busy.on_listed = [&] {
    seen.push_back(std::to_string(ui.shown().size()) + " boxes, " +
                   (form.lstInZip().empty() ? "" : form.lstInZip()[0].cells[0]) +
                   (form.btnUnzip_Enabled() ? ", extract" : ""));
  };
  ASSERT_TRUE(form.OpenArchive(second));
  // When the listing completes, the new rows and the enabled button are already in place and no
  // box has been shown yet. The comment box comes afterwards.
  EXPECT_EQ(seen, std::vector<std::string>{"0 boxes, new.txt, extract"});
  EXPECT_EQ(ui.shown(), std::vector<Shown>{Box("a comment")});
}

TEST_F(FrmMainTest, SelectedChecksAllThenClearsAll) {
  ASSERT_TRUE(form.OpenArchive(Zip("two.zip", {Stored("a", "1"), Stored("b", "2")})));
  // With nothing checked the caption offers Check All. One checked row out of two still leads to
  // checking all rows.
  EXPECT_EQ(form.selected_Caption(), "Check All");
  form.SetChecked(1, true);
  form.selected_Click();
  EXPECT_TRUE(form.lstInZip()[0].checked && form.lstInZip()[1].checked);
  EXPECT_EQ(form.selected_Caption(), "Uncheck All");
  form.selected_Click();
  EXPECT_FALSE(form.lstInZip()[0].checked || form.lstInZip()[1].checked);
  form.SetChecked(5, true);  // no such row: ignored
}

TEST_F(FrmMainTest, OperationsStartedWhileExtractionPumpsAreRefused) {
  const std::string first = Zip("first.zip", {Stored("a.txt", "alpha"), Stored("b.txt", "beta")});
  const std::string second = Zip("second.zip", {Stored("z.txt", "zeta")});
  ASSERT_TRUE(form.OpenArchive(first));
  const std::string out = Folder("out");
  const std::string other = Folder("other");
  int pumped = 0;
  // The hook runs on every pump during extraction. Each call it makes must be refused: no open,
  // nothing written to "other", and no change to the check marks.
  ui.on_pump = [&] {
    ++pumped;
    EXPECT_TRUE(form.busy());
    EXPECT_FALSE(form.OpenArchive(second));
    form.ExtractTo(other);
    form.selected_Click();
    form.SetChecked(0, true);
  };
  form.ExtractTo(out);
  ui.on_pump = nullptr;
  // At least one pump has to happen, or the refusals were never exercised.
  EXPECT_GT(pumped, 0);
  EXPECT_EQ(ReadBytes(out + "/a.txt"), "alpha");
  EXPECT_EQ(ReadBytes(out + "/b.txt"), "beta");
  EXPECT_TRUE(std::filesystem::is_empty(other));
  EXPECT_EQ(form.lstInZip()[0].cells[0], "a.txt");
  EXPECT_FALSE(form.lstInZip()[0].checked);
  EXPECT_FALSE(form.busy());
  // Only the listing and the single extraction set and cleared the busy state.
  EXPECT_EQ(busy.calls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(FrmMainTest, TheChoosersFollowEachOtherAndAFileClickLists) {
  // Picking a drive points both the folder list and the file list at that drive's root; the label
  // after the letter is dropped.
  form.DriveList_Change("c: [SYSTEM]");
  EXPECT_EQ(form.DirListPath(), "c:\\");
  EXPECT_EQ(form.FileListPath(), "c:\\");
  // The returned path is not used; the archive only has to exist in dir.
  Zip("picked.zip", {Stored("p.txt", "pick")}, "picked comment");
  form.DirList_Change(dir.path());
  EXPECT_EQ(form.FileListPath(), dir.path());
  // Clicking an empty file name does nothing and shows nothing. Clicking a real name lists that
  // file from the file list's folder.
  form.FileList_Click("");
  EXPECT_TRUE(ui.shown().empty());
  form.FileList_Click("picked.zip");
  ASSERT_EQ(form.lstInZip().size(), 1u);
  EXPECT_EQ(ui.shown(), std::vector<Shown>{Box("picked comment")});
}

}  // namespace
}  // namespace veklib
