// The core's UTF-8 against the UTF-16 that the wide (...W) Windows functions take: every
// path, window text and COM string crosses the seam through these two.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace platform::win32 {

// Text that is not UTF-8 is a name whose format names no code page, kept as stored: it is
// read in the ANSI code page, as Windows programs have always read such names.
inline std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  UINT page = CP_UTF8;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n == 0) {
    page = CP_ACP;
    n = MultiByteToWideChar(CP_ACP, 0, utf8.data(), size, nullptr, 0);
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(page, 0, utf8.data(), size, out.data(), n);
  return out;
}

// A path, one folder or file name at a time: a stored name that is not UTF-8 below a
// destination that is keeps both right.
inline std::wstring PathToWide(std::string_view path) {
  std::wstring out;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find_first_of("\\/"), path.size());
    out += Utf8ToWide(path.substr(0, end));
    if (end < path.size()) out += static_cast<wchar_t>(path[end]);
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return out;
}

// length counts UTF-16 units; -1 reads up to the terminator. An unpaired surrogate becomes
// U+FFFD.
inline std::string WideToUtf8(const wchar_t* wide, int length = -1) {
  if (!wide || length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), n, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();  // the terminator
  return out;
}

inline std::string WideToUtf8(std::wstring_view wide) {
  return wide.empty() ? std::string() : WideToUtf8(wide.data(), static_cast<int>(wide.size()));
}

// The text of a window or control.
inline std::string WindowText(HWND window) {
  const int n = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), n + 1);
  return WideToUtf8(text.data(), got);
}

}  // namespace platform::win32
