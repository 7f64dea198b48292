// Whole-file and folder operations the core needs. Paths use "\" (and "/") as separators;
// each backend translates them for its system. Failures throw common::Error with the kind
// of the system's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace platform::fs {

inline constexpr std::uint32_t kReadOnly = 0x01;
inline constexpr std::uint32_t kHidden = 0x02;
inline constexpr std::uint32_t kSystem = 0x04;
inline constexpr std::uint32_t kDirectory = 0x10;
inline constexpr std::uint32_t kArchive = 0x20;
inline constexpr std::uint32_t kNormal = 0x80;

// nullopt when the file is missing or cannot be read. Never creates a file. A file larger
// than a string can hold (1 GiB in 32-bit builds) is an out-of-memory error.
std::optional<std::string> ReadFile(const std::string& path);
// At most max_bytes from the start of the file; nullopt when it is missing or unreadable.
std::optional<std::string> ReadFileHead(const std::string& path, std::size_t max_bytes);
// Length of a file in bytes.
std::uint64_t FileSize(const std::string& path);
// A regular file opened for reading at any offset, closed with the object, for readers
// that take a large file piece by piece instead of whole. A missing or unreadable file
// leaves it closed: is_open() false, size() 0, and error() says why (a folder in its place
// is PathFileAccess).
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return open_; }
  common::ErrorKind error() const { return error_; }
  std::uint64_t size() const { return size_; }
  // Up to length bytes at offset into buffer[0, n), growing buffer but never shrinking or
  // filling it, so one buffer serves many reads; returns n (fewer at the end of the file).
  // A length beyond what a string can hold is an out-of-memory error.
  std::size_t ReadAt(std::uint64_t offset, std::size_t length, std::string& buffer);
  // The same into data[0, n).
  std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t length);

 private:
  bool open_ = false;
  common::ErrorKind error_ = common::ErrorKind::FileNotFound;
  std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
  std::uint64_t size_ = 0;
  const std::uint8_t* memory_ = nullptr;  // the bytes of a MemoryFile
  bool in_memory_ = false;
};

// Bytes that InputFile serves for one path instead of the file system while the object
// lives, so that a reader lists, tests and decodes from memory (the fuzz targets) with the
// code that reads files. The bytes must outlive it. One thread; a later one for the same
// path hides the earlier until it goes.
class MemoryFile {
 public:
  MemoryFile(std::string path, std::span<const std::uint8_t> bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The bytes registered for path, if any.
  static const std::span<const std::uint8_t>* Find(const std::string& path);
  // Up to length bytes of bytes at offset into data; as InputFile::ReadAt.
  static std::size_t ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, void* data,
                            std::size_t length);

 private:
  std::string path_;
  std::span<const std::uint8_t> bytes_;
};

// Creates or truncates the file and writes all bytes.
void WriteFile(const std::string& path, std::string_view bytes);

// A file written under a temporary name in its target's folder and renamed over the target
// by Commit(), so a failure part-way never leaves a user's earlier file half-overwritten.
// The temporary file is created new (never through a link) and removed again unless the
// object was committed. Commit() refuses a target that is a link, naming it, and replaces a
// read-only target (whoever writes it sets the attributes again afterwards).
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void Write(std::string_view bytes);
  // POSIX: the file gets execute bits as far as the umask allows; Windows has none.
  void MarkExecutable();
  void Commit();
  const std::string& target() const { return target_; }

 private:
  void Close();

  std::string target_;
  std::string temporary_;
  std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
  bool open_ = false;
  bool committed_ = false;
};

// A writer's own intermediate bytes: a new file in the given folder, appended to and read back
// by offset, and removed with the object (on POSIX it has no name once made).
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& folder);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void Write(std::string_view bytes);
  // As InputFile::ReadAt.
  std::size_t ReadAt(std::uint64_t offset, std::size_t length, std::string& buffer);
  std::uint64_t size() const { return size_; }

 private:
  std::string path_;
  std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
  std::uint64_t size_ = 0;
};

// True when the path itself is a symbolic link (POSIX) or a reparse point (Windows), without
// following it; false when it is missing.
bool IsLink(const std::string& path);
// Makes the folder when it is missing. An existing folder is accepted; a link or a file in
// its place is an error naming the path.
void EnsureDirectory(const std::string& path);
void RemoveFile(const std::string& path);
void MakeDirectory(const std::string& path);

bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);

std::uint32_t GetAttributes(const std::string& path);
// Refuses a link in place of the file rather than changing what it points to.
void SetAttributes(const std::string& path, std::uint32_t attributes);

// A moment in local time, to the second.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Sets the three times, each taken as local time. Where the system keeps no creation time,
// that one is ignored. False when the file cannot be opened, is a link, or a time is out of
// range.
bool SetFileTimes(const std::string& path, const LocalTime& created, const LocalTime& written,
                  const LocalTime& accessed);

struct DirectoryEntry {
  std::string name;
  bool is_directory = false;
};
// Entries of a folder, without "." and "..", sorted by name.
std::vector<DirectoryEntry> ListDirectory(const std::string& path);

// Length of the root that folder creation never creates: 3 for "C:\", 1 for "/" on POSIX.
std::size_t RootLength(const std::string& path);

// Upper case of UTF-8 text as the system has it (Windows); elsewhere ASCII and the letters
// of Windows-1252.
std::string UpperCaseAnsi(std::string text);

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace platform::fs
