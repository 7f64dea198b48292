/*
 * Converts DOS date and time words and calendar dates to and from automation dates (days since
 * 1899-12-30, with the time as a fraction), sets file times, builds folder chains and writes
 * entries to disk. Paths pass through Normalized and ExtractDirectory, so every folder string uses
 * the cached separator and ends in it, and on Windows it is upper-cased; that lets DiskWriter's
 * made_ set match them. DiskWriter keeps the errors of Begin, MakeFolders and Write and reports
 * them only in Finish, which commits the file and then stamps it. WriteFileData runs that sequence
 * for one buffer.
 */
#include "veklib/disk_io.h"

#include "common/member_name.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/error.h"
#include "platform/file_system.h"

namespace veklib {
namespace {

namespace pfs = platform::fs;

constexpr const char* kCreateDirectoriesFailed =
    "Error While Attempting to Create Directories on Destination Drive.";

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years count from March, so the leap day ends each year. Traced for 1970-01-01: y 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: it splits out the year of the era and the day of the year, then
// maps the March-based month mp back to 1 to 12, adding a year for January and February.
void CivilFromDays(std::int64_t z, DateParts& p) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  p.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  p.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  p.year = static_cast<int>(yoe + era * 400 + (p.month <= 2));
}

// 1899-12-30, day 0 of automation dates, counted from 1970-01-01.
constexpr std::int64_t kAutomationEpoch = -25569;

// month must be 1 to 12; DosDateTimeToDate calls this only after it has checked the month.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool IgnoresCase() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

std::string Normalized(const std::string& path) {
  // Each character pfs::IsSeparator accepts becomes the cached separator, so later searches need
  // to look for only one character.
  const char sep = GetPathSeparator()[0];
  std::string out = path;
  for (char& c : out) {
    if (pfs::IsSeparator(c)) c = sep;
  }
  return out;
}

// The path in UTF-8, the core's text; on Windows string() would give the ANSI code page.
std::string Utf8Of(const std::filesystem::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

std::string CurrentFolder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : Utf8Of(p);
}

}  // namespace

const std::string& GetPathSeparator() {
  // Computed on the first call only. When the current folder cannot be read, the empty string
  // holds no backslash and the separator is "/".
  static const std::string separator =
      CurrentFolder().find('\\') != std::string::npos ? "\\" : "/";
  return separator;
}

Date MakeDate(const DateParts& p) {
  // Whole days from 1899-12-30; the time becomes a fraction of 86400 seconds, so 12:00 adds 0.5.
  const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kAutomationEpoch);
  const double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
  // Before day 0 the time still counts forward from midnight: -1.25 is 1899-12-29 06:00.
  return days >= 0 ? days + time : days - time;
}

DateParts SplitDate(Date date) {
  // trunc goes toward zero and the fraction is taken as absolute, which mirrors MakeDate's sign
  // rule: -1.25 gives day -1 and 21600 seconds, that is 06:00.
  double whole = std::trunc(date);
  auto days = static_cast<std::int64_t>(whole);
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * 86400.0));
  // Rounding to the second can reach a whole day (0.9999999 does); the carry then moves the day
  // one step away from zero.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += date >= 0 ? 1 : -1;
  }
  DateParts p;
  CivilFromDays(days + kAutomationEpoch, p);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

Date DosDateTimeToDate(std::uint16_t DosDate, std::uint16_t DosTime) {
  DateParts p;
  // DosDate holds the year since 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in
  // bits 0 to 4, so 0x5021 is 2020-01-01.
  p.year = 1980 + (DosDate >> 9);
  p.month = (DosDate >> 5) & 0x0F;
  p.day = DosDate & 0x1F;
  // DosTime holds the hour in bits 11 to 15, the minute in bits 5 to 10 and half the seconds in
  // bits 0 to 4, so the field values 30 and 31 give 60 and 62 and fail the check below.
  p.hour = DosTime >> 11;
  p.minute = (DosTime >> 5) & 0x3F;
  p.second = (DosTime & 0x1F) * 2;
  // && stops early, so DaysInMonth sees only months 1 to 12; a 30 February fails as well.
  bool valid = p.month >= 1 && p.month <= 12 && p.day >= 1 &&
               p.day <= DaysInMonth(p.year, p.month) && p.hour < 24 && p.minute < 60 &&
               p.second < 60;
  if (!valid) p = DateParts{1601, 1, 1, 0, 0, 0};
  return MakeDate(p);
}

bool SetFileTimes(const std::string& Path, Date Created, Date LastWritten, Date LastAccessed) {
  if (!pfs::Exists(Path) || pfs::IsDirectory(Path)) return false;
  auto local = [](Date d) {
    DateParts p = SplitDate(d);
    return pfs::LocalTime{p.year, p.month, p.day, p.hour, p.minute, p.second};
  };
  return pfs::SetFileTimes(Path, local(Created), local(LastWritten), local(LastAccessed));
}

platform::fs::LocalTime PresentMoment() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

bool SetFileDateTime(const std::string& Path, std::uint16_t DosDate, std::uint16_t DosTime) {
  Date d = DosDateTimeToDate(DosDate, DosTime);
  const platform::fs::LocalTime now = PresentMoment();
  Date present = MakeDate({now.year, now.month, now.day, now.hour, now.minute, now.second});
  return SetFileTimes(Path, d, d, present);
}

std::string ExtractDirectory(const std::string& Path) {
  const std::string& sep = GetPathSeparator();
  std::string path = Normalized(Path);
  std::string result;
  auto last = path.find_last_of(sep);
  if (last != std::string::npos) {
    result = path.substr(0, last + 1);
  } else if (path.size() >= 2 && path[1] == ':' && IgnoresCase()) {
    std::error_code ec;
    result = Utf8Of(std::filesystem::absolute(std::filesystem::path(path.substr(0, 2)), ec));
    if (ec || result.empty()) result = CurrentFolder();
  } else {
    result = CurrentFolder();
  }
  if (result.empty() || result.back() != sep[0]) result += sep;
  if (IgnoresCase()) result = pfs::UpperCaseAnsi(std::move(result));
  return result;
}

namespace {

// Makes each missing folder of a path that ends in the separator; false when one cannot be
// made. Windows needs "X:\"; elsewhere a relative path walks from the current folder.
bool MakeFolderChain(const std::string& path) {
  const char sep = GetPathSeparator()[0];
  // Tests the path without its trailing separator, except for a one-character path; any existing
  // name there ends the walk with success.
  if (pfs::Exists(path.size() > 1 ? path.substr(0, path.size() - 1) : path)) return true;
  const std::size_t root = pfs::RootLength(path);
  // On Windows any root other than a 3-character one fails, so relative paths are refused there.
  if (IgnoresCase() && root != 3) return false;
  std::string prefix = path.substr(0, root);
  // The path ends in the separator, so each find below reaches one; the empty parts that doubled
  // separators leave are skipped.
  for (std::size_t pos = root; pos < path.size();) {
    const std::size_t end = path.find(sep, pos);
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    prefix += part;
    if (!pfs::IsDirectory(prefix)) {
      try {
        pfs::MakeDirectory(prefix);
      } catch (const common::Error&) {
        // The name may exist already: whether it is a folder decides.
      }
      if (!pfs::IsDirectory(prefix)) return false;
    }
    prefix += sep;
  }
  return true;
}

}  // namespace

bool CreateDirectories(platform::Ui& ui, const std::string& Path) {
  std::string path = Normalized(Path);
  if (path.empty() || path.back() != GetPathSeparator()[0]) path += GetPathSeparator();
  if (MakeFolderChain(path)) return true;
  ui.MessageBox(kCreateDirectoriesFailed, "SETUP", platform::Icon::Warning, platform::Buttons::Ok);
  return false;
}

bool IsUnsafeName(const std::string& name) { return !name.empty() && !common::IsSafeMemberName(name); }

std::string UnsafeNameMessage(const std::string& name) {
  return "Not extracted: \"" + name +
         "\" is an absolute name, carries a drive letter or climbs out with \"..\", so it "
         "would be written outside the destination folder; or it names a device or a stream";
}

std::int16_t WriteFileData(platform::Ui& ui, const std::string& FileName, std::string& ToPath,
                           std::span<const std::uint8_t> Data, std::uint16_t DosDate,
                           std::uint16_t DosTime) {
  // A new writer on each call, so no folder is remembered from one call to the next and each call
  // walks its chain again.
  DiskWriter writer(ui, ToPath);
  writer.Begin(FileName);
  writer.Write(Data.data(), Data.size());
  return writer.Finish(DosDate, DosTime);
}

std::string DiskWriter::FolderPath(const std::string& name) const {
  const bool has_separator = !to_path_.empty() && (to_path_.back() == '\\' || to_path_.back() == '/');
  return to_path_ + (has_separator ? "" : "\\") + name;
}

bool DiskWriter::MakeFolder(const std::string& Path) {
  // Only successes are remembered: a path that failed is tried again next time, and its box is
  // shown again.
  if (made_.count(Path)) return true;
  if (!CreateDirectories(ui_, Path)) return false;
  made_.insert(Path);
  return true;
}

// The destination itself may be reached through a link (the user chose it); the folders
// that entry names add below it may not.
bool DiskWriter::MakeFolders(const std::string& folder) {
  if (made_.count(folder)) return true;
  const std::string base = ExtractDirectory(to_path_ + "x");
  // folder also comes from ExtractDirectory, so one outside the destination fails this prefix test
  // and counts as a folder failure.
  if (folder.compare(0, base.size(), base) != 0) {
    folder_failed_ = true;
    return false;
  }
  if (!made_.count(base)) {
    // The folder routine's walk, without its box: Finish shows that where it always came.
    if (!MakeFolderChain(base)) {
      folder_failed_ = true;
      return false;
    }
    made_.insert(base);
  }
  std::size_t pos = base.size();
  // folder ends in the separator, so each find succeeds; each prefix ends in one and is made
  // without it.
  while (pos < folder.size()) {
    const std::size_t end = folder.find(GetPathSeparator()[0], pos);
    const std::string prefix = folder.substr(0, end + 1);
    pos = end + 1;
    if (made_.count(prefix)) continue;
    try {
      pfs::EnsureDirectory(prefix.substr(0, prefix.size() - 1));
    } catch (const common::Error& e) {
      // A link in the way keeps the platform's message and leads to PathFileAccess; any other
      // failure leads to the SETUP warning and PathNotFound.
      if (pfs::IsLink(prefix.substr(0, prefix.size() - 1))) {
        link_ = e.description();
      } else {
        folder_failed_ = true;
      }
      return false;
    }
    made_.insert(prefix);
  }
  return true;
}

void DiskWriter::Begin(const std::string& FileName) {
  file_.reset();
  error_ = 0;
  folder_failed_ = false;
  link_.clear();
  // Without a folder the name would hang from the root: refuse rather than guess.
  if (to_path_.empty() || IsUnsafeName(FileName)) {
    error_ = static_cast<std::int16_t>(common::ErrorKind::BadFileName);
    return;
  }
  if (!pfs::IsSeparator(to_path_.back())) to_path_ += GetPathSeparator();
  target_ = to_path_ + FileName;
  if (!MakeFolders(ExtractDirectory(target_))) {
    error_ = static_cast<std::int16_t>(link_.empty() ? common::ErrorKind::PathNotFound : common::ErrorKind::PathFileAccess);
    return;
  }
  try {
    file_ = std::make_unique<pfs::ReplacingFile>(target_);
  } catch (const common::Error& e) {
    error_ = static_cast<std::int16_t>(e.number());
  }
}

void DiskWriter::Write(const std::uint8_t* data, std::size_t size) {
  // After a failure file_ is gone, so the rest of the entry's bytes are dropped and error_ keeps
  // the first failure.
  if (!file_) return;
  try {
    file_->Write(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const common::Error& e) {
    error_ = static_cast<std::int16_t>(e.number());
    file_.reset();
  }
}

std::int16_t DiskWriter::Finish(std::uint16_t DosDate, std::uint16_t DosTime) {
  if (folder_failed_) {
    ui_.MessageBox(kCreateDirectoriesFailed, "SETUP", platform::Icon::Warning, platform::Buttons::Ok);
  }
  if (!link_.empty()) ui_.MessageBox(link_, "", platform::Icon::None, platform::Buttons::Ok);
  if (error_ == 0 && file_) {
    try {
      // Only a file with no earlier error is committed; a failed commit shows its message only
      // when the target is a link.
      file_->Commit();
    } catch (const common::Error& e) {
      error_ = static_cast<std::int16_t>(e.number());
      if (pfs::IsLink(target_)) ui_.MessageBox(e.description(), "", platform::Icon::None, platform::Buttons::Ok);
    }
  }
  file_.reset();
  if (error_ != 0) return error_;
  // SetFileDateTime's stamp, without asking again whether the file just renamed is there,
  // and with the present moment taken once per run.
  if (DosDate != 0 || DosTime != 0) {
    // present_ lives as long as the writer, so every file of one run gets the same access time.
    if (!present_) present_ = PresentMoment();
    const DateParts p = SplitDate(DosDateTimeToDate(DosDate, DosTime));
    const pfs::LocalTime when{p.year, p.month, p.day, p.hour, p.minute, p.second};
    pfs::SetFileTimes(target_, when, when, *present_);
  }
  return 0;
}

}  // namespace veklib
