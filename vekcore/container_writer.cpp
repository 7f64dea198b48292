#include "vekcore/container_writer.h"

#include "common/crc32.h"
#include "common/error.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"

namespace vekcore {
namespace {

using common::Error;
using common::ErrorKind;

[[noreturn]] void Refuse(const std::string& why) { throw Error(ErrorKind::InvalidArgument, why); }

void CheckValue(const std::string& what, const std::string& value, const std::string& forbidden) {
  auto bad = value.find_first_of(forbidden);
  if (bad != std::string::npos) {
    Refuse(what + " \"" + value + "\" contains '" + value[bad] + "', which the header reserves");
  }
}

template <typename Get>
std::string JoinMembers(const std::vector<MemberToWrite>& members, Get get) {
  std::string out;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out += '?';
    out += get(members[i]);
  }
  return out;
}

}  // namespace

std::string BuildContainer(platform::Ui& ui, const ContainerToWrite& c) {
  if (c.members.size() > static_cast<std::size_t>(kMaxMembers)) {
    Refuse("a container holds at most " + std::to_string(kMaxMembers) + " members, not " +
           std::to_string(c.members.size()));
  }
  if (c.password.size() == 1) Refuse("a one-character password would not protect the archive");
  CheckValue("The password", c.password, "*:?");
  for (const auto& m : c.members) {
    if (m.name.empty()) Refuse("a member has an empty name");
    CheckValue("The member name", m.name, "*:?");
    CheckValue("The note", m.note, "*:?");
    if (m.data.size() > 0x7FFFFFFF) Refuse("member \"" + m.name + "\" is larger than 2 GiB");
  }

  Codec codec(ui);
  std::vector<std::string> blocks;
  for (const auto& m : c.members) {
    std::string block;
    int r = codec.CompressToBlock(m.data, c.level, block);
    if (r != kZOk) Refuse("zlib failed with code " + std::to_string(r) + " on \"" + m.name + "\"");
    blocks.push_back(std::move(block));
  }

  std::string header = "Pass:" + c.password;
  header += "*Count:" + std::to_string(c.members.size());
  header += "*Names:" + JoinMembers(c.members, [](const auto& m) { return m.name; });
  header += "*Sizes:" + JoinMembers(c.members, [](const auto& m) { return std::to_string(m.data.size()); });
  std::size_t i = 0;
  header += "*Packed:" + JoinMembers(c.members, [&](const auto&) { return std::to_string(blocks[i++].size()); });
  header += "*Notes:" + JoinMembers(c.members, [](const auto& m) { return m.note; });
  header += "*Attr:" + JoinMembers(c.members, [](const auto& m) { return std::to_string(m.attributes); });
  header += "*Num:0";
  header += "*Dec:" + c.description;
  header += "*HDREND";  // the 7 characters that belong to no field

  std::string enciphered;
  try {
    enciphered = EncipherHeader(header, kHeaderKey);
  } catch (const Error&) {
    Refuse("the header holds a character the header cipher cannot carry (codes 245 to 255)");
  }

  std::string file = c.kind == ContainerKind::Vek ? "VEK!" : "ZEM!";
  file += enciphered;
  const std::size_t separator_at = file.size();
  file += kSeparator;
  if (file.find(kSeparator) != separator_at) {
    Refuse("the enciphered header would contain the separator; change the names or description");
  }
  for (const auto& b : blocks) file += b;
  file += CrcHex(common::Crc32(0, file.data(), file.size()));
  return file;
}

}  // namespace vekcore
