// Pieces the readers share: reading the archive by offset, their message boxes, the entry
// writer with its checks, and the streams between the archive, the decoders and the disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/ui.h"
#include "veklib/archive_reader.h"
#include "veklib/codecs/byte_stream.h"
#include "veklib/codecs/cls_encrypt.h"
#include "veklib/disk_io.h"
#include "veklib/entry_output.h"

namespace veklib::reader_support {

// An archive read by offset through one buffer of 256 KiB, so headers and small entries
// that lie one after another cost one read per buffer. A file that cannot be opened is the
// platform's error for it (sharing violation, access denied, not found).
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path);
  std::uint64_t size() const { return file_.size(); }
  // Up to length bytes at offset, fewer at the end of the file; valid until the next call.
  // A read the buffer cannot answer takes ahead bytes (or length, if more) into it.
  std::span<const std::uint8_t> Read(std::uint64_t offset, std::size_t length, std::size_t ahead = kReadAhead);

  static constexpr std::size_t kReadAhead = 256u << 10;
  // Up to length bytes at offset into data; large reads go straight to the file.
  std::size_t ReadInto(std::uint64_t offset, std::uint8_t* data, std::size_t length);

 private:
  platform::fs::InputFile file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_offset_ = 0;
  std::size_t buffer_length_ = 0;
};

// The bytes [begin, end) of an archive (cut at its end), decrypted as they pass when a
// cipher is given.
class RangeSource : public ByteSource {
 public:
  RangeSource(ArchiveFile& file, std::uint64_t begin, std::uint64_t end, Cls_Encrypt* cipher = nullptr)
      : file_(file), pos_(begin), end_(std::min(end, file.size())), cipher_(cipher) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override;
  std::uint64_t position() const { return pos_; }
  std::uint64_t remaining() const { return pos_ < end_ ? end_ - pos_ : 0; }

 private:
  ArchiveFile& file_;
  std::uint64_t pos_, end_;
  Cls_Encrypt* cipher_;
};

// The check a format keeps for each entry; None counts the bytes only.
enum class Check { Crc32, Crc16, None };

// Counts the bytes and their CRC (CRC-32 unless the format keeps a CRC-16) on their way to
// the output (the disk writer, or nothing when only checking), and lets window messages
// through every 16 MiB of a long entry.
class CheckedSink : public ByteSink {
 public:
  CheckedSink(platform::Ui& ui, EntryOutput& out, Check check = Check::Crc32) : ui_(ui), disk_(out), check_(check) {}
  void Write(const std::uint8_t* data, std::size_t size) override;
  void Reset() { crc_ = 0, count_ = 0; }
  // A CRC-16 widened.
  std::uint32_t crc() const { return crc_; }
  std::uint64_t count() const { return count_; }

 private:
  platform::Ui& ui_;
  EntryOutput& disk_;
  Check check_;
  std::uint32_t crc_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t since_pump_ = 0;
};

// Source to sink unchanged, through buffer, which grows to the size the source is expected to
// give (at most 1 MiB) and is kept for the run: small entries never pay for a large buffer.
void CopyStream(ByteSource& source, ByteSink& sink, std::vector<std::uint8_t>& buffer, std::uint64_t expected);
inline void CopyStream(RangeSource& source, ByteSink& sink, std::vector<std::uint8_t>& buffer) {
  CopyStream(source, sink, buffer, source.remaining());
}

// The checks of ZIP and GZip after an entry went through sink, then the file writer's end:
// "CRC calculation failed" or "CRC error", "Error in decompressed size", "error writing
// file"; each is shown and the work goes on.
void FinishCheckedEntry(platform::Ui& ui, EntryOutput& disk, const CheckedSink& sink, std::uint32_t crc,
                        std::uint64_t uncompressed_size, std::uint16_t dos_date, std::uint16_t dos_time);

// Sizes beyond the signed 32-bit members report 2147483647.
std::int32_t Clamped(std::uint64_t size);

// The whole archive; a missing or unreadable file is the "File not found" error.
std::string ReadArchive(const std::string& path);

inline std::span<const std::uint8_t> Bytes(const std::string& file) {
  return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// A modal box with an OK button, no icon and the default caption.
void Say(platform::Ui& ui, const std::string& text);

// The check-and-write of ZIP and GZip: CRC, size, then the file writer; each failure is
// shown and the work goes on.
void WriteCheckedEntry(platform::Ui& ui, SharedState& state, const std::string& name,
                       std::string& ToPath, std::uint32_t crc, std::uint32_t uncompressed_size,
                       std::uint16_t dos_date, std::uint16_t dos_time);

// Before an entry: shows where extraction is, and lets the window messages through.
void ReportEntry(platform::Ui& ui, const std::string& name, int done, int total);

// The destination check of every unpack: an empty ToPath has no folder to write below.
bool HasDestination(platform::Ui& ui, const std::string& ToPath);

}  // namespace veklib::reader_support
