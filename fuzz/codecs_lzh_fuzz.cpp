// One LHA decoder on arbitrary input, fed whole and then a few bytes at a time: the two
// runs give the same bytes, or both fail. Byte 0 picks the method the decoder serves
// (VEK_FUZZ_LZH: 0 static Huffman, 1 adaptive Huffman, 2 LArc LZSS); bytes 1-3 the size to
// produce (little-endian, at most 1 MiB); byte 4 the chunk step; the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "veklib/codecs/lzh_dynamic.h"
#include "veklib/codecs/lzh_lzss.h"
#include "veklib/codecs/lzh_static.h"

namespace {

class StepSource : public veklib::ByteSource {
 public:
  StepSource(const std::uint8_t* data, std::size_t size, std::size_t step) : data_(data), size_(size), step_(step) {}
  std::size_t Read(std::uint8_t* out, std::size_t max_bytes) override {
    const std::size_t n = std::min({max_bytes, step_, size_ - pos_});
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, step_, pos_ = 0;
};

class VectorSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  std::vector<std::uint8_t> bytes;
};

constexpr veklib::LzhStaticParams kStatic[] = {veklib::kLh4Params, veklib::kLh5Params, veklib::kLh6Params,
                                               veklib::kLh7Params, veklib::kArjParams};

// The decoded bytes, or nothing when decoding failed.
std::optional<std::vector<std::uint8_t>> Decode(std::uint8_t method, std::uint64_t size, const std::uint8_t* data,
                                                std::size_t length, std::size_t step) {
  static veklib::LzhStaticDecoder static_decoder;
  static veklib::LzhDynamicDecoder dynamic_decoder;
  static veklib::LzssDecoder lzss_decoder;
  StepSource source(data, length, step);
  VectorSink sink;
  try {
#if VEK_FUZZ_LZH == 0
    static_decoder.Run(source, sink, size, kStatic[method % 5]);
#elif VEK_FUZZ_LZH == 1
    (void)method;
    dynamic_decoder.Run(source, sink, size);
#else
    lzss_decoder.Run(source, sink, size, method & 1 ? veklib::LzssMethod::Lz5 : veklib::LzssMethod::Lzs);
#endif
  } catch (const veklib::DecodeError&) {
    if (sink.bytes.size() > size) std::abort();
    return std::nullopt;
  }
  if (sink.bytes.size() != size) std::abort();
  return sink.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint64_t produce = data[1] | data[2] << 8 | (data[3] & 0x0F) << 16;
  const std::size_t step = 1 + data[4] % 7;
  const auto whole = Decode(data[0], produce, data + 5, size - 5, size);
  const auto chunked = Decode(data[0], produce, data + 5, size - 5, step);
  if (whole != chunked) std::abort();
  return 0;
}
