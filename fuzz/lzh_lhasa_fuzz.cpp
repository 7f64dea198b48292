// The LHA decoders against liblhasa's on the same compressed bytes: the same output, or
// both refuse. Byte 0 picks the method, bytes 1-2 the size to produce (little-endian, so
// at most 64 KiB per run, where both libraries stay fast); the rest is the stream.
// liblhasa reads on through what this library refuses as damage in -lh4- to -lh7- data (a
// match reaching before the start, where it reads the blanks its ring starts with; code
// lengths that over-subscribe a code or run past their count, which it clamps; lengths that
// leave part of a code unused, which it fills its own way), so a run
// this library refuses for anything but the input ending early is not compared. Its -lz5-
// decoder also takes a short read at the very end for a whole match, so where this library
// finds the input ending early and liblhasa used all of it, liblhasa's bytes are not trusted.
#include <lha_decoder.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/codec_fuzz_support.h"
#include "veklib/codecs/lzh_dynamic.h"
#include "veklib/codecs/lzh_lzss.h"
#include "veklib/codecs/lzh_static.h"

namespace {

struct Span {
  const std::uint8_t* data;
  std::size_t size, pos = 0;
};

class SpanSource : public veklib::ByteSource {
 public:
  explicit SpanSource(Span& s) : s_(s) {}
  std::size_t Read(std::uint8_t* out, std::size_t max_bytes) override {
    const std::size_t n = std::min(max_bytes, s_.size - s_.pos);
    if (n) std::memcpy(out, s_.data + s_.pos, n);
    s_.pos += n;
    return n;
  }

 private:
  Span& s_;
};

std::size_t FromSpan(void* buf, std::size_t buf_len, void* user) {
  Span& s = *static_cast<Span*>(user);
  const std::size_t n = std::min(buf_len, s.size - s.pos);
  if (n) std::memcpy(buf, s.data + s.pos, n);
  s.pos += n;
  return n;
}

const char* const kMethods[] = {"-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-"};

enum class Ours { Decoded, Refused, RefusedWhereLhasaReadsOn };

Ours DecodeOurs(unsigned m, std::uint64_t size, const std::uint8_t* data, std::size_t length,
                std::vector<std::uint8_t>& out) {
  static veklib::LzhStaticDecoder static_decoder;
  static veklib::LzhDynamicDecoder dynamic_decoder;
  static veklib::LzssDecoder lzss_decoder;
  static const veklib::LzhStaticParams kStatic[] = {veklib::kLh4Params, veklib::kLh5Params, veklib::kLh6Params,
                                                    veklib::kLh7Params};
  Span span{data, length};
  SpanSource source(span);
  codec_fuzz::KeepingSink sink;
  try {
    if (m == 0) {
      dynamic_decoder.Run(source, sink, size);
    } else if (m <= 4) {
      static_decoder.Run(source, sink, size, kStatic[m - 1]);
    } else {
      lzss_decoder.Run(source, sink, size, m == 5 ? veklib::LzssMethod::Lzs : veklib::LzssMethod::Lz5);
    }
  } catch (const veklib::DecodeError& e) {
    return std::string(e.what()) == "the compressed data ends early" ? Ours::Refused : Ours::RefusedWhereLhasaReadsOn;
  }
  out = std::move(sink.out);
  return Ours::Decoded;
}

// liblhasa's output, cut where it stops early; used_all says it read the whole input.
std::vector<std::uint8_t> DecodeLhasa(unsigned m, std::size_t size, const std::uint8_t* data, std::size_t length,
                                      bool& used_all) {
  std::vector<std::uint8_t> out;
  LHADecoderType* type = lha_decoder_for_name(const_cast<char*>(kMethods[m]));
  if (!type) std::abort();
  Span span{data, length};
  LHADecoder* decoder = lha_decoder_new(type, FromSpan, &span, size);
  if (!decoder) std::abort();
  std::uint8_t buffer[4096];
  while (out.size() < size) {
    const std::size_t n = lha_decoder_read(decoder, buffer, std::min(sizeof buffer, size - out.size()));
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  lha_decoder_free(decoder);
  used_all = span.pos == span.size;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned m = data[0] % 7;
  const std::size_t produce = data[1] | data[2] << 8;
  std::vector<std::uint8_t> ours;
  const Ours result = DecodeOurs(m, produce, data + 3, size - 3, ours);
  if (result == Ours::RefusedWhereLhasaReadsOn) return 0;
  bool used_all = false;
  const std::vector<std::uint8_t> theirs = DecodeLhasa(m, produce, data + 3, size - 3, used_all);
  const bool lhasa_decoded = theirs.size() == produce;
  if (result == Ours::Refused && lhasa_decoded && used_all) return 0;
  if ((result == Ours::Decoded) != lhasa_decoded) std::abort();
  if (lhasa_decoded && ours != theirs) std::abort();
  return 0;
}
