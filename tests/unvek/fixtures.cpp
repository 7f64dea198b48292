/*
 * Builds archive bytes for the unvek tests. Pack runs the project's writer with a throwaway
 * scripted Ui. RawContainer assembles a container by hand around any header text and seals it with
 * a CRC-32 trailer. StoredBlock returns one member's stored block as the codec makes it at level
 * 6.
 */
#include "tests/unvek/fixtures.h"

#include "common/crc32.h"
#include "platform/testing/scripted_ui.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"

namespace unvek_test {

std::string Pack(vekcore::ContainerKind kind, const std::vector<vekcore::MemberToWrite>& members,
                 const std::string& password, const std::string& description) {
  platform::testing::ScriptedUi ui;
  vekcore::ContainerToWrite c;
  c.kind = kind;
  c.members = members;
  c.password = password;
  c.description = description;
  return vekcore::BuildContainer(ui, c);
}

std::string RawContainer(const std::string& tag, const std::string& plain_header,
                         const std::string& data) {
  std::string file = tag + vekcore::EncipherHeader(plain_header, vekcore::kHeaderKey) +
                     vekcore::kSeparator + data;
  // The CRC runs over tag, enciphered header, separator and data together, so changing any of
  // those bytes afterwards breaks the trailer.
  return file + vekcore::CrcHex(common::Crc32(0, file.data(), file.size()));
}

std::string StoredBlock(const std::string& bytes) {
  platform::testing::ScriptedUi ui;
  vekcore::Codec codec(ui);
  std::string block;
  codec.CompressToBlock(bytes, 6, block);
  return block;
}

}  // namespace unvek_test
