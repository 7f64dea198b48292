// Raw Deflate (RFC 1951) and Deflate64 decoding: of a whole entry held in memory, or
// streamed from a source to a sink through a bounded window.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ui.h"
#include "veklib/codecs/byte_stream.h"

namespace veklib {

// Replaces buffer (raw Deflate or, with deflate64, Deflate64 data) with the bytes it decodes
// to, trimmed to their number. expected_size only sets where the output array starts out
// ending; output beyond it grows the array, so the caller's size check sees any difference.
//
// Statuses: 0 done; -1 block type 3, a stored block running past the input or past the output
// array, or data that decodes to nothing valid (a code with no symbol, a distance before the
// start of the output); -2 a stored block whose length and complement disagree (decoding goes
// on).
// Boxes (OK button, default caption): "Error in tree creation (Static)" when code lengths make
// no code, and the buffer then keeps the compressed bytes; when decoding fails,
// "Incorrect Uncompressed Size" if the output has reached the end of its array, else
// "Unexpected End of File" if the input is used up. The output so far is handed back then.
// Running out of memory throws common::Error (OutOfMemory) and leaves the buffer unchanged.
std::int16_t Inflate(platform::Ui& ui, std::vector<std::uint8_t>& buffer, std::uint32_t expected_size,
                     bool deflate64);

struct InflateResult {
  std::int16_t status = 0;  // as Inflate's
  // "Error in tree creation (Static)" was shown: where Inflate hands the compressed bytes
  // back, the caller writes those instead of what the sink had.
  bool tree_error = false;
  bool finished = false;           // the final block was decoded
  std::uint64_t produced = 0;      // bytes the sink received
  std::uint64_t unused_input = 0;  // bytes read from the source after the end of the final block
};

// The streamed decoder: input in chunks of 256 KiB, output through a window of about 1 MiB
// that keeps the last 64 KiB. Its buffers serve every call, so one object decodes every
// entry of a run. The statuses and boxes are Inflate's for the same stream; the sink never
// receives more than limit bytes in all (decoding stops there, without a box).
class InflateStream {
 public:
  InflateStream();
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  InflateResult Run(platform::Ui& ui, ByteSource& source, ByteSink& sink, std::uint64_t expected_size,
                    std::uint64_t limit, bool deflate64);

  // One raw Deflate stream held in memory whose matches may reach into history (the up to
  // 64 KiB of output before it), as the blocks of a cabinet's MSZIP folder do. No boxes: the
  // sink receives at most limit bytes, and a stream that is damaged, ends early or decodes
  // to more than limit bytes throws DecodeError. Returns the bytes the sink received.
  std::uint64_t RunWithHistory(std::span<const std::uint8_t> input, std::span<const std::uint8_t> history,
                               ByteSink& sink, std::uint64_t limit);

  struct Workspace;

 private:
  std::unique_ptr<Workspace> ws_;
};

}  // namespace veklib
