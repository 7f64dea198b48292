#include "veklib/readers/reader_support.h"

#include <algorithm>

#include <cstring>

#include "common/crc16.h"
#include "common/crc32.h"
#include "common/error.h"
#include "platform/file_system.h"
#include "veklib/codecs/cls_crc32.h"
#include "veklib/disk_io.h"

namespace veklib::reader_support {
namespace {

constexpr std::size_t kCopyChunk = 1u << 20;
constexpr std::uint64_t kPumpEvery = 16u << 20;

}  // namespace

ArchiveFile::ArchiveFile(const std::string& path) : file_(path) {
  if (!file_.is_open()) throw common::Error(file_.error());
}

std::span<const std::uint8_t> ArchiveFile::Read(std::uint64_t offset, std::size_t length, std::size_t ahead) {
  if (offset >= size()) return {};
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size() - offset));
  if (offset < buffer_offset_ || offset - buffer_offset_ > buffer_length_ ||
      length > buffer_length_ - (offset - buffer_offset_)) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, ahead), size() - offset));
    if (buffer_.size() < want) buffer_.resize(want);
    buffer_offset_ = offset;
    buffer_length_ = file_.ReadAt(offset, buffer_.data(), want);
    length = std::min(length, buffer_length_);
  }
  return {buffer_.data() + (offset - buffer_offset_), length};
}

std::size_t ArchiveFile::ReadInto(std::uint64_t offset, std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::uint64_t at = offset + done;
    const std::size_t left = length - done;
    if (at >= buffer_offset_ && at - buffer_offset_ < buffer_length_) {
      const std::size_t n = std::min(left, static_cast<std::size_t>(buffer_length_ - (at - buffer_offset_)));
      std::memcpy(data + done, buffer_.data() + (at - buffer_offset_), n);
      done += n;
    } else if (left >= kReadAhead) {
      done += file_.ReadAt(at, data + done, left);
      break;
    } else {
      auto bytes = Read(at, left);
      if (bytes.empty()) break;
      std::memcpy(data + done, bytes.data(), bytes.size());
      done += bytes.size();
    }
  }
  return done;
}

std::size_t RangeSource::Read(std::uint8_t* data, std::size_t max_bytes) {
  if (pos_ >= end_) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, end_ - pos_));
  const std::size_t got = file_.ReadInto(pos_, data, want);
  pos_ += got;
  if (got < want) end_ = pos_;  // the file ends here
  if (cipher_ != nullptr) cipher_->ZipDecryptArray(std::span<std::uint8_t>(data, got));
  return got;
}

void CheckedSink::Write(const std::uint8_t* data, std::size_t size) {
  if (check_ == Check::Crc32) {
    crc_ = common::Crc32(crc_, data, size);
  } else if (check_ == Check::Crc16) {
    crc_ = common::Crc16(static_cast<std::uint16_t>(crc_), data, size);
  }
  count_ += size;
  disk_.Write(data, size);
  since_pump_ += size;
  if (since_pump_ >= kPumpEvery) {
    since_pump_ = 0;
    ui_.Pump();
  }
}

void CopyStream(ByteSource& source, ByteSink& sink, std::vector<std::uint8_t>& buffer, std::uint64_t expected) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(expected, 1), kCopyChunk));
  if (buffer.size() < wanted) buffer.resize(wanted);
  while (std::size_t n = source.Read(buffer.data(), buffer.size())) sink.Write(buffer.data(), n);
}

void FinishCheckedEntry(platform::Ui& ui, EntryOutput& disk, const CheckedSink& sink, std::uint32_t crc,
                        std::uint64_t uncompressed_size, std::uint16_t dos_date, std::uint16_t dos_time) {
  if (sink.count() > 0) {
    if (sink.crc() != crc) Say(ui, "CRC calculation failed");
  } else if (crc != 0) {
    Say(ui, "CRC error");
  }
  if (sink.count() != uncompressed_size) Say(ui, "Error in decompressed size");
  if (disk.Finish(dos_date, dos_time) != 0) Say(ui, "error writing file");
}

std::int32_t Clamped(std::uint64_t size) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(size, 0x7FFFFFFF));
}

std::string ReadArchive(const std::string& path) {
  auto file = platform::fs::ReadFile(path);
  if (!file) throw common::Error(common::ErrorKind::FileNotFound);
  return std::move(*file);
}

void Say(platform::Ui& ui, const std::string& text) {
  ui.MessageBox(text, "", platform::Icon::None, platform::Buttons::Ok);
}

void WriteCheckedEntry(platform::Ui& ui, SharedState& state, const std::string& name,
                       std::string& ToPath, std::uint32_t crc, std::uint32_t uncompressed_size,
                       std::uint16_t dos_date, std::uint16_t dos_time) {
  const std::size_t n = state.WorkBuffer.size();
  if (n > 0) {
    Cls_CRC32 crc32;
    if (static_cast<std::uint32_t>(crc32.CalcCRC32File(state.WorkBuffer)) != crc) {
      Say(ui, "CRC calculation failed");
    }
  } else if (crc != 0) {
    Say(ui, "CRC error");
  }
  if (n != uncompressed_size) Say(ui, "Error in decompressed size");
  if (WriteFileData(ui, name, ToPath, state.WorkBuffer, dos_date, dos_time) != 0) {
    Say(ui, "error writing file");
  }
}

void ReportEntry(platform::Ui& ui, const std::string& name, int done, int total) {
  ui.SetProgressFile(name);
  ui.SetProgressValue(done, total);
  ui.Pump();
}

bool HasDestination(platform::Ui& ui, const std::string& ToPath) {
  if (!ToPath.empty()) return true;
  Say(ui, "No path to store files");
  return false;
}

}  // namespace veklib::reader_support
