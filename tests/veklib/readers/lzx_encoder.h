// A small LZX compressor for the tests and benchmarks: verbatim blocks, greedy matches from a
// hash chain with the three repeated offsets, Huffman trees from each block's counts sent
// through the pretree, and the E8 call translation when asked. Each 32 KiB frame is padded
// to a 16-bit word and handed out as one cabinet data block. Trusted only because cabextract
// decodes its cabinets to the bytes given (see cab_test.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <queue>
#include <span>
#include <string>
#include <vector>

namespace veklib_test {

// Position slots: extra bits 0, 0, 0, 0, 1, 1, 2, 2... up to 17; each base the sum before.
struct LzxSlotTables {
  std::uint8_t extra[51] = {};
  std::uint32_t base[52] = {};
  constexpr LzxSlotTables() {
    for (unsigned s = 0; s < 51; ++s) {
      extra[s] = static_cast<std::uint8_t>(s < 4 ? 0 : std::min((s - 2) / 2, 17u));
      base[s + 1] = base[s] + (1u << extra[s]);
    }
  }
};
inline constexpr LzxSlotTables kLzxSlots{};

class LzxEncoder {
 public:
  static constexpr std::size_t kFrame = 32768;
  // Frames per block: each block carries its own trees.
  static constexpr std::size_t kBlockFrames = 4;

  // window_bits from 15 to 21; e8_file_size 0 leaves the translation off.
  explicit LzxEncoder(unsigned window_bits, std::uint32_t e8_file_size = 0)
      : window_bits_(window_bits), e8_file_size_(e8_file_size),
        main_symbols_(256 + 8 * (window_bits == 21 ? 50 : window_bits == 20 ? 42 : window_bits * 2)),
        head_(kHashSize, 0), chain_(std::size_t{1} << window_bits, 0) {
    main_prev_.assign(main_symbols_, 0);
    length_prev_.assign(kLengthSymbols, 0);
  }

  // The folder's data blocks for data, the whole folder at once.
  std::vector<std::string> Encode(std::span<const std::uint8_t> data) {
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < data.size(); at += kFrame * kBlockFrames) {
      for (auto& f : EncodeBlock(data.subspan(at, std::min(data.size() - at, kFrame * kBlockFrames)))) {
        frames.push_back(std::move(f));
      }
    }
    return frames;
  }
  std::vector<std::string> Encode(const std::string& data) {
    return Encode({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  }

  // The next part of the folder as one verbatim block; its frames, each one data block. A
  // part must be a whole number of frames unless it ends the folder.
  std::vector<std::string> EncodeBlock(std::span<const std::uint8_t> part) {
    Append(part);
    items_.clear();
    const std::uint64_t end = total_ + part.size();
    data_end_ = end;
    for (std::uint64_t frame = total_; frame < end; frame += kFrame) {
      const std::uint64_t frame_end = std::min<std::uint64_t>(end, frame + kFrame);
      Translate(At(frame), static_cast<std::size_t>(frame_end - frame), frame);
      Parse(frame, frame_end);
    }
    std::vector<std::string> frames = Write(part.size());
    total_ = end;
    return frames;
  }

 private:
  static constexpr unsigned kLengthSymbols = 249, kPretreeSymbols = 20;
  static constexpr std::size_t kHashSize = 1u << 16;
  static constexpr std::size_t kMaxMatch = 257;
  static constexpr int kChainTries = 24;

  // One coded element: a literal or a match's main symbol, then the length symbol and the
  // offset's extra bits where it has them.
  struct Item {
    std::uint16_t main;
    std::int16_t length;  // -1 for none
    std::uint32_t extra;
    std::uint8_t extra_bits;
    std::uint32_t size;  // bytes of output
  };

  class BitWriter {
   public:
    void Put(std::uint32_t value, unsigned bits) {
      acc_ = acc_ << bits | (value & ((std::uint64_t{1} << bits) - 1));
      count_ += bits;
      while (count_ >= 16) {
        count_ -= 16;
        const auto word = static_cast<std::uint16_t>(acc_ >> count_);
        out_ += static_cast<char>(word & 0xFF);
        out_ += static_cast<char>(word >> 8);
      }
      acc_ &= (std::uint64_t{1} << count_) - 1;
    }
    // A frame ends on a word boundary.
    std::string TakeFrame() {
      if (count_ > 0) Put(0, 16 - count_);
      return std::move(out_);
    }

   private:
    std::string out_;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;
  };

  struct Code {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;
  };

  std::uint8_t* At(std::uint64_t position) { return buf_.data() + (position - base_); }

  // Keeps the window's worth of history before the new part, and the part.
  void Append(std::span<const std::uint8_t> part) {
    const std::size_t window = std::size_t{1} << window_bits_;
    const std::size_t fill = static_cast<std::size_t>(total_ - base_);
    if (fill + part.size() > buf_.size()) {
      const std::size_t keep = std::min(fill, window);
      std::memmove(buf_.data(), buf_.data() + (fill - keep), keep);
      base_ += fill - keep;
      if (keep + part.size() > buf_.size()) buf_.resize(std::max(keep + part.size(), 2 * window));
    }
    std::memcpy(At(total_), part.data(), part.size());
  }

  // Calls (E8 and a 32-bit displacement) become absolute positions, as the decoder undoes it.
  void Translate(std::uint8_t* data, std::size_t size, std::uint64_t frame_start) {
    if (e8_file_size_ == 0 || frame_start / kFrame >= 32768 || size <= 10) return;
    const auto file_size = static_cast<std::int32_t>(e8_file_size_);
    for (std::size_t i = 0; i < size - 10;) {
      if (data[i] != 0xE8) {
        ++i;
        continue;
      }
      const auto position = static_cast<std::int32_t>(frame_start + i);
      std::uint8_t* p = data + i + 1;
      const auto relative =
          static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
      if (relative >= -position && relative < file_size) {
        const std::int32_t absolute = relative < file_size - position ? relative + position : relative - file_size;
        const auto v = static_cast<std::uint32_t>(absolute);
        p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16), p[3] = static_cast<std::uint8_t>(v >> 24);
      }
      i += 5;
    }
  }

  std::size_t Hash(std::uint64_t position) {
    const std::uint8_t* p = At(position);
    return ((p[0] << 8 ^ p[1] << 4 ^ p[2]) * 2654435761u >> 12) & (kHashSize - 1);
  }
  void Insert(std::uint64_t position) {
    if (position + 3 > data_end_) return;
    const std::size_t h = Hash(position);
    chain_[position & (chain_.size() - 1)] = head_[h];
    head_[h] = static_cast<std::uint32_t>(position + 1);
  }
  std::size_t MatchLength(std::uint64_t position, std::uint64_t offset, std::size_t max_len) {
    const std::uint8_t* a = At(position);
    const std::uint8_t* b = a - offset;
    std::size_t n = 0;
    while (n < max_len && a[n] == b[n]) ++n;
    return n;
  }

  // Matches never run past the end of the frame, as the decoder asks.
  void Parse(std::uint64_t pos, std::uint64_t end) {
    const std::uint64_t max_offset = (std::uint64_t{1} << window_bits_) - 3;
    while (pos < end) {
      const std::size_t max_len = static_cast<std::size_t>(std::min<std::uint64_t>(end - pos, kMaxMatch));
      std::size_t best_len = 0, best_rep = 3;
      std::uint64_t best_off = 0;
      for (std::size_t r = 0; r < 3 && max_len >= 2; ++r) {
        if (repeats_[r] > pos) continue;
        const std::size_t n = MatchLength(pos, repeats_[r], max_len);
        if (n >= 2 && n > best_len) best_len = n, best_rep = r, best_off = repeats_[r];
      }
      if (max_len >= 3) {
        int tries = kChainTries;
        for (std::uint32_t at = head_[Hash(pos)]; at != 0 && tries-- > 0;) {
          const std::uint64_t candidate = at - 1;
          if (candidate >= pos || pos - candidate > max_offset || candidate < base_) break;
          const std::size_t n = MatchLength(pos, pos - candidate, max_len);
          // A new offset must beat a repeated one by more than its extra cost.
          if (n >= 3 && n > best_len + (best_rep < 3 ? 1 : 0)) best_len = n, best_rep = 3, best_off = pos - candidate;
          if (n == max_len) break;
          const std::uint32_t next = chain_[candidate & (chain_.size() - 1)];
          if (next >= at) break;
          at = next;
        }
      }
      if (best_len < 2 || (best_rep == 3 && best_len < 3)) {
        items_.push_back({*At(pos), -1, 0, 0, 1});
        Insert(pos);
        ++pos;
        continue;
      }
      AddMatch(best_len, best_off, best_rep);
      for (std::size_t i = 0; i < best_len; ++i) Insert(pos + i);
      pos += best_len;
    }
  }

  void AddMatch(std::size_t length, std::uint64_t offset, std::size_t rep) {
    unsigned slot;
    std::uint32_t extra = 0;
    std::uint8_t extra_bits = 0;
    if (rep < 3) {
      slot = static_cast<unsigned>(rep);
      std::swap(repeats_[0], repeats_[rep]);
    } else {
      const auto formatted = static_cast<std::uint32_t>(offset + 2);
      slot = 3;
      while (kLzxSlots.base[slot + 1] <= formatted) ++slot;
      extra_bits = kLzxSlots.extra[slot];
      extra = formatted - kLzxSlots.base[slot];
      repeats_[2] = repeats_[1];
      repeats_[1] = repeats_[0];
      repeats_[0] = offset;
    }
    const std::size_t header = std::min<std::size_t>(length - 2, 7);
    items_.push_back({static_cast<std::uint16_t>(256 + slot * 8 + header),
                      static_cast<std::int16_t>(header == 7 ? static_cast<int>(length - 9) : -1), extra, extra_bits,
                      static_cast<std::uint32_t>(length)});
  }


  // Code lengths of at most max_length bits for the counts; two symbols at least, so every
  // decoder sees a complete code.
  static std::vector<std::uint8_t> Lengths(std::vector<std::uint32_t> counts, unsigned max_length) {
    std::size_t used = 0;
    for (auto c : counts) used += c != 0;
    for (std::size_t s = 0; used < 2 && s < counts.size(); ++s) {
      if (counts[s] == 0) counts[s] = 1, ++used;
    }
    for (;;) {
      std::vector<std::uint8_t> lengths(counts.size(), 0);
      // Nodes: leaves first, then the merged ones; parent links give each leaf its depth.
      std::vector<std::int32_t> parent;
      using Entry = std::pair<std::uint64_t, std::int32_t>;
      std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
      std::vector<std::size_t> leaf_symbol;
      for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] == 0) continue;
        queue.push({counts[s], static_cast<std::int32_t>(parent.size())});
        parent.push_back(-1);
        leaf_symbol.push_back(s);
      }
      while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        const auto node = static_cast<std::int32_t>(parent.size());
        parent.push_back(-1);
        parent[static_cast<std::size_t>(a.second)] = parent[static_cast<std::size_t>(b.second)] = node;
        queue.push({a.first + b.first, node});
      }
      unsigned deepest = 0;
      for (std::size_t leaf = 0; leaf < leaf_symbol.size(); ++leaf) {
        unsigned depth = 0;
        for (std::int32_t n = static_cast<std::int32_t>(leaf); parent[static_cast<std::size_t>(n)] >= 0;
             n = parent[static_cast<std::size_t>(n)]) {
          ++depth;
        }
        lengths[leaf_symbol[leaf]] = static_cast<std::uint8_t>(depth);
        deepest = std::max(deepest, depth);
      }
      if (deepest <= max_length) return lengths;
      for (auto& c : counts) {
        if (c != 0) c = (c + 1) / 2;
      }
    }
  }

  // Canonical codes: shorter first, in symbol order within a length.
  static Code MakeCode(std::vector<std::uint8_t> lengths) {
    Code code{std::move(lengths), {}};
    code.codes.assign(code.lengths.size(), 0);
    unsigned per_length[18] = {};
    for (auto len : code.lengths) ++per_length[len];
    per_length[0] = 0;
    std::uint32_t next[18] = {};
    std::uint32_t c = 0;
    for (unsigned len = 1; len <= 17; ++len) {
      c = (c + per_length[len - 1]) << 1;
      next[len] = c;
    }
    for (std::size_t s = 0; s < code.lengths.size(); ++s) {
      if (code.lengths[s]) code.codes[s] = static_cast<std::uint16_t>(next[code.lengths[s]]++);
    }
    return code;
  }
  static void PutSymbol(BitWriter& bits, const Code& code, std::size_t symbol) {
    bits.Put(code.codes[symbol], code.lengths[symbol]);
  }

  // Lengths [first, last) as deltas from the previous block's, zeros in runs (pretree symbols
  // 17 and 18), through a pretree of their own.
  static void WriteLengths(BitWriter& bits, const std::vector<std::uint8_t>& lengths, std::vector<std::uint8_t>& prev,
                           std::size_t first, std::size_t last) {
    struct Pre {
      std::uint8_t symbol, extra_bits;
      std::uint32_t extra;
    };
    std::vector<Pre> pre;
    for (std::size_t x = first; x < last;) {
      std::size_t zeros = 0;
      while (x + zeros < last && lengths[x + zeros] == 0) ++zeros;
      if (zeros >= 20) {
        const std::size_t run = std::min<std::size_t>(zeros, 51);
        pre.push_back({18, 5, static_cast<std::uint32_t>(run - 20)});
        x += run;
      } else if (zeros >= 4) {
        pre.push_back({17, 4, static_cast<std::uint32_t>(zeros - 4)});
        x += zeros;
      } else {
        pre.push_back({static_cast<std::uint8_t>((prev[x] - lengths[x] + 17) % 17), 0, 0});
        ++x;
      }
    }
    std::vector<std::uint32_t> counts(kPretreeSymbols, 0);
    for (const Pre& p : pre) ++counts[p.symbol];
    const Code code = MakeCode(Lengths(counts, 15));
    for (auto len : code.lengths) bits.Put(len, 4);
    for (const Pre& p : pre) {
      PutSymbol(bits, code, p.symbol);
      if (p.extra_bits) bits.Put(p.extra, p.extra_bits);
    }
    std::copy(lengths.begin() + static_cast<std::ptrdiff_t>(first), lengths.begin() + static_cast<std::ptrdiff_t>(last),
              prev.begin() + static_cast<std::ptrdiff_t>(first));
  }

  std::vector<std::string> Write(std::size_t block_size) {
    std::vector<std::uint32_t> main_counts(main_symbols_, 0), length_counts(kLengthSymbols, 0);
    for (const Item& i : items_) {
      ++main_counts[i.main];
      if (i.length >= 0) ++length_counts[static_cast<std::size_t>(i.length)];
    }
    const Code main = MakeCode(Lengths(main_counts, 16));
    const Code length = MakeCode(Lengths(length_counts, 16));
    BitWriter bits;
    if (total_ == 0) {
      bits.Put(e8_file_size_ != 0, 1);
      if (e8_file_size_ != 0) {
        bits.Put(e8_file_size_ >> 16, 16);
        bits.Put(e8_file_size_ & 0xFFFF, 16);
      }
    }
    bits.Put(1, 3);  // verbatim
    bits.Put(static_cast<std::uint32_t>(block_size >> 8), 16);
    bits.Put(static_cast<std::uint32_t>(block_size & 0xFF), 8);
    WriteLengths(bits, main.lengths, main_prev_, 0, 256);
    WriteLengths(bits, main.lengths, main_prev_, 256, main_symbols_);
    WriteLengths(bits, length.lengths, length_prev_, 0, kLengthSymbols);
    std::vector<std::string> frames;
    std::size_t in_frame = 0;
    for (const Item& i : items_) {
      PutSymbol(bits, main, i.main);
      if (i.length >= 0) PutSymbol(bits, length, static_cast<std::size_t>(i.length));
      if (i.extra_bits) bits.Put(i.extra, i.extra_bits);
      in_frame += i.size;
      if (in_frame == kFrame) {
        frames.push_back(bits.TakeFrame());
        in_frame = 0;
      }
    }
    if (in_frame) frames.push_back(bits.TakeFrame());
    return frames;
  }

  unsigned window_bits_;
  std::uint32_t e8_file_size_;
  std::size_t main_symbols_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t base_ = 0;   // folder position of buf_[0]
  std::uint64_t total_ = 0;  // bytes of the folder taken so far
  std::uint64_t data_end_ = 0;  // end of the bytes in buf_
  std::vector<std::uint32_t> head_, chain_;  // positions + 1; 0 for none
  std::uint64_t repeats_[3] = {1, 1, 1};
  std::vector<Item> items_;
  std::vector<std::uint8_t> main_prev_, length_prev_;
};

}  // namespace veklib_test
