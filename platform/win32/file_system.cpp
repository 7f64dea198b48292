// Win32 file system through the wide functions: paths arrive as UTF-8 and cross to UTF-16 here.
#include "platform/file_system.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "common/error.h"
#include "platform/win32/wide_text.h"

namespace platform::fs {
namespace {

using common::Error;
using common::ErrorKind;
using platform::win32::PathToWide;
using platform::win32::WideToUtf8;

// Maps the thread's last Win32 error to the core's error kinds, with unlisted codes falling back
// to PathFileAccess. It must run before any other Win32 call can overwrite that error, which is
// why InputFile calls it before GetFileAttributesW.
ErrorKind KindOfLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND: return ErrorKind::FileNotFound;
    case ERROR_PATH_NOT_FOUND: return ErrorKind::PathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return ErrorKind::PermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrorKind::DiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return ErrorKind::BadFileName;
    default: return ErrorKind::PathFileAccess;
  }
}

[[noreturn]] void ThrowLastError() { throw Error(KindOfLastError()); }

// Up to length bytes at a 64-bit offset; fewer at the end of the file or on an error.
std::size_t ReadAtOffset(HANDLE file, std::uint64_t offset, void* data, std::size_t length) {
  // Every request names its own offset through OVERLAPPED, so the handle's file position is
  // neither used nor relied on. The handles here are synchronous, so each read finishes before
  // ReadFile returns.
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < length) {
    OVERLAPPED at{};
    // The 64-bit position splits into two 32-bit halves: 5 GiB, 0x140000000, gives OffsetHigh 1
    // and Offset 0x40000000.
    at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    // ReadFile takes a 32-bit count, so each request is capped at 1u << 24 (16,777,216) bytes; a
    // 40 MiB read therefore takes three calls.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 24));
    DWORD got = 0;
    // A failure and a zero-byte read at the end of the file both stop the loop, so a short count
    // is the only sign of either.
    if (!::ReadFile(file, bytes + done, want, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

// Owns one HANDLE and closes it when destroyed, with copying deleted so that no handle is closed
// twice. CreateFileW's failure value INVALID_HANDLE_VALUE counts as empty.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// A 32-bit string ends at 1 GiB: say so instead of letting length_error escape.
[[noreturn]] void ThrowTooLarge(const std::string& what) {
  throw Error(ErrorKind::OutOfMemory, "Out of memory: too large to hold in memory: " + what);
}

}  // namespace

// Returns nullopt when the file can't be opened or sized. A read error partway through instead
// yields a shorter string, cut to the bytes actually read.
std::optional<std::string> ReadFile(const std::string& path) {
  // FILE_SHARE_WRITE lets a file be read while another process still holds it open for writing.
  Handle file(CreateFileW(PathToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
  std::string data;
  // Checked before resize so that an oversized file throws OutOfMemory with the path in its
  // message.
  if (static_cast<std::uint64_t>(size.QuadPart) > data.max_size()) ThrowTooLarge(path);
  data.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 24));
    if (!::ReadFile(file.get(), data.data() + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  data.resize(done);
  return data;
}

// Makes a single ReadFile call from the start of the file for at most max_bytes, and never more
// than 16 MiB; the result is cut to what that call returned.
std::optional<std::string> ReadFileHead(const std::string& path, std::size_t max_bytes) {
  Handle file(CreateFileW(PathToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string data(std::min<std::size_t>(max_bytes, 1u << 24), '\0');
  DWORD got = 0;
  if (!::ReadFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &got, nullptr)) {
    return std::nullopt;
  }
  data.resize(got);
  return data;
}

// A path registered with MemoryFile is served from that buffer and never touches the disk.
// Otherwise the file is opened for sequential reading, and its size is read once here.
InputFile::InputFile(const std::string& path) {
  if (auto bytes = MemoryFile::Find(path)) {
    memory_ = bytes->data();
    size_ = bytes->size();
    open_ = in_memory_ = true;
    return;
  }
  HANDLE h = CreateFileW(PathToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = KindOfLastError();
    // Windows refuses to open a folder as "access denied"; it is no file at all.
    const DWORD a = GetFileAttributesW(PathToWide(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) error_ = ErrorKind::PathFileAccess;
    return;
  }
  LARGE_INTEGER size{};
  // Only disk files are accepted: a pipe, console or device is reported as PathFileAccess, and its
  // handle is closed at once.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    error_ = ErrorKind::PathFileAccess;
    CloseHandle(h);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  open_ = true;
}

// Only a disk handle is closed here; an in-memory file owns none, and a failed open left none.
InputFile::~InputFile() {
  if (open_ && !in_memory_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Grows buffer to at least length but never shrinks it. The return value, not buffer.size(), tells
// how many bytes are valid; a closed file gives 0.
std::size_t InputFile::ReadAt(std::uint64_t offset, std::size_t length, std::string& buffer) {
  if (!open_) return 0;
  if (length > buffer.max_size()) ThrowTooLarge("a read of " + std::to_string(length) + " bytes");
  if (buffer.size() < length) buffer.resize(length);
  return ReadAt(offset, buffer.data(), length);
}

std::size_t InputFile::ReadAt(std::uint64_t offset, void* data, std::size_t length) {
  if (in_memory_) return MemoryFile::ReadAt({memory_, static_cast<std::size_t>(size_)}, offset, data, length);
  return open_ ? ReadAtOffset(reinterpret_cast<HANDLE>(handle_), offset, data, length) : 0;
}

// Reads the size from the directory entry without opening the file. The halves recombine, so high
// 1 and low 0x10 give 4294967312.
std::uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(PathToWide(path).c_str(), GetFileExInfoStandard, &data)) ThrowLastError();
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// CREATE_ALWAYS truncates any existing file. A failed write throws its mapped error kind, and
// whatever was written before it stays in the file.
void WriteFile(const std::string& path, std::string_view bytes) {
  Handle file(CreateFileW(PathToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) ThrowLastError();
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    if (!::WriteFile(file.get(), bytes.data() + done, want, &put, nullptr)) ThrowLastError();
    done += put;
  }
}

// Writes go to a temporary file in the target's own folder, so Commit only renames within one
// volume. For example, target C:\d\a.txt, process 42, first try gives C:\d\~a.txt.vek42-0; only
// the first 200 bytes of the name are used.
ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
  const auto slash = target.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  for (unsigned attempt = 0;; ++attempt) {
    const std::string candidate = folder + "~" + name.substr(0, 200) + ".vek" +
                                  std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    // CREATE_NEW never opens an existing file or a reparse point in its place.
    HANDLE h = CreateFileW(PathToWide(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      temporary_ = candidate;
      open_ = true;
      return;
    }
    // Only a name collision retries, for up to 101 attempts (0 through 100); any other error, or
    // the 101st collision, throws.
    if (GetLastError() != ERROR_FILE_EXISTS || attempt >= 100) ThrowLastError();
  }
}

// Without a successful Commit the temporary file is deleted, so an abandoned write leaves the
// target as it was.
ReplacingFile::~ReplacingFile() {
  if (open_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  if (!committed_ && !temporary_.empty()) DeleteFileW(PathToWide(temporary_).c_str());
}

void ReplacingFile::Close() {
  if (!open_) return;
  // Cleared before CloseHandle, so that a close that fails and throws is not followed by a second
  // close in the destructor.
  open_ = false;
  if (!CloseHandle(reinterpret_cast<HANDLE>(handle_))) ThrowLastError();
}

void ReplacingFile::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, want, &put, nullptr)) {
      ThrowLastError();
    }
    done += put;
  }
}

void ReplacingFile::MarkExecutable() {}

void ReplacingFile::Commit() {
  // The temporary file was opened with no sharing, so it must be closed before it can be renamed.
  Close();
  const DWORD old = GetFileAttributesW(PathToWide(target_).c_str());
  if (old != INVALID_FILE_ATTRIBUTES) {
    // A target that is a reparse point is refused, rather than the link itself being replaced.
    if (old & FILE_ATTRIBUTE_REPARSE_POINT) {
      throw Error(ErrorKind::PathFileAccess, "Is a link, not replaced: " + target_);
    }
    // MoveFileEx will not replace a read-only file.
    if (old & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(PathToWide(target_).c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!MoveFileExW(PathToWide(temporary_).c_str(), PathToWide(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) ThrowLastError();
  // Set only once the rename has succeeded, so a throw anywhere above still lets the destructor
  // delete the temporary file.
  committed_ = true;
}

ScratchFile::ScratchFile(const std::string& folder) {
  // An empty folder means the current directory, and a missing separator is added: "tmp" gives
  // tmp\~vekscratch<pid>-0.
  std::string base = folder.empty() ? "." : folder;
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  for (unsigned attempt = 0;; ++attempt) {
    const std::string candidate = base + "~vekscratch" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(attempt);
    // FILE_FLAG_DELETE_ON_CLOSE removes the file once its handle closes, so the destructor's
    // CloseHandle is the whole cleanup.
    HANDLE h = CreateFileW(PathToWide(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      path_ = candidate;
      return;
    }
    if (GetLastError() != ERROR_FILE_EXISTS || attempt >= 100) ThrowLastError();
  }
}

ScratchFile::~ScratchFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

void ScratchFile::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Each write names its offset: reads move the handle's own position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size_ + done) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size_ + done) >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    DWORD put = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, want, &put, &at)) ThrowLastError();
    done += put;
  }
  // size_ is the logical end of the scratch data and grows only by the bytes actually written;
  // each Write appends there.
  size_ += done;
}

std::size_t ScratchFile::ReadAt(std::uint64_t offset, std::size_t length, std::string& buffer) {
  // Follows the same buffer rules as InputFile::ReadAt.
  if (length > buffer.max_size()) ThrowTooLarge("a read of " + std::to_string(length) + " bytes");
  if (buffer.size() < length) buffer.resize(length);
  return ReadAtOffset(reinterpret_cast<HANDLE>(handle_), offset, buffer.data(), length);
}

bool IsLink(const std::string& path) {
  const DWORD a = GetFileAttributesW(PathToWide(path).c_str());
  // A path that doesn't exist counts as no link.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Creates only the last level when nothing exists at the path, and accepts a folder made meanwhile
// (ERROR_ALREADY_EXISTS). It then re-reads the attributes, so a link or a plain file at the path
// throws instead of being used as a folder.
void EnsureDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(PathToWide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    if (!CreateDirectoryW(PathToWide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) ThrowLastError();
    a = GetFileAttributesW(PathToWide(path).c_str());
  }
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw Error(ErrorKind::PathFileAccess, "Is a link, not followed: " + path);
  }
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Error(ErrorKind::PathFileAccess, "Not a folder: " + path);
  }
}

void RemoveFile(const std::string& path) {
  if (!DeleteFileW(PathToWide(path).c_str())) ThrowLastError();
}

void MakeDirectory(const std::string& path) {
  if (!CreateDirectoryW(PathToWide(path).c_str(), nullptr)) ThrowLastError();
}

bool Exists(const std::string& path) { return PathFileExistsW(PathToWide(path).c_str()) != FALSE; }

bool IsDirectory(const std::string& path) { return PathIsDirectoryW(PathToWide(path).c_str()) != FALSE; }

std::uint32_t GetAttributes(const std::string& path) {
  DWORD a = GetFileAttributesW(PathToWide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) ThrowLastError();
  return a;
}

void SetAttributes(const std::string& path, std::uint32_t attributes) {
  const DWORD old = GetFileAttributesW(PathToWide(path).c_str());
  // A reparse point is refused. A missing path falls through to SetFileAttributesW, whose failure
  // throws.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw Error(ErrorKind::PathFileAccess, "Is a link, not followed: " + path);
  }
  if (!SetFileAttributesW(PathToWide(path).c_str(), attributes)) ThrowLastError();
}

namespace {

// Turns a local wall-clock time into a UTC FILETIME, and every false means the time can't be
// stored. The year is checked on the raw value because the WORD cast wraps: 67137 would become
// 1601.
bool ToFileTime(const LocalTime& t, FILETIME& out) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  FILETIME local{};
  return t.year >= 1601 && t.year <= 30827 && SystemTimeToFileTime(&st, &local) &&
         LocalFileTimeToFileTime(&local, &out);
}

}  // namespace

bool SetFileTimes(const std::string& path, const LocalTime& created, const LocalTime& written,
                  const LocalTime& accessed) {
  FILETIME c{}, w{}, a{};
  // All three times must convert before anything is opened, so a single bad time changes nothing.
  if (!ToFileTime(created, c) || !ToFileTime(written, w) || !ToFileTime(accessed, a)) return false;
  if (IsLink(path)) return false;
  // Opens a link swapped in meanwhile as itself, never what it points to.
  Handle file(CreateFileW(PathToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // SetFileTime takes the times in the order creation, access, write.
  return file.valid() && SetFileTime(file.get(), &c, &a, &w);
}

std::vector<DirectoryEntry> ListDirectory(const std::string& path) {
  std::string pattern = path;
  // The pattern lists everything in the folder. If FindFirstFileW finds nothing, or the folder is
  // missing, the function throws.
  if (pattern.empty() || !IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(PathToWide(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) ThrowLastError();
  std::vector<DirectoryEntry> entries;
  do {
    std::string name = WideToUtf8(data.cFileName);
    // continue jumps to the while condition, so FindNextFileW still advances past the dot entries.
    if (name == "." || name == "..") continue;
    entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Sorted by the bytes of the UTF-8 names, so upper case comes first: "B" sorts before "a".
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

std::string UpperCaseAnsi(std::string text) {
  // The system knows the letters of every script; upper-casing the UTF-8 bytes themselves
  // would break Cyrillic, Greek and CJK names.
  std::wstring wide = PathToWide(text);
  if (wide.empty()) return text;
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return WideToUtf8(wide);
}

std::size_t RootLength(const std::string& path) {
  // A drive letter, a colon and a character that IsSeparator accepts give 3; a leading separator
  // gives 1; "c:x" or a relative name gives 0.
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return 3;
  if (!path.empty() && IsSeparator(path[0])) return 1;
  return 0;
}

}  // namespace platform::fs
