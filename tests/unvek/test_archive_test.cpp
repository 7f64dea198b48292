// Testing VEK and ZEM archives: the trailer and every member checked by expanding it as
// extraction does, nothing written, the password asked as extraction asks it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/unvek/fixtures.h"
#include "unvek/unvek.h"

namespace {

using platform::testing::ScriptedUi;
using platform::testing::Shown;
using unvek::ArchiveKind;
using unvek::Outcome;
using vekcore::ContainerKind;
namespace stdfs = std::filesystem;

// Lists every path under root, relative to it, so a test can prove that testing leaves only the
// archive behind.
std::vector<std::string> Entries(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : stdfs::recursive_directory_iterator(root)) out.push_back(stdfs::relative(e.path(), root).string());
  return out;
}

// Joins the report's damaged members into newline-ended "name: what" lines, so the whole report is
// compared at once.
std::string Damaged(const unvek::TestReport& r) {
  std::string text;
  for (const auto& d : r.damaged) text += d.name + ": " + d.what + "\n";
  return text;
}

// One archive to test, with the trailer verdict and the damage lines the report must hold.
struct TestCase {
  const char* label;
  std::string archive;
  bool checksum_ok;
  std::string damaged;  // "name: what" lines
};

TEST(TestArchive, ReportsEachDamagedMemberAndWritesNothing) {
  const std::string text(20000, 'v');
  const std::string sound = unvek_test::Pack(ContainerKind::Vek, {{"a.txt", text, "", 32}, {"d\\b.txt", "bee", "", 32}});
  std::string flipped = sound;
  // The flip lies ten bytes before the last eight; it also breaks the trailer, so checksum_ok is
  // false as well as d\b.txt failing with zlib's -3.
  flipped[flipped.size() - 8 - 10] ^= 0x40;  // inside the last member's zlib stream
  // A sound trailer over a header whose size disagrees with the block.
  const std::string resized = unvek_test::RawContainer("VEK!", "P:*C:1*N:m*U:10*S:" + std::to_string(unvek_test::StoredBlock("hi").size()) +
                                                   "*T:*A:32*X:0*Dec:d*1234567",
                                       unvek_test::StoredBlock("hi"));
  // Each hand-built case keeps a sound trailer, so only the member check fails. In resized, the
  // header's stored size matches the block, but its unpacked size of 10 disagrees with the 2 bytes
  // that "hi" expands to.
  const TestCase cases[] = {
      {"sound", sound, true, ""},
      {"a byte of a stream altered", flipped, false, "d\\b.txt: zlib error -3\n"},
      {"expands to other than the header's size", resized, true, "m: expands to 2 bytes, the header says 10\n"},
      {"a block past the end", unvek_test::RawContainer("VEK!", "P:*C:1*N:m*U:3*S:99999*T:*A:32*X:0*Dec:d*1234567", "xyz"),
       true, "m: its stored block runs past the end of the archive\n"},
      {"a block shorter than its length", unvek_test::RawContainer("VEK!", "P:*C:1*N:m*U:3*S:2*T:*A:32*X:0*Dec:d*1234567", "xy"),
       true, "m: a stored block shorter than its 4-byte length\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::TempDir dir;
    const std::string path = dir / "t.vek";
    platform::fs::WriteFile(path, c.archive);
    ScriptedUi ui;
    unvek::TestReport report;
    const Outcome outcome = unvek::TestArchive(ui, ArchiveKind::Vek, path, report);
    // Done needs both a matching trailer and no damaged member; anything else is Failed.
    EXPECT_EQ(outcome, c.checksum_ok && c.damaged.empty() ? Outcome::Done : Outcome::Failed);
    EXPECT_EQ(report.checksum_ok, c.checksum_ok);
    EXPECT_EQ(Damaged(report), c.damaged);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"t.vek"});
    // Testing these password-free archives shows no boxes at all, not even for damage.
    for (const auto& s : ui.shown()) ADD_FAILURE() << "unexpected box: " << s.text;
  }
}

// The empty member still counts as a member, and bytes sums the expanded sizes, 5 + 0.
TEST(TestArchive, CountsMembersAndExpandedBytes) {
  test_support::TempDir dir;
  const std::string path = dir / "t.zem";
  platform::fs::WriteFile(path, unvek_test::Pack(ContainerKind::Zem, {{"a", "12345", "", 32}, {"empty", "", "", 32}}));
  ScriptedUi ui;
  unvek::TestReport report;
  EXPECT_EQ(unvek::TestArchive(ui, ArchiveKind::Zem, path, report), Outcome::Done);
  EXPECT_EQ(report.members, 2u);
  EXPECT_EQ(report.bytes, 5u);
  EXPECT_TRUE(report.sound());
}

TEST(TestArchive, AsksThePasswordAsExtractionDoes) {
  // The wrong-password wording differs per kind, matching what extraction shows for each kind.
  struct {
    ArchiveKind kind;
    ContainerKind writer;
    const char* wrong;
  } variants[] = {{ArchiveKind::Vek, ContainerKind::Vek, "Password Invalid"},
                  {ArchiveKind::Zem, ContainerKind::Zem, "Invalid Password"}};
  for (const auto& v : variants) {
    test_support::TempDir dir;
    const std::string path = dir / "p.vek";
    platform::fs::WriteFile(path, unvek_test::Pack(v.writer, {{"a", "secret", "", 32}}, "s3cret"));
    const Shown prompt{Shown::Kind::Password, unvek::kPasswordPrompt, unvek::kPasswordTitle,
                       platform::Icon::None, platform::Buttons::Ok};
    ScriptedUi right;
    right.QueuePassword("s3cret");
    unvek::TestReport report;
    EXPECT_EQ(unvek::TestArchive(right, v.kind, path, report), Outcome::Done);
    EXPECT_EQ(right.shown(), std::vector<Shown>{prompt});

    ScriptedUi wrong;
    // A cancelled prompt counts as a wrong password: the prompt box comes first, then the error
    // box.
    wrong.QueuePassword(std::nullopt);  // cancelled
    EXPECT_EQ(unvek::TestArchive(wrong, v.kind, path, report), Outcome::WrongPassword);
    ASSERT_EQ(wrong.shown().size(), 2u);
    EXPECT_EQ(wrong.shown()[1].text, v.wrong);
    // The report still held the successful run's counts, so zero members shows that a failed run
    // resets it.
    EXPECT_EQ(report.members, 0u);
  }
}

}  // namespace
