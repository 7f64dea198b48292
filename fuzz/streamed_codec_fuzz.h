// What the Shrink and Implode harnesses share: a source that hands a stream out a few bytes
// at a time, a sink that keeps what it gets, and the check that a decoder fed the whole
// stream at once and one fed it in small chunks agree byte for byte, failing or not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace codec_fuzz {

class ChunkSource : public veklib::ByteSource {
 public:
  ChunkSource(const std::vector<std::uint8_t>& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override {
    const std::size_t n = std::min({max_bytes, chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, data);
    pos_ += n;
    return n;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t chunk_, pos_ = 0;
};

class KeepingSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { out.insert(out.end(), data, data + size); }
  std::vector<std::uint8_t> out;
};

struct Decoded {
  std::vector<std::uint8_t> out;
  std::optional<std::string> error;
};

// run(source, sink) decodes and returns the bytes it reports.
template <class Run>
Decoded DecodeIn(const std::vector<std::uint8_t>& stream, std::size_t chunk, std::uint64_t size, Run run) {
  ChunkSource source(stream, chunk);
  KeepingSink sink;
  Decoded d;
  try {
    if (run(source, sink) != sink.out.size()) std::abort();
  } catch (const veklib::DecodeError& e) {
    d.error = e.what();
  }
  if (sink.out.size() > size) std::abort();
  d.out = std::move(sink.out);
  return d;
}

template <class Run>
void WholeAndChunkedAgree(const std::vector<std::uint8_t>& stream, std::size_t chunk, std::uint64_t size, Run run) {
  const Decoded whole = DecodeIn(stream, stream.size() + 1, size, run);
  const Decoded chunked = DecodeIn(stream, chunk, size, run);
  if (whole.out != chunked.out || whole.error != chunked.error) std::abort();
}

}  // namespace codec_fuzz
