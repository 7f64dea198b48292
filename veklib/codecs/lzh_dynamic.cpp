// -lh1-: the adaptive Huffman tree keeps its nodes ordered by frequency, the root last;
// after each symbol the counts up its path grow by one and a node that outgrows its
// right-hand neighbours swaps past them. When the root's count reaches 0x8000 every leaf
// count is halved and the tree rebuilt.
#include "veklib/codecs/lzh_dynamic.h"

#include <array>
#include <cstring>

#include "veklib/codecs/lz_window.h"
#include "veklib/codecs/msb_bit_input.h"

namespace veklib {
namespace {

constexpr unsigned kSymbols = 314;  // 256 literals, matches of 3 to 60 bytes
constexpr unsigned kNodes = 2 * kSymbols - 1;
constexpr unsigned kRoot = kNodes - 1;
constexpr std::uint16_t kRebuildAt = 0x8000;
constexpr unsigned kMatchBase = 253;
constexpr std::size_t kHistory = 4096;
constexpr unsigned kLowPositionBits = 6;

class NullSource : public ByteSource {
 public:
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
};
NullSource g_no_input;

// The upper six bits of a position: a fixed prefix code of 3 to 8 bits, assigned in order
// (1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7, 16 of 8), looked up by 8 bits.
struct PositionCode {
  std::array<std::uint8_t, 256> symbol{};
  std::array<std::uint8_t, 256> length{};
  PositionCode() {
    constexpr unsigned kCountPerLength[] = {1, 3, 8, 12, 24, 16};
    unsigned code = 0, s = 0;
    for (unsigned i = 0; i < 6; ++i) {
      const unsigned len = 3 + i;
      for (unsigned n = 0; n < kCountPerLength[i]; ++n, ++s) {
        const unsigned first = code << (8 - len);
        for (unsigned k = 0; k < (1u << (8 - len)); ++k) {
          symbol[first + k] = static_cast<std::uint8_t>(s);
          length[first + k] = static_cast<std::uint8_t>(len);
        }
        ++code;
      }
      code <<= 1;
    }
  }
};
const PositionCode kPositionCode;

}  // namespace

struct LzhDynamicDecoder::Workspace {
  MsbBitInput in{g_no_input};
  LzWindow window{kHistory};
  std::array<std::uint16_t, kNodes + 1> freq{};        // the last entry stops the climb in Update
  std::array<std::uint16_t, kNodes + kSymbols> parent{};  // of nodes, then of leaves (kNodes + symbol)
  std::array<std::uint16_t, kNodes> child{};           // a node's first child, or kNodes + symbol for a leaf

  void StartTree() {
    for (unsigned i = 0; i < kSymbols; ++i) {
      freq[i] = 1;
      child[i] = static_cast<std::uint16_t>(i + kNodes);
      parent[i + kNodes] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
      child[j] = static_cast<std::uint16_t>(i);
      parent[i] = parent[i + 1] = static_cast<std::uint16_t>(j);
    }
    freq[kNodes] = 0xFFFF;
    parent[kRoot] = 0;
  }

  // Halves the leaf counts (rounding up) and pairs the nodes again, keeping the order.
  void Rebuild() {
    unsigned j = 0;
    for (unsigned i = 0; i < kNodes; ++i) {
      if (child[i] >= kNodes) {
        freq[j] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
        child[j] = child[i];
        ++j;
      }
    }
    for (unsigned i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
      const std::uint16_t f = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
      unsigned k = n;
      while (k > 0 && f < freq[k - 1]) --k;
      std::memmove(&freq[k + 1], &freq[k], (n - k) * sizeof freq[0]);
      std::memmove(&child[k + 1], &child[k], (n - k) * sizeof child[0]);
      freq[k] = f;
      child[k] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0; i < kNodes; ++i) {
      const unsigned c = child[i];
      if (c >= kNodes) {
        parent[c] = static_cast<std::uint16_t>(i);
      } else {
        parent[c] = parent[c + 1] = static_cast<std::uint16_t>(i);
      }
    }
  }

  void Update(unsigned symbol) {
    if (freq[kRoot] == kRebuildAt) Rebuild();
    unsigned c = parent[symbol + kNodes];
    do {
      const std::uint16_t k = ++freq[c];
      unsigned l = c + 1;
      if (k > freq[l]) {
        while (k > freq[++l]) {
        }
        --l;
        freq[c] = freq[l];
        freq[l] = k;
        const unsigned i = child[c];
        parent[i] = static_cast<std::uint16_t>(l);
        if (i < kNodes) parent[i + 1] = static_cast<std::uint16_t>(l);
        const unsigned j = child[l];
        child[l] = static_cast<std::uint16_t>(i);
        parent[j] = static_cast<std::uint16_t>(c);
        if (j < kNodes) parent[j + 1] = static_cast<std::uint16_t>(c);
        child[c] = static_cast<std::uint16_t>(j);
        c = l;
      }
      c = parent[c];
    } while (c != 0);
  }

  unsigned DecodeSymbol() {
    unsigned c = child[kRoot];
    while (c < kNodes) c = child[c + in.Read(1)];
    c -= kNodes;
    Update(c);
    return c;
  }

  std::size_t DecodeDistance() {
    const std::uint32_t bits = in.Peek(8);
    in.Skip(kPositionCode.length[bits]);
    const std::size_t high = kPositionCode.symbol[bits];
    return ((high << kLowPositionBits) | in.Read(kLowPositionBits)) + 1;
  }
};

LzhDynamicDecoder::LzhDynamicDecoder() : ws_(std::make_unique<Workspace>()) {}
LzhDynamicDecoder::~LzhDynamicDecoder() = default;

void LzhDynamicDecoder::Run(ByteSource& source, ByteSink& out, std::uint64_t size) {
  static const std::vector<std::uint8_t> kSpaces(kHistory, ' ');
  Workspace& w = *ws_;
  w.in.Restart(source);
  w.window.Start(out, kSpaces.data(), kHistory);
  w.StartTree();
  std::uint64_t remaining = size;
  while (remaining > 0) {
    const unsigned c = w.DecodeSymbol();
    if (c < 256) {
      w.window.Put(static_cast<std::uint8_t>(c));
      --remaining;
    } else {
      const std::size_t distance = w.DecodeDistance();
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(c - kMatchBase, remaining));
      w.window.Copy(distance, length);
      remaining -= length;
    }
    // Past the end the input reads as zeros, which decode on.
    if (w.in.past_end()) break;
  }
  if (w.in.past_end()) throw DecodeError("the compressed data ends early");
  w.window.Finish();
}

}  // namespace veklib
