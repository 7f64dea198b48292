// LHA archives (.lzh, .lha): one header per member, of level 0, 1, 2 or 3, each naming its
// method by an id such as -lh5-. Every method that LHA writers still make is extracted;
// the rest are named and skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "veklib/readers/streamed_reader.h"

namespace veklib {

std::string LzhMethodText(const std::string& code);

struct LzhEntry : ListedEntry {
  std::uint16_t HeaderSize = 0;  // as the header's own size field gives it
  std::uint8_t HeaderLevel = 0;
  std::string MethodCode;  // three characters, such as lh5
  std::uint8_t Attribute = 0;
  std::optional<std::string> LinkTarget;  // of a Unix symbolic link, stored as "name|target"
};

class LzhDecoders;

class Cls_LZH : public StreamedReader<LzhEntry> {
 public:
  Cls_LZH(SharedState& state, platform::Ui& ui);
  ~Cls_LZH() override;

  // 0 always; the archive kind is 5 when at least one member was found.
  std::int16_t Get_Contents(const std::string& ZipName) override;
  std::string CommentsFile(std::int32_t FileNum) override { return Find(FileNum) ? "Not Supported" : ""; }
  std::string CommentsPack() override { return ""; }
  std::string SystemMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string VersionMadeBy(std::int32_t) override { return "UnKnown"; }
  std::string SystemNeeded(std::int32_t) override { return "UnKnown"; }
  std::string VersionNeeded(std::int32_t) override { return "UnKnown"; }

 protected:
  std::string MethodText(const LzhEntry& e) const override { return LzhMethodText(e.MethodCode); }
  std::string Unsupported(const LzhEntry& e) const override;
  void Decode(const LzhEntry& e, EntryJob& job) override;
  std::string LinkMessage(const LzhEntry& e) const override;

 private:
  void Walk(HeaderFile& file) override;

  std::unique_ptr<LzhDecoders> decoders_;  // made on the first entry that needs one
};

}  // namespace veklib
