// Testing, extraction and listing of the plug-in on arbitrary bytes, in a scratch jail:
// testing writes nothing, and nothing may be written outside the extraction folder,
// whatever the header says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "fuzz/scratch_dir.h"
#include "platform/silent_ui.h"
#include "unvek/unvek.h"

namespace {


class Rows : public platform::ListViewSink {
 public:
  void Clear() override { rows.clear(); }
  int ColumnCount() override { return 7; }
  void AddRow(const std::vector<std::string>& cells) override { rows.push_back(cells); }
  std::vector<std::vector<std::string>> rows;
};

class Text : public platform::TextBoxSink {
 public:
  void SetText(const std::string& t) override { text = t; }
  std::string text;
};

namespace stdfs = std::filesystem;

const stdfs::path& Scratch() {
  static const fuzz_support::ScratchDir dir("vekfuzz-unvek", "jail");
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const stdfs::path jail = Scratch() / "jail";
  const stdfs::path archive = jail / "archive.vek";
  const stdfs::path out = jail / "out";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  platform::SilentUi ui(platform::Answer::No);
  try {
    unvek::TestReport report;
    unvek::TestArchive(ui, unvek::ArchiveKind::Vek, archive.string(), report);
  } catch (const common::Error&) {
  }
  if (stdfs::exists(out)) std::abort();  // a test writes nothing
  stdfs::create_directories(out);
  for (auto kind : {unvek::ArchiveKind::Vek, unvek::ArchiveKind::Zem}) {
    try {
      unvek::ExtractArchive(ui, kind, archive.string(), out.string(), true);
    } catch (const common::Error&) {
    }
    Rows rows;
    Text text;
    unvek::ListArchive(ui, kind, archive.string(), rows, text);
  }
  // Only the archive and the destination in the jail, only the extraction folder in the
  // destination, and nothing beside the jail.
  for (auto& e : stdfs::directory_iterator(jail)) {
    if (e.path() != archive && e.path() != out) std::abort();
  }
  for (auto& e : stdfs::directory_iterator(out)) {
    if (e.path().filename() != "archive") std::abort();
  }
  for (auto& e : stdfs::directory_iterator(Scratch())) {
    if (e.path().filename() != "jail") std::abort();
  }
  std::error_code ec;
  stdfs::remove_all(out, ec);
  return 0;
}
