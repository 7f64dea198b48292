// The POSIX shell: no system directory and no resources, so the installer skips the library
// write and the codec uses the system zlib; the folder picker asks on the terminal.
#include "platform/shell.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "platform/file_system.h"
#include "platform/posix/native_path.h"

namespace platform {
namespace {

class PosixShell : public Shell {
 public:
  std::string ProgramPath() override {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

  std::optional<std::string> SystemDirectory() override { return std::nullopt; }

  std::string EnvironmentVariable(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
  }

  std::optional<std::string> CustomResource(int) override { return std::nullopt; }

  std::vector<std::string> ListFolders(const std::string& path) override {
    std::vector<std::string> out;
    try {
      for (const auto& e : fs::ListDirectory(path)) {
        if (e.is_directory && !e.name.empty() && e.name[0] != '.') out.push_back(e.name);
      }
    } catch (...) {
    }
    return out;
  }

  std::string FallbackRoot() override {
    std::string home = EnvironmentVariable("HOME");
    if (home.empty() || !fs::IsDirectory(home)) return "/tmp/";
    if (home.back() != '/') home += '/';
    return home;
  }

  std::string BrowseForFolder(const std::string& title) override {
    std::cerr << title << ' ' << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // The nearest folder that exists stands for a path that does not exist yet.
  std::optional<std::uint64_t> FreeBytes(const std::string& path) override {
    std::string native = posix::NativePath(path);
    for (;;) {
      struct statvfs st {};
      if (!native.empty() && ::statvfs(native.c_str(), &st) == 0) {
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      }
      auto slash = native.find_last_of('/');
      if (slash == std::string::npos) return std::nullopt;
      native = slash == 0 ? (native == "/" ? std::string() : "/") : native.substr(0, slash);
      if (native.empty()) return std::nullopt;
    }
  }

  std::string ThousandsSeparator() override { return ","; }

  // A terminal installer does not start a browser; it shows the address.
  void OpenUrl(const std::string& url) override {
    std::cout << "Web page: " << url << '\n';
  }
};

}  // namespace

Shell& SystemShell() {
  static PosixShell shell;
  return shell;
}

}  // namespace platform
