// The header-walking formats that extract (ARJ, ARC, LHA): unpack's checks and disk writer,
// and the entry loop that ZIP's unpack also follows (progress, unsafe names, folders, the
// password, the size and CRC checks after each entry). A format adds how one entry decodes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "veklib/codecs/byte_stream.h"
#include "veklib/readers/listed_reader.h"
#include "veklib/readers/reader_support.h"

namespace veklib {

template <class Entry>
class StreamedReader : public HeaderWalkReader<Entry> {
 public:
  bool CanUnpack() override { return true; }
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  // 0, or -10 when an entry was skipped (a method not decoded), -1 when a password was
  // needed and none was given.
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;

 protected:
  StreamedReader(SharedState& state, platform::Ui& ui, reader_support::Check check)
      : HeaderWalkReader<Entry>(state, ui), check_(check) {}

  // What decoding one entry has at hand besides the entry.
  struct EntryJob {
    reader_support::ArchiveFile& file;
    ByteSink& sink;                // takes the decoded bytes; counts them and their CRC
    const std::string& password;   // empty unless the entry is encrypted
  };

  // Why this reader cannot decode e ("the method lh2"), or empty when it can.
  virtual std::string Unsupported(const Entry& e) const = 0;
  // Why e, though decodable, does not make a whole file from this archive ("continues in the
  // next volume"), or empty. Such entries are named and skipped like unsupported ones.
  virtual std::string NotWhole(const Entry&) const { return {}; }
  // Entries that stand for no file or folder (labels) are passed over without a word.
  virtual bool HoldsNoFile(const Entry&) const { return false; }
  // Decodes e into job.sink, at most its unpacked size. Damaged data throws DecodeError or
  // common::Error; data that ends early may also just stop (the size check reports it).
  virtual void Decode(const Entry& e, EntryJob& job) = 0;
  // For a link entry, the message that names it; empty for any other entry. Links are
  // never created: the writer shows the message and the result is -10; a checker passes
  // them over, as they hold no data.
  virtual std::string LinkMessage(const Entry&) const { return {}; }
  // Solid formats, whose entries continue the decoder state of the ones before them: called
  // in archive order for every entry up to the last chosen one that is not decoded into a
  // sink (not chosen, or skipped), so the reader can decode it without writing it.
  virtual void PassOver(const Entry&, reader_support::ArchiveFile&) {}
  // A password the reader already holds (asked for while listing encrypted headers, or while
  // passing over an encrypted entry), so that it is not asked again; empty if none.
  virtual std::string KnownPassword() const { return {}; }
  // The CRC the decoded bytes must have. A format that checks an entry by another hash
  // answers the sink's own CRC when that hash matched, and another value when it did not.
  virtual std::uint32_t ExpectedCrc(const Entry& e, const reader_support::CheckedSink&) const { return e.Crc; }

 private:
  reader_support::Check check_;
};

template <class Entry>
std::int16_t StreamedReader<Entry>::unpack(const Selection& ZippedFile, std::string& ToPath) {
  const std::int32_t count = std::min<std::int32_t>(this->state_.EntryCount, static_cast<std::int32_t>(this->entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(this->state_.EntryCount) + 1) return -10;
  if (!reader_support::HasDestination(this->ui_, ToPath)) return -10;
  DiskWriter disk(this->ui_, ToPath);
  return UnpackTo(ZippedFile, disk);
}

template <class Entry>
std::int16_t StreamedReader<Entry>::UnpackTo(const Selection& ZippedFile, EntryOutput& disk) {
  using namespace reader_support;
  platform::Ui& ui = this->ui_;
  const std::int32_t count = std::min<std::int32_t>(this->state_.EntryCount, static_cast<std::int32_t>(this->entries_.size()));
  if (count == 0 || ZippedFile.size() != static_cast<std::size_t>(this->state_.EntryCount) + 1) return -10;
  this->state_.WorkBuffer.clear();
  // Copies: a host may list another archive while messages are pumped. The entries before
  // the last chosen one come too, to be passed over.
  std::vector<Entry> upto;
  std::vector<bool> is_chosen;
  std::int32_t last = 0;
  for (std::int32_t i = 1; i <= count; ++i) {
    if (ZippedFile[static_cast<std::size_t>(i)]) last = i;
  }
  for (std::int32_t i = 1; i <= last; ++i) {
    upto.push_back(this->entries_[static_cast<std::size_t>(i) - 1]);
    is_chosen.push_back(ZippedFile[static_cast<std::size_t>(i)]);
  }
  const int total = static_cast<int>(std::count(is_chosen.begin(), is_chosen.end(), true));
  ArchiveFile file(this->state_.ArchivePath);
  CheckedSink sink(ui, disk, check_);
  std::string password;
  const std::string no_password;
  std::int16_t result = 0;
  int done = 0;

  for (std::size_t index = 0; index < upto.size(); ++index) {
    const Entry& e = upto[index];
    if (!is_chosen[index]) {
      PassOver(e, file);
      continue;
    }
    if (HoldsNoFile(e)) continue;
    ReportEntry(ui, e.Name, done++, total);
    if (disk.WritesFiles() && IsUnsafeName(e.Name)) {
      Say(ui, UnsafeNameMessage(e.Name));
      PassOver(e, file);
      continue;
    }
    if (e.Folder) {
      const std::string path = disk.FolderPath(e.Name);
      if (!disk.MakeFolder(path)) Say(ui, "error creating directory " + path);
      continue;
    }
    if (const std::string link = LinkMessage(e); !link.empty()) {
      PassOver(e, file);
      if (!disk.WritesFiles()) continue;
      Say(ui, link);
      result = -10;
      continue;
    }
    if (const std::string why = NotWhole(e); !why.empty()) {
      Say(ui, std::string(disk.WritesFiles() ? "Not extracted: \"" : "Not checked: \"") + e.Name + "\" " + why);
      PassOver(e, file);
      result = -10;
      continue;
    }
    if (const std::string why = Unsupported(e); !why.empty()) {
      Say(ui, std::string(disk.WritesFiles() ? "Not extracted: \"" : "Not checked: \"") + e.Name + "\" uses " + why +
                  ", which this library cannot decode");
      PassOver(e, file);
      result = -10;
      continue;
    }
    if (e.IsEncrypted && password.empty()) password = KnownPassword();
    if (e.IsEncrypted && password.empty()) {
      password = ui.InputBox("Please write valid password!", "Password required");
      if (password.empty()) {
        Say(ui, "Password is incorrect");
        return -1;
      }
    }
    disk.Begin(e.Name);
    sink.Reset();
    EntryJob job{file, sink, e.IsEncrypted ? password : no_password};
    try {
      Decode(e, job);
    } catch (const DecodeError& error) {
      Say(ui, e.Name + ": " + error.what());
    } catch (const common::Error& error) {
      if (error.kind() == common::ErrorKind::OutOfMemory) throw;
      Say(ui, e.Name + ": " + error.description());
    }
    FinishCheckedEntry(ui, disk, sink, ExpectedCrc(e, sink), static_cast<std::uint64_t>(e.UnpackedSize), e.DosDate, e.DosTime);
  }
  this->state_.WorkBuffer.clear();
  return result;
}

}  // namespace veklib
