#include "vekcore/codec.h"

#include <algorithm>
#include <limits>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/zlib_library.h"
#include "vekcore/file_utils.h"

namespace vekcore {
namespace {

// zlib cannot expand one input byte into more than about 1032; sizing the output from a
// declared length beyond that would only allocate memory the stream can never fill.
constexpr std::uint64_t kMaxZlibExpansion = 1032;

void PutLength(std::string& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

std::uint32_t GetLength(std::string_view block) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[i])) << (8 * i);
  return n;
}

}  // namespace

std::int64_t CodecBufferSizeOf(std::int64_t n) {
  // 100 * m = 101 * n + 1200, rounded half to even; the same for the negative lengths that a
  // damaged block declares.
  const std::int64_t x = 101 * n + 1200;
  std::int64_t q = x / 100;
  std::int64_t r = x % 100;
  if (r < 0) {
    r += 100;
    --q;
  }
  if (r > 50 || (r == 50 && (q & 1) != 0)) ++q;
  return q;
}

std::uint64_t CodecBufferSize(std::uint64_t n) {
  // n/100 has a fractional part of exactly .5 only when n mod 100 is 50.
  std::uint64_t whole = n + n / 100 + 12;
  std::uint64_t rest = n % 100;
  if (rest > 50 || (rest == 50 && whole % 2 == 1)) ++whole;
  return whole;
}

std::int32_t Codec::CompressBytes(std::string& bytes, std::int16_t level) {
  last_uncompressed_ = static_cast<std::int32_t>(bytes.size());
  unsigned long out_len = static_cast<unsigned long>(CodecBufferSize(bytes.size()));
  std::string out(out_len, '\0');
  ui_.Pump();
  const auto& zlib = platform::Zlib();
  int r = zlib.compress2(reinterpret_cast<unsigned char*>(out.data()), &out_len,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), level);
  out.resize(std::min<std::size_t>(out_len, out.size()));
  bytes = std::move(out);
  last_compressed_ = static_cast<std::int32_t>(bytes.size());
  return r;
}

std::int32_t Codec::DecompressBytes(std::string& bytes, std::int32_t expected_length) {
  std::string out;
  std::size_t length = 0;
  std::int32_t r = Uncompress(bytes, expected_length, out, length);
  out.resize(length);
  bytes = std::move(out);
  return r;
}

std::int32_t Codec::Uncompress(std::string_view bytes, std::int32_t expected_length, std::string& buffer,
                               std::size_t& length) {
  last_uncompressed_ = expected_length;
  last_compressed_ = static_cast<std::int32_t>(bytes.size());
  const std::int64_t rule = CodecBufferSizeOf(expected_length);
  const std::uint64_t wanted = rule > 0 ? static_cast<std::uint64_t>(rule) : 0;
  const std::uint64_t reachable = static_cast<std::uint64_t>(bytes.size()) * kMaxZlibExpansion + 64;
  const std::uint64_t size = std::min(wanted, reachable);
  // A 32-bit string stops at 1 GiB, and zlib counts in unsigned long: out of memory, not a
  // length_error that no caller expects.
  if (size > buffer.max_size() || size > std::numeric_limits<unsigned long>::max()) {
    throw common::Error(common::ErrorKind::OutOfMemory);
  }
  unsigned long out_len = static_cast<unsigned long>(size);
  if (buffer.size() < out_len) buffer.resize(out_len);
  ui_.Pump();
  const auto& zlib = platform::Zlib();
  int r = zlib.uncompress(reinterpret_cast<unsigned char*>(buffer.data()), &out_len,
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  length = std::min<std::size_t>(out_len, buffer.size());
  return r;
}

std::int32_t Codec::CompressToBlock(const std::string& member, std::int16_t level,
                                    std::string& block) {
  block.clear();
  if (member.empty()) return kZOk;
  std::string bytes = member;
  std::int32_t r = CompressBytes(bytes, level);
  block.reserve(4 + bytes.size());
  PutLength(block, static_cast<std::uint32_t>(member.size()));
  block += bytes;
  return r;
}

std::int32_t Codec::ExpandBlock(std::string_view block, std::string& member) {
  member.clear();
  std::size_t length = 0;
  std::int32_t r = ExpandBlockInto(block, member, length);
  member.resize(length);
  return r;
}

std::int32_t Codec::ExpandBlockInto(std::string_view block, std::string& buffer, std::size_t& length) {
  length = 0;
  if (block.empty()) return kZOk;
  if (block.size() < 4) {
    throw common::Error(common::ErrorKind::InputPastEnd,
                        "Stored block of " + std::to_string(block.size()) +
                            " bytes is shorter than its 4-byte length");
  }
  // Expanded straight from the block: no copy of the compressed bytes.
  return Uncompress(block.substr(4), static_cast<std::int32_t>(GetLength(block)), buffer, length);
}

void Codec::OpenProgress(const std::string& file_label, const std::string& status) {
  ui_.ShowProgress();
  ui_.SetProgressValue(0, 100);
  ui_.SetProgressFile(file_label);
  ui_.SetProgressStatus(status);
}

void Codec::Progress(bool show, int value) {
  if (show) ui_.SetProgressValue(value, 100);
}

std::int32_t Codec::CompressFile(const std::string& source, const std::string& target,
                                 std::int16_t level, bool show_progress) {
  namespace fs = platform::fs;
  ui_.Pump();
  auto data = fs::ReadFile(source);
  if (!data) throw common::Error(common::ErrorKind::FileNotFound);
  if (data->empty()) {
    try {
      fs::WriteFile(target, "");
    } catch (const common::Error&) {
    }
    return kZOk;
  }
  if (show_progress) OpenProgress(source, "Compressing");
  Progress(show_progress, 20);
  Progress(show_progress, 50);
  std::string block;
  std::int32_t r = CompressToBlock(*data, level, block);
  Progress(show_progress, 75);
  ForceDeleteFile(target);
  fs::WriteFile(target, block);
  Progress(show_progress, 90);
  Progress(show_progress, 100);
  return r;
}

std::int32_t Codec::DecompressFile(const std::string& source, const std::string& target,
                                   bool show_progress) {
  namespace fs = platform::fs;
  if (show_progress) OpenProgress(LastPathPart(source), "Extracting");
  Progress(show_progress, 20);
  ui_.Pump();
  auto block = fs::ReadFile(source);
  if (!block) throw common::Error(common::ErrorKind::FileNotFound);
  if (block->empty()) {
    if (source != target) fs::WriteFile(target, "");
    return kZOk;
  }
  Progress(show_progress, 40);
  std::string member;
  std::int32_t r = ExpandBlock(*block, member);
  ForceDeleteFile(target);
  Progress(show_progress, 60);
  fs::WriteFile(target, member);
  Progress(show_progress, 80);
  Progress(show_progress, 100);
  return r;
}

std::int16_t LevelFromName(const std::string& name) {
  if (name == "No Compress") return 0;
  if (name == "Low") return 4;
  if (name == "Standard") return 6;
  if (name == "High") return 7;
  if (name == "Best") return 9;
  return 0;
}

}  // namespace vekcore
