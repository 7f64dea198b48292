#include "tests/test_support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <algorithm>
#include <random>

namespace test_support {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

namespace {
std::vector<const TempDir*>& LiveFolders() {
  static std::vector<const TempDir*> live;
  return live;
}
}  // namespace

const std::vector<const TempDir*>& TempDir::Live() { return LiveFolders(); }

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  std::filesystem::path p;
  do {
    p = base / ("vektest-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  } while (std::filesystem::exists(p));
  std::filesystem::create_directories(p);
  path_ = p.string();
  LiveFolders().push_back(this);
}

TempDir::~TempDir() {
  auto& live = LiveFolders();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  std::error_code ec;
  // Read-only files inside must not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& name) const { return path_ + kSep + name; }

}  // namespace test_support
