// Detection by the first four bytes and the public class's dispatch on it.
#include <gtest/gtest.h>

#include "common/crc32.h"
#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/unvek/fixtures.h"
#include "unvek/unvek.h"
#include "vekcore/container.h"

namespace {

namespace fs = platform::fs;
using platform::testing::RecordingListView;
using platform::testing::RecordingTextBox;
using platform::testing::ScriptedUi;
using unvek::ArchiveKind;
using unvek::Outcome;

TEST(DetectArchiveKind, FirstFourBytesIgnoringCase) {
  test_support::TempDir dir;
  const std::pair<std::string, ArchiveKind> cases[] = {
      {"VEK!rest is not examined", ArchiveKind::Vek},
      {"vek!", ArchiveKind::Vek},
      {"zEm!\x01\x02", ArchiveKind::Zem},
      {"EAE!", ArchiveKind::Eae},
      {"VEK", ArchiveKind::Unknown},
      {"", ArchiveKind::Unknown},
      {"PK\x03\x04", ArchiveKind::Unknown},
      {" VEK!", ArchiveKind::Unknown},
  };
  for (const auto& [bytes, kind] : cases) {
    fs::WriteFile(dir / "f", bytes);
    EXPECT_EQ(unvek::DetectArchiveKind(dir / "f"), kind) << bytes;
  }
  EXPECT_EQ(unvek::DetectArchiveKind(dir / "missing"), ArchiveKind::Unknown);
  EXPECT_EQ(unvek::DetectArchiveKind(dir.path()), ArchiveKind::Unknown);
  EXPECT_STREQ(unvek::ArchiveKindText(ArchiveKind::Unknown), "unknown");
}

TEST(Class1, OtherKindsAreLeftAloneSilently) {
  test_support::TempDir dir;
  fs::WriteFile(dir / "x.eae", "EAE!whatever");
  fs::WriteFile(dir / "x.txt", "plain text");
  for (const std::string& path : {dir / "x.eae", dir / "x.txt", dir / "missing"}) {
    ScriptedUi ui;
    RecordingListView lv(7);
    lv.rows.push_back({"kept"});
    RecordingTextBox des;
    EXPECT_EQ(unvek::Extract_VEKZEM(ui, path, dir.path()), Outcome::NotAnArchive);
    EXPECT_EQ(unvek::vekviewer(ui, path, lv, des), Outcome::NotAnArchive);
    EXPECT_TRUE(ui.shown().empty());
    EXPECT_TRUE(ui.progress().empty());
    EXPECT_EQ(lv.clears, 0);
    EXPECT_EQ(des.sets, 0);
  }
  EXPECT_EQ(fs::ListDirectory(dir.path()).size(), 2u);
}

TEST(Class1, LowerCaseTagIsExtractedAndListedAsItsKind) {
  test_support::TempDir dir;
  std::string file = unvek_test::Pack(vekcore::ContainerKind::Zem, {{"m.txt", "member", "", 32}}, "", "about it");
  file.replace(0, 4, "zem!");
  file.replace(file.size() - 8, 8, vekcore::CrcHex(common::Crc32(0, file.data(), file.size() - 8)));
  fs::WriteFile(dir / "lower.zem", file);
  ScriptedUi ui;
  EXPECT_EQ(unvek::Extract_VEKZEM(ui, dir / "lower.zem", dir.path()), Outcome::Done);
  EXPECT_EQ(fs::ReadFile(dir / "lower/m.txt"), "member");
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "All files sucess extract!!!");

  RecordingListView lv(7);
  RecordingTextBox des;
  EXPECT_EQ(unvek::vekviewer(ui, dir / "lower.zem", lv, des), Outcome::Done);
  ASSERT_EQ(lv.rows.size(), 1u);
  EXPECT_EQ(lv.rows[0][0], "m.txt");
  EXPECT_EQ(des.text, "about it");
}

TEST(Class1, AboutBox) {
  ScriptedUi ui;
  unvek::about(ui);
  ASSERT_EQ(ui.shown().size(), 1u);
  const auto& box = ui.shown()[0];
  EXPECT_EQ(box.title, "ABOUT");
  EXPECT_EQ(box.icon, platform::Icon::Information);
  EXPECT_EQ(box.text.substr(0, 12), "UnVek 1.01\r\n");
  EXPECT_EQ(std::count(box.text.begin(), box.text.end(), '\n'), 2);
}

}  // namespace
