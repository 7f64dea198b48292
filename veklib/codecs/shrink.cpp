// Unshrink. Each code above 256 is a node: the code it extends and the byte it appends.
// A node names its parent by code, not by content: once a partial clear frees a code and a
// new string takes it, the nodes that extended the old string extend the new one. Strings
// are therefore walked at each use, from the last byte back to the first.
//
// The partial clear follows the table the writers kept, quirks included: it looks only at
// the codes up to the last one assigned since the previous clear; it first marks every
// parent those codes name (a mark on a code beyond that range stays until a later clear
// reaches it, and keeps that code from being freed or reused meanwhile), then frees every
// unmarked code in the range. New strings take the lowest free code.
#include "veklib/codecs/shrink.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "veklib/codecs/lsb_bit_input.h"

namespace veklib {
namespace {

constexpr unsigned kControlCode = 256;
constexpr unsigned kFirstNode = 257;
constexpr unsigned kCodeCount = 1u << 13;
constexpr unsigned kFirstWidth = 9;
constexpr unsigned kLastWidth = 13;
// After the control code: one wider, or free the leaves.
constexpr unsigned kWiden = 1;
constexpr unsigned kPartialClear = 2;
// A node's word: the parent code in the low bits, and two flags.
constexpr std::uint16_t kCodeMask = 0x1FFF;
constexpr std::uint16_t kFree = 0x2000;
constexpr std::uint16_t kHasChild = 0x4000;
// A string has one byte per node on its way to a literal, each node at most once: longer
// means the parents lead round in a loop.
constexpr std::size_t kMaxString = kCodeCount;
constexpr std::size_t kOutBuffer = 64u << 10;

std::string Hex(unsigned v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[v % 16]);
    v /= 16;
  } while (v != 0);
  return s;
}

}  // namespace

struct UnshrinkStream::Workspace {
  std::array<std::uint16_t, kCodeCount> parent{};
  std::array<std::uint8_t, kCodeCount> last_byte{};
  std::array<std::uint8_t, kMaxString> string{};  // filled from the back
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kOutBuffer);
  LsbBitInput in;
};

UnshrinkStream::UnshrinkStream() : ws_(std::make_unique<Workspace>()) {}
UnshrinkStream::~UnshrinkStream() = default;

namespace {

class Unshrinker {
 public:
  Unshrinker(UnshrinkStream::Workspace& ws, ByteSource& source, ByteSink& sink)
      : ws_(ws), parent_(ws.parent), last_byte_(ws.last_byte), in_(ws.in), sink_(sink) {
    in_.Restart(source);
    std::fill(parent_.begin(), parent_.end(), kFree);
  }

  std::uint64_t Run(std::uint64_t size) {
    try {
      Decode(size);
    } catch (const DecodeError&) {
      Flush();
      throw;
    }
    Flush();
    return produced_;
  }

 private:
  void Decode(std::uint64_t size) {
    unsigned width = kFirstWidth;
    unsigned previous = kControlCode;  // none yet
    std::uint8_t previous_first = 0;
    while (produced_ + out_pos_ < size) {
      const unsigned code = in_.Read(width);
      if (in_.past_end()) break;
      if (code == kControlCode) {
        const unsigned what = in_.Read(width);
        if (in_.past_end()) break;
        if (what == kWiden) {
          if (width == kLastWidth) throw DecodeError("Shrink codes grow past 13 bits");
          ++width;
        } else if (what == kPartialClear) {
          PartialClear();
        } else {
          throw DecodeError("Shrink control code 256 is followed by " + std::to_string(what) + ", not 1 or 2");
        }
        continue;
      }
      if (previous == kControlCode) {
        if (code >= kControlCode) throw DecodeError("Shrink data starts with code " + Hex(code) + ", not a byte");
        Put(code, size);
        previous = code;
        previous_first = static_cast<std::uint8_t>(code);
        continue;
      }
      std::uint8_t first;
      if (code >= kFirstNode && parent_[code] == kFree) {
        // The string the writer added just before sending it: the previous one plus its
        // own first byte. Only the next free code can be that.
        if (code != next_free_) {
          throw DecodeError("Shrink code " + Hex(code) + " is not in the table (the next new code is " +
                            Hex(next_free_) + ")");
        }
        first = previous_first;
        Add(previous, first);
        Put(code, size);
      } else {
        first = Put(code, size);
        Add(previous, first);
      }
      previous = code;
      previous_first = first;
    }
  }

  // Writes the string of code to the output, up to size, and returns its first byte.
  std::uint8_t Put(unsigned code, std::uint64_t size) {
    std::uint8_t* const end = ws_.string.data() + ws_.string.size();
    std::uint8_t* p = end;
    unsigned c = code;
    while (c >= kFirstNode) {
      const unsigned word = parent_[c];
      if (word & kFree) {
        throw DecodeError("Shrink code " + Hex(code) + " is built on code " + Hex(c) +
                          ", which a partial clear removed");
      }
      if (p == ws_.string.data() + 1) throw DecodeError("Shrink code " + Hex(code) + " leads round in a loop");
      *--p = last_byte_[c];
      c = word & kCodeMask;
    }
    *--p = static_cast<std::uint8_t>(c);
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::size_t>(end - p), size - produced_ - out_pos_));
    if (ws_.out.size() - out_pos_ < n) Flush();
    std::memcpy(ws_.out.data() + out_pos_, p, n);
    out_pos_ += n;
    return *p;
  }

  // The node extending previous by one byte, at the lowest free code. previous may be a
  // code the last partial clear freed: the node then extends whatever string takes that
  // code next. Writers clear before the table is full, so a full one means damage.
  void Add(unsigned previous, std::uint8_t byte) {
    if (next_free_ >= kCodeCount) throw DecodeError("Shrink table is full and was not cleared");
    parent_[next_free_] = static_cast<std::uint16_t>(previous);
    last_byte_[next_free_] = byte;
    last_assigned_ = next_free_;
    FindNextFree();
  }

  // Between clears codes are only taken, so the search goes on from the last one taken.
  void FindNextFree() {
    next_free_ = last_assigned_ + 1;
    while (next_free_ < kCodeCount && parent_[next_free_] != kFree) ++next_free_;
  }

  void PartialClear() {
    for (unsigned c = kFirstNode; c <= last_assigned_; ++c) {
      const unsigned parent = parent_[c] & kCodeMask;
      if (parent >= kFirstNode) parent_[parent] |= kHasChild;
    }
    for (unsigned c = kFirstNode; c <= last_assigned_; ++c) {
      if (parent_[c] & kHasChild) {
        parent_[c] &= static_cast<std::uint16_t>(~kHasChild);
      } else {
        parent_[c] = kFree;
      }
    }
    last_assigned_ = kControlCode;
    FindNextFree();
  }

  void Flush() {
    if (out_pos_ > 0) sink_.Write(ws_.out.data(), out_pos_);
    produced_ += out_pos_;
    out_pos_ = 0;
  }

  UnshrinkStream::Workspace& ws_;
  std::array<std::uint16_t, kCodeCount>& parent_;
  std::array<std::uint8_t, kCodeCount>& last_byte_;
  LsbBitInput& in_;
  ByteSink& sink_;
  std::size_t out_pos_ = 0;
  std::uint64_t produced_ = 0;
  unsigned last_assigned_ = kControlCode;  // since the last clear; none yet
  unsigned next_free_ = kFirstNode;
};

}  // namespace

std::uint64_t UnshrinkStream::Run(ByteSource& source, ByteSink& sink, std::uint64_t size) {
  Unshrinker unshrinker(*ws_, source, sink);
  return unshrinker.Run(size);
}

}  // namespace veklib
