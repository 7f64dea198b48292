// Raw Deflate (RFC 1951) and Deflate64 decoding of a whole entry held in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui.h"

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

}  // namespace veklib
