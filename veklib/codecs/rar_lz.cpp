#include "veklib/codecs/rar_lz.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "veklib/codecs/msb_bit_input.h"
#include "veklib/codecs/rar_ppmd.h"

namespace veklib {
namespace {

// Alphabet sizes: literals and lengths, distances, low distance bits, repeat lengths, and
// the code lengths of the table block.
constexpr unsigned NC = 299, DC = 60, LDC = 17, RC = 28, BC = 20;
constexpr unsigned kTableSize = NC + DC + LDC + RC;

constexpr std::uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                          24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceCodes {
  std::uint32_t base[DC];
  std::uint8_t bits[DC];
  constexpr DistanceCodes() : base(), bits() {
    // Four codes of no extra bits, two each of 1 to 15, fourteen of 16, twelve of 18.
    unsigned code = 0;
    std::uint32_t next = 0;
    auto add = [&](unsigned count, std::uint8_t nbits) {
      for (unsigned i = 0; i < count; ++i, ++code) {
        base[code] = next;
        bits[code] = nbits;
        next += 1u << nbits;
      }
    };
    add(4, 0);
    for (std::uint8_t b = 1; b <= 15; ++b) add(2, b);
    add(14, 16);
    add(12, 18);
  }
};
constexpr DistanceCodes kDistances;

// RAR 2.0: its alphabets (literals and lengths, distances, repeat lengths, code lengths, and
// the audio deltas of one channel) and its distance codes, up to 1 MiB.
constexpr unsigned NC20 = 298, DC20 = 48, RC20 = 28, BC20 = 19, MC20 = 257;
constexpr unsigned kMaxChannels20 = 4;
constexpr std::uint32_t kDistanceBase20[DC20] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr std::uint8_t kDistanceBits20[DC20] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                                15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
// Repeated distances from this near get one more byte of length.
constexpr std::uint32_t kNearDistance20 = 0x101;

// One channel of RAR 2.0's audio blocks: a predictor over the last deltas whose weights
// follow whichever of them would have erred least over the last 32 bytes.
struct AudioChannel20 {
  int k[5] = {}, d[4] = {};
  int last_delta = 0, last_char = 0;
  std::uint32_t dif[11] = {};
  std::uint32_t byte_count = 0;
};

// Distances from this far get one more byte of length, and again from the next.
constexpr std::uint32_t kFarDistance1 = 0x2000, kFarDistance2 = 0x40000;
constexpr unsigned kLowDistRepeat = 16;
// The longest a single copy can be (258 plus two for far distances), with room to spare.
constexpr std::size_t kMaxCopy = 300;
// Filter blocks never exceed half the machine's memory; the second half takes the output.
constexpr std::uint32_t kFilterMemory = 0x40000;
constexpr std::uint32_t kMaxFilterBlock = kFilterMemory / 2;
constexpr std::size_t kMinWindow = 2 * kFilterMemory;
constexpr std::size_t kMaxFilters = 1024, kMaxPendingFilters = 8192;
constexpr std::uint32_t kMaxGlobalData = 0x2000 - 0x40;

// Canonical codes of up to 15 bits, most significant bit first; the code may be incomplete
// (a table of one symbol), and the part nobody holds decodes to nothing.
class RarHuffman {
 public:
  static constexpr unsigned kQuickBits = 10;

  // False when the lengths over-subscribe the code.
  bool Build(const std::uint8_t* lengths, unsigned count) {
    unsigned per_length[16] = {};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s] & 15];
    per_length[0] = 0;
    std::int32_t left = 1;
    for (unsigned len = 1; len < 16; ++len) {
      left = left * 2 - static_cast<std::int32_t>(per_length[len]);
      if (left < 0) return false;
    }
    std::uint32_t code = 0;  // left-aligned in 16 bits
    unsigned index = 0;
    for (unsigned len = 1; len < 16; ++len) {
      first_[len] = code;
      offset_[len] = index;
      code += per_length[len] << (16 - len);
      limit_[len] = code;
      index += per_length[len];
    }
    unsigned fill[16];
    std::copy(offset_, offset_ + 16, fill);
    for (unsigned s = 0; s < count; ++s) {
      if (lengths[s]) sorted_[fill[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    std::fill(std::begin(quick_), std::end(quick_), 0);
    for (unsigned len = 1; len <= kQuickBits; ++len) {
      for (unsigned i = 0; i < per_length[len]; ++i) {
        const std::uint32_t first = (first_[len] >> (16 - kQuickBits)) + (i << (kQuickBits - len));
        const std::uint16_t entry = static_cast<std::uint16_t>(sorted_[offset_[len] + i] << 4 | len);
        for (std::uint32_t j = 0; j < (1u << (kQuickBits - len)); ++j) quick_[first + j] = entry;
      }
    }
    return true;
  }

  struct Symbol {
    unsigned value;
    unsigned length;  // 0: no symbol has this code
  };
  Symbol Decode(std::uint32_t next16) const {
    if (const std::uint16_t q = quick_[next16 >> (16 - kQuickBits)]) return {static_cast<unsigned>(q >> 4), static_cast<unsigned>(q & 15)};
    for (unsigned len = kQuickBits + 1; len < 16; ++len) {
      if (next16 < limit_[len]) return {sorted_[offset_[len] + ((next16 - first_[len]) >> (16 - len))], len};
    }
    return {0, 0};
  }

 private:
  std::uint16_t quick_[1u << kQuickBits] = {};
  std::uint32_t first_[16] = {}, limit_[16] = {};
  unsigned offset_[16] = {};
  std::uint16_t sorted_[NC] = {};
};

enum class FilterKind { E8, E8E9, Itanium, Delta, Rgb, Audio };

struct StandardFilter {
  std::uint32_t length;
  std::uint32_t crc;
  FilterKind kind;
  const char* name;
};
// The programs the format's writers emit, by their length and CRC-32.
constexpr StandardFilter kStandardFilters[] = {
    {53, 0xAD576887, FilterKind::E8, "E8"},          {57, 0x3CD7E57E, FilterKind::E8E9, "E8E9"},
    {120, 0x3769893F, FilterKind::Itanium, "Itanium"}, {29, 0x0E06077D, FilterKind::Delta, "delta"},
    {149, 0x1C2C5DC8, FilterKind::Rgb, "RGB"},        {216, 0xBC85E701, FilterKind::Audio, "audio"},
};

struct PendingFilter {
  FilterKind kind;
  std::uint64_t start;  // absolute position in the decoded stream
  std::uint32_t length;
  std::uint32_t r0, r1;  // the registers the standard filters read
};

// The bits of a filter record, most significant first; past its end zeros are read, as the
// format's decoders do, and overran() says so.
class CodeBits {
 public:
  explicit CodeBits(const std::vector<std::uint8_t>& code) : code_(code) {}
  std::uint32_t Peek16() const {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 3; ++i) v = v << 8 | Byte(bit_ / 8 + i);
    return (v >> (8 - bit_ % 8)) & 0xFFFF;
  }
  void Skip(unsigned n) { bit_ += n; }
  std::uint32_t Read(unsigned n) {
    const std::uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  // A number in the machine's variable-length form: 4, 8 (or a negative 8), 16 or 32 bits.
  std::uint32_t ReadNumber() {
    const std::uint32_t data = Peek16();
    switch (data & 0xC000) {
      case 0:
        Skip(6);
        return data >> 10 & 15;
      case 0x4000:
        if ((data & 0x3C00) == 0) {
          Skip(14);
          return 0xFFFFFF00u | (data >> 2 & 0xFF);
        }
        Skip(10);
        return data >> 6 & 0xFF;
      case 0x8000:
        Skip(2);
        return Read(16);
      default: {
        Skip(2);
        const std::uint32_t high = Read(16);
        return high << 16 | Read(16);
      }
    }
  }
  bool overran() const { return bit_ > code_.size() * 8; }

 private:
  std::uint8_t Byte(std::size_t i) const { return i < code_.size() ? code_[i] : 0; }
  const std::vector<std::uint8_t>& code_;
  std::size_t bit_ = 0;
};

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t ItaniumBits(const std::uint8_t* data, unsigned bit_pos, unsigned count) {
  const std::uint32_t field = Get32(data + bit_pos / 8) >> (bit_pos & 7);
  return field & (0xFFFFFFFFu >> (32 - count));
}
void SetItaniumBits(std::uint8_t* data, std::uint32_t value, unsigned bit_pos, unsigned count) {
  std::uint8_t* p = data + bit_pos / 8;
  const unsigned shift = bit_pos & 7;
  std::uint32_t and_mask = ~((0xFFFFFFFFu >> (32 - count)) << shift);
  value <<= shift;
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>((p[i] & and_mask) | value);
    and_mask = (and_mask >> 8) | 0xFF000000u;
    value >>= 8;
  }
}

int Abs(int v) { return v < 0 ? -v : v; }

}  // namespace

struct RarLzDecoder::State {
  // Left unfilled: no match reaches further back than the bytes decoded since the reset.
  std::unique_ptr<std::uint8_t[]> window;
  std::size_t window_size = 0;
  std::size_t mask = 0;
  std::uint64_t unp = 0;      // bytes decoded since the stream began
  std::uint64_t written = 0;  // of those, handed on (to the sink or through a filter)
  std::uint64_t file_start = 0, file_end = 0;
  ByteSink* out = nullptr;
  MsbBitInput in;

  RarHuffman literals, distances, low_distances, repeats;
  std::uint8_t old_lengths[kTableSize] = {};
  bool tables_read = false;
  bool ppmd = false;  // the current block is PPMd
  RarPpmd ppm;
  unsigned ppm_escape = 2;
  std::uint32_t old_dist[4] = {};
  std::uint32_t last_length = 0;
  std::uint32_t prev_low_dist = 0;
  unsigned low_dist_repeats = 0;

  // RAR 2.0
  RarHuffman audio[kMaxChannels20];
  std::uint8_t old_lengths20[MC20 * kMaxChannels20] = {};
  bool tables_read20 = false;
  bool audio_block = false;
  unsigned channels = 1, channel = 0;
  int channel_delta = 0;
  AudioChannel20 audio_state[kMaxChannels20];
  std::uint32_t old_dist20[4] = {};
  unsigned old_dist_ptr = 0;
  std::uint32_t last_dist20 = 0, last_length20 = 0;

  std::vector<FilterKind> filters;  // the programs defined so far, by number
  std::vector<std::uint32_t> filter_lengths;
  std::size_t last_filter = 0;
  std::deque<PendingFilter> pending;
  std::vector<std::uint8_t> filter_memory;

  void ResetStream() {
    unp = written = 0;
    tables_read = false;
    ppmd = false;
    ppm.Reset();
    ppm_escape = 2;
    std::memset(old_lengths, 0, sizeof old_lengths);
    std::fill(std::begin(old_dist), std::end(old_dist), 0);
    last_length = prev_low_dist = 0;
    low_dist_repeats = 0;
    ClearFilters();
    std::memset(old_lengths20, 0, sizeof old_lengths20);
    tables_read20 = audio_block = false;
    channels = 1;
    channel = 0;
    channel_delta = 0;
    std::fill(std::begin(audio_state), std::end(audio_state), AudioChannel20{});
    std::fill(std::begin(old_dist20), std::end(old_dist20), 0);
    old_dist_ptr = 0;
    last_dist20 = last_length20 = 0;
  }
  void ClearFilters() {
    filters.clear();
    filter_lengths.clear();
    last_filter = 0;
    pending.clear();
  }

  // A window of at least bytes, keeping the history a solid entry reaches back into.
  void EnsureWindow(std::size_t bytes) {
    std::size_t size = kMinWindow;
    while (size < bytes) size *= 2;
    if (window_size >= size) return;
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]);
    const std::uint64_t keep = std::min<std::uint64_t>(unp, window_size);
    for (std::uint64_t back = 1; back <= keep; ++back) grown[(unp - back) & (size - 1)] = window[(unp - back) & mask];
    window.swap(grown);
    window_size = size;
    mask = size - 1;
  }

  unsigned Symbol(const RarHuffman& table) {
    const auto s = table.Decode(in.Peek(16));
    if (s.length == 0) throw DecodeError("a code that the block's Huffman table does not hold");
    in.Skip(s.length);
    return s.value;
  }

  void ReadTables();
  bool ReadEndOfBlock();
  void ReadFilter();
  void AddFilter(std::uint8_t first, const std::vector<std::uint8_t>& code);
  void Copy(std::uint32_t distance, std::uint32_t length);
  void Flush();
  void Emit(std::uint64_t from, std::uint64_t to);
  void EmitBytes(std::uint64_t at, const std::uint8_t* data, std::size_t size);
  std::pair<const std::uint8_t*, std::uint32_t> RunFilter(const PendingFilter& f, std::uint8_t* data, std::uint64_t file_offset);
  void Decode(std::uint64_t size);
  bool PpmdStep();

  void ReadTables20();
  std::uint8_t DecodeAudio20(unsigned delta);
  void Copy20(std::uint32_t distance, std::uint32_t length) {
    old_dist20[old_dist_ptr++ & 3] = distance;
    last_dist20 = distance;
    last_length20 = length;
    if (length != 0) Copy(distance, length);
  }
  void Decode20(std::uint64_t size);
};

void RarLzDecoder::State::ReadTables20() {
  audio_block = in.Read(1) != 0;
  if (!in.Read(1)) std::memset(old_lengths20, 0, sizeof old_lengths20);
  unsigned table_size = NC20 + DC20 + RC20;
  if (audio_block) {
    channels = in.Read(2) + 1;
    if (channel >= channels) channel = 0;
    table_size = MC20 * channels;
  }
  std::uint8_t bit_lengths[BC20];
  for (auto& length : bit_lengths) length = static_cast<std::uint8_t>(in.Read(4));
  RarHuffman code_lengths;
  if (!code_lengths.Build(bit_lengths, BC20)) throw DecodeError("the code-length table over-subscribes its code");
  std::uint8_t lengths[MC20 * kMaxChannels20];
  for (unsigned i = 0; i < table_size;) {
    const unsigned n = Symbol(code_lengths);
    if (n < 16) {
      lengths[i] = static_cast<std::uint8_t>((n + old_lengths20[i]) & 15);
      ++i;
    } else if (n == 16) {
      if (i == 0) throw DecodeError("a table repeats a length before the first one");
      for (unsigned count = in.Read(2) + 3; count > 0 && i < table_size; --count, ++i) lengths[i] = lengths[i - 1];
    } else {
      unsigned count = n == 17 ? in.Read(3) + 3 : in.Read(7) + 11;
      for (; count > 0 && i < table_size; --count) lengths[i++] = 0;
    }
  }
  if (in.past_end()) throw DecodeError("the data ends inside a table block");
  bool built = true;
  if (audio_block) {
    for (unsigned c = 0; c < channels; ++c) built = built && audio[c].Build(lengths + c * MC20, MC20);
  } else {
    built = literals.Build(lengths, NC20) && distances.Build(lengths + NC20, DC20) &&
            repeats.Build(lengths + NC20 + DC20, RC20);
  }
  if (!built) throw DecodeError("a Huffman table over-subscribes its code");
  std::memcpy(old_lengths20, lengths, table_size);
  tables_read20 = true;
}

std::uint8_t RarLzDecoder::State::DecodeAudio20(unsigned delta) {
  AudioChannel20& v = audio_state[channel];
  ++v.byte_count;
  v.d[3] = v.d[2];
  v.d[2] = v.d[1];
  v.d[1] = v.last_delta - v.d[0];
  v.d[0] = v.last_delta;
  int predicted = 8 * v.last_char + v.k[0] * v.d[0] + v.k[1] * v.d[1] + v.k[2] * v.d[2] + v.k[3] * v.d[3] +
                  v.k[4] * channel_delta;
  predicted = (predicted >> 3) & 0xFF;
  const int ch = predicted - static_cast<int>(delta);
  const int d = static_cast<std::int8_t>(delta) * 8;
  const int errors[11] = {d,          d - v.d[0], d + v.d[0], d - v.d[1], d + v.d[1],       d - v.d[2],
                          d + v.d[2], d - v.d[3], d + v.d[3], d - channel_delta, d + channel_delta};
  for (unsigned i = 0; i < 11; ++i) v.dif[i] += static_cast<std::uint32_t>(Abs(errors[i]));
  channel_delta = v.last_delta = static_cast<std::int8_t>(ch - v.last_char);
  v.last_char = ch;
  if ((v.byte_count & 0x1F) == 0) {
    std::uint32_t min_dif = v.dif[0];
    unsigned min_index = 0;
    v.dif[0] = 0;
    for (unsigned i = 1; i < 11; ++i) {
      if (v.dif[i] < min_dif) {
        min_dif = v.dif[i];
        min_index = i;
      }
      v.dif[i] = 0;
    }
    if (min_index > 0) {
      // Odd: that weight falls, even: it rises, within -17..16.
      int& k = v.k[(min_index - 1) / 2];
      if (min_index & 1) {
        if (k >= -16) --k;
      } else if (k < 16) {
        ++k;
      }
    }
  }
  return static_cast<std::uint8_t>(ch);
}

void RarLzDecoder::State::Decode20(std::uint64_t size) {
  if (!tables_read20) ReadTables20();
  const std::size_t room = window_size - kMaxCopy;
  while (unp - file_start < size) {
    if (unp - written > room) Flush();
    if (in.past_end()) throw DecodeError("the data ends before the entry does");
    if (audio_block) {
      const unsigned n = Symbol(audio[channel]);
      if (n == 256) {
        ReadTables20();
        continue;
      }
      window[unp & mask] = DecodeAudio20(n);
      ++unp;
      if (++channel == channels) channel = 0;
      continue;
    }
    const unsigned n = Symbol(literals);
    if (n < 256) {
      window[unp & mask] = static_cast<std::uint8_t>(n);
      ++unp;
    } else if (n > 269) {
      const unsigned code = n - 270;
      std::uint32_t length = kLengthBase[code] + 3u + in.Read(kLengthBits[code]);
      const unsigned dcode = Symbol(distances);
      const std::uint32_t distance = kDistanceBase20[dcode] + 1 + in.Read(kDistanceBits20[dcode]);
      if (distance >= kFarDistance1) ++length;
      if (distance >= kFarDistance2) ++length;
      Copy20(distance, length);
    } else if (n == 269) {
      ReadTables20();
    } else if (n == 256) {
      Copy20(last_dist20, last_length20);
    } else if (n < 261) {
      const std::uint32_t distance = old_dist20[(old_dist_ptr - (n - 256)) & 3];
      const unsigned code = Symbol(repeats);
      std::uint32_t length = kLengthBase[code] + 2u + in.Read(kLengthBits[code]);
      if (distance >= kNearDistance20) ++length;
      if (distance >= kFarDistance1) ++length;
      if (distance >= kFarDistance2) ++length;
      Copy20(distance, length);
    } else {
      const unsigned code = n - 261;
      Copy20(kShortBase[code] + 1u + in.Read(kShortBits[code]), 2);
    }
  }
  if (in.past_end()) throw DecodeError("the data ends before the entry does");
  // A table block may follow the entry's last byte, for the next entry of a solid stream.
  const auto s = (audio_block ? audio[channel] : literals).Decode(in.Peek(16));
  if (s.length != 0 && s.value == (audio_block ? 256u : 269u)) {
    in.Skip(s.length);
    try {
      ReadTables20();
    } catch (const DecodeError&) {
      tables_read20 = false;
    }
    if (in.past_end()) tables_read20 = false;
  }
  Flush();
}

void RarLzDecoder::State::ReadTables() {
  in.AlignToByte();
  if (in.Peek(1)) {
    // A PPMd block: its flags, the model's memory when it starts anew, the escape byte.
    const std::uint32_t flags = in.Read(8);
    const bool restart = flags & 0x20;
    const unsigned memory_mib = restart ? in.Read(8) + 1 : 0;
    if (flags & 0x40) ppm_escape = in.Read(8);
    unsigned order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (restart && order == 1) throw DecodeError("a PPMd block of order 1");
    ppmd = true;
    tables_read = true;
    ppm.Start(restart, order, memory_mib, [this] { return static_cast<std::uint8_t>(in.Read(8)); });
    return;
  }
  in.Skip(1);
  ppmd = false;
  if (!in.Read(1)) std::memset(old_lengths, 0, sizeof old_lengths);
  prev_low_dist = 0;
  low_dist_repeats = 0;

  std::uint8_t bit_lengths[BC] = {};
  for (unsigned i = 0; i < BC;) {
    const auto length = static_cast<std::uint8_t>(in.Read(4));
    if (length != 15) {
      bit_lengths[i++] = length;
      continue;
    }
    const unsigned zeros = in.Read(4);
    if (zeros == 0) {
      bit_lengths[i++] = 15;
      continue;
    }
    for (unsigned n = zeros + 2; n > 0 && i < BC; --n) bit_lengths[i++] = 0;
  }
  RarHuffman code_lengths;
  if (!code_lengths.Build(bit_lengths, BC)) throw DecodeError("the code-length table over-subscribes its code");

  std::uint8_t lengths[kTableSize];
  for (unsigned i = 0; i < kTableSize;) {
    const unsigned n = Symbol(code_lengths);
    if (n < 16) {
      lengths[i] = static_cast<std::uint8_t>((n + old_lengths[i]) & 15);
      ++i;
    } else if (n < 18) {
      if (i == 0) throw DecodeError("a table repeats a length before the first one");
      unsigned count = n == 16 ? in.Read(3) + 3 : in.Read(7) + 11;
      for (; count > 0 && i < kTableSize; --count, ++i) lengths[i] = lengths[i - 1];
    } else {
      unsigned count = n == 18 ? in.Read(3) + 3 : in.Read(7) + 11;
      for (; count > 0 && i < kTableSize; --count) lengths[i++] = 0;
    }
  }
  if (in.past_end()) throw DecodeError("the data ends inside a table block");
  if (!literals.Build(lengths, NC) || !distances.Build(lengths + NC, DC) ||
      !low_distances.Build(lengths + NC + DC, LDC) || !repeats.Build(lengths + NC + DC + LDC, RC)) {
    throw DecodeError("a Huffman table over-subscribes its code");
  }
  std::memcpy(old_lengths, lengths, sizeof lengths);
  tables_read = true;
}

// After the end-of-block code: false when the entry ends here (the next entry of a solid
// stream keeps the tables unless the bit says otherwise), true when new tables follow.
bool RarLzDecoder::State::ReadEndOfBlock() {
  bool new_table = true, new_file = false;
  if (!in.Read(1)) {
    new_file = true;
    new_table = in.Read(1) != 0;
  }
  tables_read = !new_table;
  if (new_file) return false;
  ReadTables();
  return true;
}

void RarLzDecoder::State::ReadFilter() {
  const auto first = static_cast<std::uint8_t>(in.Read(8));
  std::uint32_t length = (first & 7u) + 1;
  if (length == 7) {
    length = in.Read(8) + 7;
  } else if (length == 8) {
    length = in.Read(16);
  }
  if (length == 0) throw DecodeError("a filter record of no bytes");
  std::vector<std::uint8_t> code(length);
  for (auto& b : code) b = static_cast<std::uint8_t>(in.Read(8));
  if (in.past_end()) throw DecodeError("the data ends inside a filter record");
  AddFilter(first, code);
}

void RarLzDecoder::State::AddFilter(std::uint8_t first, const std::vector<std::uint8_t>& record) {
  CodeBits r(record);
  std::size_t number = last_filter;
  if (first & 0x80) {
    const std::uint32_t n = r.ReadNumber();
    if (n == 0) {
      ClearFilters();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  if (number > filters.size()) throw DecodeError("a filter record names filter " + std::to_string(number) + ", only " + std::to_string(filters.size()) + " are defined");
  if (pending.size() >= kMaxPendingFilters) throw DecodeError("more than " + std::to_string(kMaxPendingFilters) + " filters wait for their data");
  last_filter = number;
  const bool is_new = number == filters.size();
  if (is_new && number >= kMaxFilters) throw DecodeError("more than " + std::to_string(kMaxFilters) + " filters are defined");

  PendingFilter f{};
  std::uint32_t block_start = r.ReadNumber();
  if (first & 0x40) block_start += 258;
  if (block_start > window_size) throw DecodeError("a filter starts " + std::to_string(block_start) + " bytes ahead, beyond the window");
  f.start = unp + block_start;
  if (first & 0x20) {
    f.length = r.ReadNumber();
  } else {
    f.length = is_new ? 0 : filter_lengths[number];
  }
  std::uint32_t registers[7] = {};
  if (first & 0x10) {
    const std::uint32_t init_mask = r.Read(7);
    for (unsigned i = 0; i < 7; ++i) {
      if (init_mask & (1u << i)) registers[i] = r.ReadNumber();
    }
  }
  f.r0 = registers[0];
  f.r1 = registers[1];
  if (is_new) {
    const std::uint32_t code_size = r.ReadNumber();
    if (code_size == 0 || code_size >= 0x10000) throw DecodeError("a filter program of " + std::to_string(code_size) + " bytes");
    std::vector<std::uint8_t> code(code_size);
    for (auto& b : code) b = static_cast<std::uint8_t>(r.Read(8));
    if (r.overran()) throw DecodeError("a filter program runs past its record");
    const std::uint32_t crc = common::Crc32(0, code.data(), code.size());
    const StandardFilter* known = nullptr;
    for (const auto& s : kStandardFilters) {
      if (s.length == code_size && s.crc == crc) known = &s;
    }
    if (!known) {
      char hex[9];
      for (int i = 0; i < 8; ++i) hex[i] = "0123456789abcdef"[crc >> (28 - 4 * i) & 15];
      hex[8] = 0;
      throw DecodeError("a filter program of " + std::to_string(code_size) + " bytes with CRC " + hex +
                        ", which is none of the standard filters; programs are not run");
    }
    filters.push_back(known->kind);
    filter_lengths.push_back(0);
  }
  f.kind = filters[number];
  if (first & 0x20) filter_lengths[number] = f.length;
  if (first & 0x08) {
    const std::uint32_t data_size = r.ReadNumber();
    if (data_size > kMaxGlobalData) throw DecodeError("a filter carries " + std::to_string(data_size) + " bytes of data, more than its machine holds");
    r.Skip(8 * data_size);  // read by no standard filter
  }
  if (r.overran()) throw DecodeError("a filter record ends before its fields");
  if (f.length > kMaxFilterBlock) throw DecodeError("a filter block of " + std::to_string(f.length) + " bytes, more than the " + std::to_string(kMaxFilterBlock) + " a filter takes");
  pending.push_back(f);
}

void RarLzDecoder::State::Copy(std::uint32_t distance, std::uint32_t length) {
  if (distance == 0 || distance > unp || distance > window_size) {
    throw DecodeError("a match reaches " + std::to_string(distance) + " bytes back, " + std::to_string(std::min<std::uint64_t>(unp, window_size)) + " are decoded");
  }
  const std::size_t dst = unp & mask, src = (unp - distance) & mask;
  std::uint8_t* w = window.get();
  if (dst + length <= window_size && src + length <= window_size) {
    for (std::size_t i = 0; i < length; ++i) w[dst + i] = w[src + i];
  } else {
    for (std::size_t i = 0; i < length; ++i) w[(dst + i) & mask] = w[(src + i) & mask];
  }
  unp += length;
}

void RarLzDecoder::State::EmitBytes(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
  // Only the entry's own bytes reach the sink.
  const std::uint64_t begin = std::max(at, file_start), end = std::min<std::uint64_t>(at + size, file_end);
  if (begin < end) out->Write(data + (begin - at), static_cast<std::size_t>(end - begin));
}

void RarLzDecoder::State::Emit(std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    const std::size_t at = from & mask;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, window_size - at));
    EmitBytes(from, window.get() + at, n);
    from += n;
  }
}

std::pair<const std::uint8_t*, std::uint32_t> RarLzDecoder::State::RunFilter(const PendingFilter& f, std::uint8_t* data,
                                                                             std::uint64_t file_offset) {
  const std::uint32_t size = f.length;
  std::uint8_t* dest = data + size;
  switch (f.kind) {
    case FilterKind::E8:
    case FilterKind::E8E9: {
      if (size < 4) return {data, size};
      constexpr std::uint32_t kFileSize = 0x1000000;
      const std::uint8_t second = f.kind == FilterKind::E8E9 ? 0xE9 : 0xE8;
      for (std::uint32_t pos = 0; pos < size - 4;) {
        const std::uint8_t b = data[pos++];
        if (b != 0xE8 && b != second) continue;
        const std::uint32_t offset = pos + static_cast<std::uint32_t>(file_offset);
        const std::uint32_t address = Get32(data + pos);
        if (address & 0x80000000u) {
          if (((address + offset) & 0x80000000u) == 0) Put32(data + pos, address + kFileSize);
        } else if ((address - kFileSize) & 0x80000000u) {
          Put32(data + pos, address - offset);
        }
        pos += 4;
      }
      return {data, size};
    }
    case FilterKind::Itanium: {
      static constexpr std::uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
      if (size < 21) return {data, size};
      std::uint32_t bundle = static_cast<std::uint32_t>(file_offset >> 4);
      for (std::uint32_t pos = 0; pos < size - 21; pos += 16, ++bundle) {
        const int kind = (data[pos] & 0x1F) - 0x10;
        if (kind < 0) continue;
        const std::uint8_t cmd_mask = kMasks[kind];
        for (unsigned slot = 0; slot <= 2; ++slot) {
          if (!(cmd_mask & (1u << slot))) continue;
          const unsigned start = slot * 41 + 5;
          if (ItaniumBits(data + pos, start + 37, 4) != 5) continue;
          const std::uint32_t target = ItaniumBits(data + pos, start + 13, 20);
          SetItaniumBits(data + pos, (target - bundle) & 0xFFFFF, start + 13, 20);
        }
      }
      return {data, size};
    }
    case FilterKind::Delta: {
      const std::uint32_t channels = f.r0;
      if (channels == 0 || channels > 1024) throw DecodeError("a delta filter of " + std::to_string(channels) + " channels");
      std::uint32_t src = 0;
      for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint8_t prev = 0;
        for (std::uint32_t d = c; d < size; d += channels) dest[d] = prev = static_cast<std::uint8_t>(prev - data[src++]);
      }
      return {dest, size};
    }
    case FilterKind::Rgb: {
      const std::uint32_t width = f.r0 - 3, pos_r = f.r1;
      if (size < 3 || width > size || pos_r > 2) throw DecodeError("an RGB filter whose fields do not fit its block");
      const std::uint8_t* src = data;
      for (std::uint32_t c = 0; c < 3; ++c) {
        std::uint32_t prev = 0;
        for (std::uint32_t i = c; i < size; i += 3) {
          std::uint32_t predicted = prev;
          if (i >= width + 3) {
            const std::uint8_t* upper = dest + i - width;
            const std::uint32_t up = upper[0], up_left = upper[-3];
            predicted = prev + up - up_left;
            const int pa = Abs(static_cast<int>(predicted - prev));
            const int pb = Abs(static_cast<int>(predicted - up));
            const int pc = Abs(static_cast<int>(predicted - up_left));
            if (pa <= pb && pa <= pc) {
              predicted = prev;
            } else if (pb <= pc) {
              predicted = up;
            } else {
              predicted = up_left;
            }
          }
          prev = static_cast<std::uint8_t>(predicted - *src++);
          dest[i] = static_cast<std::uint8_t>(prev);
        }
      }
      for (std::uint32_t i = pos_r; i + 2 < size; i += 3) {
        const std::uint8_t g = dest[i + 1];
        dest[i] = static_cast<std::uint8_t>(dest[i] + g);
        dest[i + 2] = static_cast<std::uint8_t>(dest[i + 2] + g);
      }
      return {dest, size};
    }
    case FilterKind::Audio: {
      const std::uint32_t channels = f.r0;
      if (channels == 0 || channels > 128) throw DecodeError("an audio filter of " + std::to_string(channels) + " channels");
      const std::uint8_t* src = data;
      for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint32_t prev_byte = 0, prev_delta = 0, dif[7] = {};
        int d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
        for (std::uint32_t i = c, count = 0; i < size; i += channels, ++count) {
          d3 = d2;
          d2 = static_cast<int>(prev_delta) - d1;
          d1 = static_cast<int>(prev_delta);
          std::uint32_t predicted = 8 * prev_byte + static_cast<std::uint32_t>(k1 * d1 + k2 * d2 + k3 * d3);
          predicted = (predicted >> 3) & 0xFF;
          const std::uint32_t cur = *src++;
          predicted -= cur;
          dest[i] = static_cast<std::uint8_t>(predicted);
          prev_delta = static_cast<std::uint32_t>(static_cast<int>(static_cast<std::int8_t>(predicted - prev_byte)));
          prev_byte = predicted & 0xFF;
          const int d = static_cast<std::int8_t>(cur) * 8;
          dif[0] += static_cast<std::uint32_t>(Abs(d));
          dif[1] += static_cast<std::uint32_t>(Abs(d - d1));
          dif[2] += static_cast<std::uint32_t>(Abs(d + d1));
          dif[3] += static_cast<std::uint32_t>(Abs(d - d2));
          dif[4] += static_cast<std::uint32_t>(Abs(d + d2));
          dif[5] += static_cast<std::uint32_t>(Abs(d - d3));
          dif[6] += static_cast<std::uint32_t>(Abs(d + d3));
          if ((count & 0x1F) == 0) {
            std::uint32_t min_dif = dif[0], min_index = 0;
            dif[0] = 0;
            for (std::uint32_t j = 1; j < 7; ++j) {
              if (dif[j] < min_dif) {
                min_dif = dif[j];
                min_index = j;
              }
              dif[j] = 0;
            }
            switch (min_index) {
              case 1: if (k1 >= -16) --k1; break;
              case 2: if (k1 < 16) ++k1; break;
              case 3: if (k2 >= -16) --k2; break;
              case 4: if (k2 < 16) ++k2; break;
              case 5: if (k3 >= -16) --k3; break;
              case 6: if (k3 < 16) ++k3; break;
              default: break;
            }
          }
        }
      }
      return {dest, size};
    }
  }
  return {data, size};
}

// Hands on what is decoded, running each filter once its whole block is: a filter's output
// goes to the sink, not back into the window. A filter whose block is not yet whole holds
// back everything from its start.
void RarLzDecoder::State::Flush() {
  while (written < unp) {
    if (pending.empty()) {
      Emit(written, unp);
      written = unp;
      return;
    }
    const PendingFilter f = pending.front();
    if (f.start > written) {
      const std::uint64_t to = std::min(f.start, unp);
      Emit(written, to);
      written = to;
      continue;
    }
    if (f.start < written) throw DecodeError("a filter starts inside data already written");
    if (f.start + f.length > unp) return;
    if (filter_memory.empty()) filter_memory.resize(kFilterMemory + 4);
    for (std::uint32_t i = 0; i < f.length; ++i) filter_memory[i] = window[(f.start + i) & mask];
    pending.pop_front();
    auto [data, size] = RunFilter(f, filter_memory.data(), f.start - file_start);
    // Filters on the same block, each taking the output of the one before.
    while (!pending.empty() && pending.front().start == f.start && pending.front().length == size) {
      PendingFilter next = pending.front();
      pending.pop_front();
      std::memmove(filter_memory.data(), data, size);
      std::tie(data, size) = RunFilter(next, filter_memory.data(), f.start - file_start);
    }
    EmitBytes(f.start, data, size);
    written = f.start + f.length;
  }
}

// One step of a PPMd block: a byte, or after the escape byte a command (new tables, the end
// of the entry, a filter, a match, a run of the last byte) or the escape byte itself. False
// at the end of the entry.
bool RarLzDecoder::State::PpmdStep() {
  const std::uint8_t b = ppm.DecodeByte();
  if (b != ppm_escape) {
    window[unp & mask] = b;
    ++unp;
    return true;
  }
  switch (ppm.DecodeByte()) {
    case 0:
      ReadTables();
      return true;
    case 2:
      return false;
    case 3: {
      const std::uint8_t first = ppm.DecodeByte();
      std::uint32_t length = (first & 7u) + 1;
      if (length == 7) {
        length = ppm.DecodeByte() + 7u;
      } else if (length == 8) {
        length = ppm.DecodeByte() * 256u;
        length += ppm.DecodeByte();
      }
      if (length == 0) throw DecodeError("a filter record of no bytes");
      std::vector<std::uint8_t> code(length);
      for (auto& c : code) c = ppm.DecodeByte();
      AddFilter(first, code);
      return true;
    }
    case 4: {
      std::uint32_t distance = 0;
      for (int i = 0; i < 3; ++i) distance = distance << 8 | ppm.DecodeByte();
      const std::uint32_t length = ppm.DecodeByte();
      Copy(distance + 2, length + 32);
      return true;
    }
    case 5:
      Copy(1, ppm.DecodeByte() + 4u);
      return true;
    default:
      window[unp & mask] = b;
      ++unp;
      return true;
  }
}

void RarLzDecoder::State::Decode(std::uint64_t size) {
  if (!tables_read) ReadTables();
  const std::size_t room = window_size - kMaxCopy;
  bool marked_end = false;
  while (unp - file_start < size) {
    if (unp - written > room) {
      Flush();
      if (unp - written > room) throw DecodeError("a filter block waits for more data than the window holds");
    }
    if (in.past_end()) throw DecodeError("the data ends before the entry does");
    if (ppmd) {
      if (PpmdStep()) continue;
      marked_end = true;
      break;
    }
    const unsigned n = Symbol(literals);
    if (n < 256) {
      window[unp & mask] = static_cast<std::uint8_t>(n);
      ++unp;
      continue;
    }
    if (n >= 271) {
      const unsigned code = n - 271;
      std::uint32_t length = kLengthBase[code] + 3u + in.Read(kLengthBits[code]);
      const unsigned dcode = Symbol(distances);
      std::uint32_t distance = kDistances.base[dcode] + 1;
      const unsigned bits = kDistances.bits[dcode];
      if (dcode > 9) {
        if (bits > 4) distance += in.Read(bits - 4) << 4;
        if (low_dist_repeats > 0) {
          --low_dist_repeats;
          distance += prev_low_dist;
        } else {
          const unsigned low = Symbol(low_distances);
          if (low == 16) {
            low_dist_repeats = kLowDistRepeat - 1;
            distance += prev_low_dist;
          } else {
            distance += low;
            prev_low_dist = low;
          }
        }
      } else {
        distance += in.Read(bits);
      }
      if (distance >= kFarDistance1) ++length;
      if (distance >= kFarDistance2) ++length;
      old_dist[3] = old_dist[2];
      old_dist[2] = old_dist[1];
      old_dist[1] = old_dist[0];
      old_dist[0] = distance;
      last_length = length;
      Copy(distance, length);
    } else if (n == 256) {
      if (!ReadEndOfBlock()) {
        marked_end = true;
        break;
      }
    } else if (n == 257) {
      ReadFilter();
    } else if (n == 258) {
      if (last_length != 0) Copy(old_dist[0], last_length);
    } else if (n < 263) {
      const unsigned index = n - 259;
      const std::uint32_t distance = old_dist[index];
      for (unsigned i = index; i > 0; --i) old_dist[i] = old_dist[i - 1];
      old_dist[0] = distance;
      const unsigned code = Symbol(repeats);
      const std::uint32_t length = kLengthBase[code] + 2u + in.Read(kLengthBits[code]);
      last_length = length;
      Copy(distance, length);
    } else {
      const unsigned code = n - 263;
      const std::uint32_t distance = kShortBase[code] + 1u + in.Read(kShortBits[code]);
      old_dist[3] = old_dist[2];
      old_dist[2] = old_dist[1];
      old_dist[1] = old_dist[0];
      old_dist[0] = distance;
      last_length = 2;
      Copy(distance, 2);
    }
  }
  if (in.past_end()) throw DecodeError("the data ends before the entry does");
  // The entry's end code may follow its last byte; it says whether the next entry of a solid
  // stream starts with new tables.
  // An entry that ends in a PPMd block has the next one of a solid stream start with a
  // block header again, which carries on the model: the model must first take the end code
  // that follows the entry's last byte.
  if (ppmd && !marked_end && !in.past_end()) {
    try {
      if (ppm.DecodeByte() == ppm_escape) ppm.DecodeByte();
    } catch (const DecodeError&) {
      // The entry is whole; a model left damaged fails the entry after it.
    }
  }
  if (ppmd) tables_read = false;
  if (!marked_end && !ppmd) {
    const auto s = literals.Decode(in.Peek(16));
    if (s.length != 0 && s.value == 256) {
      in.Skip(s.length);
      const bool new_file = in.Read(1) == 0;
      const bool new_table = !new_file || in.Read(1) != 0;
      if (!in.past_end()) tables_read = !new_table;
    }
  }
  Flush();
}

RarLzDecoder::RarLzDecoder() : state_(std::make_unique<State>()) {}
RarLzDecoder::~RarLzDecoder() = default;

void RarLzDecoder::Run20(ByteSource& in, ByteSink& out, std::uint64_t size, std::size_t dictionary_bytes, bool solid) {
  State& s = *state_;
  if (!solid) s.ResetStream();
  s.EnsureWindow(std::min(dictionary_bytes, kMaxDictionary));
  s.file_start = s.written = s.unp;
  s.file_end = s.file_start + size;
  s.out = &out;
  s.in.Restart(in);
  s.Decode20(size);
}

void RarLzDecoder::Run(ByteSource& in, ByteSink& out, std::uint64_t size, std::size_t dictionary_bytes, bool solid) {
  State& s = *state_;
  if (!solid) s.ResetStream();
  s.EnsureWindow(std::min(dictionary_bytes, kMaxDictionary));
  s.pending.clear();
  s.file_start = s.written = s.unp;
  s.file_end = s.file_start + size;
  s.out = &out;
  s.in.Restart(in);
  s.Decode(size);
}

}  // namespace veklib
