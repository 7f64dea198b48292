// One list-only reader on arbitrary bytes: list, then ask every member of every entry and
// of the entries just outside the table. Built once per reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/silent_ui.h"
#include "veklib/readers/arc.h"
#include "veklib/readers/arj.h"
#include "veklib/readers/cab.h"
#include "veklib/readers/lzh.h"
#include "veklib/readers/rar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A path that exists nowhere: every read comes from memory.
  const std::string path = "/nonexistent/vekfuzz/" VEK_FUZZ_ARCHIVE_NAME;
  platform::fs::MemoryFile memory(path, {data, size});
  platform::SilentUi ui;
  veklib::SharedState state;
  VEK_FUZZ_READER reader(state, ui);
  reader.Get_Contents(path);
  const std::int32_t count = state.ArchiveKind ? state.EntryCount : 0;
  for (std::int32_t i = 0; i <= count + 1; ++i) {
    reader.FileName(i), reader.Method(i), reader.FileDateTime(i), reader.IsDir(i), reader.CRC32(i);
    reader.Compressed_Size(i), reader.UnCompressed_Size(i), reader.Encrypted(i);
    reader.SystemMadeBy(i), reader.VersionMadeBy(i), reader.SystemNeeded(i), reader.VersionNeeded(i);
    try {
      reader.CommentsFile(i);
    } catch (const common::Error&) {  // RAR and ARJ: past the table is a subscript error
    }
  }
  reader.CommentsPack();
  return 0;
}
