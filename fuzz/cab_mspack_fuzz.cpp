// The cabinet reader against libmspack on arbitrary bytes: where both list the same entries,
// each entry is extracted alone by each; where both give bytes, they must be the same bytes.
// Their refusals differ both ways: the reader refuses damaged data that libmspack reads on
// through (a Deflate block that makes no sense, a block without "CK"), and libmspack refuses
// files of folders it takes for part of an incomplete set.
// Cabinets of a set are left out (libmspack follows a set only when told its other parts).
// A cabinet after other bytes is the one libmspack's search finds at the same offset.
#include <mspack.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/scratch_dir.h"
#include "platform/silent_ui.h"
#include "veklib/entry_output.h"
#include "veklib/readers/cab.h"

namespace {

namespace stdfs = std::filesystem;

const stdfs::path& Scratch() {
  static const fuzz_support::ScratchDir dir("vekfuzz-cab-mspack");
  return dir.path();
}

// Keeps the one entry's bytes.
class Memory : public veklib::EntryOutput {
 public:
  bool WritesFiles() const override { return false; }
  std::string FolderPath(const std::string& name) const override { return name; }
  bool MakeFolder(const std::string&) override { return true; }
  void Begin(const std::string&) override { bytes.clear(); }
  void Write(const std::uint8_t* data, std::size_t size) override { bytes.append(reinterpret_cast<const char*>(data), size); }
  std::int16_t Finish(std::uint16_t, std::uint16_t) override { return 0; }
  std::string bytes;
};

class CountingUi : public platform::SilentUi {
 public:
  platform::Answer MessageBox(const std::string&, const std::string&, platform::Icon, platform::Buttons) override {
    ++boxes;
    return platform::Answer::Ok;
  }
  int boxes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const stdfs::path archive = Scratch() / "a.cab";
  const stdfs::path peer_out = Scratch() / "peer.out";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  CountingUi ui;
  veklib::SharedState state;
  veklib::Cls_Cab reader(state, ui);
  reader.Get_Contents(archive.string());
  if (ui.boxes != 0 || state.EntryCount == 0 || (reader.header().CabFlags & 3) != 0) return 0;


  mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
  if (cabd == nullptr) return 0;
  // libmspack keeps the name and opens the file again to extract.
  const std::string archive_name = archive.string();
  // A cabinet past leading data is compared with the one libmspack's search finds there.
  mscabd_cabinet* opened = reader.header().Offset == 0 ? cabd->open(cabd, archive_name.c_str())
                                                       : cabd->search(cabd, archive_name.c_str());
  mscabd_cabinet* cab = opened;
  while (cab != nullptr && cab->base_offset != static_cast<off_t>(reader.header().Offset)) cab = cab->next;
  if (cab != nullptr) {
    // Only where both list the same entries: libmspack reads the file entries right after
    // the folders, the reader where the header's coffFiles says.
    std::int32_t n = 0;
    bool same = true;
    for (mscabd_file* f = cab->files; f != nullptr; f = f->next) {
      ++n;
      same = same && n <= state.EntryCount && reader.FileName(n) == f->filename &&
             static_cast<std::uint32_t>(reader.UnCompressed_Size(n)) == f->length;
    }
    if (same && n == state.EntryCount) {
      std::int32_t i = 0;
      for (mscabd_file* f = cab->files; f != nullptr; f = f->next) {
        ++i;
        std::error_code ec;
        stdfs::remove(peer_out, ec);
        const bool peer_ok = cabd->extract(cabd, f, peer_out.string().c_str()) == MSPACK_ERR_OK;
        std::string peer_bytes;
        if (peer_ok) {
          std::ifstream in(peer_out, std::ios::binary);
          peer_bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        veklib::Selection one(static_cast<std::size_t>(state.EntryCount) + 1, false);
        one[static_cast<std::size_t>(i)] = true;
        Memory out;
        ui.boxes = 0;
        const std::int16_t result = reader.UnpackTo(one, out);
        const bool ours_ok = result == 0 && ui.boxes == 0;
        if (ours_ok && peer_ok && out.bytes != peer_bytes) {
          std::fprintf(stderr, "entry %d (%s): libmspack gave %zu bytes, the reader %zu other bytes\n", i, f->filename,
                       peer_bytes.size(), out.bytes.size());
          std::abort();
        }
      }
    }
  }
  if (opened != nullptr) cabd->close(cabd, opened);
  mspack_destroy_cab_decompressor(cabd);
  return 0;
}
