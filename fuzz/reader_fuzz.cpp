// One archive reader on arbitrary bytes: list, ask every member, test every member into
// nothing, extract into a scratch folder, and check that nothing was written beside it.
// Built once per reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "platform/silent_ui.h"
#include "veklib/entry_output.h"
#include "veklib/readers/cab.h"
#include "veklib/readers/gzip.h"
#include "veklib/readers/tar.h"
#include "veklib/readers/zip.h"

namespace {


namespace stdfs = std::filesystem;

const stdfs::path& Scratch() {
  static const stdfs::path dir = [] {
    // One folder per target, emptied at start, so runs leave at most one behind.
    auto p = stdfs::temp_directory_path() / ("vekfuzz-" VEK_FUZZ_ARCHIVE_NAME);
    std::error_code ec;
    stdfs::remove_all(p, ec);
    stdfs::create_directories(p / "jail");
    return p;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const stdfs::path archive = Scratch() / "jail" / VEK_FUZZ_ARCHIVE_NAME;
  const stdfs::path out = Scratch() / "jail" / "out";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  platform::SilentUi ui(platform::Answer::Ok, "pw");
  veklib::SharedState state;
  VEK_FUZZ_READER reader(state, ui);
  try {
    reader.Get_Contents(archive.string());
    const std::int32_t count = state.ArchiveKind ? state.EntryCount : 0;
    for (std::int32_t i = 0; i <= count + 1; ++i) {
      reader.FileName(i), reader.Method(i), reader.FileDateTime(i), reader.IsDir(i), reader.SystemMadeBy(i);
    }
    veklib::Selection all(static_cast<std::size_t>(count) + 1, true);
    veklib::CheckOnlyOutput nowhere;
    reader.UnpackTo(all, nowhere);
    if (stdfs::exists(out)) std::abort();  // a test writes nothing
    std::string to = out.string();
    reader.unpack(all, to);
  } catch (const common::Error&) {
  }
  // Only the archive and the destination may exist in the jail, and nothing beside it.
  for (auto& e : stdfs::directory_iterator(Scratch() / "jail")) {
    if (e.path() != archive && e.path() != out) std::abort();
  }
  for (auto& e : stdfs::directory_iterator(Scratch())) {
    if (e.path().filename() != "jail") std::abort();
  }
  std::error_code ec;
  stdfs::remove_all(out, ec);
  return 0;
}
