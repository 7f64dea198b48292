#include "platform/zlib_library.h"

#include <zlib.h>

namespace platform {

const ZlibApi& Zlib() {
  static const ZlibApi api = {
      [](unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
         unsigned long source_len, int level) {
        return ::compress2(dest, dest_len, source, source_len, level);
      },
      [](unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
         unsigned long source_len) { return ::uncompress(dest, dest_len, source, source_len); },
  };
  return api;
}

}  // namespace platform
