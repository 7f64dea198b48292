// ARJ "fastest" on arbitrary input. Byte 0: the chunk size of the second run; bytes 1-3:
// the size to decode (little-endian); the rest is the stream. Decoded whole and in chunks,
// both runs must end alike, with the same bytes, never more than the size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "veklib/codecs/arj_fastest.h"

namespace {

class ChunkSource : public veklib::ByteSource {
 public:
  ChunkSource(const std::vector<std::uint8_t>& b, std::size_t chunk) : b_(b), chunk_(chunk) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override {
    std::size_t n = std::min({max_bytes, chunk_, b_.size() - pos_});
    std::copy_n(b_.begin() + static_cast<std::ptrdiff_t>(pos_), n, data);
    pos_ += n;
    return n;
  }

 private:
  const std::vector<std::uint8_t>& b_;
  std::size_t chunk_, pos_ = 0;
};

class KeepingSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { out.insert(out.end(), data, data + size); }
  std::vector<std::uint8_t> out;
};

struct Outcome {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error;
};

Outcome Run(veklib::ArjFastestDecoder& decoder, const std::vector<std::uint8_t>& stream, std::size_t chunk,
            std::uint32_t size) {
  ChunkSource source(stream, chunk);
  KeepingSink sink;
  Outcome o;
  try {
    decoder.Run(source, sink, size);
  } catch (const veklib::DecodeError& e) {
    o.error = e.what();
  }
  o.bytes = std::move(sink.out);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t expected = data[1] | data[2] << 8 | data[3] << 16;
  const std::vector<std::uint8_t> stream(data + 4, data + size);
  static veklib::ArjFastestDecoder decoder;  // kept between runs, as between the entries of a run
  const Outcome whole = Run(decoder, stream, stream.size() + 1, expected);
  const Outcome chunked = Run(decoder, stream, 1 + data[0] * 31u, expected);
  if (whole.error != chunked.error || whole.bytes != chunked.bytes) std::abort();
  if (whole.bytes.size() > expected) std::abort();
  if (!whole.error && whole.bytes.size() != expected) std::abort();
  return 0;
}
