// Unshrink. Each code above 256 is a node: a parent code and the byte it appends. Strings
// are written straight into the output buffer from their last byte back to the first, which
// the stored lengths make possible. A partial clear frees every node that no other node
// extends; freed codes are then reused from the lowest up.
#include "veklib/codecs/shrink.h"

#include <algorithm>
#include <array>
#include <cstddef>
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
constexpr std::uint16_t kFreeNode = 0xFFFF;
// A node that extends a code the partial clear just before it removed: writers take its
// code but never send it, so it only holds the place until the next clear.
constexpr std::uint16_t kDeadNode = 0xFFFE;
// A string is at most one byte per node plus its first byte.
constexpr std::size_t kMaxString = kCodeCount;
constexpr std::size_t kOutBuffer = 64u << 10;
static_assert(kOutBuffer >= kMaxString);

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
  std::array<std::uint16_t, kCodeCount> length{};  // of the node's string, in bytes
  std::array<std::uint8_t, kCodeCount> last_byte{};
  std::array<std::uint8_t, kCodeCount> has_child{};
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kOutBuffer);
  LsbBitInput in;
};

UnshrinkStream::UnshrinkStream() : ws_(std::make_unique<Workspace>()) {}
UnshrinkStream::~UnshrinkStream() = default;

namespace {

class Unshrinker {
 public:
  Unshrinker(UnshrinkStream::Workspace& ws, ByteSource& source, ByteSink& sink)
      : ws_(ws), parent_(ws.parent), length_(ws.length), last_byte_(ws.last_byte), in_(ws.in), sink_(sink) {
    in_.Restart(source);
    for (unsigned c = 0; c < kFirstNode; ++c) {
      parent_[c] = kFreeNode;  // literals have none; 256 is never a node
      length_[c] = 1;
      last_byte_[c] = static_cast<std::uint8_t>(c);
    }
    std::fill(parent_.begin() + kFirstNode, parent_.end(), kFreeNode);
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
        if (code > 0xFF) throw DecodeError("Shrink data starts with code " + Hex(code) + ", not a byte");
        Put(code, size);
        previous = code;
        previous_first = static_cast<std::uint8_t>(code);
        continue;
      }
      std::uint8_t first;
      if (code >= kFirstNode && parent_[code] == kDeadNode) {
        throw DecodeError("Shrink code " + Hex(code) + " extends a code that a partial clear removed");
      }
      if (code >= kFirstNode && parent_[code] == kFreeNode) {
        // The string the encoder added just before sending it: the previous one plus its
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

  // Writes the string of code to the output and returns its first byte. The output stops
  // at size, though the whole string lands in the buffer.
  std::uint8_t Put(unsigned code, std::uint64_t size) {
    const std::size_t n = length_[code];
    if (ws_.out.size() - out_pos_ < n) Flush();
    std::uint8_t* const start = ws_.out.data() + out_pos_;
    std::uint8_t* p = start + n;
    unsigned c = code;
    while (c >= kFirstNode) {
      *--p = last_byte_[c];
      c = parent_[c];
    }
    *--p = static_cast<std::uint8_t>(c);
    out_pos_ += static_cast<std::size_t>(std::min<std::uint64_t>(n, size - produced_ - out_pos_));
    return *start;
  }

  // The node extending previous by one byte, at the lowest free code; a full table takes
  // no more.
  void Add(unsigned previous, std::uint8_t byte) {
    if (next_free_ >= kCodeCount) return;
    const bool cleared = previous >= kFirstNode && parent_[previous] >= kDeadNode;
    parent_[next_free_] = cleared ? kDeadNode : static_cast<std::uint16_t>(previous);
    last_byte_[next_free_] = byte;
    length_[next_free_] = static_cast<std::uint16_t>(length_[previous] + 1);
    FindNextFree(next_free_ + 1);
  }

  void FindNextFree(unsigned from) {
    next_free_ = from;
    while (next_free_ < kCodeCount && parent_[next_free_] != kFreeNode) ++next_free_;
  }

  // Frees every node that is no other node's parent. A node's parent is always in use, so
  // the strings of the nodes that stay are unchanged.
  void PartialClear() {
    auto& has_child = ws_.has_child;
    std::fill(has_child.begin(), has_child.end(), 0);
    for (unsigned c = kFirstNode; c < kCodeCount; ++c) {
      if (parent_[c] < kCodeCount) has_child[parent_[c]] = 1;
    }
    for (unsigned c = kFirstNode; c < kCodeCount; ++c) {
      if (!has_child[c]) parent_[c] = kFreeNode;
    }
    FindNextFree(kFirstNode);
  }

  void Flush() {
    if (out_pos_ > 0) sink_.Write(ws_.out.data(), out_pos_);
    produced_ += out_pos_;
    out_pos_ = 0;
  }

  UnshrinkStream::Workspace& ws_;
  std::array<std::uint16_t, kCodeCount>& parent_;
  std::array<std::uint16_t, kCodeCount>& length_;
  std::array<std::uint8_t, kCodeCount>& last_byte_;
  LsbBitInput& in_;
  ByteSink& sink_;
  std::size_t out_pos_ = 0;
  std::uint64_t produced_ = 0;
  unsigned next_free_ = kFirstNode;
};

}  // namespace

std::uint64_t UnshrinkStream::Run(ByteSource& source, ByteSink& sink, std::uint64_t size) {
  Unshrinker unshrinker(*ws_, source, sink);
  return unshrinker.Run(size);
}

}  // namespace veklib
