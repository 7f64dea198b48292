/*
 * Exercises the platform file-system layer through its public calls, each test inside its own
 * TempDir, with paths that may use backslashes as separators. It covers attributes, listings and
 * the ErrorKind each failure reports, UTF-8 names on disk, file times read back as local clock
 * time, partial reads through InputFile, memory files that stand in for a path while they live,
 * the keep-or-commit behaviour of ReplacingFile, ScratchFile, and the refusal to write through
 * symbolic links.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.h"
#include "tests/test_support/temp_dir.h"
#include "tests/test_support/time_zone.h"

namespace {

namespace fs = platform::fs;

TEST(FileSystem, AttributesKeepReadOnlyAndTheFullValue) {
  test_support::TempDir dir;
  std::string f = dir / "a.txt";
  fs::WriteFile(f, "abc");
  EXPECT_EQ(fs::GetAttributes(f) & (fs::kReadOnly | fs::kHidden), 0u);

  fs::SetAttributes(f, fs::kReadOnly | fs::kArchive);
  EXPECT_EQ(fs::GetAttributes(f) & fs::kReadOnly, fs::kReadOnly);

  fs::SetAttributes(f, fs::kHidden | fs::kSystem | fs::kArchive);
  std::uint32_t a = fs::GetAttributes(f);
  EXPECT_EQ(a & fs::kReadOnly, 0u);
  // Writing succeeds here because the last SetAttributes left read-only clear.
  fs::WriteFile(f, "writable again");
#ifdef _WIN32
  EXPECT_EQ(a & 0x27u, 0x26u);
#else
  // Kept in user.DOSATTRIB where the file system has user extended attributes.
  if (a & fs::kHidden) {
    EXPECT_EQ(a & 0x27u, 0x26u);
  }
#endif
  // A directory path reports kDirectory among its attributes.
  EXPECT_NE(fs::GetAttributes(dir.path()) & fs::kDirectory, 0u);
}

TEST(FileSystem, FoldersListingAndErrors) {
  test_support::TempDir dir;
  fs::MakeDirectory(dir / "sub");
  fs::WriteFile(dir / "b.txt", "");
  fs::WriteFile(dir / "sub\\c.txt", "c");  // "\" works on every system
  // Only direct entries are listed, so c.txt inside sub does not appear, and the expected order
  // puts b.txt before sub.
  auto entries = fs::ListDirectory(dir.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "b.txt");
  EXPECT_FALSE(entries[0].is_directory);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_TRUE(entries[1].is_directory);
  EXPECT_TRUE(fs::IsDirectory(dir / "sub"));
  EXPECT_TRUE(fs::Exists(dir / "sub/c.txt"));
  EXPECT_FALSE(fs::ReadFile(dir / "nothing").has_value());
  // ReadFile gives no value both for a missing path and for a directory.
  EXPECT_FALSE(fs::ReadFile(dir / "sub").has_value());

  try {
    // A missing parent folder reports PathNotFound, while removing a missing file reports
    // FileNotFound.
    fs::WriteFile(dir / "nofolder\\x.txt", "x");
    FAIL();
  } catch (const common::Error& e) {
    EXPECT_EQ(e.kind(), common::ErrorKind::PathNotFound);
  }
  try {
    fs::RemoveFile(dir / "nothing");
    FAIL();
  } catch (const common::Error& e) {
    EXPECT_EQ(e.kind(), common::ErrorKind::FileNotFound);
  }
  // MakeDirectory throws when the folder already exists, unlike EnsureDirectory.
  EXPECT_THROW(fs::MakeDirectory(dir / "sub"), common::Error);
}

// Names in any script are UTF-8 in the core and the same characters on disk, through every
// call that takes a path.
TEST(FileSystem, NamesInAnyScript) {
  test_support::TempDir dir;
  const std::string folder = dir / "\u041f\u0430\u043f\u043a\u0430";           // Cyrillic
  const std::string file = folder + "\\\u540d\u524d caf\u00e9.txt";  // CJK and Latin
  fs::EnsureDirectory(folder);
  fs::WriteFile(file, "abc");
  EXPECT_TRUE(fs::Exists(file));
  EXPECT_TRUE(fs::IsDirectory(folder));
  EXPECT_EQ(fs::FileSize(file), 3u);
  EXPECT_EQ(fs::ReadFile(file).value_or(""), "abc");
  EXPECT_EQ(fs::ReadFileHead(file, 2).value_or(""), "ab");
  EXPECT_EQ(fs::InputFile(file).size(), 3u);
  const auto entries = fs::ListDirectory(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "\u540d\u524d caf\u00e9.txt");
  // The expected on-disk path is built separately with std::filesystem from u8 literals, so the
  // check fails if the names were stored in any other encoding.
  const auto on_disk = std::filesystem::path(dir.path()) / std::filesystem::path(u8"\u041f\u0430\u043f\u043a\u0430") /
                       std::filesystem::path(u8"\u540d\u524d caf\u00e9.txt");
  EXPECT_TRUE(std::filesystem::is_regular_file(on_disk));

  {
    // ReplacingFile, SetAttributes and SetFileTimes are each tried on the non-ASCII path as well.
    fs::ReplacingFile replacing(file);
    replacing.Write("new");
    replacing.Commit();
  }
  EXPECT_EQ(fs::ReadFile(file).value_or(""), "new");
  fs::SetAttributes(file, fs::kReadOnly | fs::kArchive);
  EXPECT_NE(fs::GetAttributes(file) & fs::kReadOnly, 0u);
  EXPECT_TRUE(fs::SetFileTimes(file, {2001, 2, 3, 4, 5, 6}, {2001, 2, 3, 4, 5, 6}, {2001, 2, 3, 4, 5, 6}));
  fs::SetAttributes(file, fs::kArchive);
  {
    // The scratch file is gone once its scope ends, so after the file is removed the folder must
    // be empty.
    fs::ScratchFile scratch(folder);
    scratch.Write("x");
  }
  fs::RemoveFile(file);
  EXPECT_FALSE(fs::Exists(file));
  EXPECT_TRUE(std::filesystem::is_empty(on_disk.parent_path()));
}

#ifndef _WIN32
// File times are local times, as mktime reads them, on either side of the zone's changes and
// for the out-of-range fields DOS dates can hold; after TZ changes the new zone counts. (Which
// of the twice-shown hour's moments mktime picks depends on its call before, so that hour is
// met once.)
TEST(FileSystem, FileTimesAreTheLocalClocksAcrossZoneChanges) {
  test_support::TempDir dir;
  const std::string file = dir / "t";
  fs::WriteFile(file, "x");
  // The first three times straddle a skipped hour and the next three a repeated one; the seventh
  // gives February 30, hour 24, minute 63 and second 62, which mktime normalizes.
  const fs::LocalTime times[] = {
      {2021, 3, 14, 1, 59, 58}, {2021, 3, 14, 2, 30, 0}, {2021, 3, 14, 3, 0, 2},  // an hour skipped
      {2021, 11, 7, 0, 59, 0},  {2021, 11, 7, 1, 30, 0}, {2021, 11, 7, 2, 0, 0},  // an hour twice
      {2020, 2, 30, 24, 63, 62}, {2021, 6, 1, 12, 0, 0},
  };
  for (const char* zone : {test_support::kEasternZone, "UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    const test_support::ScopedTimeZone scoped(zone);
    for (const auto& t : times) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(t.month) + "/" + std::to_string(t.day) + " " +
                   std::to_string(t.hour) + ":" + std::to_string(t.minute));
      ASSERT_TRUE(fs::SetFileTimes(file, t, t, t));
      std::tm local{};
      local.tm_year = t.year - 1900;
      local.tm_mon = t.month - 1;
      local.tm_mday = t.day;
      local.tm_hour = t.hour;
      local.tm_min = t.minute;
      local.tm_sec = t.second;
      // A tm_isdst of -1 lets mktime decide whether daylight saving applies, which matters for the
      // times near the changes.
      local.tm_isdst = -1;
      const auto written = std::filesystem::last_write_time(file);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::file_clock::to_sys(written).time_since_epoch());
      // The written time, as Unix seconds, must equal mktime's reading of the same fields in the
      // zone now in force.
      EXPECT_EQ(seconds.count(), std::mktime(&local));
    }
  }
}
#endif

TEST(FileSystem, UpperCaseKeepsEveryScriptWhole) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc.txt", "ABC.TXT"},
      {"caf\u00e9 \u0161\u00ff", "CAF\u00c9 \u0160\u0178"},
      {"\u540d\u524d.txt", "\u540d\u524d.TXT"},  // CJK has no case; its bytes stay whole
      {"STRA\u00dfE", "STRA\u00dfE"},
#ifndef _WIN32
      {"caf\xE9", "CAF\xE9"},  // bytes that are no UTF-8 stay as they are
#endif
  };
  // Only letters with an upper-case form change; ß has no single upper-case letter and stays as it
  // is.
  for (const auto& [in, out] : cases) EXPECT_EQ(fs::UpperCaseAnsi(in), out) << in;
}

TEST(FileSystem, PartialReads) {
  test_support::TempDir dir;
  fs::WriteFile(dir / "f", "0123456789");
  EXPECT_EQ(fs::ReadFileHead(dir / "f", 4), "0123");
  EXPECT_EQ(fs::ReadFileHead(dir / "f", 40), "0123456789");
  EXPECT_FALSE(fs::ReadFileHead(dir / "nothing", 4).has_value());
  EXPECT_EQ(fs::FileSize(dir / "f"), 10u);

  fs::InputFile file(dir / "f");
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.size(), 10u);
  std::string buffer;
  EXPECT_EQ(file.ReadAt(6, 3, buffer), 3u);
  EXPECT_EQ(buffer.substr(0, 3), "678");
  // Asking for 5 bytes at offset 8 of a 10-byte file returns 2, and the buffer is still resized to
  // the 5 requested.
  EXPECT_EQ(file.ReadAt(8, 5, buffer), 2u);  // cut at the end; the buffer keeps its size
  EXPECT_EQ(buffer.substr(0, 2), "89");
  EXPECT_EQ(buffer.size(), 5u);
  char bytes[4] = {};
  EXPECT_EQ(file.ReadAt(1, bytes, 4), 4u);
  EXPECT_EQ(std::string(bytes, 4), "1234");
  // Why a file stays closed: the platform's own reason, not always "File not found".
  EXPECT_FALSE(fs::InputFile(dir / "nothing").is_open());
  // A missing file reports FileNotFound and a missing folder on the way reports PathNotFound.
  EXPECT_EQ(fs::InputFile(dir / "nothing").error(), common::ErrorKind::FileNotFound);
  EXPECT_EQ(fs::InputFile(dir / "no/nothing").error(), common::ErrorKind::PathNotFound);
  EXPECT_FALSE(fs::InputFile(dir.path()).is_open());
  // A directory does not open as a file and reports PathFileAccess.
  EXPECT_EQ(fs::InputFile(dir.path()).error(), common::ErrorKind::PathFileAccess);
}

// A memory file answers for its path, over a file of the same name, only while it lives.
TEST(FileSystem, MemoryFileServesItsBytesWhileItLives) {
  test_support::TempDir dir;
  fs::WriteFile(dir / "f", "on disk");
  const std::string bytes = "0123456789";
  {
    // Registered under the path of the 7-byte disk file, the memory file takes its place: size 10.
    fs::MemoryFile memory(dir / "f", {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    fs::InputFile file(dir / "f");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.size(), 10u);
    std::string buffer;
    EXPECT_EQ(file.ReadAt(8, 5, buffer), 2u);
    EXPECT_EQ(buffer.substr(0, 2), "89");
    // A read starting exactly at the end returns 0 bytes.
    EXPECT_EQ(file.ReadAt(10, 5, buffer), 0u);
    // An empty memory file still opens, with size 0, at a path where no disk file exists.
    fs::MemoryFile empty(dir / "g", {});
    EXPECT_TRUE(fs::InputFile(dir / "g").is_open());
    EXPECT_EQ(fs::InputFile(dir / "g").size(), 0u);
  }
  // Once both memory files are destroyed, the 7-byte disk file is seen again and g no longer
  // exists.
  EXPECT_EQ(fs::InputFile(dir / "f").size(), 7u);
  EXPECT_FALSE(fs::InputFile(dir / "g").is_open());
}

TEST(FileSystem, ReplacingFileLeavesTheOldFileUntilCommitted) {
  test_support::TempDir dir;
  const std::string f = dir / "keep.txt";
  fs::WriteFile(f, "old");
  // The target is read-only, and Commit must still replace it.
  fs::SetAttributes(f, fs::kReadOnly);
  {
    fs::ReplacingFile abandoned(f);
    abandoned.Write("half of the new");
  }  // a failure part-way: the old file stays, no temporary is left
  // Destruction without Commit leaves the old content and removes the temporary file, so the
  // folder holds one entry.
  EXPECT_EQ(fs::ReadFile(f), "old");
  EXPECT_EQ(fs::ListDirectory(dir.path()).size(), 1u);

  fs::ReplacingFile replacement(f);
  replacement.Write("new ");
  replacement.Write("bytes");
  // Written bytes are not visible at the path before Commit.
  EXPECT_EQ(fs::ReadFile(f), "old");
  replacement.Commit();  // over a read-only file, as a reinstall does
  EXPECT_EQ(fs::ReadFile(f), "new bytes");
  EXPECT_EQ(fs::ListDirectory(dir.path()).size(), 1u);
}

TEST(FileSystem, ScratchFileReadsBackWhatWasAppendedAndLeavesNothing) {
  test_support::TempDir dir;
  std::string buffer;
  {
    fs::ScratchFile scratch(dir.path());
    scratch.Write("first ");
    scratch.Write("");
    scratch.Write("second");
    // 6 + 0 + 6 bytes: an empty write adds nothing.
    EXPECT_EQ(scratch.size(), 12u);
    EXPECT_EQ(scratch.ReadAt(6, 100, buffer), 6u);  // fewer at the end
    EXPECT_EQ(buffer.substr(0, 6), "second");
    scratch.Write("!");  // appends after a read
    EXPECT_EQ(scratch.ReadAt(0, 13, buffer), 13u);
    EXPECT_EQ(buffer.substr(0, 13), "first second!");
  }
  // The scratch file is removed when destroyed, and a missing folder makes the constructor throw.
  EXPECT_TRUE(fs::ListDirectory(dir.path()).empty());
  EXPECT_THROW(fs::ScratchFile(dir / "missing"), common::Error);
}

TEST(FileSystem, EnsureDirectoryMakesOnceAndRefusesAFileInTheWay) {
  test_support::TempDir dir;
  fs::EnsureDirectory(dir / "a");
  // A second call on an existing folder does nothing and does not throw.
  fs::EnsureDirectory(dir / "a");
  EXPECT_TRUE(fs::IsDirectory(dir / "a"));
  fs::WriteFile(dir / "f", "");
  EXPECT_THROW(fs::EnsureDirectory(dir / "f"), common::Error);
  EXPECT_FALSE(fs::IsLink(dir / "a"));
  EXPECT_FALSE(fs::IsLink(dir / "missing"));
}

#ifndef _WIN32
TEST(FileSystem, LinksAreNeverFollowedWhenWriting) {
  test_support::TempDir dir, elsewhere;
  const std::string outside = elsewhere / "victim.txt";
  fs::WriteFile(outside, "theirs");
  std::filesystem::create_symlink(outside, dir / "link.txt");
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "folder");

  // Commit over a symbolic link throws and leaves the link in place, and EnsureDirectory refuses a
  // link to a folder, so nothing outside dir changes.
  fs::ReplacingFile over_link(dir / "link.txt");
  over_link.Write("ours");
  EXPECT_THROW(over_link.Commit(), common::Error);
  EXPECT_TRUE(fs::IsLink(dir / "link.txt"));
  EXPECT_THROW(fs::EnsureDirectory(dir / "folder"), common::Error);
  EXPECT_EQ(fs::ReadFile(outside), "theirs");
  EXPECT_EQ(fs::ListDirectory(elsewhere.path()).size(), 1u);
}
#endif

}  // namespace
