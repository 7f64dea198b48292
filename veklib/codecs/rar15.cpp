#include "veklib/codecs/rar15.h"

#include <array>
#include <string>
#include <vector>

#include "veklib/codecs/msb_bit_input.h"

namespace veklib {
namespace {

// A code is picked by how many 16-bit limits the next bits reach; its length starts at the
// table's first length and grows by one per limit passed, and the value is an offset inside
// that length's range plus the length's first value.
struct NumberCode {
  unsigned first_length;
  std::array<std::uint32_t, 11> limits;  // ascending; 0xFFFF ends every table
  std::array<std::uint32_t, 13> base;    // by code length
};

constexpr NumberCode kLength1{2, {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf200, 0xffff},
                              {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
constexpr NumberCode kLength2{3, {0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf240, 0xffff, 0xffff},
                              {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
constexpr NumberCode kPlace0{4, {0x8000, 0xc000, 0xe000, 0xf200, 0xf200, 0xf200, 0xf200, 0xf200, 0xffff, 0xffff, 0xffff},
                             {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
constexpr NumberCode kPlace1{5, {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff, 0xffff, 0xffff, 0xffff},
                             {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
constexpr NumberCode kPlace2{5, {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
                             {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
constexpr NumberCode kPlace3{6, {0x0800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
                             {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
constexpr NumberCode kPlace4{8, {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
                             {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// The short match's length codes: the prefix that each length is written as, and its bit
// count; the second set serves once the average short length is high. Length 1 of the first
// set and 3 of the second take their bit count from the toggle of the stream.
constexpr std::uint8_t kShortLength1[] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0};
constexpr std::uint8_t kShortPrefix1[] = {0, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
constexpr std::uint8_t kShortLength2[] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0};
constexpr std::uint8_t kShortPrefix2[] = {0, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};

}  // namespace

struct Rar15Decoder::State {
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kWindowSize);
  std::size_t pos = 0;          // where the next byte goes
  std::uint64_t filled = 0;     // bytes decoded into the window since it was cleared, capped at its size
  std::size_t flushed = 0;      // window bytes before pos already handed out
  ByteSink* out = nullptr;
  std::uint64_t left = 0;       // bytes the entry still owes
  MsbBitInput in;

  // Symbol tables, each kept in order of use: the high byte is the symbol, the low byte a
  // use count that reorders it. place_* says where the next symbol of each count goes.
  std::array<std::uint16_t, 256> literals{}, distances{}, short_distances{}, flags{};
  std::array<std::uint8_t, 256> literal_place{}, distance_place{}, flag_place{};

  std::uint32_t flag_bits = 0;
  int flags_left = 0;
  std::uint32_t avg_literal_place = 0, avg_distance_place = 0, avg_short = 0, avg_long = 0, avg_long3 = 0;
  std::uint32_t buf60 = 0, literal_run = 0, max_dist3 = 0, literal_weight = 0, match_weight = 0;
  bool run_mode = false;  // a stretch of literals, escaped for the odd match
  int repeats = 0;
  std::array<std::uint32_t, 4> old_distances{};
  unsigned old_distance_at = 0;
  std::uint32_t last_distance = 0, last_length = 0;

  std::uint32_t Number(const NumberCode& code) {
    const std::uint32_t bits = in.Peek(16) & 0xfff0;
    unsigned length = code.first_length, i = 0;
    while (code.limits[i] <= bits) {
      ++length;
      ++i;
    }
    in.Skip(length);
    return ((bits - (i ? code.limits[i - 1] : 0)) >> (16 - length)) + code.base[length];
  }

  static void Renumber(std::array<std::uint16_t, 256>& table, std::array<std::uint8_t, 256>& place) {
    for (int count = 7, i = 0; count >= 0; --count) {
      for (int j = 0; j < 32; ++j, ++i) table[i] = static_cast<std::uint16_t>((table[i] & ~0xff) | count);
    }
    place.fill(0);
    for (int count = 6; count >= 0; --count) place[count] = static_cast<std::uint8_t>((7 - count) * 32);
  }

  void Reset() {
    for (unsigned i = 0; i < 256; ++i) {
      literals[i] = distances[i] = static_cast<std::uint16_t>(i << 8);
      short_distances[i] = static_cast<std::uint16_t>(i);
      flags[i] = static_cast<std::uint16_t>(((~i + 1) & 0xff) << 8);
    }
    literal_place.fill(0);
    distance_place.fill(0);
    flag_place.fill(0);
    Renumber(distances, distance_place);
    avg_distance_place = avg_short = avg_long = avg_long3 = literal_run = buf60 = 0;
    avg_literal_place = 0x3500;
    max_dist3 = 0x2001;
    literal_weight = match_weight = 0x80;
    old_distances.fill(0);
    old_distance_at = 0;
    last_distance = last_length = 0;
    std::fill(window.begin(), window.end(), std::uint8_t{0});
    pos = flushed = 0;
    filled = 0;
  }

  void Flush() {
    if (pos > flushed) out->Write(window.data() + flushed, pos - flushed);
    flushed = pos;
  }
  void Put(std::uint8_t b) {
    window[pos++] = b;
    if (filled < kWindowSize) ++filled;
    if (pos == kWindowSize) {
      Flush();
      pos = flushed = 0;
    }
  }
  // The entry's bytes stop at its size; the stream's state goes on past it for a solid one.
  void Emit(std::uint8_t b) {
    if (left == 0) return;
    Put(b);
    --left;
  }
  void Copy(std::uint32_t distance, std::uint32_t length) {
    if (distance == 0 || distance > filled) {
      throw DecodeError("a match reaches " + std::to_string(distance) + " bytes back, " + std::to_string(filled) +
                        " are decoded");
    }
    for (; length > 0 && left > 0; --length) Emit(window[(pos - distance) & (kWindowSize - 1)]);
  }
  void Remember(std::uint32_t distance, std::uint32_t length) {
    old_distances[old_distance_at++ & 3] = distance;
    old_distance_at &= 3;
    last_distance = distance;
    last_length = length;
  }

  void ReadFlags() {
    const std::uint32_t place = Number(kPlace2);
    // Only 256 ranks exist; a damaged stream may name one more, which changes nothing.
    if (place >= flags.size()) return;
    std::uint32_t f;
    while (true) {
      f = flags[place];
      flag_bits = f >> 8;
      const std::uint8_t next_place = flag_place[f++ & 0xff]++;
      if ((f & 0xff) != 0) {
        flags[place] = flags[next_place];
        flags[next_place] = static_cast<std::uint16_t>(f);
        return;
      }
      Renumber(flags, flag_place);
    }
  }
  bool NextFlag() {
    if (--flags_left < 0) {
      ReadFlags();
      flags_left = 7;
    }
    const bool set = flag_bits & 0x80;
    flag_bits <<= 1;
    return set;
  }

  void Literal() {
    const std::uint32_t bits = in.Peek(16);
    std::uint32_t place;
    if (avg_literal_place > 0x75ff) {
      place = Number(kPlace4);
    } else if (avg_literal_place > 0x5dff) {
      place = Number(kPlace3);
    } else if (avg_literal_place > 0x35ff) {
      place = Number(kPlace2);
    } else if (avg_literal_place > 0x0dff) {
      place = Number(kPlace1);
    } else {
      place = Number(kPlace0);
    }
    place &= 0xff;
    if (run_mode) {
      // Rank 0 is the escape: leave the run, or a short match of 3 or 4 bytes.
      if (place == 0 && bits > 0xfff) place = 0x100;
      if (place-- == 0) {
        const bool leave = in.Read(1);
        if (leave) {
          literal_run = 0;
          run_mode = false;
          return;
        }
        const std::uint32_t length = in.Read(1) ? 4 : 3;
        std::uint32_t distance = Number(kPlace2);
        distance = distance << 5 | in.Read(5);
        Copy(distance, length);
        return;
      }
    } else if (literal_run++ >= 16 && flags_left == 0) {
      run_mode = true;
    }
    avg_literal_place += place;
    avg_literal_place -= avg_literal_place >> 8;
    literal_weight += 16;
    if (literal_weight > 0xff) {
      literal_weight = 0x90;
      match_weight >>= 1;
    }
    Emit(static_cast<std::uint8_t>(literals[place] >> 8));
    std::uint32_t symbol;
    while (true) {
      symbol = literals[place];
      const std::uint8_t next_place = literal_place[symbol++ & 0xff]++;
      if ((symbol & 0xff) <= 0xa1) {
        literals[place] = literals[next_place];
        literals[next_place] = static_cast<std::uint16_t>(symbol);
        return;
      }
      Renumber(literals, literal_place);
    }
  }

  void ShortMatch() {
    literal_run = 0;
    std::uint32_t bits = in.Peek(16);
    if (repeats == 2) {
      in.Skip(1);
      if (bits >= 0x8000) {
        Copy(last_distance, last_length);
        return;
      }
      bits <<= 1;
      repeats = 0;
    }
    bits = (bits >> 8) & 0xff;
    const bool high = avg_short >= 37;
    const std::uint8_t* lengths = high ? kShortLength2 : kShortLength1;
    const std::uint8_t* prefixes = high ? kShortPrefix2 : kShortPrefix1;
    auto bit_count = [&](std::uint32_t length) -> unsigned {
      if (length == (high ? 3u : 1u)) return buf60 + 3;
      return lengths[length];
    };
    std::uint32_t length = 0;
    // The last entry of either set matches any bits (it is 0 bits long).
    while (length < 15 && ((bits ^ prefixes[length]) & ~(0xffu >> bit_count(length)) & 0xff) != 0) ++length;
    in.Skip(bit_count(length));
    if (length >= 9) {
      if (length == 9) {
        ++repeats;
        Copy(last_distance, last_length);
        return;
      }
      if (length == 14) {
        repeats = 0;
        length = Number(kLength2) + 5;
        const std::uint32_t distance = in.Read(15) | 0x8000;
        Remember(distance, length);
        Copy(distance, length);
        return;
      }
      repeats = 0;
      const std::uint32_t which = length;
      const std::uint32_t distance = old_distances[(old_distance_at - (which - 9)) & 3];
      length = Number(kLength1) + 2;
      if (length == 0x101 && which == 10) {
        buf60 ^= 1;
        return;
      }
      if (distance > 256) ++length;
      if (distance >= max_dist3) ++length;
      Remember(distance, length);
      Copy(distance, length);
      return;
    }
    repeats = 0;
    avg_short += length;
    avg_short -= avg_short >> 4;
    std::uint32_t place = Number(kPlace2) & 0xff;
    std::uint32_t distance = short_distances[place];
    if (place > 0) {
      short_distances[place] = short_distances[place - 1];
      short_distances[place - 1] = static_cast<std::uint16_t>(distance);
    }
    length += 2;
    ++distance;
    Remember(distance, length);
    Copy(distance, length);
  }

  void LongMatch() {
    literal_run = 0;
    match_weight += 16;
    if (match_weight > 0xff) {
      match_weight = 0x90;
      literal_weight >>= 1;
    }
    const std::uint32_t old_avg_long = avg_long;
    std::uint32_t length;
    if (avg_long >= 122) {
      length = Number(kLength2);
    } else if (avg_long >= 64) {
      length = Number(kLength1);
    } else {
      const std::uint32_t bits = in.Peek(16);
      if (bits < 0x100) {
        length = bits;
        in.Skip(16);
      } else {
        length = 0;
        while (((bits << length) & 0x8000) == 0) ++length;
        in.Skip(length + 1);
      }
    }
    avg_long += length;
    avg_long -= avg_long >> 5;

    std::uint32_t place;
    if (avg_distance_place > 0x28ff) {
      place = Number(kPlace2);
    } else if (avg_distance_place > 0x6ff) {
      place = Number(kPlace1);
    } else {
      place = Number(kPlace0);
    }
    avg_distance_place += place;
    avg_distance_place -= avg_distance_place >> 8;
    std::uint32_t symbol;
    std::uint8_t next_place;
    while (true) {
      symbol = distances[place & 0xff];
      next_place = distance_place[symbol++ & 0xff]++;
      if ((symbol & 0xff) != 0) break;
      Renumber(distances, distance_place);
    }
    distances[place & 0xff] = distances[next_place];
    distances[next_place] = static_cast<std::uint16_t>(symbol);
    // The table gives the distance's high bits, the stream its low ones.
    const std::uint32_t distance = ((symbol & 0xff00) | (in.Peek(16) >> 8)) >> 1;
    in.Skip(7);

    const std::uint32_t old_avg_long3 = avg_long3;
    if (length != 1 && length != 4) {
      if (length == 0 && distance <= max_dist3) {
        ++avg_long3;
        avg_long3 -= avg_long3 >> 8;
      } else if (avg_long3 > 0) {
        --avg_long3;
      }
    }
    length += 3;
    if (distance >= max_dist3) ++length;
    if (distance <= 256) length += 8;
    max_dist3 = old_avg_long3 > 0xb0 || (avg_literal_place >= 0x2a00 && old_avg_long < 0x40) ? 0x7f00 : 0x2001;
    Remember(distance, length);
    Copy(distance, length);
  }
};

Rar15Decoder::Rar15Decoder() : state_(std::make_unique<State>()) { state_->Reset(); }
Rar15Decoder::~Rar15Decoder() = default;

void Rar15Decoder::Run(ByteSource& in, ByteSink& out, std::uint64_t size, bool solid) {
  State& s = *state_;
  if (!solid) s.Reset();
  s.in.Restart(in);
  s.out = &out;
  s.left = size;
  s.flushed = s.pos;
  s.flags_left = 0;
  s.flag_bits = 0;
  s.run_mode = false;
  s.repeats = 0;
  if (s.left > 0) {
    s.ReadFlags();
    s.flags_left = 8;
  }
  // The weights of literals and long matches decide which of the two a flag bit means.
  while (s.left > 0) {
    if (s.in.past_end()) break;
    if (s.run_mode) {
      s.Literal();
    } else if (s.NextFlag()) {
      if (s.match_weight > s.literal_weight) {
        s.LongMatch();
      } else {
        s.Literal();
      }
    } else if (s.NextFlag()) {
      if (s.match_weight > s.literal_weight) {
        s.Literal();
      } else {
        s.LongMatch();
      }
    } else {
      s.ShortMatch();
    }
  }
  s.Flush();
  if (s.left > 0 || s.in.past_end()) throw DecodeError("the data ends before the entry does");
}

}  // namespace veklib
