// The type dispatcher: recognises a file by its extension and first two bytes, lists it
// with the matching reader and forwards every later query to that reader. It owns the
// state its readers share, so two dispatchers never see each other's listing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "veklib/archive_reader.h"

namespace veklib {

// The eight format classes, in the order the dispatcher holds them.
enum class ReaderId { Zip, GZip, Tar, Cab, Arj, Rar, Arc, Lzh };
inline constexpr std::size_t kReaderCount = 8;

// Makes the reader for an id; a factory may give nullptr for a format it leaves out.
using ReaderFactory = std::function<std::unique_ptr<ArchiveReader>(ReaderId, SharedState&, platform::Ui&)>;
std::unique_ptr<ArchiveReader> MakeBuiltInReader(ReaderId id, SharedState& state, platform::Ui& ui);
// The format's name as a person knows it; unlike the kind names, ARC and Cabinet differ.
const char* ReaderName(ReaderId id);

class Cls_GetFileType : public ArchiveReader {
 public:
  explicit Cls_GetFileType(platform::Ui& ui, ReaderFactory factory = MakeBuiltInReader);
  Cls_GetFileType(const Cls_GetFileType&) = delete;
  Cls_GetFileType& operator=(const Cls_GetFileType&) = delete;

  // -1 for an empty name, -2 when no format is recognised, 0 otherwise (also when the
  // chosen reader lists nothing; the archive kind then stays 0).
  std::int16_t Get_Contents(const std::string& ZipName) override;
  std::int16_t unpack(const Selection& ZippedFile, std::string& ToPath) override;
  std::int16_t UnpackTo(const Selection& ZippedFile, EntryOutput& out) override;
  bool CanUnpack() override;
  std::int32_t FileCount() override;
  std::string FileName(std::int32_t FileNum) override;
  std::string CommentsFile(std::int32_t FileNum) override;
  std::string CommentsPack() override;
  bool IsDir(std::int32_t FileNum) override;
  std::string Method(std::int32_t FileNum) override;
  std::int32_t CRC32(std::int32_t FileNum) override;
  std::int32_t Compressed_Size(std::int32_t FileNum) override;
  std::int32_t UnCompressed_Size(std::int32_t FileNum) override;
  Sizes FullSizes(std::int32_t FileNum) override;
  bool Encrypted(std::int32_t FileNum) override;
  Date FileDateTime(std::int32_t FileNum) override;
  std::string SystemMadeBy(std::int32_t FileNum) override;
  std::string VersionMadeBy(std::int32_t FileNum) override;
  std::string SystemNeeded(std::int32_t FileNum) override;
  std::string VersionNeeded(std::int32_t FileNum) override;

  const SharedState& state() const { return state_; }
  // The reader answering now; nullptr until a listing succeeds.
  ArchiveReader* CurrentReader() const { return current_; }
  // The format of the current reader; meaningful only while CurrentReader() is set.
  ReaderId CurrentId() const { return current_id_; }
  // The held instance for an id, if it was ever needed.
  ArchiveReader* Instance(ReaderId id) const { return readers_[static_cast<std::size_t>(id)].get(); }

 private:
  // Makes the reader current (creating it on first use) and lists the file with it;
  // false when this build has no reader for the id.
  bool ListWith(ReaderId id, const std::string& ZipName);
  ArchiveReader* Forward() const { return state_.ArchiveKind != kKindNone ? current_ : nullptr; }

  platform::Ui& ui_;
  ReaderFactory factory_;
  SharedState state_;
  std::array<std::unique_ptr<ArchiveReader>, kReaderCount> readers_;
  ArchiveReader* current_ = nullptr;
  ReaderId current_id_ = ReaderId::Zip;
};

}  // namespace veklib
