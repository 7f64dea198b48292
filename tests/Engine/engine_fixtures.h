// Packages and stand-ins for the installer tests.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/install_package.h"
#include "vekcore/container_writer.h"

namespace engine_test {

// A VEK container around a plain header text and a data part, with a correct trailer.
// Lets a test write what our own writer refuses (1002 members, unsafe names, bad sizes).
std::string RawContainer(const std::string& plain_header, const std::string& data);
// The bytes followed by their CRC-32 trailer.
std::string WithTrailer(const std::string& body);

// A package made by our writer.
std::string Package(const std::vector<vekcore::MemberToWrite>& members, const std::string& password = "");

vekcore::MemberToWrite Member(const std::string& name, const std::string& data, std::int16_t attributes = 32);

// Every file below a folder, as "relative/path" -> content, with "/" between folders.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder);

class FakeHost : public setup::InstallHost {
 public:
  std::vector<int> widths;
  std::deque<std::optional<std::string>> passwords;
  int pass_asked = 0;
  bool ended = false;

  void SetLoadInWidth(int width) override { widths.push_back(width); }
  std::optional<std::string> AskPass() override {
    ++pass_asked;
    if (passwords.empty()) throw std::logic_error("unexpected Pass window");
    auto p = passwords.front();
    passwords.pop_front();
    return p;
  }
  void EndInstaller() override { ended = true; }
  bool Ended() const override { return ended; }
};

}  // namespace engine_test
