// The output window of the small LZ77 decoders of LHA and LArc: the history a match may
// reach, then room that is handed to the sink whenever it fills. A method whose history
// starts out filled (with spaces, or a table of runs) gets that as a prefill that is
// never handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

class LzWindow {
 public:
  static constexpr std::size_t kFlushBytes = 16u << 10;
  static constexpr std::size_t kMaxMatch = 256;

  explicit LzWindow(std::size_t max_history) : max_history_(max_history), buffer_(max_history + kFlushBytes + kMaxMatch) {}

  // Begins an entry whose history is prefill (history bytes; matches reach at most that
  // far back).
  void Start(ByteSink& sink, const std::uint8_t* prefill, std::size_t history) {
    sink_ = &sink;
    history_ = history;
    std::memcpy(buffer_.data(), prefill, history);
    pos_ = flushed_ = history;
  }

  void Put(std::uint8_t b) {
    buffer_[pos_++] = b;
    if (pos_ >= flush_at()) Slide();
  }
  // length bytes from distance back (1 to the history), at most kMaxMatch; overlapping
  // copies repeat the bytes as they are written.
  void Copy(std::size_t distance, std::size_t length) {
    std::uint8_t* dst = buffer_.data() + pos_;
    const std::uint8_t* src = dst - distance;
    for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    pos_ += length;
    if (pos_ >= flush_at()) Slide();
  }
  void Finish() {
    if (pos_ > flushed_) sink_->Write(buffer_.data() + flushed_, pos_ - flushed_);
    flushed_ = pos_;
  }

 private:
  std::size_t flush_at() const { return max_history_ + kFlushBytes; }
  void Slide() {
    Finish();
    std::memmove(buffer_.data(), buffer_.data() + pos_ - history_, history_);
    pos_ = flushed_ = history_;
  }

  std::size_t max_history_;
  std::vector<std::uint8_t> buffer_;
  ByteSink* sink_ = nullptr;
  std::size_t history_ = 0;
  std::size_t pos_ = 0, flushed_ = 0;
};

}  // namespace veklib
