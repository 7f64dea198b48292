// Where a decoder takes its input from and hands its output to, chunk by chunk, so that no
// decoder ever needs a whole entry in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veklib {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to max_bytes into data; 0 only at the end of the input.
  virtual std::size_t Read(std::uint8_t* data, std::size_t max_bytes) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace veklib
