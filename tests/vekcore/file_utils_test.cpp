/*
 * Tests for vekcore file helpers: pure path and number formatting, then whole-file read and write,
 * forced delete and folder creation in a temporary directory. The ScriptedUi records any message
 * box, which shows whether a helper reported an error to the user or stayed silent.
 */
#include "vekcore/file_utils.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"

namespace {

using namespace vekcore;
namespace fs = platform::fs;

TEST(PathPieces, Table) {
  // A backslash is added only when the path lacks one.
  EXPECT_EQ(WithBackslash("C:\\out"), "C:\\out\\");
  EXPECT_EQ(WithBackslash("C:\\out\\"), "C:\\out\\");
  EXPECT_EQ(LastPathPart("C:\\a\\b.txt"), "b.txt");
  // With no backslash the whole string is the last part.
  EXPECT_EQ(LastPathPart("plain"), "plain");
  // The base name stops at the first dot, so "report.final.vek" loses both extensions.
  EXPECT_EQ(PackageBaseName("D:\\data\\report.final.vek"), "report");
  EXPECT_EQ(PackageBaseName("D:\\data\\README"), "README");
  EXPECT_EQ(GroupDigits(999, ","), "999");
  // Digits are grouped in threes from the right with the given separator; fewer than four digits
  // stay ungrouped.
  EXPECT_EQ(GroupDigits(1000, ","), "1,000");
  EXPECT_EQ(GroupDigits(12345, ","), "12,345");
  EXPECT_EQ(GroupDigits(123456, ","), "123,456");
  EXPECT_EQ(GroupDigits(1234567, "."), "1.234.567");
  EXPECT_EQ(GroupDigits(0, ","), "0");
}

TEST(Files, ReadWriteDeleteAndFolders) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  // A missing file reads as an empty string and is not created by the attempt.
  EXPECT_EQ(ReadWholeFile(ui, dir / "missing"), "");
  EXPECT_FALSE(fs::Exists(dir / "missing"));

  // NUL, 0xFF, CRLF and 0x1A check that reading and writing are binary, with no text translation.
  std::string bytes("\x00\xFF\r\n\x1A", 5);
  WriteWholeFile(ui, dir / "f.bin", bytes);
  EXPECT_EQ(ReadWholeFile(ui, dir / "f.bin"), bytes);
  EXPECT_TRUE(FileExists(dir / "f.bin"));
  // A directory does not count as an existing file.
  EXPECT_FALSE(FileExists(dir.path()));

  fs::SetAttributes(dir / "f.bin", fs::kReadOnly | fs::kArchive);
  // The read-only attribute must not stop the delete.
  ForceDeleteFile(dir / "f.bin");
  EXPECT_FALSE(fs::Exists(dir / "f.bin"));
  ForceDeleteFile(dir / "f.bin");  // a missing file is no error

  // Every folder above the file is created, but the file itself is not.
  MakeParentFolders(dir / "a\\b\\c.txt");
  EXPECT_TRUE(fs::IsDirectory(dir / "a"));
  EXPECT_TRUE(fs::IsDirectory(dir / "a\\b"));
  EXPECT_FALSE(fs::Exists(dir / "a\\b\\c.txt"));
  MakeParentFolders(dir / "a\\\\b\\d.txt");  // a doubled separator is harmless

  // The returned path is the parent, a backslash and the package name.
  EXPECT_EQ(MakePackageFolder(dir.path(), "pkg"), dir.path() + "\\pkg");
  EXPECT_TRUE(fs::IsDirectory(dir / "pkg"));
  MakePackageFolder(dir.path(), "pkg");  // existing: ignored
  // None of the calls above showed a message box.
  EXPECT_TRUE(ui.shown().empty());
}

TEST(Files, WriteErrorsAreShownAndSwallowed) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  // The parent folders do not exist, so the write fails; the error is shown but not thrown.
  WriteWholeFile(ui, dir / "no\\such\\folder\\f.txt", "x");
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Path not found");
  EXPECT_EQ(ui.shown()[0].title, "");
  // The box has an empty title and only an OK button.
  EXPECT_EQ(ui.shown()[0].buttons, platform::Buttons::Ok);
}

}  // namespace
