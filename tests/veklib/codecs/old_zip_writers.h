// Writers of ZIP's Shrink and Implode for the tests and the benchmark: what PKZIP 1.x writes,
// trusted once unzip accepts their output and extracts it byte for byte (the codec tests
// check that), and a one-entry archive around a stream.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "tests/veklib/codecs/codec_fixtures.h"
#include "veklib/codecs/implode.h"

namespace old_zip_writers {

using codec_fixtures::BitWriter;
using Bytes = std::vector<std::uint8_t>;
using Lengths = std::vector<std::uint8_t>;
using veklib::ImplodeShape;

namespace detail {
inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace detail

// A ZIP archive of one entry holding stored (already compressed), with the CRC and size of
// plain.
inline Bytes OneEntryZip(const std::string& name, std::uint16_t method, std::uint16_t flags, const Bytes& stored,
                         const Bytes& plain) {
  using detail::Put16;
  using detail::Put32;
  const std::uint32_t crc = common::Crc32(0, plain.data(), plain.size());
  auto common_fields = [&](Bytes& b) {
    Put16(b, flags);
    Put16(b, method);
    Put16(b, 0x6000);  // 12:00:00
    Put16(b, 0x3C2A);  // 2010-01-10
    Put32(b, crc);
    Put32(b, static_cast<std::uint32_t>(stored.size()));
    Put32(b, static_cast<std::uint32_t>(plain.size()));
    Put16(b, static_cast<std::uint32_t>(name.size()));
    Put16(b, 0);  // extra field length
  };
  Bytes zip;
  Put32(zip, 0x04034B50);
  Put16(zip, 10);  // version needed
  common_fields(zip);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), stored.begin(), stored.end());
  const std::size_t central = zip.size();
  Put32(zip, 0x02014B50);
  Put16(zip, 10);  // made by: MS-DOS, 1.0
  Put16(zip, 10);
  common_fields(zip);
  Put16(zip, 0);  // comment length
  Put16(zip, 0);  // disk
  Put16(zip, 0);  // internal attributes
  Put32(zip, 0);  // external attributes
  Put32(zip, 0);  // local header offset
  zip.insert(zip.end(), name.begin(), name.end());
  const std::size_t end = zip.size();
  Put32(zip, 0x06054B50);
  Put32(zip, 0);  // disk numbers
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, static_cast<std::uint32_t>(end - central));
  Put32(zip, static_cast<std::uint32_t>(central));
  Put16(zip, 0);
  return zip;
}


// An LZW encoder that writes what PKZIP 1.x writes: "256 1" widens the codes just before the
// first one that needs the extra bit, and a full table (or, to reach clearing in a small
// fixture, every clear_every codes) is partly cleared with "256 2". Its table follows the
// same rules as the decoder's, flags and all, so the codes it sends mean to a reader what
// they mean to it; a stream counts once unzip agrees.
class ShrinkWriter {
 public:
  struct Stats {
    unsigned widest = 9;
    int partial_clears = 0;
    int held_codes = 0;          // strings extending a code the clear before removed
    int marks_beyond_range = 0;  // marks a clear left on codes it did not reach
  };

  Bytes Shrink(const Bytes& plain, unsigned clear_every = 0) {
    word_.fill(kFree);
    if (plain.empty()) return {};
    unsigned w = plain[0];
    unsigned since_clear = 0;
    for (std::size_t i = 1; i < plain.size(); ++i) {
      const unsigned c = plain[i];
      if (auto it = children_.find(w << 8 | c); it != children_.end()) {
        w = it->second;
        continue;
      }
      Emit(w);
      if (NextFree() == kCodes || (clear_every != 0 && ++since_clear == clear_every)) {
        Emit(256);
        Emit(2);
        PartialClear();
        since_clear = 0;
      }
      Add(w, c);
      w = c;
    }
    Emit(w);
    return bits_.bytes();
  }
  const Stats& stats() const { return stats_; }

 private:
  static constexpr unsigned kCodes = 8192;
  static constexpr std::uint16_t kCodeMask = 0x1FFF, kFree = 0x2000, kHasChild = 0x4000;

  void Emit(unsigned code) {
    while (code >= (1u << width_)) {
      bits_.put_bits(256, width_);
      bits_.put_bits(1, width_);
      stats_.widest = ++width_;
    }
    bits_.put_bits(code, width_);
  }
  unsigned NextFree() const {
    unsigned c = last_ + 1;
    while (c < kCodes && word_[c] != kFree) ++c;
    return c;
  }
  void Add(unsigned w, unsigned c) {
    const unsigned slot = NextFree();
    if (w >= 257 && (word_[w] & kFree)) ++stats_.held_codes;
    word_[slot] = static_cast<std::uint16_t>(w);
    last_ = slot;
    key_[slot] = w << 8 | c;
    // A string extending itself would send the matcher round in circles; it only holds
    // its code.
    if (slot != w) children_[key_[slot]] = slot;
  }
  void PartialClear() {
    ++stats_.partial_clears;
    for (unsigned c = 257; c <= last_; ++c) {
      const unsigned parent = word_[c] & kCodeMask;
      if (parent < 257) continue;
      word_[parent] |= kHasChild;
      if (parent > last_) ++stats_.marks_beyond_range;
    }
    for (unsigned c = 257; c <= last_; ++c) {
      if (word_[c] & kHasChild) {
        word_[c] &= static_cast<std::uint16_t>(~kHasChild);
        continue;
      }
      if (!(word_[c] & kFree)) {
        auto it = children_.find(key_[c]);
        if (it != children_.end() && it->second == c) children_.erase(it);
      }
      word_[c] = kFree;
    }
    last_ = 256;
  }

  std::array<std::uint16_t, kCodes> word_{};  // parent code and flags
  std::array<unsigned, kCodes> key_{};        // parent << 8 | byte
  std::map<unsigned, unsigned> children_;     // parent << 8 | byte -> code
  unsigned last_ = 256;                       // the last code taken since the last clear
  BitWriter bits_;
  unsigned width_ = 9;
  Stats stats_;
};

// A tree as the stream stores it: the number of bytes less one, then per run of equal bit
// lengths (at most 16) a byte of run length less one (high nibble) and bit length less one.
inline Bytes TreeBytes(const Lengths& lengths) {
  Bytes out{0};
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t j = i;
    while (j < lengths.size() && lengths[j] == lengths[i] && j - i < 16) ++j;
    out.push_back(static_cast<std::uint8_t>((j - i - 1) << 4 | (lengths[i] - 1)));
    i = j;
  }
  out[0] = static_cast<std::uint8_t>(out.size() - 2);
  return out;
}

struct Codeword {
  std::uint32_t bits;
  unsigned length;
};
// Canonical codes for the lengths, shortest first and by symbol within a length, with every
// bit inverted: the Shannon-Fano codes a PKZIP writer assigns.
inline std::vector<Codeword> Codewords(const Lengths& lengths) {
  std::vector<unsigned> count(18, 0);
  for (auto l : lengths) ++count[l];
  std::vector<std::uint32_t> next(18, 0);
  for (unsigned l = 1; l <= 16; ++l) next[l] = (next[l - 1] + count[l - 1]) << 1;
  std::vector<Codeword> codes;
  for (auto l : lengths) codes.push_back({~next[l]++ & ((1u << l) - 1), l});
  return codes;
}

// Writes an imploded stream token by token: the trees first, then literals and matches.
class ImplodeBits {
 public:
  ImplodeBits(ImplodeShape shape, const Lengths& literals, const Lengths& lengths, const Lengths& distances)
      : shape_(shape), literals_(Codewords(literals)), lengths_(Codewords(lengths)), distances_(Codewords(distances)) {
    for (const Lengths* tree : {&literals, &lengths, &distances}) {
      if (tree == &literals && !shape.literal_tree) continue;
      for (auto b : TreeBytes(*tree)) bits_.put_bits(b, 8);
    }
  }
  ImplodeBits& literal(std::uint8_t byte) {
    bits_.put_bits(1, 1);
    if (shape_.literal_tree) {
      bits_.put_code(literals_[byte].bits, literals_[byte].length);
    } else {
      bits_.put_bits(byte, 8);
    }
    return *this;
  }
  ImplodeBits& match(unsigned distance, unsigned length) {
    const unsigned low_bits = shape_.window_8k ? 7 : 6;
    const unsigned d = distance - 1;
    bits_.put_bits(0, 1);
    bits_.put_bits(d & ((1u << low_bits) - 1), low_bits);
    const Codeword& high = distances_[d >> low_bits];
    bits_.put_code(high.bits, high.length);
    const unsigned l = length - min_match();
    const Codeword& code = lengths_[std::min(l, 63u)];
    bits_.put_code(code.bits, code.length);
    if (l >= 63) bits_.put_bits(l - 63, 8);
    return *this;
  }
  unsigned min_match() const { return shape_.literal_tree ? 3 : 2; }
  Bytes bytes() const { return bits_.bytes(); }

 private:
  ImplodeShape shape_;
  std::vector<Codeword> literals_, lengths_, distances_;
  BitWriter bits_;
};

inline const Lengths kFlat256(256, 8), kFlat64(64, 6);

// Huffman lengths of every symbol (each counted once more than it occurs, so each has a
// code), capped at 16 bits by falling back to equal lengths.
inline Lengths CodeLengths(const std::vector<std::uint32_t>& freq) {
  const std::size_t n = freq.size();
  using Item = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  std::vector<std::size_t> parent(2 * n, 0);
  for (std::size_t s = 0; s < n; ++s) queue.push({freq[s] + 1ull, s});
  std::size_t next = n;
  while (queue.size() > 1) {
    auto a = queue.top();
    queue.pop();
    auto b = queue.top();
    queue.pop();
    parent[a.second] = parent[b.second] = next;
    queue.push({a.first + b.first, next++});
  }
  Lengths lengths(n);
  for (std::size_t s = 0; s < n; ++s) {
    unsigned depth = 0;
    for (std::size_t at = s; at != next - 1; at = parent[at]) ++depth;
    if (depth > 16) return n == 256 ? kFlat256 : kFlat64;
    lengths[s] = static_cast<std::uint8_t>(depth);
  }
  return lengths;
}

// A greedy imploder: the longest match within the window (hash chains over the next two
// bytes), else a literal; trees fitted to what it found.
class ImplodeWriter {
 public:
  struct Stats {
    unsigned farthest = 0;
    unsigned longest = 0;
  };

  Bytes Implode(const Bytes& plain, ImplodeShape shape) {
    const unsigned window = shape.window_8k ? 8192 : 4096;
    const unsigned low_bits = shape.window_8k ? 7 : 6;
    const unsigned min_match = shape.literal_tree ? 3 : 2;
    const unsigned max_match = min_match + 63 + 255;
    struct Token {
      unsigned distance, length;  // distance 0: a literal in length
    };
    std::vector<Token> tokens;
    std::vector<int> head(1 << 16, -1), previous(plain.size(), -1);
    auto key = [&](std::size_t i) { return plain[i] << 8 | plain[i + 1]; };
    auto insert = [&](std::size_t i) {
      if (i + 1 >= plain.size()) return;
      previous[i] = head[key(i)];
      head[key(i)] = static_cast<int>(i);
    };
    for (std::size_t i = 0; i < plain.size();) {
      unsigned best = 0, best_distance = 0;
      if (i + 1 < plain.size()) {
        int steps = 256;
        for (int j = head[key(i)]; j >= 0 && i - j <= window && steps-- > 0; j = previous[j]) {
          unsigned l = 0;
          while (l < max_match && i + l < plain.size() && plain[j + l] == plain[i + l]) ++l;
          if (l > best) best = l, best_distance = static_cast<unsigned>(i - j);
        }
      }
      if (best >= min_match) {
        tokens.push_back({best_distance, best});
        stats_.farthest = std::max(stats_.farthest, best_distance);
        stats_.longest = std::max(stats_.longest, best);
        for (unsigned k = 0; k < best; ++k) insert(i + k);
        i += best;
      } else {
        tokens.push_back({0, plain[i]});
        insert(i++);
      }
    }

    std::vector<std::uint32_t> literal_freq(256), length_freq(64), distance_freq(64);
    for (auto t : tokens) {
      if (t.distance == 0) {
        ++literal_freq[t.length];
      } else {
        ++length_freq[std::min(t.length - min_match, 63u)];
        ++distance_freq[(t.distance - 1) >> low_bits];
      }
    }
    ImplodeBits out(shape, CodeLengths(literal_freq), CodeLengths(length_freq), CodeLengths(distance_freq));
    for (auto t : tokens) {
      if (t.distance == 0) {
        out.literal(static_cast<std::uint8_t>(t.length));
      } else {
        out.match(t.distance, t.length);
      }
    }
    return out.bytes();
  }
  const Stats& stats() const { return stats_; }

 private:
  Stats stats_;
};

}  // namespace old_zip_writers
