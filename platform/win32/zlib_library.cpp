// zlib is loaded by its full path in the system directory, never from the current
// directory, so a planted zav5.dll beside a package is not picked up.
#include "platform/zlib_library.h"

#include <windows.h>

#include <string>

#include "common/error.h"
#include "platform/win32/wide_text.h"

namespace platform {

namespace {

// zlib1.dll's z_stream on i686: fourteen 4-byte fields.
static_assert(sizeof(void*) != 4 || sizeof(ZStream) == 56);

template <typename F>
void Bind(HMODULE module, const char* name, F& slot, bool& missing) {
  FARPROC p = module ? GetProcAddress(module, name) : nullptr;
  if (!p) missing = true;
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

}  // namespace

ZlibApi LoadZlib(const std::string& directory) {
  std::string path = directory + "\\" + kZlibLibraryName;
  HMODULE module = LoadLibraryExW(win32::Utf8ToWide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ZlibApi api{};
  bool missing = false;
  Bind(module, "compress2", api.compress2, missing);
  Bind(module, "uncompress", api.uncompress, missing);
  Bind(module, "inflateInit_", api.inflateInit_, missing);
  Bind(module, "inflate", api.inflate, missing);
  Bind(module, "inflateReset", api.inflateReset, missing);
  Bind(module, "inflateEnd", api.inflateEnd, missing);
  Bind(module, "deflateInit_", api.deflateInit_, missing);
  Bind(module, "deflate", api.deflate, missing);
  Bind(module, "deflateReset", api.deflateReset, missing);
  Bind(module, "deflateEnd", api.deflateEnd, missing);
  if (missing) {
    throw common::Error(common::ErrorKind::FileNotFound,
                        std::string("File not found: ") + kZlibLibraryName);
  }
  return api;
}

const ZlibApi& Zlib() {
  static ZlibApi api{};
  if (api.compress2) return api;
  wchar_t system_dir[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
  api = LoadZlib(win32::WideToUtf8(system_dir, static_cast<int>(n < MAX_PATH ? n : 0)));
  return api;
}

}  // namespace platform
