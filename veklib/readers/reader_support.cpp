#include "veklib/readers/reader_support.h"

#include <algorithm>

#include "common/error.h"
#include "platform/file_system.h"
#include "veklib/codecs/cls_crc32.h"
#include "veklib/disk_io.h"

namespace veklib::reader_support {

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
