// LHA archives (.lzh, .lha): one header per member, of level 0, 1, 2 or 3, each naming its
// method by an id such as -lh5-. Listed only.
#pragma once

#include <cstdint>
#include <string>

#include "veklib/readers/listed_reader.h"

namespace veklib {

std::string LzhMethodText(const std::string& code);

struct LzhEntry : ListedEntry {
  std::uint16_t HeaderSize = 0;  // as the header's own size field gives it
  std::uint8_t HeaderLevel = 0;
  std::string MethodCode;  // three characters, such as lh5
  std::uint8_t Attribute = 0;
};

class Cls_LZH : public ListOnlyReader<LzhEntry> {
 public:
  Cls_LZH(SharedState& state, platform::Ui& ui) : ListOnlyReader(state, ui) {}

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

 private:
  void Walk(HeaderFile& file) override;
};

}  // namespace veklib
