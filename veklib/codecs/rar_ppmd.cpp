/*
 * Decodes the bytes of a RAR PPMd block with a context model that lives entirely in one zeroed
 * byte arena and is driven by a range decoder reading the compressed input. Start must come first:
 * with restart it sizes the arena to memory_mib MiB and rebuilds the root context of all 256
 * symbols, and without restart it keeps the model and only refills the range decoder. Each
 * DecodeByte tries the current context, escapes down suffix links until some context yields a
 * symbol, then UpdateModel grows longer contexts for what was seen. Contexts, states and free-list
 * links are offsets into the arena, and every access is bounds-checked so damaged data throws
 * DecodeError rather than reading outside it.
 */
#include "veklib/codecs/rar_ppmd.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "veklib/codecs/byte_stream.h"

namespace veklib {
namespace {

// Bounds the stack of states that CreateSuccessors collects while walking suffix links; a longer
// walk throws.
constexpr unsigned kMaxOrder = 64;
// One unit holds a context (NumStats 2, SummFreq 2, Stats 4, Suffix 4 bytes) or two 6-byte states,
// so n states need (n + 1) / 2 units.
constexpr unsigned kUnitSize = 12;
// Free blocks are kept in 38 size classes covering 1 to 128 units; indx2units and units2indx,
// built in the constructor, map between a class and its unit count.
constexpr unsigned kNumIndexes = 38;
// Binary contexts keep the probability of their one symbol out of kBinScale = 2^14; kInterval =
// 128 is the step added to it on a hit.
constexpr unsigned kIntBits = 7, kPeriodBits = 7, kTotBits = kIntBits + kPeriodBits;
constexpr unsigned kInterval = 1u << kIntBits, kBinScale = 1u << kTotBits;
// A state whose frequency passes this value makes Rescale halve the frequencies of its context.
constexpr unsigned kMaxFreq = 124;
// Normalize shifts in a byte while the top byte of low is still unsettled (kTop), or while range
// has fallen below kBot.
constexpr std::uint32_t kTop = 1u << 24, kBot = 1u << 15;
// Indexed by the top bits of a binary context's probability after a miss, to set init_esc for the
// next binary context that grows into a full one.
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// Seeds bin_summ in RestartModel, one value for each of the 8 low index bits.
constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// The arena starts past offset 0, which stands for no context.
constexpr std::uint32_t kHeapStart = kUnitSize;

// An adaptive escape estimate: summ holds the mean scaled by 2^shift.
struct See {
  std::uint16_t summ = 0;
  std::uint8_t shift = 0, count = 0;
  // Example: Init(10) sets shift 3, summ 80 and count 4, so the first Mean returns 10.
  void Init(unsigned value) {
    shift = kPeriodBits - 4;
    summ = static_cast<std::uint16_t>(value << shift);
    count = 4;
  }
  // Returns the current mean and takes it out of summ, so summ tracks a decaying average; the
  // result is never 0, so it can serve as a frequency.
  unsigned Mean() {
    const unsigned r = static_cast<std::uint16_t>(summ) >> shift;
    summ = static_cast<std::uint16_t>(summ - r);
    return r + (r == 0);
  }
  // Every count-th call, while shift is below 7, doubles summ and raises shift, which keeps the
  // mean but halves the decay. After Init the fourth call gives shift 4 and a next period of 3 <<
  // 3 = 24 calls.
  void Update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = static_cast<std::uint16_t>(summ * 2);
      count = static_cast<std::uint8_t>(3 << shift++);
    }
  }
};

}  // namespace

// The model's memory, zeroed as calloc gives it: a large block comes straight from the
// system's zero pages, so a model of hundreds of MiB costs only the pages it touches.
class Arena {
 public:
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_.get()[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_.get()[i]; }
  void clear() {
    bytes_.reset();
    size_ = 0;
  }
  // False when the system cannot give it.
  bool Allocate(std::size_t size) {
    // Freeing the old block first means a failed allocation leaves size 0 rather than a stale
    // size.
    clear();
    bytes_.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (!bytes_) return false;
    size_ = size;
    return true;
  }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes_;
  std::size_t size_ = 0;
};

struct RarPpmd::Model {
  Arena m;
  // The arena holds three units more than size, so the sentinel node that GlueFreeBlocks writes at
  // kHeapStart + size stays inside it.
  std::uint32_t size = 0;  // of the heap
  // text grows up from kHeapStart holding the raw symbols seen; units are taken upward from
  // lo_unit, and contexts downward from hi_unit. When text reaches units_start the model restarts.
  std::uint32_t lo_unit = 0, hi_unit = 0, text = 0, units_start = 0;
  std::uint32_t free_list[kNumIndexes] = {};
  unsigned glue_count = 0;
  std::uint8_t indx2units[kNumIndexes], units2indx[128], ns2indx[256], ns2bsindx[256], hb2flag[256];
  // dummy_see serves contexts that hold all 256 symbols; its shift of kPeriodBits makes its Update
  // do nothing.
  See dummy_see, see[25][16];
  // Indexed by the frequency of the binary context's state minus one, and by a 6-bit mix of the
  // previous success, the suffix's symbol count, high-bit flags and the sign of run_length.
  std::uint16_t bin_summ[128][64];
  std::uint32_t min_context = 0, max_context = 0, found_state = 0;
  unsigned order_fall = 0, init_esc = 0, prev_success = 0, max_order = 0, hi_bits_flag = 0;
  int run_length = 0, init_rl = 0;
  // A symbol is masked while its entry equals esc_count, so raising esc_count unmasks every symbol
  // at once; the array only needs clearing when esc_count wraps to 0.
  std::uint8_t char_mask[256] = {};
  std::uint8_t esc_count = 0;
  unsigned num_masked = 0;
  bool started = false;
  // The range decoder.
  ByteIn in;
  std::uint32_t low = 0, code = 0, range = 0;
  std::uint32_t low_count = 0, high_count = 0, scale = 0;

  Model() {
    unsigned k = 0;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
      // Class sizes grow by 1 unit for classes 0-3, by 2 for 4-7, by 3 for 8-11 and by 4
      // afterwards: 1..4, 6..12, 15..24, 28..128. units2indx[nu - 1] is the smallest class that
      // fits nu, for example 5 units give class 4 of 6 units.
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do {
        units2indx[k++] = static_cast<std::uint8_t>(i);
      } while (--step);
      indx2units[i] = static_cast<std::uint8_t>(k);
    }
    ns2bsindx[0] = 0;
    ns2bsindx[1] = 2;
    std::memset(ns2bsindx + 2, 4, 9);
    std::memset(ns2bsindx + 11, 6, 256 - 11);
    unsigned i = 0;
    for (; i < 3; ++i) ns2indx[i] = static_cast<std::uint8_t>(i);
    // After 0, 1 and 2, values rise by one in runs of growing length: 3 once, 4 twice, 5 three
    // times, and so on.
    for (unsigned mm = i, kk = 1, step = 1; i < 256; ++i) {
      ns2indx[i] = static_cast<std::uint8_t>(mm);
      if (--kk == 0) {
        kk = ++step;
        ++mm;
      }
    }
    // hb2flag is 8 for bytes 0x40 and above and 0 below; it feeds both the bin_summ and the SEE
    // indexes.
    std::memset(hb2flag, 0, 0x40);
    std::memset(hb2flag + 0x40, 8, 0x100 - 0x40);
    dummy_see.shift = kPeriodBits;
  }

  [[noreturn]] static void Bad() { throw DecodeError("the PPMd data leads the model outside its memory"); }
  // Written as n > size - o so that o + n cannot overflow; offsets below kHeapStart, including 0
  // for no context, are rejected.
  void Check(std::uint32_t o, std::uint32_t n) const {
    if (o < kHeapStart || o > m.size() || n > m.size() - o) Bad();
  }
  std::uint8_t U8(std::uint32_t o) const {
    Check(o, 1);
    return m[o];
  }
  void SetU8(std::uint32_t o, unsigned v) {
    Check(o, 1);
    m[o] = static_cast<std::uint8_t>(v);
  }
  std::uint16_t U16(std::uint32_t o) const {
    Check(o, 2);
    // Multibyte fields are stored little-endian; U32 is built from two checked 16-bit reads.
    return static_cast<std::uint16_t>(m[o] | m[o + 1] << 8);
  }
  void SetU16(std::uint32_t o, unsigned v) {
    Check(o, 2);
    m[o] = static_cast<std::uint8_t>(v);
    m[o + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::uint32_t U32(std::uint32_t o) const { return U16(o) | std::uint32_t{U16(o + 2)} << 16; }
  void SetU32(std::uint32_t o, std::uint32_t v) {
    SetU16(o, v & 0xFFFF);
    SetU16(o + 2, v >> 16);
  }
  void Copy(std::uint32_t to, std::uint32_t from, std::uint32_t n) {
    Check(to, n);
    Check(from, n);
    std::memmove(&m[to], &m[from], n);
  }

  // Contexts: NumStats, SummFreq, Stats, Suffix; one state in place of the last two.
  std::uint16_t NumStats(std::uint32_t c) const { return U16(c); }
  void SetNumStats(std::uint32_t c, unsigned v) { SetU16(c, v); }
  std::uint16_t SummFreq(std::uint32_t c) const { return U16(c + 2); }
  void SetSummFreq(std::uint32_t c, unsigned v) { SetU16(c + 2, v); }
  std::uint32_t Stats(std::uint32_t c) const { return U32(c + 4); }
  void SetStats(std::uint32_t c, std::uint32_t v) { SetU32(c + 4, v); }
  std::uint32_t Suffix(std::uint32_t c) const { return U32(c + 8); }
  void SetSuffix(std::uint32_t c, std::uint32_t v) { SetU32(c + 8, v); }
  // A one-state context keeps its state in the 6 bytes from c + 2, over SummFreq and Stats, while
  // Suffix stays at c + 8.
  static std::uint32_t OneState(std::uint32_t c) { return c + 2; }
  // States: Symbol, Freq, Successor.
  std::uint8_t Symbol(std::uint32_t s) const { return U8(s); }
  std::uint8_t Freq(std::uint32_t s) const { return U8(s + 1); }
  void SetFreq(std::uint32_t s, unsigned v) { SetU8(s + 1, v); }
  std::uint32_t Successor(std::uint32_t s) const { return U32(s + 2); }
  void SetSuccessor(std::uint32_t s, std::uint32_t v) { SetU32(s + 2, v); }
  void SwapStates(std::uint32_t a, std::uint32_t b) {
    Check(a, 6);
    Check(b, 6);
    std::uint8_t t[6];
    std::memcpy(t, &m[a], 6);
    std::memmove(&m[a], &m[b], 6);
    std::memcpy(&m[b], t, 6);
  }

  unsigned I2U(unsigned indx) const { return indx2units[indx]; }
  // Only counts 1 to 128 have a class; any other count from damaged data throws.
  unsigned U2I(unsigned nu) const {
    if (nu == 0 || nu > 128) Bad();
    return units2indx[nu - 1];
  }
  static std::uint32_t U2B(unsigned nu) { return nu * kUnitSize; }

  // Free lists are LIFO stacks linked through the first 4 bytes of each free block.
  void InsertNode(std::uint32_t node, unsigned indx) {
    SetU32(node, free_list[indx]);
    free_list[indx] = node;
  }
  std::uint32_t RemoveNode(unsigned indx) {
    const std::uint32_t node = free_list[indx];
    free_list[indx] = U32(node);
    return node;
  }
  // Frees the tail left when a block of class old_indx keeps only new_indx's units. Example: 8
  // units kept as 3 leave 5, which has no class, so a 4-unit block and a 1-unit block are freed.
  void SplitBlock(std::uint32_t ptr, unsigned old_indx, unsigned new_indx) {
    const unsigned nu = I2U(old_indx) - I2U(new_indx);
    ptr += U2B(I2U(new_indx));
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      const unsigned k = I2U(--i);
      InsertNode(ptr + U2B(k), nu - k - 1);
    }
    InsertNode(ptr, i);
  }
  // Free blocks side by side become one; nodes: Stamp, NU, Next, Prev.
  void GlueFreeBlocks() {
    // The sentinel head sits just past the heap, in the arena's spare units.
    const std::uint32_t head = kHeapStart + size;
    std::uint32_t n = head;
    glue_count = 255;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
      const unsigned nu = I2U(i);
      std::uint32_t next = free_list[i];
      free_list[i] = 0;
      while (next != 0) {
        const std::uint32_t node = next;
        next = U32(node);
        SetU32(node + 4, n);  // Next
        SetU32(n + 8, node);  // Prev of the one before
        n = node;
        SetU16(node, 0);
        SetU16(node + 2, nu);
      }
    }
    // The head, and lo_unit when the gap before hi_unit is not empty, get a nonzero stamp so
    // merging stops at them; merging also stops at any nonzero stamp and below 0x10000 units.
    SetU16(head, 1);
    SetU32(head + 4, n);
    SetU32(n + 8, head);
    if (lo_unit != hi_unit) SetU16(lo_unit, 1);
    while (n != head) {
      const std::uint32_t node = n;
      std::uint32_t nu = U16(node + 2);
      for (;;) {
        const std::uint32_t node2 = node + nu * kUnitSize;
        nu += U16(node2 + 2);
        if (U16(node2) != 0 || nu >= 0x10000) break;
        // Unlinks the absorbed neighbour from the doubly linked list by joining its Prev and Next.
        SetU32(U32(node2 + 8) + 4, U32(node2 + 4));
        SetU32(U32(node2 + 4) + 8, U32(node2 + 8));
        SetU16(node + 2, nu);
      }
      n = U32(node + 4);
    }
    for (n = U32(head + 4); n != head;) {
      std::uint32_t node = n;
      const std::uint32_t next = U32(node + 4);
      unsigned nu = U16(node + 2);
      // Merged runs go back into the free lists as 128-unit blocks, and the rest is split like
      // SplitBlock does, with a leftover 1- to 3-unit piece when the count has no class of its
      // own.
      for (; nu > 128; nu -= 128, node += 128 * kUnitSize) InsertNode(node, kNumIndexes - 1);
      unsigned i = U2I(nu);
      if (I2U(i) != nu) {
        const unsigned k = I2U(--i);
        InsertNode(node + k * kUnitSize, nu - k - 1);
      }
      InsertNode(node, i);
      n = next;
    }
  }
  // Tries, in order: a glue pass when glue_count has run out, a block from a larger class split
  // down to size, then units carved downward from units_start when more than the request is left
  // above text. A 0 result means no memory, and callers restart the model.
  std::uint32_t AllocUnitsRare(unsigned indx) {
    if (glue_count == 0) {
      GlueFreeBlocks();
      if (free_list[indx] != 0) return RemoveNode(indx);
    }
    unsigned i = indx;
    do {
      if (++i == kNumIndexes) {
        const std::uint32_t bytes = U2B(I2U(indx));
        // Each failed search counts down, so GlueFreeBlocks runs again only after 255 of them or
        // after a restart sets glue_count to 0.
        --glue_count;
        return units_start - text > bytes ? (units_start -= bytes) : 0;
      }
    } while (free_list[i] == 0);
    const std::uint32_t r = RemoveNode(i);
    SplitBlock(r, i, indx);
    return r;
  }
  std::uint32_t AllocUnits(unsigned indx) {
    if (free_list[indx] != 0) return RemoveNode(indx);
    const std::uint32_t bytes = U2B(I2U(indx));
    if (bytes <= hi_unit - lo_unit) {
      const std::uint32_t r = lo_unit;
      lo_unit += bytes;
      return r;
    }
    return AllocUnitsRare(indx);
  }
  std::uint32_t AllocContext() {
    // Contexts take one unit from the top of the gap between lo_unit and hi_unit before trying the
    // free lists.
    if (hi_unit != lo_unit) return hi_unit -= kUnitSize;
    if (free_list[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  // Shrinking within the same class keeps the block; otherwise the states move into a free block
  // of the smaller class when one exists, or the tail is split off in place.
  std::uint32_t ShrinkUnits(std::uint32_t old, unsigned old_nu, unsigned new_nu) {
    const unsigned i0 = U2I(old_nu), i1 = U2I(new_nu);
    if (i0 == i1) return old;
    if (free_list[i1] != 0) {
      const std::uint32_t ptr = RemoveNode(i1);
      Copy(ptr, old, U2B(new_nu));
      InsertNode(old, i0);
      return ptr;
    }
    SplitBlock(old, i0, i1);
    return old;
  }

  void RestartModel() {
    std::memset(char_mask, 0, sizeof char_mask);
    std::memset(free_list, 0, sizeof free_list);
    text = kHeapStart;
    // The units area gets 7/8 of the heap rounded down to whole units, and text gets the rest.
    // Example: 1 MiB gives 10922 * 7 units = 917448 bytes, leaving 131128 bytes for text.
    const std::uint32_t size2 = kUnitSize * (size / 8 / kUnitSize * 7);
    hi_unit = kHeapStart + size;
    lo_unit = units_start = hi_unit - size2;
    glue_count = 0;
    // With max_order 6 this gives -7; DecodeBinSymbol reads whether run_length is negative, and
    // DecodeSymbol2 resets it to this value.
    init_rl = -static_cast<int>(max_order < 12 ? max_order : 12) - 1;
    min_context = max_context = AllocContext();
    SetSuffix(min_context, 0);
    order_fall = max_order;
    SetNumStats(min_context, 256);
    SetSummFreq(min_context, 257);
    // 256 states of 6 bytes fill 128 units, the largest class.
    found_state = AllocUnits(U2I(128));
    SetStats(min_context, found_state);
    run_length = init_rl;
    prev_success = 0;
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint32_t s = found_state + i * 6;
      SetU8(s, i);
      SetFreq(s, 1);
      SetSuccessor(s, 0);
    }
    for (unsigned i = 0; i < 128; ++i) {
      for (unsigned k = 0; k < 8; ++k) {
        // The same value fills every eighth column of a row, and it grows with the row's frequency
        // index i through the division by i + 2.
        for (unsigned j = 0; j < 64; j += 8) bin_summ[i][k + j] = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      }
    }
    for (auto& row : see) {
      // Row r of see starts with the mean 5 * r + 10.
      for (unsigned k = 0; k < 16; ++k) row[k].Init(5 * static_cast<unsigned>(&row - see) + 10);
    }
  }

  // Gives real contexts to states whose successor still points into text. It walks suffix links
  // from min_context and collects states whose successor equals found_state's, until it reaches
  // one whose successor differs and starts from that context. skip leaves found_state itself out.
  // A nonzero p1 is the state UpdateModel already found in the first suffix, so that search is
  // skipped.
  std::uint32_t CreateSuccessors(bool skip, std::uint32_t p1) {
    std::uint32_t c = min_context;
    const std::uint32_t up_branch = Successor(found_state);
    std::uint32_t ps[kMaxOrder];
    unsigned num = 0;
    if (!skip) {
      ps[num++] = found_state;
      if (!Suffix(c)) goto no_loop;
    }
    {
      std::uint32_t p;
      bool entry = p1 != 0;
      if (entry) {
        p = p1;
        c = Suffix(c);
      }
      do {
        if (!entry) {
          c = Suffix(c);
          if (NumStats(c) != 1) {
            p = Stats(c);
            for (unsigned guard = 0; Symbol(p) != Symbol(found_state); p += 6) {
              if (++guard > 256) Bad();
            }
          } else {
            p = OneState(c);
          }
        }
        entry = false;
        if (Successor(p) != up_branch) {
          c = Successor(p);
          break;
        }
        if (num >= kMaxOrder) Bad();
        ps[num++] = p;
      } while (Suffix(c));
    }
  no_loop:
    if (num == 0) return c;
    // up_branch points at the text byte that followed the symbol, so each new context predicts
    // that byte and links onward to the next text position.
    const std::uint8_t up_symbol = U8(up_branch);
    const std::uint32_t up_successor = up_branch + 1;
    unsigned up_freq;
    if (NumStats(c) != 1) {
      if (c <= text) return 0;
      std::uint32_t p = Stats(c);
      for (unsigned guard = 0; Symbol(p) != up_symbol; p += 6) {
        if (++guard > 256) Bad();
      }
      const unsigned cf = Freq(p) - 1u;
      const unsigned s0 = SummFreq(c) - NumStats(c) - cf;
      // Estimates the new state's frequency from the share the symbol holds in c. Example: cf 3,
      // s0 10 gives 1 + (15 > 10) = 2; cf 10, s0 4 gives 1 + 31 / 8 = 4.
      up_freq = 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (s0 ? 2 * s0 : 1)));
    } else {
      up_freq = Freq(OneState(c));
    }
    // ps is popped from its last entry, so the chain is built from the shortest new context to the
    // longest, each with the previous one as its suffix.
    do {
      const std::uint32_t c1 = AllocContext();
      if (!c1) return 0;
      SetNumStats(c1, 1);
      const std::uint32_t one = OneState(c1);
      SetU8(one, up_symbol);
      SetFreq(one, up_freq);
      SetSuccessor(one, up_successor);
      SetSuffix(c1, c);
      SetSuccessor(ps[--num], c1);
      c = c1;
    } while (num != 0);
    return c;
  }

  void UpdateModel() {
    const std::uint8_t fs_symbol = Symbol(found_state);
    const unsigned fs_freq = Freq(found_state);
    std::uint32_t fs_successor = Successor(found_state);
    std::uint32_t p = 0;
    // While the found symbol's frequency is below 31, it also gains weight in the suffix context,
    // where it moves one slot forward when it reaches its predecessor's frequency.
    if (fs_freq < kMaxFreq / 4 && Suffix(min_context) != 0) {
      const std::uint32_t c = Suffix(min_context);
      if (NumStats(c) != 1) {
        p = Stats(c);
        if (Symbol(p) != fs_symbol) {
          for (unsigned guard = 0; Symbol(p) != fs_symbol;) {
            p += 6;
            if (++guard > 256) Bad();
          }
          if (Freq(p) >= Freq(p - 6)) {
            SwapStates(p, p - 6);
            p -= 6;
          }
        }
        if (Freq(p) < kMaxFreq - 9) {
          SetFreq(p, Freq(p) + 2);
          SetSummFreq(c, SummFreq(c) + 2);
        }
      } else {
        p = OneState(c);
        if (Freq(p) < 32) SetFreq(p, Freq(p) + 1);
      }
    }
    // At full order no text is stored; the successors are built and found_state points at the
    // deepest new context.
    if (order_fall == 0) {
      min_context = max_context = CreateSuccessors(true, p);
      if (!min_context) return Restart();
      SetSuccessor(found_state, min_context);
      return;
    }
    SetU8(text++, fs_symbol);
    std::uint32_t successor = text;
    if (text >= units_start) return Restart();
    if (fs_successor) {
      // A successor at or below text is still a text position, not a context, and must be turned
      // into contexts before use.
      if (fs_successor <= text) {
        fs_successor = CreateSuccessors(false, p);
        if (!fs_successor) return Restart();
      }
      if (--order_fall == 0) {
        successor = fs_successor;
        // Steps text back one byte when contexts were added above min_context.
        text -= max_context != min_context;
      }
    } else {
      SetSuccessor(found_state, successor);
      fs_successor = min_context;
    }
    const unsigned ns = NumStats(min_context);
    const unsigned s0 = SummFreq(min_context) - ns - (fs_freq - 1);
    for (std::uint32_t c = max_context; c != min_context; c = Suffix(c)) {
      unsigned ns1 = NumStats(c);
      if (ns1 != 1) {
        // An even count means the states fill their units exactly, so one more needs a move when
        // the next unit count falls in a new class. Example: 4 states in 2 units move to 3 units,
        // while 10 states in a 6-unit block stay.
        if ((ns1 & 1) == 0) {
          const unsigned old_nu = ns1 >> 1;
          const unsigned i = U2I(old_nu);
          if (i != U2I(old_nu + 1)) {
            const std::uint32_t ptr = AllocUnits(i + 1);
            if (!ptr) return Restart();
            const std::uint32_t old = Stats(c);
            Copy(ptr, old, U2B(old_nu));
            InsertNode(old, i);
            SetStats(c, ptr);
          }
        }
        SetSummFreq(c, SummFreq(c) + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (SummFreq(c) <= 8 * ns1)));
      } else {
        const std::uint32_t s = AllocUnits(0);
        if (!s) return Restart();
        Copy(s, OneState(c), 6);
        SetStats(c, s);
        unsigned f = Freq(s);
        // The single state's frequency doubles when below 30, else becomes 120, as it turns from a
        // binary into a full context.
        f = f < kMaxFreq / 4 - 1 ? f * 2 : kMaxFreq - 4;
        SetFreq(s, f);
        SetSummFreq(c, f + init_esc + (ns > 3));
      }
      // Weighs the new symbol's frequency against the totals. Example: fs_freq 2, SummFreq 20, s0
      // 30 give cf 104 and sf 50; 104 < 300, so the state gets 1 + 1 + 0 = 2 and SummFreq grows by
      // 3.
      std::uint32_t cf = 2 * fs_freq * (SummFreq(c) + 6u);
      const std::uint32_t sf = s0 + SummFreq(c);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        SetSummFreq(c, SummFreq(c) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        SetSummFreq(c, SummFreq(c) + cf);
      }
      const std::uint32_t s = Stats(c) + ns1 * 6;
      SetSuccessor(s, successor);
      SetU8(s, fs_symbol);
      SetFreq(s, cf);
      SetNumStats(c, ++ns1);
    }
    max_context = min_context = fs_successor;
  }
  void Restart() {
    RestartModel();
    esc_count = 0;
  }

  // Moves found_state to the front, halves every frequency (rounding up unless order_fall is 0)
  // while keeping them sorted by insertion, then drops states that fell to 0 and releases spare
  // units. A context left with one state returns to the binary form, with its frequency halved as
  // often as the escape estimate allows.
  void Rescale() {
    const std::uint32_t c = min_context;
    const unsigned old_ns = NumStats(c);
    unsigned i = old_ns - 1;
    const std::uint32_t stats = Stats(c);
    std::uint32_t p = found_state;
    for (; p != stats; p -= 6) SwapStates(p, p - 6);
    SetFreq(stats, Freq(stats) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    int esc_freq = SummFreq(c) - Freq(p);
    const unsigned adder = order_fall != 0;
    SetFreq(p, (Freq(p) + adder) >> 1);
    unsigned summ = Freq(p);
    do {
      p += 6;
      esc_freq -= Freq(p);
      SetFreq(p, (Freq(p) + adder) >> 1);
      summ += Freq(p);
      if (Freq(p) > Freq(p - 6)) {
        std::uint8_t tmp[6];
        Check(p, 6);
        std::memcpy(tmp, &m[p], 6);
        std::uint32_t p1 = p;
        do {
          Copy(p1, p1 - 6, 6);
          p1 -= 6;
        } while (p1 != stats && tmp[1] > Freq(p1 - 6));
        std::memcpy(&m[p1], tmp, 6);
      }
    } while (--i);
    SetSummFreq(c, summ);
    if (Freq(p) == 0) {
      do {
        ++i;
        p -= 6;
      } while (Freq(p) == 0);
      esc_freq += static_cast<int>(i);
      SetNumStats(c, NumStats(c) - i);
      if (NumStats(c) == 1) {
        std::uint8_t tmp[6];
        std::memcpy(tmp, &m[stats], 6);
        do {
          tmp[1] = static_cast<std::uint8_t>(tmp[1] - (tmp[1] >> 1));
          esc_freq >>= 1;
        } while (esc_freq > 1);
        InsertNode(stats, U2I((old_ns + 1) >> 1));
        found_state = OneState(c);
        Check(found_state, 6);
        std::memcpy(&m[found_state], tmp, 6);
        return;
      }
    }
    esc_freq -= esc_freq >> 1;
    SetSummFreq(c, SummFreq(c) + esc_freq);
    const unsigned n0 = (old_ns + 1) >> 1, n1 = (NumStats(c) + 1u) >> 1;
    if (n0 != n1) SetStats(c, ShrinkUnits(stats, n0, n1));
    found_state = Stats(c);
  }

  // The range decoder.
  std::uint32_t CurrentCount() {
    // The count lies in [0, scale), unless the data is damaged; the callers check for that.
    range /= scale;
    if (range == 0) throw DecodeError("the PPMd range decoder ran out of range");
    return (code - low) / range;
  }
  std::uint32_t CurrentShiftCount(unsigned shift) {
    range >>= shift;
    if (range == 0) throw DecodeError("the PPMd range decoder ran out of range");
    return (code - low) / range;
  }
  void Decode() {
    low += range * low_count;
    range *= high_count - low_count;
  }
  void Normalize() {
    // When range is too small, the comma expression cuts range to the distance from low to the
    // next 2^15 boundary and forces another byte in.
    while ((low ^ (low + range)) < kTop || (range < kBot && ((range = (0 - low) & (kBot - 1)), true))) {
      code = code << 8 | in();
      range <<= 8;
      low <<= 8;
    }
  }

  // The first state is tried alone, and a hit there counts as success when it holds more than half
  // of scale. Otherwise frequencies are summed until one passes count. When none does, every
  // symbol of the context is masked, found_state becomes 0 and the escape interval is [sum of
  // frequencies, scale).
  bool DecodeSymbol1() {
    const std::uint32_t c = min_context;
    scale = SummFreq(c);
    std::uint32_t p = Stats(c);
    const std::uint32_t count = CurrentCount();
    if (count >= scale) return false;
    unsigned hi = Freq(p);
    if (count < hi) {
      prev_success = 2 * (high_count = hi) > scale;
      run_length += static_cast<int>(prev_success);
      found_state = p;
      hi += 4;
      SetFreq(p, hi);
      SetSummFreq(c, SummFreq(c) + 4);
      if (hi > kMaxFreq) Rescale();
      low_count = 0;
      return true;
    }
    if (found_state == 0) return false;
    prev_success = 0;
    unsigned i = NumStats(c) - 1u;
    if (i == 0 || i > 255) return false;
    while ((hi += Freq(p += 6)) <= count) {
      if (--i == 0) {
        hi_bits_flag = hb2flag[Symbol(found_state)];
        low_count = hi;
        char_mask[Symbol(p)] = esc_count;
        i = (num_masked = NumStats(c)) - 1;
        found_state = 0;
        do {
          p -= 6;
          char_mask[Symbol(p)] = esc_count;
        } while (--i);
        high_count = scale;
        return true;
      }
    }
    low_count = (high_count = hi) - Freq(p);
    // update1
    found_state = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    // Keeps states ordered by frequency with one swap per hit.
    if (Freq(p) > Freq(p - 6)) {
      SwapStates(p, p - 6);
      found_state = p -= 6;
      if (Freq(p) > kMaxFreq) Rescale();
    }
    return true;
  }

  void DecodeBinSymbol() {
    const std::uint32_t c = min_context;
    const std::uint32_t rs = OneState(c);
    hi_bits_flag = hb2flag[Symbol(found_state)];
    const unsigned suffix_stats = NumStats(Suffix(c));
    if (suffix_stats == 0 || suffix_stats > 256 || Freq(rs) == 0 || Freq(rs) > 128) Bad();
    // The last term adds 0x20 while run_length is negative.
    std::uint16_t& bs = bin_summ[Freq(rs) - 1][prev_success + ns2bsindx[suffix_stats - 1] + hi_bits_flag +
                                               2 * hb2flag[Symbol(rs)] + ((run_length >> 26) & 0x20)];
    if (CurrentShiftCount(kTotBits) < bs) {
      found_state = rs;
      SetFreq(rs, Freq(rs) + (Freq(rs) < 128));
      low_count = 0;
      high_count = bs;
      // A hit adds 128 less about 1/128 of the value, and a miss takes about 1/128 off. Example:
      // 8192 becomes 8256 on a hit and 8128 on a miss.
      bs = static_cast<std::uint16_t>(bs + kInterval - ((bs + 32u) >> 7));
      prev_success = 1;
      ++run_length;
    } else {
      low_count = bs;
      bs = static_cast<std::uint16_t>(bs - ((bs + 32u) >> 7));
      high_count = kBinScale;
      init_esc = kExpEscape[bs >> 10];
      num_masked = 1;
      char_mask[Symbol(rs)] = esc_count;
      prev_success = 0;
      found_state = 0;
    }
  }

  // Decodes after an escape, over the unmasked states only, with the escape frequency taken from a
  // SEE cell. A hit raises esc_count, which unmasks everything, and resets run_length; another
  // escape masks these states too and makes num_masked the whole count.
  bool DecodeSymbol2() {
    const std::uint32_t c = min_context;
    const unsigned ns = NumStats(c);
    if (ns <= num_masked || ns > 256) return false;
    unsigned i = ns - num_masked;
    See* psee;
    if (ns != 256) {
      const unsigned suffix_ns = NumStats(Suffix(c));
      const int wider = static_cast<int>(suffix_ns) - static_cast<int>(ns);
      psee = &see[ns2indx[i - 1]][(static_cast<int>(i) < wider) + 2 * (SummFreq(c) < 11 * ns) + 4 * (num_masked > i) +
                                  hi_bits_flag];
      scale = psee->Mean();
    } else {
      psee = &dummy_see;
      scale = 1;
    }
    std::uint32_t ps[256];
    unsigned n = 0;
    std::uint32_t p = Stats(c) - 6;
    unsigned hi = 0;
    unsigned seen = 0;
    do {
      do {
        p += 6;
        // Damaged masks could make the scan run past the array; seen stops it after ns states.
        if (++seen > ns) return false;
      } while (char_mask[Symbol(p)] == esc_count);
      hi += Freq(p);
      ps[n++] = p;
    } while (--i);
    scale += hi;
    const std::uint32_t count = CurrentCount();
    if (count >= scale) return false;
    if (count < hi) {
      unsigned k = 0;
      hi = 0;
      p = ps[0];
      while ((hi += Freq(p)) <= count) {
        if (++k >= n) return false;
        p = ps[k];
      }
      low_count = (high_count = hi) - Freq(p);
      psee->Update();
      // update2
      found_state = p;
      SetFreq(p, Freq(p) + 4);
      SetSummFreq(c, SummFreq(c) + 4);
      if (Freq(p) > kMaxFreq) Rescale();
      ++esc_count;
      run_length = init_rl;
    } else {
      low_count = hi;
      high_count = scale;
      for (unsigned k = 0; k < n; ++k) char_mask[Symbol(ps[k])] = esc_count;
      psee->summ = static_cast<std::uint16_t>(psee->summ + scale);
      num_masked = ns;
    }
    return true;
  }

  void Corrupt() const { throw DecodeError("the PPMd data is damaged"); }
  // Contexts and state arrays lie above the raw text and below the heap's end.
  bool InHeap(std::uint32_t o) const { return o > text && o < kHeapStart + size; }

  std::uint8_t DecodeChar() {
    if (!InHeap(min_context)) Corrupt();
    if (NumStats(min_context) != 1) {
      if (!InHeap(Stats(min_context))) Corrupt();
      if (!DecodeSymbol1()) Corrupt();
    } else {
      DecodeBinSymbol();
    }
    Decode();
    // After each escape the decoder moves to shorter suffixes, skipping any whose every symbol is
    // already masked, until one yields a symbol.
    while (found_state == 0) {
      Normalize();
      do {
        ++order_fall;
        min_context = Suffix(min_context);
        if (!InHeap(min_context)) Corrupt();
      } while (NumStats(min_context) == num_masked);
      if (!DecodeSymbol2()) Corrupt();
      Decode();
    }
    const std::uint8_t symbol = Symbol(found_state);
    // At full order with a successor that is already a context, the model only moves; otherwise it
    // learns the symbol.
    if (order_fall == 0 && Successor(found_state) > text) {
      min_context = max_context = Successor(found_state);
    } else {
      UpdateModel();
      // esc_count is 0 after a restart or when it wraps past 255; clearing the mask then keeps old
      // entries from reading as masked.
      if (esc_count == 0) {
        esc_count = 1;
        std::memset(char_mask, 0, sizeof char_mask);
      }
    }
    Normalize();
    return symbol;
  }
};

RarPpmd::RarPpmd() : model_(std::make_unique<Model>()) {}
RarPpmd::~RarPpmd() = default;

bool RarPpmd::ready() const { return model_->started; }
// A cleared model refuses any block that does not restart it.
void RarPpmd::Reset() { model_->started = false; }

void RarPpmd::Start(bool restart, unsigned max_order, unsigned memory_mib, const ByteIn& in) {
  Model& md = *model_;
  md.in = in;
  if (!restart && !md.started) throw DecodeError("a PPMd block continues a model that was never started");
  if (restart) {
    md.started = false;
    // The arena is reallocated only when the size changes; otherwise RestartModel rebuilds the
    // model in the same memory.
    const std::uint32_t bytes = static_cast<std::uint32_t>(memory_mib) << 20;
    if (md.size != bytes) {
      if (!md.m.Allocate(std::size_t{bytes} + 3 * kUnitSize)) {
        md.size = 0;
        throw DecodeError("the PPMd model of " + std::to_string(memory_mib) + " MiB cannot be allocated");
      }
      md.size = bytes;
    }
    md.max_order = max_order;
    // Starting esc_count at 1 means the zeroed char_mask masks nothing.
    md.esc_count = 1;
    md.RestartModel();
    md.started = true;
  }
  // The range decoder is refilled for every block, restarted or not, from its first four bytes.
  md.low = md.code = 0;
  md.range = 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) md.code = md.code << 8 | in();
}

std::uint8_t RarPpmd::DecodeByte() {
  try {
    return model_->DecodeChar();
  } catch (const DecodeError&) {
    // A failed decode leaves the model unusable, so the next block must restart it.
    model_->started = false;
    throw;
  }
}

}  // namespace veklib
