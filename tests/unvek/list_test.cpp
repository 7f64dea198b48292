// Listing through the scripted Ui and recording sinks: the seven cells of each row, the
// description, the messages, and the column formats.
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/unvek/fixtures.h"
#include "unvek/unvek.h"

namespace {

namespace fs = platform::fs;
using platform::Buttons;
using platform::Icon;
using platform::testing::RecordingListView;
using platform::testing::RecordingTextBox;
using platform::testing::ScriptedUi;
using platform::testing::Shown;
using unvek::ArchiveKind;
using unvek::Outcome;
using Row = std::vector<std::string>;

// Every box these tests expect is a critical message with an Ok button; only its text and title
// vary.
Shown Box(const std::string& text, const std::string& title) {
  return {Shown::Kind::Message, text, title, Icon::Critical, Buttons::Ok};
}

// Listing reads only the header, so the sizes need not match the data part.
const char* kHeader =
    "Pass:*Count:5*Names:docs\\readme.txt?archive.tar.gz?README?a.b\\longname?empty"
    "*Sizes:100?3?8?1234567?0*Packed:40?9?7?1000?0*Notes:first?second??fourth?"
    "*Attr:33?37?0?1?32*Num:7*Dec:Some *text: here*HDREND";

// Cells per row are name, unpacked size, packed size, ratio, attributes, type and note. Sizes get
// thousands separators, and the ratio is one minus packed over unpacked: 100 and 40 give 60 %, 3
// and 9 give -200 %.
const std::vector<Row> kRows = {
    {"docs\\readme.txt", "100", "40", "60 %", "RA", "txt file", "first"},
    {"archive.tar.gz", "3", "9", "-200 %", "", "gz file", "second"},
    {"README", "8", "7", "12 %", "", "folder file", ""},
    {"a.b\\longname", "1,234,567", "1,000", "100 %", "R", "folder file", "fourth"},
    {"empty", "0", "0", "0 %", "A", "folder file", ""},
};

// Each test runs once per archive kind. The fixture writes a hand-built container whose tag
// follows the kind and whose data part is 20 filler bytes, then lists it into a seven-column view
// and a description box.
class ListTest : public ::testing::TestWithParam<ArchiveKind> {
 protected:
  std::string Archive(const std::string& header, const std::string& name = "list.vek") {
    std::string path = dir / name;
    fs::WriteFile(path, unvek_test::RawContainer(GetParam() == ArchiveKind::Zem ? "ZEM!" : "VEK!",
                                                 header, std::string(20, 'd')));
    return path;
  }
  Outcome List(const std::string& path) { return unvek::ListArchive(ui, GetParam(), path, lv, des); }

  test_support::TempDir dir;
  ScriptedUi ui;
  // Seven columns, one per cell of kRows; the too-few-columns test uses a view of six instead.
  RecordingListView lv{7};
  RecordingTextBox des;
};

TEST_P(ListTest, FillsSevenCellsPerMemberAndTheDescription) {
  std::string path = Archive(kHeader);
  // A leftover row proves the listing clears the view before filling it.
  lv.rows.push_back({"stale row"});
  EXPECT_EQ(List(path), Outcome::Done);
  EXPECT_EQ(lv.rows, kRows);
  EXPECT_EQ(des.text, "Some *text: here");
  EXPECT_TRUE(ui.shown().empty());
  // These are the progress steps of one listing; the archive path appears as the text of the third
  // event.
  EXPECT_EQ(ui.progress_values(), (std::vector<int>{0, 20, 50, 70, 80, 100}));
  EXPECT_EQ(ui.progress().front().what, "show");
  EXPECT_EQ(ui.progress()[1].text, "Getting Info..");
  EXPECT_EQ(ui.progress()[2].text, path);
  EXPECT_EQ(ui.progress().back().what, "hide");
  // Verified in memory: nothing is written beside the archive.
  EXPECT_EQ(fs::ListDirectory(dir.path()).size(), 1u);
}

TEST_P(ListTest, DamagedArchiveCannotBeOpenedAndAsksNothing) {
  // The same header with a non-empty password, so a run that got past the integrity check would
  // ask for it; the damage cases expect only the caution box.
  std::string path = Archive("Pass:secret*" + std::string(kHeader).substr(6));
  std::string bytes = *fs::ReadFile(path);
  // Flips one bit near the start, one nine bytes from the end and one in the last byte; each flip
  // must make the archive unopenable.
  for (std::size_t at : {std::size_t{0} + 10, bytes.size() - 9, bytes.size() - 1}) {
    std::string copy = bytes;
    copy[at] = static_cast<char>(copy[at] ^ 1);
    fs::WriteFile(path, copy);
    ScriptedUi fresh;
    // The description box must keep its earlier text when opening fails.
    des.text = "previous";
    EXPECT_EQ(unvek::ListArchive(fresh, GetParam(), path, lv, des), Outcome::CannotOpen);
    EXPECT_EQ(fresh.shown(), (std::vector<Shown>{Box("Cannot open as VEK Archive", "Caution")}));
    EXPECT_EQ(des.text, "previous");
  }
  // Dropping the last byte shortens the trailer; this also refuses to open and leaves the view
  // without rows.
  fs::WriteFile(path, bytes.substr(0, bytes.size() - 1));
  ScriptedUi truncated;
  EXPECT_EQ(unvek::ListArchive(truncated, GetParam(), path, lv, des), Outcome::CannotOpen);
  EXPECT_TRUE(lv.rows.empty());
}

TEST_P(ListTest, PasswordHidesTheProgressWindowForTheRestOfTheRun) {
  // The header's password is Pw, and the queued answer matches it, so the listing proceeds
  // normally after the prompt.
  std::string path = Archive("Pass:Pw*" + std::string(kHeader).substr(6));
  ui.QueuePassword("Pw");
  EXPECT_EQ(List(path), Outcome::Done);
  EXPECT_EQ(lv.rows, kRows);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].kind, Shown::Kind::Password);
  int shows = 0;
  // Only one show event is allowed: once the password prompt has appeared, the progress window is
  // not shown again.
  for (const auto& e : ui.progress()) shows += e.what == "show";
  EXPECT_EQ(shows, 1);

  // A wrong-case answer and a cancelled prompt both end as WrongPassword. The prompt is the first
  // box, the error is the second, and no rows are added.
  for (std::optional<std::string> typed : {std::optional<std::string>("pw"), std::optional<std::string>()}) {
    ScriptedUi fresh;
    fresh.QueuePassword(typed);
    RecordingListView other(7);
    EXPECT_EQ(unvek::ListArchive(fresh, GetParam(), path, other, des), Outcome::WrongPassword);
    ASSERT_EQ(fresh.shown().size(), 2u);
    EXPECT_EQ(fresh.shown()[1], Box("Invalid Password!", "Caution"));
    EXPECT_TRUE(other.rows.empty());
  }
}

TEST_P(ListTest, TooFewColumnsFillsWhatFitsThenFails) {
  std::string path = Archive(kHeader);
  RecordingListView six(6);
  EXPECT_EQ(unvek::ListArchive(ui, GetParam(), path, six, des), Outcome::Failed);
  // With six columns, the first row fills its first six cells, and the seventh cell raises the
  // subscript error. The description is never set, and progress still ends hidden.
  EXPECT_EQ(six.rows, (std::vector<Row>{Row(kRows[0].begin(), kRows[0].end() - 1)}));
  EXPECT_EQ(ui.shown(), (std::vector<Shown>{Box("Error Occured : Subscript out of range", "Arkelon")}));
  EXPECT_EQ(des.sets, 0);
  EXPECT_EQ(ui.progress().back().what, "hide");
}

TEST_P(ListTest, HeaderErrorsAreShownWithTheirDescription) {
  // A header lacking the Num and Dec fields gives a subscript error, a non-numeric count gives a
  // type mismatch, and a header too short to parse gives an invalid argument.
  const std::pair<std::string, std::string> cases[] = {
      {"Pass:*Count:1*Names:a*Sizes:1*Packed:1*Notes:*Attr:0*HDREND", "Subscript out of range"},
      {"Pass:*Count:x*Names:a*Sizes:1*Packed:1*Notes:*Attr:0*Num:0*Dec:HDREND", "Type mismatch"},
      {"short", "Invalid procedure call or argument"},
  };
  for (const auto& [header, description] : cases) {
    ScriptedUi fresh;
    EXPECT_EQ(unvek::ListArchive(fresh, GetParam(), Archive(header), lv, des), Outcome::Failed);
    EXPECT_EQ(fresh.shown(), (std::vector<Shown>{Box("Error Occured : " + description, "Arkelon")}));
  }
}

// Suite instances are named by the kind's text, one for VEK and one for ZEM.
INSTANTIATE_TEST_SUITE_P(Variants, ListTest, ::testing::Values(ArchiveKind::Vek, ArchiveKind::Zem),
                         [](const auto& info) { return unvek::ArchiveKindText(info.param); });

// The huge stored size shows float rounding: 1 minus 4e9, times 100, gives -399999991808 instead
// of the exact integer.
TEST(ListColumns, RatioAttributesAndTypes) {
  const std::tuple<std::uint32_t, std::uint32_t, const char*> ratios[] = {
      {100, 40, "60 %"}, {3, 9, "-200 %"}, {8, 7, "12 %"},  {8, 5, "38 %"},  // 37.5 -> 38
      {200, 173, "14 %"} /* 13.5 -> 14 */, {0, 0, "0 %"},    {1, 4000000000u, "-399999991808 %"},
      // Each step in single precision gives 81.4999...; extended precision gave 82.
      {414487926, 76680266, "81 %"},
  };
  for (const auto& [unpacked, stored, text] : ratios) {
    EXPECT_EQ(unvek::RatioText(unpacked, stored), text) << unpacked << "/" << stored;
  }
  // Bits 1, 2, 4 and 32 give the letters R, H, S and A in that order. The table shows that not
  // every mix yields letters: 3 (R with H) and 37 (R, S and A) give nothing, as does -1.
  const std::pair<int, const char*> attributes[] = {
      {1, "R"},   {2, "H"},    {4, "S"},    {32, "A"},     {33, "RA"}, {34, "HA"}, {35, "RHA"},
      {36, "SA"}, {38, "HSA"}, {39, "RHSA"}, {0, ""},      {3, ""},    {37, ""},   {-1, ""},
  };
  for (const auto& [value, text] : attributes) {
    EXPECT_EQ(unvek::AttributeText(static_cast<std::int16_t>(value)), text) << value;
  }
  // The text after the last dot becomes the type. A name with no dot, an empty name, or a dot that
  // lies only in a folder part gives folder file. A trailing dot gives an empty extension.
  const std::pair<const char*, const char*> types[] = {
      {"docs\\readme.txt", "txt file"}, {"archive.tar.gz", "gz file"}, {"README", "folder file"},
      {"a.b\\longname", "folder file"}, {"x.", " file"},               {"", "folder file"},
  };
  for (const auto& [name, text] : types) {
    EXPECT_EQ(unvek::TypeText(unvek::ExtensionToken(name)), text) << name;
  }
}

}  // namespace
