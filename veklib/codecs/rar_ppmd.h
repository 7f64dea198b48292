// The PPMd model of RAR 2.9 to 4.x (Shkarin's variant H with its carry-less range decoder):
// contexts of up to 64 preceding bytes in a memory arena the archive sizes (1 to 256 MiB).
// Bytes come from the caller one at a time; every offset the model follows is checked
// against the arena, so damaged data ends in DecodeError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace veklib {

class RarPpmd {
 public:
  RarPpmd();
  ~RarPpmd();
  RarPpmd(const RarPpmd&) = delete;
  RarPpmd& operator=(const RarPpmd&) = delete;

  using ByteIn = std::function<std::uint8_t()>;
  // Starts a block: a new model of max_order over memory_mib MiB, or (restart false) the
  // model kept from the block before; then the coder reads its first four bytes.
  void Start(bool restart, unsigned max_order, unsigned memory_mib, const ByteIn& in);
  bool ready() const;
  // Forgets the model: the next block must start one.
  void Reset();
  // The next byte; throws DecodeError on data no model gives.
  std::uint8_t DecodeByte();

  struct Model;

 private:
  std::unique_ptr<Model> model_;
};

}  // namespace veklib
