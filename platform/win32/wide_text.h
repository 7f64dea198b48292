// The core's UTF-8 against the UTF-16 that the wide (...W) Windows functions take: every
// path, window text and COM string crosses the seam through these two.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// Malformed UTF-8 becomes U+FFFD, as MultiByteToWideChar makes it.
inline std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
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
