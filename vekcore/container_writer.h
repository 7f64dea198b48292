// Writes VEK and ZEM containers. It refuses anything that a reader could not read back:
// characters the cipher cannot carry, field separators inside values, a cipher text that
// would contain the separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace vekcore {

enum class ContainerKind { Vek, Zem };

struct MemberToWrite {
  std::string name;  // relative, "\" between folders
  std::string data;
  std::string note;
  std::int16_t attributes = 32;
  // When set, the member is this file, read a chunk at a time by WriteContainerFile; data
  // is then unused.
  std::string source = {};
};

struct ContainerToWrite {
  ContainerKind kind = ContainerKind::Vek;
  std::string password;  // empty: not protected
  std::string description;
  std::int16_t level = 6;
  std::vector<MemberToWrite> members;
};

// The complete file. Throws common::Error(InvalidArgument) with a description of what
// could not be written.
std::string BuildContainer(platform::Ui& ui, const ContainerToWrite& container);

// The same file written to path in memory that does not grow with the members: their blocks
// are compressed into a scratch file in path's folder, then the tag, header, blocks and
// trailer are written under a temporary name and renamed over path. Returns its size. A
// failure leaves path as it was. Throws as BuildContainer, and the file errors of a source.
std::uint64_t WriteContainerFile(platform::Ui& ui, const ContainerToWrite& container,
                                 const std::string& path);

}  // namespace vekcore
