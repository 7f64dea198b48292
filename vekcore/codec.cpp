#include "vekcore/codec.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/zlib_library.h"
#include "vekcore/file_utils.h"

namespace vekcore {
namespace {

namespace fs = platform::fs;
using platform::ZStream;

// Sizes of the streaming buffers: together they are the memory a member of any size needs.
constexpr std::size_t kInputChunk = 256 << 10;
constexpr std::size_t kOutputWindow = 1 << 20;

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

// One inflating and one deflating stream, reset between members instead of made anew, and
// the input chunk and output window that every streaming call shares.
struct Codec::Streams {
  ZStream inflater{};
  bool inflater_ready = false;
  ZStream deflater{};
  int deflater_level = -1;  // -1: not initialised
  std::string input;
  // Only what inflate writes is read back, so the window is left unfilled.
  std::unique_ptr<char[]> window{new char[kOutputWindow]};

  ~Streams() {
    if (inflater_ready) platform::Zlib().inflateEnd(&inflater);
    if (deflater_level >= 0) platform::Zlib().deflateEnd(&deflater);
  }
};

Codec::Codec(platform::Ui& ui) : ui_(ui) {}
Codec::~Codec() = default;

Codec::Streams& Codec::streams() {
  if (!streams_) {
    streams_ = std::make_unique<Streams>();
  }
  return *streams_;
}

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
  if (block.empty()) return kZOk;
  if (block.size() < 4) {
    throw common::Error(common::ErrorKind::InputPastEnd,
                        "Stored block of " + std::to_string(block.size()) +
                            " bytes is shorter than its 4-byte length");
  }
  std::size_t length = 0;
  // Expanded straight from the block: no copy of the compressed bytes.
  std::int32_t r = Uncompress(block.substr(4), static_cast<std::int32_t>(GetLength(block)), member, length);
  member.resize(length);
  return r;
}

std::int32_t Codec::ExpandBlockFrom(fs::InputFile& file, std::uint64_t offset, std::uint64_t size,
                                    const ByteSink& sink, std::uint64_t& length) {
  length = 0;
  if (size == 0) return kZOk;
  Streams& s = streams();
  auto read = [&](std::uint64_t at, std::size_t n) {
    if (file.ReadAt(at, n, s.input) != n) throw common::Error(common::ErrorKind::InputPastEnd);
    return reinterpret_cast<const unsigned char*>(s.input.data());
  };
  if (size < 4) {
    throw common::Error(common::ErrorKind::InputPastEnd,
                        "Stored block of " + std::to_string(size) + " bytes is shorter than its 4-byte length");
  }
  const std::int32_t expected = static_cast<std::int32_t>(
      GetLength(std::string_view(reinterpret_cast<const char*>(read(offset, 4)), 4)));
  std::uint64_t in_at = offset + 4;
  std::uint64_t in_left = size - 4;
  last_uncompressed_ = expected;
  last_compressed_ = static_cast<std::int32_t>(in_left);

  // What follows is zlib's uncompress loop with the output drained through the window: the
  // same calls see the same bytes, so the data, the code and where it stops are the same.
  const auto& zlib = platform::Zlib();
  const std::int64_t rule = CodecBufferSizeOf(expected);
  std::uint64_t left = rule > 0 ? static_cast<std::uint64_t>(rule) : 0;
  // With no room at all uncompress decodes into one byte of its own and reports nothing.
  const bool scratch = left == 0;
  unsigned char scratch_byte = 0;
  if (scratch) left = 1;
  ZStream& z = s.inflater;
  int err = s.inflater_ready ? zlib.inflateReset(&z) : zlib.inflateInit_(&z, platform::kZlibVersion, sizeof(ZStream));
  if (err != kZOk) return err;
  s.inflater_ready = true;
  unsigned char* const out = scratch ? &scratch_byte : reinterpret_cast<unsigned char*>(s.window.get());
  const std::uint64_t room = scratch ? 1 : kOutputWindow;
  z.next_in = nullptr;
  z.avail_in = 0;
  z.next_out = out;
  z.avail_out = 0;
  auto drain = [&] {
    const std::size_t n = static_cast<std::size_t>(z.next_out - out);
    if (scratch || n == 0) return;
    sink(std::string_view(reinterpret_cast<const char*>(out), n));
    length += n;
  };
  ui_.Pump();
  do {
    if (z.avail_out == 0) {
      drain();
      if (left > 0 && length > 0) ui_.Pump();
      z.avail_out = static_cast<unsigned int>(std::min(left, room));
      left -= z.avail_out;
      z.next_out = out;
    }
    if (z.avail_in == 0 && in_left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in_left, kInputChunk));
      z.next_in = read(in_at, n);
      z.avail_in = static_cast<unsigned int>(n);
      in_at += n;
      in_left -= n;
    }
    err = zlib.inflate(&z, platform::kZNoFlush);
  } while (err == kZOk);
  const unsigned int unused_room = z.avail_out;
  drain();
  if (scratch && z.total_out != 0 && err == kZBufError) left = 1;
  if (err == platform::kZStreamEnd) return kZOk;
  if (err == platform::kZNeedDict) return kZDataError;
  if (err == kZBufError && left + unused_room > 0) return kZDataError;
  return err;
}

std::int32_t Codec::CompressBlockFrom(fs::InputFile& file, std::uint64_t offset, std::uint64_t size,
                                      std::int16_t level, const ByteSink& sink, std::uint64_t& length) {
  length = 0;
  last_uncompressed_ = static_cast<std::int32_t>(size);
  last_compressed_ = 0;
  if (size == 0) return kZOk;
  Streams& s = streams();
  const auto& zlib = platform::Zlib();
  ZStream& z = s.deflater;
  int err = kZOk;
  if (s.deflater_level == level) {
    err = zlib.deflateReset(&z);
  } else {
    if (s.deflater_level >= 0) zlib.deflateEnd(&z);
    s.deflater_level = -1;
    z = ZStream{};
    err = zlib.deflateInit_(&z, level, platform::kZlibVersion, sizeof(ZStream));
    if (err == kZOk) s.deflater_level = level;
  }
  if (err != kZOk) return err;
  std::string prefix;
  PutLength(prefix, static_cast<std::uint32_t>(size));
  sink(prefix);
  length = 4;
  unsigned char* const out = reinterpret_cast<unsigned char*>(s.window.get());
  std::uint64_t in_left = size;
  do {
    ui_.Pump();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in_left, kInputChunk));
    if (file.ReadAt(offset, n, s.input) != n) throw common::Error(common::ErrorKind::InputPastEnd);
    offset += n;
    in_left -= n;
    z.next_in = reinterpret_cast<const unsigned char*>(s.input.data());
    z.avail_in = static_cast<unsigned int>(n);
    const int flush = in_left == 0 ? platform::kZFinish : platform::kZNoFlush;
    do {
      z.next_out = out;
      z.avail_out = static_cast<unsigned int>(kOutputWindow);
      err = zlib.deflate(&z, flush);
      if (err < 0 && err != kZBufError) return err;
      const std::size_t made = static_cast<std::size_t>(z.next_out - out);
      if (made) sink(std::string_view(s.window.get(), made));
      length += made;
    } while (z.avail_out == 0);
  } while (in_left > 0);
  last_compressed_ = static_cast<std::int32_t>(length - 4);
  return err == platform::kZStreamEnd ? kZOk : err;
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
  ui_.Pump();
  std::optional<fs::InputFile> in(std::in_place, source);
  if (!in->is_open()) throw common::Error(common::ErrorKind::FileNotFound);
  if (in->size() == 0) {
    try {
      fs::WriteFile(target, "");
    } catch (const common::Error&) {
    }
    return kZOk;
  }
  if (in->size() > 0x7FFFFFFF) {
    throw common::Error(common::ErrorKind::Overflow, "Overflow: " + source + " is larger than 2 GiB");
  }
  if (show_progress) OpenProgress(source, "Compressing");
  Progress(show_progress, 20);
  Progress(show_progress, 50);
  // Written beside the target and renamed over it, so source and target may be one file.
  fs::ReplacingFile out(target);
  std::uint64_t length = 0;
  std::int32_t r = CompressBlockFrom(*in, 0, in->size(), level, [&](std::string_view b) { out.Write(b); }, length);
  in.reset();
  Progress(show_progress, 75);
  out.Commit();
  Progress(show_progress, 90);
  Progress(show_progress, 100);
  return r;
}

std::int32_t Codec::DecompressFile(const std::string& source, const std::string& target,
                                   bool show_progress) {
  if (show_progress) OpenProgress(LastPathPart(source), "Extracting");
  Progress(show_progress, 20);
  ui_.Pump();
  std::optional<fs::InputFile> in(std::in_place, source);
  if (!in->is_open()) throw common::Error(common::ErrorKind::FileNotFound);
  if (in->size() == 0) {
    in.reset();
    if (source != target) fs::WriteFile(target, "");
    return kZOk;
  }
  Progress(show_progress, 40);
  // The expanded member goes to a file beside the target, renamed over it (and over the
  // source when they are one) once the block is read to its end.
  fs::ReplacingFile out(target);
  std::uint64_t length = 0;
  std::int32_t r = ExpandBlockFrom(*in, 0, in->size(), [&](std::string_view b) { out.Write(b); }, length);
  in.reset();
  out.Commit();
  Progress(show_progress, 60);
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
