#include "veklib/codecs/mszip.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace veklib {
namespace {

// Takes the decoded bytes into the caller's array; Inflate's limit keeps them inside it.
class ArraySink : public ByteSink {
 public:
  ArraySink(std::uint8_t* out, std::size_t size) : out_(out), size_(size) {}
  void Write(const std::uint8_t* data, std::size_t n) override {
    n = std::min(n, size_ - used_);
    std::memcpy(out_ + used_, data, n);
    used_ += n;
  }

 private:
  std::uint8_t* out_;
  std::size_t size_, used_ = 0;
};

}  // namespace

void MszipDecoder::Decode(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t out_size) {
  if (block.size() < 2 || block[0] != 'C' || block[1] != 'K') {
    throw DecodeError("an MSZIP block does not start with its signature CK");
  }
  ArraySink sink(out, out_size);
  const std::uint64_t produced = inflate_.RunWithHistory(
      block.subspan(2), std::span<const std::uint8_t>(history_.data(), history_size_), sink, out_size);
  if (produced != out_size) {
    throw DecodeError("an MSZIP block decodes to " + std::to_string(produced) + " bytes, its header says " +
                      std::to_string(out_size));
  }
  if (out_size >= kHistory) {
    std::memcpy(history_.data(), out + out_size - kHistory, kHistory);
    history_size_ = kHistory;
  } else {
    const std::size_t keep = std::min(history_size_, kHistory - out_size);
    std::memmove(history_.data(), history_.data() + history_size_ - keep, keep);
    if (out_size > 0) std::memcpy(history_.data() + keep, out, out_size);  // an empty block may have no buffer
    history_size_ = keep + out_size;
  }
}

}  // namespace veklib
