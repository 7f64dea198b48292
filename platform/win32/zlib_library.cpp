// zlib is loaded by its full path in the system directory, never from the current
// directory, so a planted zav5.dll beside a package is not picked up.
#include "platform/zlib_library.h"

#include <windows.h>

#include <string>

#include "common/error.h"

namespace platform {

ZlibApi LoadZlib(const std::string& directory) {
  std::string path = directory + "\\" + kZlibLibraryName;
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  auto compress = module ? GetProcAddress(module, "compress2") : nullptr;
  auto uncompress = module ? GetProcAddress(module, "uncompress") : nullptr;
  if (!compress || !uncompress) {
    throw common::Error(common::ErrorKind::FileNotFound,
                        std::string("File not found: ") + kZlibLibraryName);
  }
  ZlibApi api{};
  api.compress2 = reinterpret_cast<decltype(api.compress2)>(reinterpret_cast<void*>(compress));
  api.uncompress = reinterpret_cast<decltype(api.uncompress)>(reinterpret_cast<void*>(uncompress));
  return api;
}

const ZlibApi& Zlib() {
  static ZlibApi api{};
  if (api.compress2 && api.uncompress) return api;
  char system_dir[MAX_PATH] = {};
  UINT n = GetSystemDirectoryA(system_dir, MAX_PATH);
  api = LoadZlib(std::string(system_dir, n));
  return api;
}

}  // namespace platform
