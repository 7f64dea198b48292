// What the readers need to put entries on disk: DOS date words to dates, file times, folder
// chains and the file writer. Stateless apart from the cached path separator.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/ui.h"
#include "veklib/archive_reader.h"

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
// with 52).
std::int16_t WriteFileData(platform::Ui& ui, const std::string& FileName, std::string& ToPath,
                           std::span<const std::uint8_t> Data, std::uint16_t DosDate,
                           std::uint16_t DosTime);

}  // namespace veklib
