// Whole RAR archives, read from memory by our reader and by libarchive: every entry both
// decode whole (the size and CRC of its header for ours, no error and the size for
// libarchive) has the same bytes in both (for RAR 5, whenever both give the whole size), and
// a RAR 5 entry libarchive decodes to the check of its header we decode too. Other entries
// either refuses are passed over. Both layouts, that of RAR 1.5-4.x and that of RAR 5, are
// read.
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/error.h"
#include "platform/file_system.h"
#include "platform/silent_ui.h"
#include "veklib/codecs/blake2sp.h"
#include "veklib/entry_output.h"
#include "veklib/readers/rar.h"

namespace {

// Keeps the bytes of the one entry chosen.
class KeepingOutput : public veklib::EntryOutput {
 public:
  bool WritesFiles() const override { return false; }
  std::string FolderPath(const std::string& name) const override { return name; }
  bool MakeFolder(const std::string&) override { return true; }
  void Begin(const std::string&) override { bytes.emplace(); }
  void Write(const std::uint8_t* data, std::size_t size) override {
    if (bytes && bytes->size() < (64u << 20)) bytes->insert(bytes->end(), data, data + size);
  }
  std::int16_t Finish(std::uint16_t, std::uint16_t) override { return 0; }
  std::optional<std::vector<std::uint8_t>> bytes;
};

// The entry's own check passes on bytes: its CRC-32, or for RAR 5 whichever checks it has.
bool Checks(const veklib::RarEntry& e, const std::vector<std::uint8_t>& bytes) {
  if (e.HasCrc && common::Crc32(0, bytes.data(), bytes.size()) != e.Crc) return false;
  if (e.Hash) {
    veklib::Blake2sp h;
    h.Update(bytes.data(), bytes.size());
    if (h.Final() != *e.Hash) return false;
  }
  return e.HasCrc || e.Hash;
}

// Keeps every message, to tell why an entry failed.
class RecordingUi : public platform::SilentUi {
 public:
  RecordingUi() : SilentUi(platform::Answer::Ok, "") {}
  platform::Answer MessageBox(const std::string& text, const std::string&, platform::Icon, platform::Buttons) override {
    said += text + "\n";
    return platform::Answer::Ok;
  }
  std::string said;
};

struct Decoded {
  std::int64_t size = -1;
  std::optional<std::vector<std::uint8_t>> bytes;  // when decoded whole
};

// libarchive's entries in order, each with its bytes when it read them without error.
std::vector<Decoded> LibarchiveEntries(const std::uint8_t* data, std::size_t size) {
  std::vector<Decoded> out;
  archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  if (archive_read_open_memory(a, data, size) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (out.size() < 64 && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      Decoded d;
      d.size = archive_entry_size(entry);
      if (archive_entry_filetype(entry) == AE_IFREG && d.size >= 0 && d.size < (16 << 20)) {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        if (n == 0 && static_cast<std::int64_t>(bytes.size()) == d.size) d.bytes = std::move(bytes);
      }
      out.push_back(std::move(d));
      if (!out.back().bytes && archive_entry_filetype(entry) == AE_IFREG) break;  // a failed entry may leave the stream unusable
    }
  }
  archive_read_free(a);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = "/nonexistent/vekfuzz/a.rar";
  platform::fs::MemoryFile memory(path, {data, size});
  RecordingUi ui;
  veklib::SharedState state;
  veklib::Cls_Rar reader(state, ui);
  const auto theirs = LibarchiveEntries(data, size);
  try {
    reader.Get_Contents(path);
    const std::int32_t count = state.ArchiveKind ? state.EntryCount : 0;
    const auto& entries = reader.entries();
    for (std::int32_t i = 1; i <= count && static_cast<std::size_t>(i) <= theirs.size(); ++i) {
      const veklib::RarEntry& e = entries[static_cast<std::size_t>(i) - 1];
      const Decoded& t = theirs[static_cast<std::size_t>(i) - 1];
      if (t.size != e.UnpackedSize) break;  // the two lists part here
      if (!t.bytes || e.Folder || e.UnpackedSize > (16 << 20)) continue;
      veklib::Selection one(static_cast<std::size_t>(count) + 1, false);
      one[static_cast<std::size_t>(i)] = true;
      KeepingOutput ours;
      ui.said.clear();
      reader.UnpackTo(one, ours);
      // RAR 5 entries are compared whenever both give the whole size, checked or not.
      const bool ours_whole = ours.bytes && static_cast<std::int64_t>(ours.bytes->size()) == e.UnpackedSize &&
                              (e.Rar5 || Checks(e, *ours.bytes));
      // A RAR 5 entry libarchive gives with the header's own check we must give too, unless
      // it is one we refuse by design (encryption, a dictionary beyond this build) or its
      // stream needs bits past its packed data, which libarchive takes from the bytes after.
      if (e.Rar5 && !ours_whole && Checks(e, *t.bytes) && !e.IsEncrypted &&
          e.Dictionary <= veklib::Rar5LzDecoder::kMaxDictionary &&
          ui.said.find("the packed data ends") == std::string::npos) {
        std::abort();
      }
      if (ours_whole && *ours.bytes != *t.bytes) std::abort();
    }
  } catch (const common::Error&) {
  }
  return 0;
}

// libarchive's RAR 5 reader asks malloc for sizes near 2^64 on some damaged headers; it
// copes with a null answer, so that is what it gets instead of an abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
