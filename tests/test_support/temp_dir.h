// A fresh folder per test, removed afterwards. Paths use the system's separator.
#pragma once

#include <string>
#include <vector>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path + separator + name
  std::string operator/(const std::string& name) const;

  // The folders that exist now, oldest first.
  static const std::vector<const TempDir*>& Live();

 private:
  std::string path_;
};

}  // namespace test_support
