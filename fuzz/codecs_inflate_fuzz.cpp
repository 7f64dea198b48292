// Inflate on arbitrary input. Byte 0: bit 0 selects Deflate64, bits 1-7 the chunk size of
// the streamed run; bytes 1-3: the expected size (little-endian); the rest is the stream.
// Plain Deflate is checked against zlib: whatever zlib decodes completely, Inflate must
// decode to the same bytes. The streamed decoder, fed in chunks, must give what the
// whole-buffer call gives.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/inflate.h"

namespace {

// zlib's raw inflate of the whole stream; empty unless it reaches the end of the final block.
bool ZlibInflate(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  std::uint8_t chunk[16384];
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    if (out.size() > (std::size_t{64} << 20)) break;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const bool deflate64 = data[0] & 1;
  const std::uint32_t expected = data[1] | data[2] << 8 | data[3] << 16;
  const std::vector<std::uint8_t> stream(data + 4, data + size);

  std::vector<std::uint8_t> buffer = stream;
  codec_fuzz::CountingUi ui;
  const std::int16_t status = veklib::Inflate(ui, buffer, expected, deflate64);
  if (status != 0 && status != -1 && status != -2) std::abort();
  if (ui.boxes > 1) std::abort();

  static veklib::InflateStream inflate;  // kept between runs, as between the entries of a run
  codec_fuzz::ChunkSource source(stream, 1 + (data[0] >> 1) * 97);
  codec_fuzz::KeepingSink sink;
  codec_fuzz::CountingUi streamed_ui;
  const veklib::InflateResult r = inflate.Run(streamed_ui, source, sink, expected, ~std::uint64_t{0}, deflate64);
  if (r.status != status || streamed_ui.boxes != ui.boxes) std::abort();
  if (!r.tree_error && sink.out != buffer) std::abort();

  if (!deflate64) {
    std::vector<std::uint8_t> reference;
    if (ZlibInflate(stream, reference)) {
      // With the array as large as the output, even stored blocks fit.
      std::vector<std::uint8_t> again = stream;
      codec_fuzz::CountingUi ui2;
      const std::int16_t s2 = veklib::Inflate(ui2, again, static_cast<std::uint32_t>(reference.size()), false);
      if (s2 != 0 || ui2.boxes != 0 || again != reference) std::abort();
    }
  }
  return 0;
}
