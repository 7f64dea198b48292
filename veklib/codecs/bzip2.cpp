// BZip2: Huffman-coded move-to-front symbols with zero runs, a Burrows-Wheeler transform per
// block, and a final run-length step (four equal bytes, then a count of more).
#include "veklib/codecs/bzip2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "veklib/codecs/msb_bit_input.h"

namespace veklib {
namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr std::uint64_t kEndMagic = 0x177245385090;
constexpr std::size_t kMaxGroups = 6;
constexpr std::size_t kMaxAlphabet = 258;  // RUNA, RUNB, 255 move-to-front values, end of block
constexpr std::size_t kMaxSelectors = 18002;  // more may be sent; the rest are never used
constexpr unsigned kMaxCodeLength = 20;
constexpr unsigned kGroupSize = 50;
constexpr unsigned kFastBits = 10;
constexpr std::size_t kOutputChunk = 64u << 10;
// Steps of the final run-length step between checks of the output buffer: each adds at most
// 255 bytes, so a buffer of two chunks never overflows.
constexpr std::uint32_t kStepsPerCheck = kOutputChunk / 256;

// CRC-32 with the polynomial 0x04C11DB7 taken most significant bit first, eight bytes a step.
struct CrcTables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  constexpr CrcTables() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = b << 24;
      for (int k = 0; k < 8; ++k) c = (c << 1) ^ ((c & 0x80000000u) ? 0x04C11DB7u : 0);
      t[0][b] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
      for (std::size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    }
  }
};
constexpr CrcTables kCrc;

std::uint32_t UpdateCrc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = kCrc.t;
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t a = crc ^ (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][p[4]] ^ t[2][p[5]] ^
          t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; ++p, --n) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
  return crc;
}

std::uint64_t Read48(MsbBitInput& in) {
  const std::uint64_t high = in.Read(24);
  return high << 24 | in.Read(24);
}

// One Huffman table of a block, decoded the way the reference decoder walks its limits, so
// that any code lengths (even ones no encoder makes) give the same symbols: codes of up to
// kFastBits bits come from one look-up, longer ones from the walk.
struct HuffmanTable {
  std::array<std::uint16_t, 1u << kFastBits> fast{};  // symbol << 5 | length; 0: walk
  std::array<std::int32_t, kMaxCodeLength + 3> limit{};
  std::array<std::int32_t, kMaxCodeLength + 3> base{};
  std::array<std::uint16_t, kMaxAlphabet> perm{};
  unsigned min_length = 0;
  unsigned alphabet = 0;

  void Build(const std::uint8_t* lengths, unsigned alphabet_size) {
    alphabet = alphabet_size;
    unsigned min_len = 32, max_len = 0;
    for (unsigned i = 0; i < alphabet; ++i) {
      min_len = std::min<unsigned>(min_len, lengths[i]);
      max_len = std::max<unsigned>(max_len, lengths[i]);
    }
    min_length = min_len;
    unsigned p = 0;
    for (unsigned len = min_len; len <= max_len; ++len) {
      for (unsigned s = 0; s < alphabet; ++s) {
        if (lengths[s] == len) perm[p++] = static_cast<std::uint16_t>(s);
      }
    }
    base.fill(0);
    limit.fill(0);
    for (unsigned s = 0; s < alphabet; ++s) ++base[lengths[s] + 1u];
    for (std::size_t i = 1; i < base.size(); ++i) base[i] += base[i - 1];
    std::int32_t code = 0;
    for (unsigned len = min_len; len <= max_len; ++len) {
      code += base[len + 1] - base[len];
      limit[len] = code - 1;
      code <<= 1;
    }
    for (unsigned len = max_len; len > min_len; --len) base[len] = ((limit[len - 1] + 1) << 1) - base[len];

    for (std::uint32_t prefix = 0; prefix < fast.size(); ++prefix) {
      fast[prefix] = 0;
      for (unsigned len = min_len; len <= kFastBits; ++len) {
        const std::int32_t v = static_cast<std::int32_t>(prefix >> (kFastBits - len));
        if (v > limit[len]) continue;
        const std::int32_t index = v - base[len];
        if (index >= 0 && static_cast<unsigned>(index) < alphabet) {
          fast[prefix] = static_cast<std::uint16_t>(perm[static_cast<std::size_t>(index)] << 5 | len);
        }
        break;
      }
    }
  }

  // The walk, from the next 20 bits; the length taken goes to length.
  unsigned Walk(std::uint32_t next20, unsigned& length) const {
    unsigned len = min_length;
    for (;;) {
      if (len > kMaxCodeLength) throw DecodeError("bzip2: a Huffman code longer than 20 bits");
      if (static_cast<std::int32_t>(next20 >> (kMaxCodeLength - len)) <= limit[len]) break;
      ++len;
    }
    const std::int32_t index = static_cast<std::int32_t>(next20 >> (kMaxCodeLength - len)) - base[len];
    if (index < 0 || static_cast<unsigned>(index) >= alphabet) throw DecodeError("bzip2: a Huffman code with no symbol");
    length = len;
    return perm[static_cast<std::size_t>(index)];
  }
};

}  // namespace

struct Bzip2Stream::Workspace {
  MsbBitInput in;
  std::vector<std::uint32_t> tt;  // the block: byte in the low 8 bits, then the link to the next
  std::array<HuffmanTable, kMaxGroups> tables;
  std::vector<std::uint8_t> selectors = std::vector<std::uint8_t>(kMaxSelectors);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(2 * kOutputChunk);
};

// What one run needs besides the workspace: where the bytes go and how many may.
struct Bzip2Stream::Output {
  ByteSink& sink;
  std::uint8_t* buffer;
  std::size_t used = 0;
  std::size_t crc_done = 0;  // bytes of the buffer already in the block CRC
  std::uint32_t block_crc = 0;
  std::uint64_t sent = 0;
  std::uint64_t limit;

  bool full() const { return sent >= limit; }
  void TakeCrc() {
    block_crc = UpdateCrc(block_crc, buffer + crc_done, used - crc_done);
    crc_done = used;
  }
  void Flush() {
    TakeCrc();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(used, limit - sent));
    if (n > 0) sink.Write(buffer, n);
    sent += n;
    used = crc_done = 0;
  }
};

namespace {

std::string Hex(std::uint32_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 0xF];
  return s;
}

// One block after its magic: decoded, inverted and handed on; its CRC is left in out.block_crc.
void DecodeBlock(Bzip2Stream::Workspace& ws, std::uint32_t max_block, Bzip2Stream::Output& out, std::uint64_t block_number) {
  MsbBitInput& in = ws.in;
  const std::uint32_t stored_crc = in.Read(32);
  if (in.Read(1)) throw DecodeError("bzip2: block " + std::to_string(block_number) + " is randomised, as only bzip2 0.9.0 wrote blocks");
  const std::uint32_t orig_ptr = in.Read(24);
  if (orig_ptr > max_block + 10) throw DecodeError("bzip2: the start of block " + std::to_string(block_number) + " lies beyond it");

  // The bytes in use, as 16 ranges of 16.
  std::array<std::uint8_t, 256> mtf{};
  unsigned in_use = 0;
  const std::uint32_t ranges = in.Read(16);
  for (unsigned r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    const std::uint32_t used = in.Read(16);
    for (unsigned b = 0; b < 16; ++b) {
      if (used & (0x8000u >> b)) mtf[in_use++] = static_cast<std::uint8_t>(r * 16 + b);
    }
  }
  const std::uint32_t groups_and_selectors = in.Read(18);
  if (in.past_end()) throw DecodeError("bzip2: the data ends inside a block header");
  if (in_use == 0) throw DecodeError("bzip2: a block that uses no byte values");
  const unsigned alphabet = in_use + 2;
  const unsigned end_of_block = in_use + 1;

  const unsigned groups = groups_and_selectors >> 15;
  if (groups < 2 || groups > kMaxGroups) throw DecodeError("bzip2: " + std::to_string(groups) + " Huffman tables (2 to 6 are made)");
  const unsigned sent_selectors = groups_and_selectors & 0x7FFF;
  if (sent_selectors == 0) throw DecodeError("bzip2: a block with no table selectors");
  {
    std::array<std::uint8_t, kMaxGroups> order{0, 1, 2, 3, 4, 5};
    for (unsigned i = 0; i < sent_selectors; ++i) {
      unsigned j = 0;
      while (in.Read(1)) {
        if (++j >= groups) throw DecodeError("bzip2: a table selector beyond the " + std::to_string(groups) + " tables");
      }
      if (in.past_end()) throw DecodeError("bzip2: the data ends inside a block header");
      const std::uint8_t g = order[j];
      std::memmove(order.data() + 1, order.data(), j);
      order[0] = g;
      if (i < kMaxSelectors) ws.selectors[i] = g;
    }
  }
  const unsigned selectors = std::min<unsigned>(sent_selectors, kMaxSelectors);

  for (unsigned t = 0; t < groups; ++t) {
    std::array<std::uint8_t, kMaxAlphabet> lengths{};
    unsigned len = in.Read(5);
    for (unsigned s = 0; s < alphabet; ++s) {
      for (;;) {
        if (len < 1 || len > kMaxCodeLength) throw DecodeError("bzip2: a Huffman code length outside 1 to 20");
        if (in.past_end()) throw DecodeError("bzip2: the data ends inside a block header");
        if (!in.Read(1)) break;
        len = in.Read(1) ? len - 1 : len + 1;
      }
      lengths[s] = static_cast<std::uint8_t>(len);
    }
    ws.tables[t].Build(lengths.data(), alphabet);
  }

  // The symbols: runs of the front byte and move-to-front indexes, into the low bytes of tt.
  std::uint32_t* tt = ws.tt.data();
  std::array<std::uint32_t, 256> counts{};
  std::uint32_t n = 0;
  unsigned selector = 0, group_left = 0;
  const HuffmanTable* table = nullptr;
  std::uint32_t run = 0, run_weight = 1;
  bool in_run = false;
  // Past the end of the input the bits read as zeros and may look like any fault; the true
  // one is the input ending, whatever pieces it came in.
  try {
    for (;;) {
      if (group_left == 0) {
        if (selector >= selectors) throw DecodeError("bzip2: block " + std::to_string(block_number) + " runs past its table selectors");
        table = &ws.tables[ws.selectors[selector++]];
        group_left = kGroupSize;
      }
      --group_left;
      if (in.held() < kMaxCodeLength) {
        in.Fill();
        if (in.past_end()) throw DecodeError("bzip2: the data ends inside block " + std::to_string(block_number));
      }
      unsigned symbol, length;
      if (const std::uint16_t e = table->fast[in.Peek(kFastBits)]; e != 0) {
        symbol = e >> 5;
        length = e & 31;
      } else {
        symbol = table->Walk(in.Peek(kMaxCodeLength), length);
      }
      in.Skip(length);

      if (symbol <= 1) {  // RUNA, RUNB: bijective base-2 digits of a run length, low first
        if (run_weight >= (2u << 20)) throw DecodeError("bzip2: a run longer than any block");
        run += run_weight << symbol;
        run_weight <<= 1;
        in_run = true;
        continue;
      }
      if (in_run) {
        const std::uint8_t b = mtf[0];
        if (run > max_block - n) throw DecodeError("bzip2: block " + std::to_string(block_number) + " is longer than its stream allows");
        counts[b] += run;
        std::fill(tt + n, tt + n + run, b);
        n += run;
        run = 0, run_weight = 1;
        in_run = false;
      }
      if (symbol == end_of_block) break;
      if (n >= max_block) throw DecodeError("bzip2: block " + std::to_string(block_number) + " is longer than its stream allows");
      const unsigned index = symbol - 1;
      const std::uint8_t b = mtf[index];
      if (index < 16) {
        for (unsigned i = index; i > 0; --i) mtf[i] = mtf[i - 1];
      } else {
        std::memmove(mtf.data() + 1, mtf.data(), index);
      }
      mtf[0] = b;
      ++counts[b];
      tt[n++] = b;
    }
  } catch (const DecodeError&) {
    if (in.past_end()) throw DecodeError("bzip2: the data ends inside block " + std::to_string(block_number));
    throw;
  }
  if (in.past_end()) throw DecodeError("bzip2: the data ends inside block " + std::to_string(block_number));
  if (orig_ptr >= n) throw DecodeError("bzip2: the start of block " + std::to_string(block_number) + " lies beyond it");

  // The inverse transform: link each position to the next in the original order.
  {
    std::array<std::uint32_t, 256> start{};
    std::uint32_t sum = 0;
    for (unsigned b = 0; b < 256; ++b) {
      start[b] = sum;
      sum += counts[b];
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(tt[i]);
      tt[start[b]++] |= i << 8;
    }
  }

  // Follow the links, undoing the runs of four plus a count as the bytes come.
  out.block_crc = 0xFFFFFFFFu;
  out.crc_done = out.used;
  std::uint32_t pos = tt[orig_ptr] >> 8;
  std::uint32_t left = n;
  unsigned last = 256, same = 0;
  std::uint8_t* const buffer = out.buffer;
  while (left > 0) {
    if (out.used >= kOutputChunk) {
      out.Flush();
      if (out.full()) return;
    }
    std::size_t used = out.used;
    std::uint32_t steps = std::min(left, kStepsPerCheck);
    left -= steps;
    for (; steps > 0; --steps) {
      const std::uint32_t t = tt[pos];
      pos = t >> 8;
      const unsigned b = t & 0xFF;
      if (same == 4) {
        std::memset(buffer + used, static_cast<int>(last), b);
        used += b;
        same = 0;
        continue;
      }
      buffer[used++] = static_cast<std::uint8_t>(b);
      if (b == last) {
        ++same;
      } else {
        last = b;
        same = 1;
      }
    }
    out.used = used;
  }
  out.TakeCrc();
  const std::uint32_t crc = ~out.block_crc;
  if (crc != stored_crc) {
    out.Flush();
    throw DecodeError("bzip2: block " + std::to_string(block_number) + " has the CRC " + Hex(crc) + ", its header says " +
                      Hex(stored_crc));
  }
  out.block_crc = crc;
}

}  // namespace

// The workspace is made by the first run: a reader holds one stream per method, most unused.
Bzip2Stream::Bzip2Stream() = default;
Bzip2Stream::~Bzip2Stream() = default;

std::uint64_t Bzip2Stream::Run(ByteSource& source, ByteSink& sink, std::uint64_t limit) {
  if (!ws_) ws_ = std::make_unique<Workspace>();
  Workspace& ws = *ws_;
  ws.in.Restart(source);
  Output out{sink, ws.out.data(), 0, 0, 0, 0, limit};
  try {
    Decode(ws, out);
  } catch (const DecodeError&) {
    out.Flush();  // the blocks that decoded before the damage
    throw;
  }
  return out.sent;
}

void Bzip2Stream::Decode(Workspace& ws, Output& out) {
  MsbBitInput& in = ws.in;
  std::uint64_t block_number = 0;

  for (bool first = true;; first = false) {
    // "BZh" and the block size in hundreds of thousands.
    const std::uint32_t magic = in.Read(24);
    const std::uint32_t level = in.Read(8);
    if (in.past_end() || magic != 0x425A68 || level < '1' || level > '9') {
      if (first) throw DecodeError("bzip2: the data does not start with \"BZh\" and a block size");
      break;  // bytes after the last stream, ignored as bzip2 ignores them
    }
    const std::uint32_t max_block = (level - '0') * 100000;
    if (ws.tt.size() < max_block) ws.tt.resize(max_block);

    std::uint32_t stream_crc = 0;
    for (;;) {
      const std::uint64_t magic48 = Read48(in);
      if (in.past_end()) throw DecodeError("bzip2: the data ends before the end of the stream");
      if (magic48 == kEndMagic) break;
      if (magic48 != kBlockMagic) throw DecodeError("bzip2: no block or end of stream where one belongs");
      ++block_number;
      DecodeBlock(ws, max_block, out, block_number);
      if (out.full()) return out.Flush();
      stream_crc = (stream_crc << 1 | stream_crc >> 31) ^ out.block_crc;
    }
    const std::uint32_t stored = in.Read(32);
    if (in.past_end()) throw DecodeError("bzip2: the data ends before the end of the stream");
    out.Flush();
    if (stored != stream_crc) {
      throw DecodeError("bzip2: the stream has the CRC " + Hex(stream_crc) + ", its end says " + Hex(stored));
    }
    if (out.full()) return;
    in.AlignToByte();
  }
  out.Flush();
}

}  // namespace veklib
