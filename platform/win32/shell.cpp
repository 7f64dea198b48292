// The Win32 shell: module file name and resources, the system directory, SHBrowseForFolder,
// SHGetDiskFreeSpace and ShellExecute, all through the wide functions with UTF-8 texts.
#include "platform/shell.h"

#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

using win32::Utf8ToWide;
using win32::WideToUtf8;

class Win32Shell : public Shell {
 public:
  std::string ProgramPath() override {
    std::wstring buf(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the buffer size when it truncates, so the buffer doubles (260,
    // 520, 1040 units…) until the count comes out smaller.
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n < buf.size()) return WideToUtf8(buf.data(), static_cast<int>(n));
      buf.resize(buf.size() * 2);
    }
  }

  std::optional<std::string> SystemDirectory() override {
    wchar_t buf[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    // 0 means failure, and MAX_PATH or more is the size that would be needed; both give nullopt
    // rather than a cut path.
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    return WideToUtf8(buf, static_cast<int>(n));
  }

  std::string EnvironmentVariable(const std::string& name) override {
    std::wstring buf(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(Utf8ToWide(name).c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    // An unset variable and an empty one both give an empty string.
    if (n == 0 || n >= buf.size()) return {};
    return WideToUtf8(buf.data(), static_cast<int>(n));
  }

  std::optional<std::string> CustomResource(int number) override {
    // Reads resources of type CUSTOM from the executable itself; the bytes belong to the loaded
    // module, so they are copied into the string.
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
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(Utf8ToWide(pattern).c_str(), &data);
    // A missing or unreadable folder gives an empty list rather than an error.
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
      std::string name = WideToUtf8(data.cFileName);
      const DWORD a = data.dwFileAttributes;
      // Hidden and system folders are skipped; the rest keep FindFirstFileW's order, unsorted.
      if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
      if (name == "." || name == "..") continue;
      out.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return out;
  }

  std::string FallbackRoot() override { return "c:\\"; }

  std::string BrowseForFolder(const std::string& title) override {
    LPITEMIDLIST root = nullptr;
    // Browsing starts at the desktop. Both item lists come from the shell and are freed with
    // CoTaskMemFree.
    SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &root);
    const std::wstring wide_title = Utf8ToWide(title);
    BROWSEINFOW info{};
    info.hwndOwner = GetActiveWindow();
    info.pidlRoot = root;
    info.lpszTitle = wide_title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
    std::string path;
    if (chosen) {
      wchar_t buf[MAX_PATH] = {};
      if (SHGetPathFromIDListW(chosen, buf)) path = WideToUtf8(buf);  // cut at the first zero
      CoTaskMemFree(chosen);
    }
    if (root) CoTaskMemFree(root);
    return path;
  }

  // The drive root is the path's first three characters.
  std::optional<std::uint64_t> FreeBytes(const std::string& path) override {
    // A path shorter than three characters is passed whole. available is what this user may use,
    // which quotas can make smaller than free.
    const std::wstring root = Utf8ToWide(path.substr(0, 3));
    ULARGE_INTEGER available{}, total{}, free{};
    if (!SHGetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return std::nullopt;
    return available.QuadPart;
  }

  std::string ThousandsSeparator() override {
    wchar_t buf[8] = {};
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, 8);
    // n counts the terminator, so 1 means an empty separator and a comma is used instead.
    return n > 1 ? WideToUtf8(buf) : ",";
  }

  void OpenUrl(const std::string& url) override {
    ShellExecuteW(nullptr, L"Open", Utf8ToWide(url).c_str(), L"", L"", SW_SHOWNORMAL);
  }
};

}  // namespace

Shell& SystemShell() {
  // Created on the first call and shared by every caller after it.
  static Win32Shell shell;
  return shell;
}

}  // namespace platform
