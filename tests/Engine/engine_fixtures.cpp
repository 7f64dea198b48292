/*
 * Builds packages for the installer tests in two ways. Package runs the real writer through
 * BuildContainer with a silent ScriptedUi. RawContainer assembles the bytes by hand around a
 * header the caller writes, so tests can feed the engine containers the writer would refuse. Both
 * end with the hex CRC-32 trailer from WithTrailer, and FilesBelow reads an installed tree back
 * for comparison.
 */
#include "tests/Engine/engine_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/crc32.h"
#include "platform/testing/scripted_ui.h"
#include "vekcore/container.h"

namespace engine_test {

std::string WithTrailer(const std::string& body) {
  // The CRC starts from 0 and covers every byte of body, so any byte changed afterwards needs the
  // trailer recomputed.
  return body + vekcore::CrcHex(common::Crc32(0, body.data(), body.size()));
}

std::string RawContainer(const std::string& plain_header, const std::string& data) {
  // The layout is the magic text, the header enciphered with the fixed header key, the separator,
  // and then the data part unchanged; the trailer covers all four.
  return WithTrailer("VEK!" + vekcore::EncipherHeader(plain_header, vekcore::kHeaderKey) +
                     vekcore::kSeparator + data);
}

std::string Package(const std::vector<vekcore::MemberToWrite>& members, const std::string& password) {
  platform::testing::ScriptedUi ui;
  vekcore::ContainerToWrite c;
  c.password = password;
  c.members = members;
  return vekcore::BuildContainer(ui, c);
}

vekcore::MemberToWrite Member(const std::string& name, const std::string& data, std::int16_t attributes) {
  vekcore::MemberToWrite m;
  m.name = name;
  m.data = data;
  m.attributes = attributes;
  return m;
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder) {
  namespace sfs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  // A missing folder gives an empty list rather than an exception, so a test can check that
  // nothing was installed.
  if (!sfs::is_directory(folder, ec)) return out;
  for (const auto& e : sfs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    out.emplace_back(e.path().lexically_relative(folder).generic_string(), content.str());
  }
  // Sorting by relative path makes the result independent of directory iteration order, so tests
  // can compare it against a literal list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace engine_test
