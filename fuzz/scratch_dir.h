// A folder of its own for a target that goes through files: named by the target and the
// process, so a campaign and a test run of the same target never write into each other's
// files; emptied at start (with the subfolder asked for made in it) and removed when the
// process ends normally.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fuzz_support {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name, const std::string& subfolder = "")
      : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_ / subfolder);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzz_support
