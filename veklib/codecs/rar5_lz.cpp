#include "veklib/codecs/rar5_lz.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "common/error.h"

namespace veklib {
namespace {

// Alphabets: literals, filter, repeats and length slots; distance slots (80 for version 1);
// the low four bits of long distances; lengths of repeated matches; and the code lengths
// of the table itself.
constexpr unsigned NC = 306, DC = 64, DCX = 80, LDC = 16, RC = 44, BC = 20;
constexpr unsigned kMaxTableSize = NC + DCX + LDC + RC;
constexpr unsigned kMaxCodeBits = 15;

// The longest match: slot 43 gives 4097 bytes, far distances add up to 3.
constexpr std::uint32_t kMaxMatch = 4100;
constexpr std::uint32_t kMaxFilterBlock = 0x400000;
constexpr std::size_t kMaxFilters = 8192;
// Filters wait in the window until their block is whole, so it holds more than the largest
// filter block besides the matches being made.
constexpr std::uint64_t kMinWindow = 2 * kMaxFilterBlock;
// How much output gathers between hand-overs to the sink, when the window allows.
constexpr std::uint64_t kFlushStep = 1u << 20;

enum FilterType : std::uint8_t { FILTER_DELTA = 0, FILTER_E8 = 1, FILTER_E8E9 = 2, FILTER_ARM = 3 };

// Bits most significant first, counted from the start of the entry's packed data, since
// block ends are given in bytes and bits. Past the end of the input zeros are read and
// past_end() says so.
class BitInput {
 public:
  BitInput() : chunk_(64u << 10) {}
  void Restart(ByteSource& source) {
    source_ = &source;
    pos_ = end_ = 0;
    bits_ = 0;
    count_ = padding_ = 0;
    consumed_ = 0;
    exhausted_ = false;
  }
  std::uint32_t Peek(unsigned n) {
    if (count_ < n) Fill();
    return static_cast<std::uint32_t>(bits_ >> (64 - n));
  }
  void Skip(unsigned n) {
    bits_ <<= n;
    count_ -= n;
    consumed_ += n;
  }
  // n from 0 to 32.
  std::uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  std::uint64_t ReadLong(unsigned n) {
    if (n <= 32) return Read(n);
    const std::uint64_t high = Read(n - 32);
    return high << 32 | Read(32);
  }
  void AlignToByte() {
    if (const unsigned partial = static_cast<unsigned>(consumed_ % 8)) {
      Peek(8);
      Skip(8 - partial);
    }
  }
  std::uint64_t position() const { return consumed_; }
  bool past_end() const { return count_ < padding_; }

 private:
  void Fill() {
    while (count_ <= 56) {
      if (pos_ == end_ && !exhausted_) {
        pos_ = 0;
        end_ = source_->Read(chunk_.data(), chunk_.size());
        exhausted_ = end_ == 0;
      }
      std::uint64_t byte = 0;
      if (pos_ < end_) {
        byte = chunk_[pos_++];
      } else {
        padding_ += 8;
      }
      bits_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  ByteSource* source_ = nullptr;
  std::vector<std::uint8_t> chunk_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t bits_ = 0;  // count_ bits, left-aligned
  unsigned count_ = 0, padding_ = 0;
  std::uint64_t consumed_ = 0;
  bool exhausted_ = false;
};

// A canonical code of up to 15 bits. Incomplete and over-full codes are both taken, as
// the format's writers and readers do: codes are handed out in order of length and symbol,
// and those that fall past the 15-bit space are never read. Reading a code that no symbol
// holds is an error.
class Huffman {
 public:
  static constexpr unsigned kQuickBits = 10;

  void Build(const std::uint8_t* lengths, unsigned count) {
    unsigned per_length[kMaxCodeBits + 1] = {};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    std::uint32_t code = 0;  // left-aligned in 16 bits; past 0x10000 when over-full
    unsigned index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      first_[len] = code;
      offset_[len] = index;
      code += per_length[len] << (16 - len);
      limit_[len] = code;
      index += per_length[len];
    }
    unsigned fill[kMaxCodeBits + 1];
    std::copy(offset_, offset_ + kMaxCodeBits + 1, fill);
    for (unsigned s = 0; s < count; ++s) {
      if (lengths[s]) sorted_[fill[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    std::fill(std::begin(quick_), std::end(quick_), 0);
    for (unsigned len = 1; len <= kQuickBits; ++len) {
      for (unsigned i = 0; i < per_length[len]; ++i) {
        const std::uint32_t first = (first_[len] >> (16 - kQuickBits)) + (i << (kQuickBits - len));
        if (first >= (1u << kQuickBits)) break;
        const auto entry = static_cast<std::uint16_t>(sorted_[offset_[len] + i] << 4 | len);
        for (std::uint32_t j = 0; j < (1u << (kQuickBits - len)); ++j) quick_[first + j] = entry;
      }
    }
  }

  unsigned Decode(BitInput& in) const {
    const std::uint32_t next16 = in.Peek(16);
    if (const std::uint16_t q = quick_[next16 >> (16 - kQuickBits)]) {
      in.Skip(q & 15u);
      return q >> 4;
    }
    for (unsigned len = kQuickBits + 1; len <= kMaxCodeBits; ++len) {
      if (next16 < limit_[len]) {
        in.Skip(len);
        return sorted_[offset_[len] + ((next16 - first_[len]) >> (16 - len))];
      }
    }
    throw DecodeError("a code that the block's Huffman table does not hold");
  }

 private:
  std::uint16_t quick_[1u << kQuickBits] = {};
  std::uint32_t first_[kMaxCodeBits + 1] = {}, limit_[kMaxCodeBits + 1] = {};
  unsigned offset_[kMaxCodeBits + 1] = {};
  std::uint16_t sorted_[NC] = {};
};

struct Filter {
  std::uint64_t start;  // absolute position in the decoded stream
  std::uint32_t length;
  FilterType type;
  std::uint8_t channels;  // delta only
};

std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string MiB(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

}  // namespace

std::string Rar5LzDecoder::DictionaryRefusal(std::uint64_t dictionary_bytes) {
  if (dictionary_bytes <= kMaxDictionary) return "";
  return "a dictionary of " + MiB(dictionary_bytes) + ", more than the " + MiB(kMaxDictionary) + " that a " +
         (sizeof(void*) >= 8 ? "64" : "32") + "-bit build can hold";
}

struct Rar5LzDecoder::State {
  BitInput in;
  ByteSink* out = nullptr;
  std::unique_ptr<std::uint8_t[]> window;
  std::uint64_t window_size = 0;
  std::uint64_t dictionary = 0;  // how far back a match may reach
  std::uint64_t pos = 0;         // bytes decoded since the stream began
  std::uint64_t flushed = 0;     // bytes of them handed on, or passed over past an entry's end
  std::uint64_t entry_end = 0;   // where the current entry's output ends
  std::uint64_t next_flush = 0;
  std::size_t wpos = 0;  // pos within the window
  bool continuable = false;  // the last entry ended whole, so a solid one may follow

  std::uint64_t old_dist[4] = {};
  std::uint32_t last_length = 0;
  unsigned distance_codes = DC;
  bool tables_read = false;
  Huffman main_table, dist_table, low_table, rep_table;

  std::uint64_t block_end = 0;  // in bits from the start of the packed data
  bool last_block = false, in_block = false;

  std::deque<Filter> filters;
  std::vector<std::uint8_t> filter_in, filter_out;

  void SetWindow(std::uint64_t dictionary_bytes, bool solid);
  void ReadBlockHeader();
  void ReadTables();
  std::uint64_t ReadFilterData();
  void ReadFilter();
  std::uint32_t SlotToLength(unsigned slot);
  void Copy(std::uint64_t distance, std::uint32_t length);
  void Put(std::uint8_t b) {
    window[wpos] = b;
    if (++wpos == window_size) wpos = 0;
    ++pos;
  }
  void Flush(bool entry_done);
  void Emit(std::uint64_t from, std::uint64_t to);
  void EmitFiltered(const Filter& f, std::uint64_t to);
  void PlanNextFlush() { next_flush = std::min(pos + kFlushStep, flushed + window_size - kMaxMatch - 1); }
  void Decode();
};

Rar5LzDecoder::Rar5LzDecoder() : state_(std::make_unique<State>()) {}
Rar5LzDecoder::~Rar5LzDecoder() = default;

void Rar5LzDecoder::State::SetWindow(std::uint64_t dictionary_bytes, bool solid) {
  if (const std::string why = DictionaryRefusal(dictionary_bytes); !why.empty()) {
    throw DecodeError("the entry needs " + why);
  }
  const std::uint64_t size = std::max(dictionary_bytes, kMinWindow);
  if (solid) {
    if (!continuable) throw DecodeError("a solid entry has no whole entry before it to continue");
    if (size > window_size) throw DecodeError("a solid entry needs a larger dictionary than the entries before it");
    dictionary = std::max(dictionary, dictionary_bytes);
    return;
  }
  if (size != window_size) {
    window.reset();
    window_size = 0;
    try {
      window.reset(new std::uint8_t[static_cast<std::size_t>(size)]);
    } catch (const std::bad_alloc&) {
      throw common::Error(common::ErrorKind::OutOfMemory);
    }
    window_size = size;
  }
  dictionary = dictionary_bytes;
  pos = flushed = 0;
  wpos = 0;
  std::fill(std::begin(old_dist), std::end(old_dist), 0);
  last_length = 0;
  tables_read = false;
}

void Rar5LzDecoder::State::ReadBlockHeader() {
  in.AlignToByte();
  const std::uint8_t flags = static_cast<std::uint8_t>(in.Read(8));
  const std::uint8_t check = static_cast<std::uint8_t>(in.Read(8));
  const unsigned size_bytes = (flags >> 3 & 3) + 1;
  if (size_bytes == 4) throw DecodeError("a block header gives its size in 4 bytes; at most 3 are used");
  std::uint32_t size = 0;
  std::uint8_t sum = 0x5A ^ flags;
  for (unsigned i = 0; i < size_bytes; ++i) {
    const std::uint32_t b = in.Read(8);
    size |= b << (8 * i);
    sum ^= static_cast<std::uint8_t>(b);
  }
  if (in.past_end()) throw DecodeError("the packed data ends inside a block header");
  if (sum != check) throw DecodeError("a block header fails its check byte");
  const unsigned last_byte_bits = (flags & 7) + 1;
  block_end = size == 0 ? in.position() : in.position() + (std::uint64_t{size} - 1) * 8 + last_byte_bits;
  last_block = flags & 0x40;
  in_block = true;
  if (flags & 0x80) {
    ReadTables();
  } else if (!tables_read) {
    throw DecodeError("the first block has no Huffman tables");
  }
}

void Rar5LzDecoder::State::ReadTables() {
  std::uint8_t bit_lengths[BC];
  for (unsigned i = 0; i < BC;) {
    const auto length = static_cast<std::uint8_t>(in.Read(4));
    if (length == 15) {
      // 15 and a count: that many zeros plus two, or a length of 15 when the count is 0.
      const unsigned zeros = in.Read(4);
      if (zeros == 0) {
        bit_lengths[i++] = 15;
      } else {
        for (unsigned n = zeros + 2; n > 0 && i < BC; --n) bit_lengths[i++] = 0;
      }
    } else {
      bit_lengths[i++] = length;
    }
  }
  Huffman lengths_code;
  lengths_code.Build(bit_lengths, BC);
  const unsigned total = NC + distance_codes + LDC + RC;
  std::uint8_t lengths[kMaxTableSize];
  for (unsigned i = 0; i < total;) {
    if (in.past_end()) throw DecodeError("the packed data ends inside a Huffman table");
    const unsigned sym = lengths_code.Decode(in);
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    const unsigned count = (sym & 1) == 0 ? 3 + in.Read(3) : 11 + in.Read(7);
    std::uint8_t value = 0;
    if (sym < 18) {
      if (i == 0) throw DecodeError("a table repeats the length before its first one");
      value = lengths[i - 1];
    }
    for (unsigned n = 0; n < count && i < total; ++n) lengths[i++] = value;
  }
  if (in.past_end()) throw DecodeError("the packed data ends inside a Huffman table");
  main_table.Build(lengths, NC);
  dist_table.Build(lengths + NC, distance_codes);
  low_table.Build(lengths + NC + distance_codes, LDC);
  rep_table.Build(lengths + NC + distance_codes + LDC, RC);
  tables_read = true;
}

std::uint32_t Rar5LzDecoder::State::SlotToLength(unsigned slot) {
  if (slot < 8) return 2 + slot;
  const unsigned extra_bits = slot / 4 - 1;
  return 2 + ((4 | (slot & 3)) << extra_bits) + in.Read(extra_bits);
}

// One to four bytes, least significant first, the count in two bits before them.
std::uint64_t Rar5LzDecoder::State::ReadFilterData() {
  const unsigned bytes = in.Read(2) + 1;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= std::uint64_t{in.Read(8)} << (8 * i);
  return value;
}

void Rar5LzDecoder::State::ReadFilter() {
  const std::uint64_t start = pos + ReadFilterData();
  const std::uint64_t length = ReadFilterData();
  const unsigned type = in.Read(3);
  if (type > FILTER_ARM) throw DecodeError("a filter of the unknown type " + std::to_string(type));
  const std::uint8_t channels = type == FILTER_DELTA ? static_cast<std::uint8_t>(in.Read(5) + 1) : 0;
  if (length > kMaxFilterBlock) {
    throw DecodeError("a filter block of " + std::to_string(length) + " bytes; at most " +
                      std::to_string(kMaxFilterBlock) + " are allowed");
  }
  if (!filters.empty() && start < filters.back().start + filters.back().length) {
    throw DecodeError("a filter block overlaps the one before it");
  }
  if (filters.size() >= kMaxFilters) throw DecodeError("more than " + std::to_string(kMaxFilters) + " filters wait at once");
  if (length > 0) filters.push_back({start, static_cast<std::uint32_t>(length), static_cast<FilterType>(type), channels});
}

void Rar5LzDecoder::State::Copy(std::uint64_t distance, std::uint32_t length) {
  if (distance == 0 || distance > pos || distance > dictionary) {
    throw DecodeError("a match reaches " + std::to_string(distance) + " bytes back, with " + std::to_string(pos) +
                      " decoded and a dictionary of " + std::to_string(dictionary));
  }
  std::size_t from = distance <= wpos ? wpos - static_cast<std::size_t>(distance)
                                      : static_cast<std::size_t>(wpos + window_size - distance);
  if (from + length <= window_size && wpos + length <= window_size) {
    std::uint8_t* w = window.get();
    // Byte by byte: a match may overlap the bytes it makes.
    for (std::uint32_t i = 0; i < length; ++i) w[wpos + i] = w[from + i];
    wpos += length;
    if (wpos == window_size) wpos = 0;
    pos += length;
    return;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    Put(window[from]);
    if (++from == window_size) from = 0;
  }
}

// Hands on the bytes of [from, to), which lie in the window and are not filtered.
void Rar5LzDecoder::State::Emit(std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    const std::size_t at = static_cast<std::size_t>(from % window_size);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, window_size - at));
    out->Write(window.get() + at, n);
    from += n;
  }
}

// Runs filter f over its block (cut at the end of the decoded data when the entry ends
// first) and hands on the result up to to.
void Rar5LzDecoder::State::EmitFiltered(const Filter& f, std::uint64_t to) {
  const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(f.length, pos - f.start));
  filter_in.resize(size);
  for (std::uint32_t i = 0; i < size;) {
    const std::size_t at = static_cast<std::size_t>((f.start + i) % window_size);
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - i, window_size - at));
    std::memcpy(filter_in.data() + i, window.get() + at, n);
    i += n;
  }
  std::uint8_t* data = filter_in.data();
  const auto offset = static_cast<std::uint32_t>(f.start);
  switch (f.type) {
    case FILTER_DELTA: {
      // The block holds each channel's differences in turn.
      filter_out.resize(size);
      std::uint32_t src = 0;
      for (std::uint32_t channel = 0; channel < f.channels; ++channel) {
        std::uint8_t previous = 0;
        for (std::uint32_t i = channel; i < size; i += f.channels) {
          previous = static_cast<std::uint8_t>(previous - data[src++]);
          filter_out[i] = previous;
        }
      }
      data = filter_out.data();
      break;
    }
    case FILTER_E8:
    case FILTER_E8E9: {
      constexpr std::uint32_t kFileSize = 0x1000000;
      const std::uint8_t second = f.type == FILTER_E8E9 ? 0xE9 : 0xE8;
      for (std::uint32_t i = 0; i + 4 < size;) {
        const std::uint8_t b = data[i++];
        if (b != 0xE8 && b != second) continue;
        const std::uint32_t here = (i + offset) % kFileSize;
        const std::uint32_t address = Get32(data + i);
        if (address & 0x80000000u) {
          if (((address + here) & 0x80000000u) == 0) Put32(data + i, address + kFileSize);
        } else if ((address - kFileSize) & 0x80000000u) {
          Put32(data + i, address - here);
        }
        i += 4;
      }
      break;
    }
    case FILTER_ARM:
      // BL instructions: a 24-bit word offset made absolute, made relative again here.
      for (std::uint32_t i = 0; i + 3 < size; i += 4) {
        if (data[i + 3] != 0xEB) continue;
        std::uint32_t target = data[i] | std::uint32_t{data[i + 1]} << 8 | std::uint32_t{data[i + 2]} << 16;
        target -= (offset + i) / 4;
        data[i] = static_cast<std::uint8_t>(target);
        data[i + 1] = static_cast<std::uint8_t>(target >> 8);
        data[i + 2] = static_cast<std::uint8_t>(target >> 16);
      }
      break;
  }
  const std::uint64_t end = std::min(to, f.start + size);
  if (end > f.start) out->Write(data, static_cast<std::size_t>(end - f.start));
}

// Hands on what is decoded, up to the entry's end; a filter's block waits until it is whole
// unless the entry is done.
void Rar5LzDecoder::State::Flush(bool entry_done) {
  const std::uint64_t limit = std::min(pos, entry_end);
  while (flushed < limit) {
    if (filters.empty() || filters.front().start >= limit) {
      const std::uint64_t to = filters.empty() ? limit : std::min(limit, filters.front().start);
      Emit(flushed, to);
      flushed = to;
      if (filters.empty() || filters.front().start >= entry_end) break;
      continue;
    }
    const Filter f = filters.front();
    if (f.start > flushed) {
      Emit(flushed, f.start);
      flushed = f.start;
      continue;
    }
    if (f.start + f.length > pos && !entry_done) break;
    filters.pop_front();
    // A block that starts inside bytes already handed on is left as it is.
    if (f.start < flushed) continue;
    EmitFiltered(f, limit);
    flushed = std::min(limit, f.start + f.length);
  }
  if (entry_done) {
    // Bytes decoded past the end stay in the window for a solid entry after this one.
    flushed = std::max(flushed, pos);
    filters.clear();
  }
  PlanNextFlush();
}

void Rar5LzDecoder::State::Decode() {
  PlanNextFlush();
  while (pos < entry_end) {
    if (!in_block || in.position() >= block_end) {
      if (in_block && last_block) break;
      ReadBlockHeader();
      continue;
    }
    if (in.past_end()) throw DecodeError("the packed data ends before the entry does");
    if (pos >= next_flush) Flush(false);
    const unsigned sym = main_table.Decode(in);
    if (sym < 256) {
      Put(static_cast<std::uint8_t>(sym));
    } else if (sym >= 262) {
      std::uint32_t length = SlotToLength(sym - 262);
      const unsigned slot = dist_table.Decode(in);
      std::uint64_t distance = 1;
      if (slot < 4) {
        distance += slot;
      } else {
        const unsigned extra_bits = slot / 2 - 1;
        distance += std::uint64_t{2u | (slot & 1)} << extra_bits;
        if (extra_bits >= 4) {
          distance += in.ReadLong(extra_bits - 4) << 4;
          distance += low_table.Decode(in);
        } else {
          distance += in.Read(extra_bits);
        }
      }
      if (distance > 0x100) ++length;
      if (distance > 0x2000) ++length;
      if (distance > 0x40000) ++length;
      std::copy_backward(old_dist, old_dist + 3, old_dist + 4);
      old_dist[0] = distance;
      last_length = length;
      Copy(distance, length);
    } else if (sym == 256) {
      ReadFilter();
    } else if (sym == 257) {
      if (last_length != 0) Copy(old_dist[0], last_length);
    } else {
      const unsigned index = sym - 258;
      const std::uint64_t distance = old_dist[index];
      std::copy_backward(old_dist, old_dist + index, old_dist + index + 1);
      old_dist[0] = distance;
      const std::uint32_t length = SlotToLength(rep_table.Decode(in));
      last_length = length;
      Copy(distance, length);
    }
  }
  if (in.past_end()) throw DecodeError("the packed data ends before the entry does");
}

void Rar5LzDecoder::Run(ByteSource& in, ByteSink& out, std::uint64_t size, std::uint64_t dictionary_bytes,
                        unsigned version, bool solid) {
  State& s = *state_;
  s.out = &out;
  s.in.Restart(in);
  try {
    if (version > 1) throw DecodeError("compression version " + std::to_string(version));
    s.SetWindow(dictionary_bytes, solid);
    s.distance_codes = version == 0 ? DC : DCX;
    if (!solid) s.filters.clear();
    s.in_block = false;
    s.last_block = false;
    s.entry_end = size == kUnknownSize ? kUnknownSize : s.pos + size;
    s.Decode();
  } catch (...) {
    // What was decoded whole is handed on; the window is kept for the next entry, which
    // must start afresh.
    s.continuable = false;
    s.Flush(false);
    throw;
  }
  s.Flush(true);
  s.continuable = true;
}

}  // namespace veklib
