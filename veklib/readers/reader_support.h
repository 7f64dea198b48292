// Pieces the readers share: reading the archive, their message boxes, the entry writer
// with its checks, and the cap on sizes that archives declare.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/ui.h"
#include "veklib/archive_reader.h"

namespace veklib::reader_support {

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
