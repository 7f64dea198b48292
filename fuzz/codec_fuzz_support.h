// What the codec harnesses share: a source that hands the input out whole or a few bytes at a
// time, a sink that keeps what it gets, a decode that ends in bytes or in DecodeError (anything
// else escapes and fails), and a Ui that answers every box and records the last text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/silent_ui.h"
#include "veklib/codecs/byte_stream.h"

namespace codec_fuzz {

class ChunkSource : public veklib::ByteSource {
 public:
  ChunkSource(const std::uint8_t* data, std::size_t size, std::size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}
  ChunkSource(const std::vector<std::uint8_t>& bytes, std::size_t chunk)
      : ChunkSource(bytes.data(), bytes.size(), chunk) {}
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

// run(source, sink) decodes; sink is the KeepingSink, so run may look at what it kept.
template <class Run>
Outcome Decode(Run&& run, const std::uint8_t* data, std::size_t size, std::size_t chunk) {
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

// run(source, sink) decodes and returns the bytes it reports, which must be the bytes it
// wrote, never more than size. Fed the whole stream at once or in small chunks, the decoder
// must agree byte for byte, failing or not.
template <class Run>
void WholeAndChunkedAgree(const std::vector<std::uint8_t>& stream, std::size_t chunk, std::uint64_t size, Run run) {
  auto checked = [&](veklib::ByteSource& source, KeepingSink& sink) {
    if (run(source, sink) != sink.out.size()) std::abort();
  };
  const Outcome whole = Decode(checked, stream.data(), stream.size(), stream.size() + 1);
  const Outcome chunked = Decode(checked, stream.data(), stream.size(), chunk);
  if (whole.out.size() > size || chunked.out.size() > size) std::abort();
  if (whole.out != chunked.out || whole.failed != chunked.failed || whole.error != chunked.error) std::abort();
}

class CountingUi : public platform::SilentUi {
 public:
  platform::Answer MessageBox(const std::string& text, const std::string&, platform::Icon,
                              platform::Buttons) override {
    ++boxes;
    last = text;
    return platform::Answer::Ok;
  }

  int boxes = 0;
  std::string last;
};

// The entry point of targets whose input is a method byte, three bytes of output size, a
// piece size byte and the stream: decoded whole and in pieces of 1 to 7 bytes, the stream
// must give the same bytes or the same refusal. decode(method, size, stream, length, piece)
// gives the bytes, or nothing when the stream is refused.
template <class DecodeStream>
int WholeAgreesWithPieces(const std::uint8_t* data, std::size_t size, DecodeStream decode) {
  if (size < 5) return 0;
  const std::uint64_t produce = data[1] | data[2] << 8 | (data[3] & 0x0F) << 16;
  const std::size_t step = 1 + data[4] % 7;
  const auto whole = decode(data[0], produce, data + 5, size - 5, size);
  const auto chunked = decode(data[0], produce, data + 5, size - 5, step);
  if (whole != chunked) std::abort();
  return 0;
}

// The bytes of one entry decoded from data, and when second, of a solid entry after it decoded
// from the same data again; nothing when the decoder refuses. entry(source, sink, solid)
// decodes one entry of size bytes, which is all it may write.
template <class Entry>
std::optional<std::vector<std::uint8_t>> DecodeSolidPair(Entry entry, bool second, std::uint64_t size,
                                                         const std::uint8_t* data, std::size_t length, std::size_t step) {
  auto run = [&](veklib::ByteSource& source, veklib::ByteSink& sink) {
    entry(source, sink, false);
    if (second) {
      ChunkSource again(data, length, step);
      entry(again, sink, true);
    }
  };
  auto o = Decode(run, data, length, step);
  if (o.out.size() > (second ? 2 * size : size)) std::abort();
  if (o.failed) return std::nullopt;
  return std::move(o.out);
}

}  // namespace codec_fuzz
