// The output stages every ARC decoder shares: a block writer that never hands the sink more
// than the entry's size, and the run-length expansion around byte 0x90 that most methods
// apply after their own coding. Both are inlined into the decoders' loops: the sink is
// called once per block, never per byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace veklib::arc {

class BlockOutput {
 public:
  static constexpr std::size_t kBlock = 64u << 10;

  BlockOutput() : block_(kBlock) {}
  void Start(ByteSink& sink, std::uint64_t limit) {
    sink_ = &sink;
    remaining_ = limit;
    used_ = 0;
  }
  // The entry's size is reached: every further byte is dropped.
  bool full() const { return remaining_ == 0; }

  void Put(std::uint8_t c) {
    if (remaining_ == 0) return;
    if (used_ == kBlock) Flush();
    block_[used_++] = c;
    --remaining_;
  }
  void Repeat(std::uint8_t c, std::size_t count) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining_));
    remaining_ -= count;
    while (count > 0) {
      if (used_ == kBlock) Flush();
      const std::size_t n = std::min(count, kBlock - used_);
      std::memset(block_.data() + used_, c, n);
      used_ += n;
      count -= n;
    }
  }
  void Append(const std::uint8_t* data, std::size_t size) {
    if (size <= kBlock - used_ && size <= remaining_) {
      std::memcpy(block_.data() + used_, data, size);
      used_ += size;
      remaining_ -= size;
      return;
    }
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
    remaining_ -= size;
    while (size > 0) {
      if (used_ == kBlock) Flush();
      const std::size_t n = std::min(size, kBlock - used_);
      std::memcpy(block_.data() + used_, data, n);
      used_ += n;
      data += n;
      size -= n;
    }
  }
  void Flush() {
    if (used_ > 0) sink_->Write(block_.data(), used_);
    used_ = 0;
  }

 private:
  ByteSink* sink_ = nullptr;
  std::vector<std::uint8_t> block_;
  std::size_t used_ = 0;
  std::uint64_t remaining_ = 0;
};

// Hands the bytes decoded so far to the sink when a decoder stops with an error, so that the
// size and CRC checks after it see them.
class FlushOnError {
 public:
  explicit FlushOnError(BlockOutput& out) : out_(out), errors_(std::uncaught_exceptions()) {}
  ~FlushOnError() {
    if (std::uncaught_exceptions() <= errors_) return;
    try {
      out_.Flush();
    } catch (...) {  // the decoder's error is the one to report
    }
  }
  FlushOnError(const FlushOnError&) = delete;
  FlushOnError& operator=(const FlushOnError&) = delete;

 private:
  BlockOutput& out_;
  int errors_;
};

// 0x90 n repeats the byte before it n - 1 more times; 0x90 0 is a literal 0x90. The literal
// does not become the byte a later run repeats (the writers never repeat 0x90 itself).
class Rle90 {
 public:
  static constexpr std::uint8_t kMarker = 0x90;

  explicit Rle90(BlockOutput& out) : out_(out) {}
  void Put(std::uint8_t c) {
    if (!after_marker_) {
      if (c == kMarker) {
        after_marker_ = true;
      } else {
        out_.Put(last_ = c);
      }
      return;
    }
    after_marker_ = false;
    if (c == 0) {
      out_.Put(kMarker);
    } else {
      out_.Repeat(last_, c - 1u);
    }
  }
  // The bytes up to each marker go to the output in one copy. Strings are mostly short, so
  // they are searched byte by byte; long ones with memchr.
  void Append(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      if (after_marker_) {
        Put(*data++);
        --size;
        continue;
      }
      const std::size_t plain = PlainBytes(data, size);
      if (plain > 0) {
        out_.Append(data, plain);
        last_ = data[plain - 1];
      }
      if (plain == size) return;
      after_marker_ = true;
      data += plain + 1;
      size -= plain + 1;
    }
  }

 private:
  // Bytes before the first marker.
  static std::size_t PlainBytes(const std::uint8_t* data, std::size_t size) {
    if (size > 32) {
      const auto* marker = static_cast<const std::uint8_t*>(std::memchr(data, kMarker, size));
      return marker ? static_cast<std::size_t>(marker - data) : size;
    }
    std::size_t i = 0;
    while (i < size && data[i] != kMarker) ++i;
    return i;
  }

  BlockOutput& out_;
  bool after_marker_ = false;
  std::uint8_t last_ = 0;
};

// Where a decoder's bytes go: straight to the output, or through the run-length stage.
class Stage {
 public:
  Stage(BlockOutput& out, bool rle) : out_(out), rle_(out), use_rle_(rle) {}
  void Put(std::uint8_t c) {
    if (use_rle_) {
      rle_.Put(c);
    } else {
      out_.Put(c);
    }
  }
  void Append(const std::uint8_t* data, std::size_t size) {
    if (use_rle_) {
      rle_.Append(data, size);
    } else {
      out_.Append(data, size);
    }
  }
  bool full() const { return out_.full(); }

 private:
  BlockOutput& out_;
  Rle90 rle_;
  bool use_rle_;
};

}  // namespace veklib::arc
