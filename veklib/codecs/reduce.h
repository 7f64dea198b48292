// Expansion of ZIP "reduced" entries (methods 2 to 5, compression factors 1 to 4): of a
// whole buffer, or streamed from a source to a sink.
#pragma once

#include <cstdint>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

// Replaces buffer (the compressed bytes) with the expanded bytes: expected_size of them, or
// fewer when the input runs out first (the caller's size and CRC checks report that).
// Always returns 0.
std::int16_t ExpandReduced(std::vector<std::uint8_t>& buffer, int factor, std::uint32_t expected_size);

// The same from source to sink, through a window of 1 MiB (copies reach at most 4 KiB
// back). Returns 0; the sink receives at most expected_size bytes.
std::int16_t ExpandReduced(ByteSource& source, ByteSink& sink, int factor, std::uint64_t expected_size);

}  // namespace veklib
