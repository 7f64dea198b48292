/*
 * Fills the ZlibApi table with lambdas that call the system zlib directly, with each ZStream
 * reinterpreted as a z_stream. The static_asserts turn that cast into a build-time check on size
 * and field offsets. The version and size that callers pass to the init functions are ignored:
 * this file's own ZLIB_VERSION and sizeof(z_stream) go to zlib instead, so zlib's check is made
 * against the headers this file was built with.
 */
#include "platform/zlib_library.h"

#include <zlib.h>

#include <cstddef>

namespace platform {
namespace {

// The mirror must match the library's own layout for the casts below.
static_assert(sizeof(ZStream) == sizeof(z_stream));
static_assert(offsetof(ZStream, avail_out) == offsetof(z_stream, avail_out));
static_assert(offsetof(ZStream, total_out) == offsetof(z_stream, total_out));
static_assert(offsetof(ZStream, zalloc) == offsetof(z_stream, zalloc));
static_assert(offsetof(ZStream, reserved) == offsetof(z_stream, reserved));

z_streamp Native(ZStream* s) { return reinterpret_cast<z_streamp>(s); }

}  // namespace

// Built once on first call and kept for the process; every caller gets the same table.
const ZlibApi& Zlib() {
  static const ZlibApi api = {
      [](unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
         unsigned long source_len, int level) {
        return ::compress2(dest, dest_len, source, source_len, level);
      },
      [](unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
         unsigned long source_len) { return ::uncompress(dest, dest_len, source, source_len); },
      [](ZStream* s, const char*, int) {
        return ::inflateInit_(Native(s), ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
      },
      [](ZStream* s, int flush) { return ::inflate(Native(s), flush); },
      [](ZStream* s) { return ::inflateReset(Native(s)); },
      [](ZStream* s) { return ::inflateEnd(Native(s)); },
      [](ZStream* s, int level, const char*, int) {
        return ::deflateInit_(Native(s), level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
      },
      [](ZStream* s, int flush) { return ::deflate(Native(s), flush); },
      [](ZStream* s) { return ::deflateReset(Native(s)); },
      [](ZStream* s) { return ::deflateEnd(Native(s)); },
  };
  return api;
}

}  // namespace platform
