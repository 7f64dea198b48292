// What the readers need to put entries on disk: DOS date words to dates, file times, folder
// chains and the file writer. Stateless apart from the cached path separator.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "platform/file_system.h"

#include "platform/ui.h"
#include "veklib/archive_reader.h"
#include "veklib/entry_output.h"

namespace veklib {

// "\" when the process's current folder contains one, else "/"; found once and kept.
const std::string& GetPathSeparator();

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Calendar arithmetic only, so the result never depends on the locale or the time zone.
Date MakeDate(const DateParts& parts);
DateParts SplitDate(Date date);

// Invalid words (month or day 0, fields out of range) give 1601-01-01 00:00:00.
Date DosDateTimeToDate(std::uint16_t DosDate, std::uint16_t DosTime);

// The dates are local time; where the system keeps no creation time, that one is ignored.
// False when the file is missing, refuses, or a date is beyond the file clock.
bool SetFileTimes(const std::string& Path, Date Created, Date LastWritten, Date LastAccessed);
bool SetFileDateTime(const std::string& Path, std::uint16_t DosDate, std::uint16_t DosTime);
// The present moment in local time, to the second.
platform::fs::LocalTime PresentMoment();

// The folder part of the path ending in the separator; upper-cased only where the file
// system ignores case, since elsewhere that would create folders the files never reach.
std::string ExtractDirectory(const std::string& Path);

// Creates the whole chain; on failure shows the "SETUP" warning and returns false.
bool CreateDirectories(platform::Ui& ui, const std::string& Path);

// True for entry names that would land outside the destination: absolute, with a drive
// letter, or with a ".." component (trailing dots and spaces count, as Windows drops them).
bool IsUnsafeName(const std::string& name);
// The message shown when a reader refuses such a name.
std::string UnsafeNameMessage(const std::string& name);

// Writes Data as ToPath + FileName, creating folders, replacing an old file and stamping
// the DOS date unless both words are 0. ToPath may come back with a separator added.
// 0 when written, else the error number (an unsafe FileName or an empty ToPath is refused
// with 52). The file is written as DiskWriter writes it.
std::int16_t WriteFileData(platform::Ui& ui, const std::string& FileName, std::string& ToPath,
                           std::span<const std::uint8_t> Data, std::uint16_t DosDate,
                           std::uint16_t DosTime);

// The file writer of one unpack, taking an entry's bytes as they are decoded. Each folder is
// made once per run; folders below ToPath are never taken through a link. A file goes to a
// temporary name beside its target and is renamed over the target only by Finish, so a
// failure never leaves a user's earlier file half-overwritten. What goes wrong before Finish
// is kept and shown there, where WriteFileData shows it, after the caller's checks.
class DiskWriter : public EntryOutput {
 public:
  DiskWriter(platform::Ui& ui, std::string& ToPath) : ui_(ui), to_path_(ToPath) {}

  bool WritesFiles() const override { return true; }
  // ToPath, a "\" unless it ends in a separator, and the name.
  std::string FolderPath(const std::string& name) const override;
  // The folder routine for a folder entry, once per path and run.
  bool MakeFolder(const std::string& Path) override;
  // Starts the file FileName below ToPath (dropping one begun and not finished).
  void Begin(const std::string& FileName) override;
  void Write(const std::uint8_t* data, std::size_t size) override;
  // Shows what went wrong, else renames the file into place and stamps it as WriteFileData
  // does; 0 or the error number.
  std::int16_t Finish(std::uint16_t DosDate, std::uint16_t DosTime) override;

 private:
  bool MakeFolders(const std::string& folder);

  platform::Ui& ui_;
  std::string& to_path_;
  std::set<std::string> made_;  // folders that exist, in ExtractDirectory's form
  std::unique_ptr<platform::fs::ReplacingFile> file_;
  std::optional<platform::fs::LocalTime> present_;
  std::string target_;
  std::int16_t error_ = 0;
  bool folder_failed_ = false;
  std::string link_;  // a link found where a folder was to be made
};

}  // namespace veklib
