// POSIX file system: "\" becomes "/", names that are not UTF-8 are taken as Windows-1252,
// read-only maps to the write bits and the full attribute value lives in user.DOSATTRIB.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/text_encoding.h"
#include "platform/posix/native_path.h"

namespace platform::fs {
namespace {

using common::Error;
using common::ErrorKind;

constexpr const char* kDosAttribName = "user.DOSATTRIB";

bool ParentExists(const std::string& native) {
  auto slash = native.find_last_of('/');
  if (slash == std::string::npos) return true;
  struct stat st {};
  return ::stat(slash == 0 ? "/" : native.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// As Windows tells them apart: a missing folder on the way is "Path not found".
ErrorKind KindOfErrno(int err, const std::string& native) {
  switch (err) {
    case ENOENT: return ParentExists(native) ? ErrorKind::FileNotFound : ErrorKind::PathNotFound;
    case ENOTDIR: return ErrorKind::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorKind::PermissionDenied;
    case ENOSPC:
    case EDQUOT: return ErrorKind::DiskFull;
    case ENAMETOOLONG:
    case EINVAL: return ErrorKind::BadFileName;
    case EISDIR:
    case EEXIST:
    default: return ErrorKind::PathFileAccess;
  }
}

// A 32-bit string ends at 1 GiB: say so instead of letting length_error escape.
// Up to length bytes at offset; fewer at the end of the file or on an error.
std::size_t ReadAtOffset(int fd, std::uint64_t offset, void* data, std::size_t length) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

[[noreturn]] void ThrowTooLarge(const std::string& what) {
  throw Error(ErrorKind::OutOfMemory, "Out of memory: too large to hold in memory: " + what);
}

[[noreturn]] void ThrowErrno(int err, const std::string& native) { throw Error(KindOfErrno(err, native)); }

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  int fd = ::open(posix::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  if (static_cast<std::uint64_t>(st.st_size) > data.max_size()) {
    ::close(fd);
    ThrowTooLarge(path);
  }
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  ::close(fd);
  return data;
}

std::optional<std::string> ReadFileHead(const std::string& path, std::size_t max_bytes) {
  int fd = ::open(posix::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data(max_bytes, '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  ::close(fd);
  return data;
}

InputFile::InputFile(const std::string& path) {
  if (auto bytes = MemoryFile::Find(path)) {
    memory_ = bytes->data();
    size_ = bytes->size();
    open_ = in_memory_ = true;
    return;
  }
  const std::string native = posix::NativePath(path);
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = KindOfErrno(errno, native);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = ErrorKind::PathFileAccess;
    ::close(fd);
    return;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  open_ = true;
}

InputFile::~InputFile() {
  if (open_ && !in_memory_) ::close(static_cast<int>(handle_));
}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::size_t length, std::string& buffer) {
  if (!open_) return 0;
  if (length > buffer.max_size()) ThrowTooLarge("a read of " + std::to_string(length) + " bytes");
  if (buffer.size() < length) buffer.resize(length);
  return ReadAt(offset, buffer.data(), length);
}

std::size_t InputFile::ReadAt(std::uint64_t offset, void* data, std::size_t length) {
  if (in_memory_) return MemoryFile::ReadAt({memory_, static_cast<std::size_t>(size_)}, offset, data, length);
  return open_ ? ReadAtOffset(static_cast<int>(handle_), offset, data, length) : 0;
}

std::uint64_t FileSize(const std::string& path) {
  const std::string native = posix::NativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) ThrowErrno(errno, native);
  return static_cast<std::uint64_t>(st.st_size);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const std::string native = posix::NativePath(path);
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowErrno(errno, native);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ThrowErrno(err, native);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ThrowErrno(errno, native);
}

ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
  const std::string native = posix::NativePath(target);
  const auto slash = native.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : native.substr(0, slash + 1);
  const std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1);
  static const std::string pid = std::to_string(::getpid());
  for (unsigned attempt = 0;; ++attempt) {
    const std::string candidate = folder + "." + name.substr(0, 200) + ".vek" + pid + "-" + std::to_string(attempt);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = fd;
      temporary_ = candidate;
      open_ = true;
      return;
    }
    if (errno != EEXIST || attempt >= 100) ThrowErrno(errno, native);
  }
}

ReplacingFile::~ReplacingFile() {
  Close();
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacingFile::Close() {
  if (!open_) return;
  open_ = false;
  if (::close(static_cast<int>(handle_)) != 0) ThrowErrno(errno, temporary_);
}

void ReplacingFile::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno(errno, temporary_);
    done += static_cast<std::size_t>(n);
  }
}

void ReplacingFile::MarkExecutable() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(static_cast<int>(handle_), 0777 & ~mask) != 0) ThrowErrno(errno, temporary_);
}

void ReplacingFile::Commit() {
  Close();
  if (IsLink(target_)) throw Error(ErrorKind::PathFileAccess, "Is a link, not replaced: " + target_);
  if (::rename(temporary_.c_str(), posix::NativePath(target_).c_str()) != 0) {
    ThrowErrno(errno, posix::NativePath(target_));
  }
  committed_ = true;
}

ScratchFile::ScratchFile(const std::string& folder) {
  std::string native = posix::NativePath(folder.empty() ? "." : folder);
  if (native.back() != '/') native += '/';
  for (unsigned attempt = 0;; ++attempt) {
    const std::string candidate = native + ".vekscratch" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlink(candidate.c_str());
      handle_ = fd;
      path_ = candidate;
      return;
    }
    if (errno != EEXIST || attempt >= 100) ThrowErrno(errno, candidate);
  }
}

ScratchFile::~ScratchFile() { ::close(static_cast<int>(handle_)); }

void ScratchFile::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno(errno, path_);
    done += static_cast<std::size_t>(n);
  }
  size_ += done;
}

std::size_t ScratchFile::ReadAt(std::uint64_t offset, std::size_t length, std::string& buffer) {
  if (length > buffer.max_size()) ThrowTooLarge("a read of " + std::to_string(length) + " bytes");
  if (buffer.size() < length) buffer.resize(length);
  return ReadAtOffset(static_cast<int>(handle_), offset, buffer.data(), length);
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(posix::NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void EnsureDirectory(const std::string& path) {
  const std::string native = posix::NativePath(path);
  struct stat st {};
  if (::lstat(native.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    if (S_ISLNK(st.st_mode)) throw Error(ErrorKind::PathFileAccess, "Is a link, not followed: " + path);
    throw Error(ErrorKind::PathFileAccess, "Not a folder: " + path);
  }
  if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) ThrowErrno(errno, native);
  // Lost a race with something that made a link there: check again.
  if (::lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw Error(ErrorKind::PathFileAccess, "Is a link, not followed: " + path);
  }
}

void RemoveFile(const std::string& path) {
  const std::string native = posix::NativePath(path);
  if (::unlink(native.c_str()) != 0) ThrowErrno(errno, native);
}

void MakeDirectory(const std::string& path) {
  const std::string native = posix::NativePath(path);
  if (::mkdir(native.c_str(), 0777) != 0) ThrowErrno(errno, native);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(posix::NativePath(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(posix::NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint32_t GetAttributes(const std::string& path) {
  const std::string native = posix::NativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) ThrowErrno(errno, native);
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kDirectory : kArchive;
  char text[32] = {};
  ssize_t n = ::getxattr(native.c_str(), kDosAttribName, text, sizeof text - 1);
  if (n > 0) {
    text[n] = '\0';
    attributes = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
    if (S_ISDIR(st.st_mode)) attributes |= kDirectory;
  }
  // The write bits are the truth for read-only; the stored value may be stale.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    attributes |= kReadOnly;
  } else {
    attributes &= ~kReadOnly;
  }
  return attributes;
}

void SetAttributes(const std::string& path, std::uint32_t attributes) {
  const std::string native = posix::NativePath(path);
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) ThrowErrno(errno, native);
  if (S_ISLNK(st.st_mode)) throw Error(ErrorKind::PathFileAccess, "Is a link, not followed: " + path);
  mode_t mode = st.st_mode & 07777;
  if (attributes & kReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode |= (S_IWUSR | S_IWGRP | S_IWOTH) & ~mask;
  }
  if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) ThrowErrno(errno, native);
  // Keep the full value as Wine does; file systems without user xattrs just lose the extras.
  std::uint32_t kept = attributes & ~(kDirectory | kNormal);
  if (S_ISDIR(st.st_mode)) kept |= kDirectory;
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", kept);
  if (kept == 0 || kept == kArchive) {
    ::lremovexattr(native.c_str(), kDosAttribName);
  } else {
    ::lsetxattr(native.c_str(), kDosAttribName, text, std::strlen(text), 0);
  }
}

namespace {

// The moment an hour of the local clock starts; mktime reads the time zone file on every call,
// which an extraction of many files would pay twice per file. Zones change their offset on
// the hour, so the minutes and seconds are added to the hour's start. A few hours are kept:
// the files of an archive mostly come from a few. They are forgotten when TZ changes.
std::time_t HourStart(const LocalTime& t) {
  struct Slot {
    std::int64_t key = -1;
    std::time_t start = -1;
  };
  static thread_local Slot slots[16];
  static thread_local unsigned next = 0;
  static thread_local std::string zone;
  const char* tz = std::getenv("TZ");
  if (zone != (tz ? tz : "-")) {
    zone = tz ? tz : "-";
    std::fill(std::begin(slots), std::end(slots), Slot{});
  }
  // Fields out of their range (a DOS hour of 31, say) are kept apart; mktime moves them on.
  const std::int64_t key = std::int64_t{t.year & 0xFFFF} << 24 | (t.month & 0xFF) << 16 | (t.day & 0xFF) << 8 | (t.hour & 0xFF);
  for (const Slot& slot : slots) {
    if (slot.key == key) return slot.start;
  }
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_isdst = -1;
  const std::time_t start = std::mktime(&local);
  if (start != static_cast<std::time_t>(-1)) slots[next++ % std::size(slots)] = {key, start};
  return start;
}

bool ToTimespec(const LocalTime& t, timespec& out) {
  const std::time_t start = HourStart(t);
  if (start == static_cast<std::time_t>(-1)) return false;
  out.tv_sec = start + std::time_t{t.minute} * 60 + t.second;
  out.tv_nsec = 0;
  return true;
}

}  // namespace

bool SetFileTimes(const std::string& path, const LocalTime&, const LocalTime& written,
                  const LocalTime& accessed) {
  timespec times[2];
  if (!ToTimespec(accessed, times[0]) || !ToTimespec(written, times[1])) return false;
  if (IsLink(path)) return false;
  return ::utimensat(AT_FDCWD, posix::NativePath(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<DirectoryEntry> ListDirectory(const std::string& path) {
  const std::string native = posix::NativePath(path);
  DIR* dir = ::opendir(native.c_str());
  if (!dir) ThrowErrno(errno, native);
  std::vector<DirectoryEntry> entries;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    bool is_dir = ::stat((native + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({name, is_dir});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

std::size_t RootLength(const std::string& path) {
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

std::string UpperCaseAnsi(std::string text) {
  // The letters of Windows-1252, taken as the characters they are in UTF-8. Bytes that are
  // no UTF-8 stay as they are.
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view before = rest;
    char32_t c = common::text::NextCodePoint(rest);
    const std::string_view bytes = before.substr(0, before.size() - rest.size());
    if (c >= 'a' && c <= 'z') {
      c -= 32;
    } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      c -= 32;
    } else if (c == 0x161 || c == 0x153 || c == 0x17E) {
      --c;  // š œ ž
    } else if (c == 0xFF) {
      c = 0x178;  // ÿ
    } else {
      out += bytes;
      continue;
    }
    common::text::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace platform::fs
