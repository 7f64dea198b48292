// Where a decoder takes its input from and hands its output to, chunk by chunk, so that no
// decoder ever needs a whole entry in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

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

// Thrown by a decoder on data no writer of the format makes; the text says what was found
// ("a match reaches 5000 bytes back, 12 are decoded").
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veklib
