// What the BZip2 and LZMA harnesses share: the input fed whole or in chunks, the output kept,
// and a decode that ends in bytes or in DecodeError (anything else escapes and fails).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace codec_fuzz {

class ChunkSource : public veklib::ByteSource {
 public:
  ChunkSource(const std::uint8_t* data, std::size_t size, std::size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  std::size_t Read(std::uint8_t* out, std::size_t max_bytes) override {
    const std::size_t n = std::min({max_bytes, chunk_, size_ - pos_});
    std::copy_n(data_ + pos_, n, out);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, chunk_, pos_ = 0;
};

class KeepingSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { out.insert(out.end(), data, data + size); }
  std::vector<std::uint8_t> out;
};

struct Outcome {
  std::vector<std::uint8_t> out;
  bool failed = false;
  std::string error;
};

inline Outcome Decode(const std::function<void(veklib::ByteSource&, veklib::ByteSink&)>& run, const std::uint8_t* data,
                      std::size_t size, std::size_t chunk) {
  ChunkSource source(data, size, chunk);
  KeepingSink sink;
  Outcome o;
  try {
    run(source, sink);
  } catch (const veklib::DecodeError& e) {
    o.failed = true;
    o.error = e.what();
  }
  o.out = std::move(sink.out);
  return o;
}

}  // namespace codec_fuzz
