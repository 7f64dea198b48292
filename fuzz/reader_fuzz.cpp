// One archive reader on arbitrary bytes, read from memory: list, ask every member, and test
// every entry into nothing. Built once per reader. The target built with VEK_FUZZ_TO_DISK
// extracts too, into a scratch folder, and checks that nothing was written beside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "fuzz/scratch_dir.h"
#include "platform/file_system.h"
#include "platform/silent_ui.h"
#include "veklib/entry_output.h"
#include "veklib/readers/arc.h"
#include "veklib/readers/arj.h"
#include "veklib/readers/cab.h"
#include "veklib/readers/gzip.h"
#include "veklib/readers/lzh.h"
#include "veklib/readers/rar.h"
#include "veklib/readers/tar.h"
#include "veklib/readers/zip.h"

namespace {

namespace stdfs = std::filesystem;

#ifdef VEK_FUZZ_TO_DISK
const stdfs::path& Scratch() {
  static const fuzz_support::ScratchDir dir("vekfuzz-disk-" VEK_FUZZ_ARCHIVE_NAME, "jail");
  return dir.path();
}

// Extracts everything below the jail; only the archive and the destination may then exist
// in it, and nothing beside it.
void ExtractAndCheck(VEK_FUZZ_READER& reader, const veklib::Selection& all, const std::uint8_t* data,
                     std::size_t size) {
  const stdfs::path archive = Scratch() / "jail" / VEK_FUZZ_ARCHIVE_NAME;
  const stdfs::path out = Scratch() / "jail" / "out";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string to = out.string();
  try {
    reader.unpack(all, to);
  } catch (const common::Error&) {
  }
  for (auto& e : stdfs::directory_iterator(Scratch() / "jail")) {
    if (e.path() != archive && e.path() != out) std::abort();
  }
  for (auto& e : stdfs::directory_iterator(Scratch())) {
    if (e.path().filename() != "jail") std::abort();
  }
  std::error_code ec;
  stdfs::remove_all(out, ec);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef VEK_FUZZ_TO_DISK
  const std::string path = (Scratch() / "jail" / VEK_FUZZ_ARCHIVE_NAME).string();
#else
  // A path that exists nowhere: every read comes from memory.
  const std::string path = "/nonexistent/vekfuzz/" VEK_FUZZ_ARCHIVE_NAME;
#endif
  platform::fs::MemoryFile memory(path, {data, size});
  platform::SilentUi ui(platform::Answer::Ok, "pw");
  veklib::SharedState state;
  VEK_FUZZ_READER reader(state, ui);
  try {
    reader.Get_Contents(path);
    const std::int32_t count = state.ArchiveKind ? state.EntryCount : 0;
    for (std::int32_t i = 0; i <= count + 1; ++i) {
      reader.FileName(i), reader.Method(i), reader.FileDateTime(i), reader.IsDir(i), reader.SystemMadeBy(i);
    }
    veklib::Selection all(static_cast<std::size_t>(count) + 1, true);
    veklib::CheckOnlyOutput nowhere;
    reader.UnpackTo(all, nowhere);
#ifdef VEK_FUZZ_TO_DISK
    ExtractAndCheck(reader, all, data, size);
#endif
  } catch (const common::Error&) {
  }
  return 0;
}
