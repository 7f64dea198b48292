// The registry of MemoryFile: a short list searched by path, which is all a fuzz target or a
// test ever holds.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_system.h"

namespace platform::fs {
namespace {

std::vector<MemoryFile*>& Registered() {
  static std::vector<MemoryFile*> list;
  return list;
}

}  // namespace

MemoryFile::MemoryFile(std::string path, std::span<const std::uint8_t> bytes)
    : path_(std::move(path)), bytes_(bytes) {
  Registered().push_back(this);
}

MemoryFile::~MemoryFile() {
  auto& list = Registered();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const std::span<const std::uint8_t>* MemoryFile::Find(const std::string& path) {
  const auto& list = Registered();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if ((*it)->path_ == path) return &(*it)->bytes_;
  }
  return nullptr;
}

std::size_t MemoryFile::ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, void* data,
                               std::size_t length) {
  if (offset >= bytes.size()) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - offset));
  if (n > 0) std::memcpy(data, bytes.data() + offset, n);
  return n;
}

}  // namespace platform::fs
