// RAR 5 LZ streams built bit by bit over one fixed set of tables (no tool on Debian writes
// RAR): the codec tests' streams and the benchmark's synthetic entry.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace rar5_stream {

using codec_fixtures::Bytes;
using codec_fixtures::MsbWriter;

// The symbols of the main alphabet as PutTables codes them.
enum : unsigned { A = 0, B = 1, C = 2, FILTER = 3, LAST = 4, REPEAT0 = 5, LEN2 = 6, LEN3 = 7 };

// Code lengths of the table itself: 2 bits for the lengths 2 and 3 and for the two long zero
// runs (18: 3 + 3 bits, 19: 11 + 7 bits).
// Main alphabet, 3 bits each: 'a' 000, 'b' 001, 'c' 010 (or three other literals), filter
// 011, last length 100, repeat 0 101, length slots 0 and 1 (2 and 3 bytes) 110 and 111.
// Distances 1 to 4 and repeat lengths 2 to 5: 2 bits each. No low distance codes.
// Over-full: slot 2 gets 3 bits too, a code past the 3-bit space that is never read
// (writers' tables may be so).
inline void PutTables(MsbWriter& w, bool overfull = false, std::array<unsigned, 3> literals = {'a', 'b', 'c'}) {
  for (unsigned s = 0; s < 20; ++s) w.put(s == 2 || s == 3 || s == 18 || s == 19 ? 2 : 0, 4);
  auto length = [&](unsigned n, unsigned bits) {
    for (unsigned i = 0; i < n; ++i) w.put(bits == 2 ? 0b00 : 0b01, 2);
  };
  auto zeros = [&](unsigned n) {
    for (; n >= 11; n -= std::min(n, 138u)) w.put(0b11, 2).put(std::min(n, 138u) - 11, 7);
    for (; n > 0; n -= std::min(n, 10u)) w.put(0b10, 2).put(std::min(n, 10u) - 3, 3);
  };
  unsigned next = 0;  // main: the three literals
  for (unsigned literal : literals) {
    zeros(literal - next);
    length(1, 3);
    next = literal + 1;
  }
  zeros(256 - next);
  length(3, 3);  // filter, last length, repeat 0
  zeros(3);      // repeats 1-3
  length(2, 3);  // length slots 0 and 1
  if (overfull) length(1, 3);
  zeros(overfull ? 41 : 42);  // the other slots
  length(4, 2);               // distances: slots 0-3
  zeros(60);
  zeros(16);     // low distances
  length(4, 2);  // repeat lengths: slots 0-3
  zeros(40);
}

// One block: its header (flags, check byte, size in as few bytes as it needs) before the
// content, whose last byte holds the bits written into it.
inline Bytes Block(const MsbWriter& content, bool tables = true, bool last = true) {
  const Bytes& body = content.bytes();
  const unsigned bits_in_last = content.bits() % 8 == 0 ? 8 : content.bits() % 8;
  const unsigned size_bytes = body.size() < 0x100 ? 1 : body.size() < 0x10000 ? 2 : 3;
  const auto flags = static_cast<std::uint8_t>((tables ? 0x80 : 0) | (last ? 0x40 : 0) | (size_bytes - 1) << 3 |
                                               (bits_in_last - 1));
  Bytes out{flags, 0};
  std::uint8_t check = 0x5A ^ flags;
  for (unsigned i = 0; i < size_bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
    check ^= out.back();
  }
  out[1] = check;
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace rar5_stream
