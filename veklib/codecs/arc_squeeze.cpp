// Squeeze decoding: one table lookup resolves every code of up to 10 bits; longer codes walk
// the tree from where the lookup left off.
#include "veklib/codecs/arc_squeeze.h"

#include <string>

namespace veklib::arc {
namespace {

constexpr int kEndOfData = 256;
constexpr int kLeafCount = 257;

}  // namespace

void SqueezeDecoder::ReadTree() {
  const auto count = static_cast<std::int16_t>(in_.Read(16));
  if (in_.past_end()) throw DecodeError("the squeezed entry ends before its tree");
  if (count < 0 || count > kMaxNodes) {
    throw DecodeError("the squeezed tree has " + std::to_string(count) + " nodes, at most 256 are possible");
  }
  // An empty tree holds the end code alone.
  nodes_[0] = {-1 - kEndOfData, -1 - kEndOfData};
  for (int i = 0; i < count; ++i) {
    for (auto& child : nodes_[static_cast<std::size_t>(i)]) {
      child = static_cast<std::int16_t>(in_.Read(16));
      if (child >= count || child < -kLeafCount) {
        throw DecodeError("node " + std::to_string(i) + " of the squeezed tree points to " + std::to_string(child) +
                          " of " + std::to_string(count) + " nodes");
      }
    }
  }
  if (in_.past_end()) throw DecodeError("the squeezed entry ends inside its tree");
}

void SqueezeDecoder::BuildTable() {
  for (std::uint32_t pattern = 0; pattern < table_.size(); ++pattern) {
    int node = 0;
    Lookup entry{0, 0};
    for (unsigned bit = 0; bit < kTableBits; ++bit) {
      const int child = nodes_[static_cast<std::size_t>(node)][(pattern >> bit) & 1];
      if (child < 0) {
        entry = {static_cast<std::int16_t>(-1 - child), static_cast<std::uint8_t>(bit + 1)};
        break;
      }
      node = child;
      entry.value = static_cast<std::int16_t>(node);
    }
    table_[pattern] = entry;
  }
}

void SqueezeDecoder::Run(ByteSource& source, ByteSink& sink, std::uint64_t size) {
  in_.Restart(source);
  out_.Start(sink, size);
  FlushOnError flush_on_error(out_);
  ReadTree();
  BuildTable();
  Stage stage(out_, true);
  while (!out_.full()) {
    const Lookup hit = table_[in_.Peek(kTableBits)];
    int symbol = kEndOfData;
    if (hit.bits != 0) {
      in_.Skip(hit.bits);
      symbol = hit.value;
    } else {
      in_.Skip(kTableBits);
      int node = hit.value;
      // Every step takes a bit, so even a tree that loops ends with the input.
      for (;;) {
        const int child = nodes_[static_cast<std::size_t>(node)][in_.Read(1)];
        if (child < 0) {
          symbol = -1 - child;
          break;
        }
        if (in_.past_end()) break;
        node = child;
      }
    }
    if (in_.past_end() || symbol == kEndOfData) break;
    stage.Put(static_cast<std::uint8_t>(symbol));
  }
  out_.Flush();
}

}  // namespace veklib::arc
