// zlib's one-shot functions and its streaming interface, reached through a loader: at run
// time from the system directory on Windows, bound to the system zlib on Linux.
#pragma once

#include <string>

namespace platform {

// zlib's z_stream, field for field with the same C types, so either backend hands it to
// the library unchanged. Set zalloc, zfree and opaque to null before the Init call.
struct ZStream {
  const unsigned char* next_in;
  unsigned int avail_in;
  unsigned long total_in;
  unsigned char* next_out;
  unsigned int avail_out;
  unsigned long total_out;
  const char* msg;
  void* state;
  void* zalloc;
  void* zfree;
  void* opaque;
  int data_type;
  unsigned long adler;
  unsigned long reserved;
};

inline constexpr int kZNoFlush = 0;
inline constexpr int kZFinish = 4;
inline constexpr int kZStreamEnd = 1;
inline constexpr int kZNeedDict = 2;

// The library checks only the first character of the version it is given.
inline constexpr const char* kZlibVersion = "1.2.13";

struct ZlibApi {
  int (*compress2)(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                   unsigned long source_len, int level);
  int (*uncompress)(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                    unsigned long source_len);
  // The exported names behind zlib's inflateInit and deflateInit macros.
  int (*inflateInit_)(ZStream* strm, const char* version, int stream_size);
  int (*inflate)(ZStream* strm, int flush);
  int (*inflateReset)(ZStream* strm);
  int (*inflateEnd)(ZStream* strm);
  int (*deflateInit_)(ZStream* strm, int level, const char* version, int stream_size);
  int (*deflate)(ZStream* strm, int flush);
  int (*deflateReset)(ZStream* strm);
  int (*deflateEnd)(ZStream* strm);
};

inline constexpr const char* kZlibLibraryName = "zav5.dll";

// Throws common::Error(FileNotFound) naming the library when it cannot be loaded.
const ZlibApi& Zlib();

#ifdef _WIN32
// The library from one folder only: the system directory, for Zlib().
ZlibApi LoadZlib(const std::string& directory);
#endif

}  // namespace platform
