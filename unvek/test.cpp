// Testing VEK and ZEM archives: the checksum trailer, then each member expanded by the same
// codec call that extraction makes, into a sink that keeps nothing. Nothing is written.
#include <new>

#include "common/error.h"
#include "platform/file_system.h"
#include "unvek/unvek.h"
#include "vekcore/codec.h"

namespace unvek {

Outcome TestArchive(platform::Ui& ui, ArchiveKind kind, const std::string& archive, TestReport& report) {
  report = TestReport{};
  platform::fs::InputFile file(archive);
  if (!file.is_open()) throw common::Error(file.error());
  // A trailer that does not match is reported, and the members are still tried: they
  // tell which part of the archive is damaged.
  report.checksum_ok = file.size() >= 8 && vekcore::VerifyChecksum(file);
  OpenedArchive opened;
  try {
    if (!OpenArchive(ui, kind, file, opened)) return Outcome::WrongPassword;
  } catch (const std::bad_alloc&) {
    throw common::Error(common::ErrorKind::OutOfMemory);
  }
  const vekcore::MemberTable& members = opened.members;
  vekcore::Codec codec(ui);
  const vekcore::ByteSink discard = [](std::string_view) {};
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    ui.Pump();
    const std::string& name = members.MemberName[i];
    const std::uint64_t at = offset;
    const std::uint32_t stored = members.StoredSize[i];
    offset += stored;
    ++report.members;
    ui.SetProgressFile(name);
    ui.SetProgressValue(static_cast<int>(i), static_cast<int>(members.size()));
    if (const char* why = BlockDamage(at, stored, opened.data_size)) {
      report.damaged.push_back({name, why});
      continue;
    }
    if (stored != 0 && stored < 4) {
      report.damaged.push_back({name, kShortBlock});
      continue;
    }
    std::uint64_t length = 0;
    std::int32_t r = vekcore::kZOk;
    try {
      r = codec.ExpandBlockFrom(file, opened.data_at + at, stored, discard, length);
    } catch (const common::Error& e) {
      report.damaged.push_back({name, e.description()});
      continue;
    }
    report.bytes += length;
    if (r != vekcore::kZOk) {
      report.damaged.push_back({name, "zlib error " + std::to_string(r)});
    } else if (length != members.UnpackedSize[i]) {
      report.damaged.push_back({name, "expands to " + std::to_string(length) + " bytes, the header says " +
                                          std::to_string(members.UnpackedSize[i])});
    }
  }
  return report.sound() ? Outcome::Done : Outcome::Failed;
}

}  // namespace unvek
