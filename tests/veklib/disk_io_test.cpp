// DOS dates, folder chains and the file writer.
#include "veklib/disk_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <ctime>
#include <filesystem>

#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

#ifdef _WIN32
// On Windows the path helpers fold case. So there the expected folder strings below are
// upper-cased, and the check that a folder kept its lower-case spelling is skipped.
constexpr bool kIgnoresCase = true;
#else
constexpr bool kIgnoresCase = false;
#endif

// Renders a Date through SplitDate as a fixed "YYYY-MM-DD hh:mm:ss" string. A failed comparison
// then shows readable parts rather than a fraction of a day.
std::string Text(Date d) {
  DateParts p = SplitDate(d);
  char s[40];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return s;
}

// Each invalid field is varied on its own and must give the 1601-01-01 fallback rather than a
// rolled-over date. 30 February shows that the day is checked against the length of its month, not
// only against 31.
TEST(DosDateTimeToDate, DecodesOrFallsBackTo1601) {
  const struct {
    std::uint16_t date, time;
    const char* expected;
  } cases[] = {
      {0x3C2A, 0x5A8F, "2010-01-10 11:20:30"},
      {0x0021, 0x0000, "1980-01-01 00:00:00"},
      {0xFF9F, 0xBF7D, "2107-12-31 23:59:58"},
      {0x5058, 0x0000, "2020-02-24 00:00:00"},
      {0x505D, 0x0000, "2020-02-29 00:00:00"},  // leap day
      {0x0000, 0x0000, "1601-01-01 00:00:00"},  // month and day 0
      {0x3C20, 0x5A8F, "1601-01-01 00:00:00"},  // day 0
      {0x3DAA, 0x0000, "1601-01-01 00:00:00"},  // month 13
      {0x3C5E, 0x0000, "1601-01-01 00:00:00"},  // 30 February 2010
      {0x3C2A, 0xC000, "1601-01-01 00:00:00"},  // hour 24
      {0x3C2A, 0x001E, "1601-01-01 00:00:00"},  // 60 seconds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Text(DosDateTimeToDate(c.date, c.time)), c.expected);
  }
  // The Date counts days from 1899-12-30 (day 0 at 301) plus the time as a fraction of a day.
  // 2010-01-10 is day 40188, and 11:20:30 adds 40830 / 86400, about 0.4726.
  EXPECT_DOUBLE_EQ(DosDateTimeToDate(0x3C2A, 0x5A8F), 40188 + (11 * 3600 + 20 * 60 + 30) / 86400.0);
}

TEST(DosDateTimeToDate, IgnoresLocaleAndTimeZone) {
  const Date before = DosDateTimeToDate(0x3C2A, 0x5A8F);
  // Whatever locales this machine has; the result must not move with any of them.
  for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8", "C.UTF-8", "German_Germany.1252"}) {
    // setlocale returns null for a locale this machine lacks, so only installed locales are
    // switched to and compared.
    if (std::setlocale(LC_ALL, name)) {
      EXPECT_EQ(DosDateTimeToDate(0x3C2A, 0x5A8F), before) << name;
    }
  }
  // Puts the process back on the "C" locale, so later tests do not run under whichever locale was
  // set last.
  std::setlocale(LC_ALL, "C");
}

TEST(AutomationDates, CountFromDecember1899BothWays) {
  EXPECT_EQ(MakeDate({1899, 12, 30, 0, 0, 0}), 0);
  EXPECT_EQ(MakeDate({1899, 12, 29, 6, 0, 0}), -1.25);  // the time still counts forward
  EXPECT_EQ(MakeDate({1900, 1, 1, 12, 0, 0}), 2.5);
  // Round trip through SplitDate and MakeDate for dates on both sides of day 0. 1e-6 of a day is
  // under a tenth of a second, which leaves room for seconds rounding in the split.
  for (Date d : {-109205.0, -1.25, 0.0, 2.5, 40188.4726736111}) {
    EXPECT_NEAR(MakeDate(SplitDate(d)), d, 1e-6) << d;
  }
}

TEST(ExtractDirectory, KeepsTheFolderPart) {
  const char sep = GetPathSeparator()[0];
  const std::string cwd = stdfs::current_path().string();
#ifdef _WIN32
  // Both separators are accepted within one path and come back as the platform's own. On Windows
  // the result is also upper-cased.
  EXPECT_EQ(ExtractDirectory("C:\\Out\\docs/readme.txt"), "C:\\OUT\\DOCS\\");
#else
  EXPECT_EQ(ExtractDirectory("/Out\\docs/readme.txt"), "/Out/docs/");
#endif
  // A bare file name resolves against the working directory, with a trailing separator and the
  // same case folding.
  std::string expected = cwd;
  if (expected.back() != sep) expected += sep;
  if (kIgnoresCase) {
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(ExtractDirectory("readme.txt"), expected);
}

TEST(CreateDirectories, CreatesTheChainOnce) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  // Mixes '/' and '\\' in one path, so the chain Out/a/b must come from both separators being
  // honoured.
  const std::string deep = dir / "Out/a\\b";
  EXPECT_TRUE(CreateDirectories(ui, deep));
  EXPECT_TRUE(stdfs::is_directory(dir / "Out/a/b"));
  // A second call over an existing chain still succeeds and shows nothing.
  EXPECT_TRUE(CreateDirectories(ui, deep));
  EXPECT_TRUE(ui.shown().empty());
}

TEST(CreateDirectories, WarnsWhenAFileStandsInTheWay) {
  test_support::TempDir dir;
  WriteBytes(dir / "file", "x");
  platform::testing::ScriptedUi ui;
  // A regular file where a folder is needed makes creation fail with exactly one warning message.
  EXPECT_FALSE(CreateDirectories(ui, dir / "file/sub"));
  const platform::testing::Shown warning{platform::testing::Shown::Kind::Message,
                                         "Error While Attempting to Create Directories on Destination Drive.",
                                         "SETUP", platform::Icon::Warning, platform::Buttons::Ok};
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0], warning);
#ifdef _WIN32
  // An unreachable network share also fails, adding a second warning.
  EXPECT_FALSE(CreateDirectories(ui, "\\\\nosuchserver\\share\\x"));
  EXPECT_EQ(ui.shown().size(), 2u);
#endif
}

TEST(IsUnsafeName, RefusesNamesLeavingTheDestinationDevicesAndStreams) {
  for (const char* bad : {"/etc/passwd", "\\windows\\x", "C:\\x", "c:x", "../x", "..\\x", "a/../../b",
                          "a/..", "..", "...", ".. /x", "a\\..\\b",
                          // devices and streams: writing to COM1 can block the host's thread
                          "CON", "nul.txt", "docs/COM1", "LPT9.log", "aux /x", "a.txt:hidden"}) {
    EXPECT_TRUE(IsUnsafeName(bad)) << bad;
  }
  // Device names are matched as a whole name before any extension, so "nul.txt" is refused while
  // "CONSOLE.txt" and "COM10" pass. Dots count only as a whole "..", so "a..b" and "..a" pass.
  for (const char* good : {"a.txt", "docs/", "docs/readme.txt", "./a", "a..b", "..a", "a/.b/c", "",
                           "CONSOLE.txt", "COM10", "docs/nul-x"}) {
    EXPECT_FALSE(IsUnsafeName(good)) << good;
  }
}

TEST(WriteFileData, WritesBelowToPathWithTheEntryDate) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  std::string to_path = dir / "Out";
  const std::string bytes = "new bytes";
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  // WriteFileData creates the folders below to_path, writes the bytes and stamps the DOS date. It
  // returns 0 on success.
  ASSERT_EQ(WriteFileData(ui, "Docs/readme.txt", to_path, data, 0x3C2A, 0x5A8F), 0);
  // to_path is taken by reference and comes back with a trailing separator added.
  EXPECT_EQ(to_path, dir / "Out" + GetPathSeparator());
  const std::string written = dir / "Out/Docs/readme.txt";
  EXPECT_EQ(ReadBytes(written), bytes);
  if (!kIgnoresCase) {
    EXPECT_TRUE(stdfs::is_directory(dir / "Out/Docs"));  // not DOCS
  }

  // DOS dates are local time, so the expected stamp is built with mktime from the same fields.
  // tm_year 110 and tm_mon 0 are January 2010, and tm_isdst -1 lets mktime choose daylight saving.
  std::tm local{};
  local.tm_year = 110, local.tm_mon = 0, local.tm_mday = 10;
  local.tm_hour = 11, local.tm_min = 20, local.tm_sec = 30, local.tm_isdst = -1;
  const auto expected = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&local)));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(stdfs::last_write_time(written) - expected).count(), 0);

  // Over a longer file the new bytes stand alone; no date words keep the time of writing.
  WriteBytes(written, std::string(1000, 'x'));
  // The shorter data replaces the 1000-byte file entirely. With zero date words the file keeps the
  // time of writing, which lies more than a year past the 2010 stamp.
  ASSERT_EQ(WriteFileData(ui, "Docs/readme.txt", to_path, data, 0, 0), 0);
  EXPECT_EQ(ReadBytes(written), bytes);
  EXPECT_GT(stdfs::last_write_time(written), expected + std::chrono::hours(24 * 365));

  // An empty data vector still creates the file, with zero length.
  ASSERT_EQ(WriteFileData(ui, "empty", to_path, {}, 0x3C2A, 0x5A8F), 0);
  ASSERT_EQ(WriteFileData(ui, "bad date", to_path, data, 0, 1), 0);  // 1601: left unstamped
  EXPECT_EQ(ReadBytes(dir / "Out/bad date"), bytes);
  EXPECT_EQ(stdfs::file_size(dir / "Out/empty"), 0u);
  EXPECT_TRUE(ui.shown().empty());
}

TEST(WriteFileData, RefusesUnsafeNamesAndReportsFailures) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  std::string to_path = dir / "Out/";
  stdfs::create_directories(dir / "Out/taken");
  // An unsafe name is refused with 52, and nothing appears outside to_path.
  EXPECT_EQ(WriteFileData(ui, "../escaped", to_path, {}, 0, 0), 52);
  EXPECT_FALSE(stdfs::exists(dir / "escaped"));
  // A folder already holding the entry's name makes the write fail with a nonzero code.
  EXPECT_NE(WriteFileData(ui, "taken", to_path, {}, 0, 0), 0);  // a folder stands there
  std::string nowhere;
  // An empty destination is refused with the same code and is left empty, not given a separator.
  EXPECT_EQ(WriteFileData(ui, "x", nowhere, {}, 0, 0), 52);
  EXPECT_EQ(nowhere, "");
}

}  // namespace
}  // namespace veklib
