// zlib's two one-shot functions, reached through a loader: at run time from the system
// directory on Windows, bound to the system zlib on Linux.
#pragma once

#include <string>

namespace platform {

struct ZlibApi {
  int (*compress2)(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                   unsigned long source_len, int level);
  int (*uncompress)(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                    unsigned long source_len);
};

inline constexpr const char* kZlibLibraryName = "zav5.dll";

// Throws common::Error(FileNotFound) naming the library when it cannot be loaded.
const ZlibApi& Zlib();

#ifdef _WIN32
// The library from one folder only: the system directory, for Zlib().
ZlibApi LoadZlib(const std::string& directory);
#endif

}  // namespace platform
