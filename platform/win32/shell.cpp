// The Win32 shell: module file name and resources, the system directory, SHBrowseForFolder,
// SHGetDiskFreeSpace and ShellExecute, all through the ANSI functions.
#include "platform/shell.h"

#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

#include <algorithm>

namespace platform {
namespace {

class Win32Shell : public Shell {
 public:
  std::string ProgramPath() override {
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return std::string(buf, n);
  }

  std::optional<std::string> SystemDirectory() override {
    char buf[260] = {};
    UINT n = GetSystemDirectoryA(buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return std::nullopt;
    return std::string(buf, n);
  }

  std::string EnvironmentVariable(const std::string& name) override {
    char buf[32768];
    DWORD n = GetEnvironmentVariableA(name.c_str(), buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return {};
    return std::string(buf, n);
  }

  std::optional<std::string> CustomResource(int number) override {
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(number), "CUSTOM");
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(self, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    return std::string(static_cast<const char*>(bytes), SizeofResource(self, found));
  }

  std::vector<std::string> ListFolders(const std::string& path) override {
    std::string pattern = path;
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
    pattern += '*';
    std::vector<std::string> out;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
      std::string name = data.cFileName;
      const DWORD a = data.dwFileAttributes;
      if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
      if (name == "." || name == "..") continue;
      out.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return out;
  }

  std::string FallbackRoot() override { return "c:\\"; }

  std::string BrowseForFolder(const std::string& title) override {
    LPITEMIDLIST root = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &root);
    BROWSEINFOA info{};
    info.hwndOwner = GetActiveWindow();
    info.pidlRoot = root;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    std::string path;
    if (chosen) {
      char buf[260] = {};
      if (SHGetPathFromIDListA(chosen, buf)) path = buf;  // cut at the first zero
      CoTaskMemFree(chosen);
    }
    if (root) CoTaskMemFree(root);
    return path;
  }

  // The drive root is the path's first three characters.
  std::optional<std::uint64_t> FreeBytes(const std::string& path) override {
    std::string root = path.substr(0, 3);
    ULARGE_INTEGER available{}, total{}, free{};
    if (!SHGetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) return std::nullopt;
    return available.QuadPart;
  }

  std::string ThousandsSeparator() override {
    char buf[8] = {};
    int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, sizeof buf);
    return n > 1 ? std::string(buf) : ",";
  }

  void OpenUrl(const std::string& url) override {
    ShellExecuteA(nullptr, "Open", url.c_str(), "", "", SW_SHOWNORMAL);
  }
};

}  // namespace

Shell& SystemShell() {
  static Win32Shell shell;
  return shell;
}

}  // namespace platform
