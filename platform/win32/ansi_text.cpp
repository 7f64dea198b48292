/*
 * Converts between the active ANSI code page and UTF-8 by way of UTF-16: each direction decodes to
 * wide text with one code page and encodes it with the other.
 */
#include "platform/ansi_text.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

std::wstring ToWide(UINT page, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures, and the second writes exactly that many wide characters.
  const int n = MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(page, 0, text.data(), size, out.data(), n);
  return out;
}

std::string FromWide(UINT page, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(page, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) { return FromWide(CP_UTF8, ToWide(CP_ACP, ansi)); }
std::string Utf8ToAnsi(std::string_view utf8) { return FromWide(CP_ACP, ToWide(CP_UTF8, utf8)); }

}  // namespace platform
