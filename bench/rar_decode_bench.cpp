// RAR decoding in one process against libarchive: the corpus's largest entries of each kind,
// each decoded from memory again and again by our reader (into a checker that only counts,
// the reader computing the CRC as it must) and by libarchive's (archive_read_data into a
// buffer thrown away, libarchive checking the CRC as it must). Both are first checked to
// give the same bytes, by the CRC-32 of their output against the entry's; an entry the peer
// gets wrong is still timed, and marked. Prints MB/s of output and the ratio. The corpus's
// one RAR 5 LZ entry is 55 bytes and no tool here writes RAR 5, so that row decodes an entry
// made here of random symbols over fixed tables.
// Usage: rar_decode_bench CORPUS_DIR [SECONDS_PER_ROW]; run it on one core (taskset).
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "platform/file_system.h"
#include "platform/silent_ui.h"
#include "tests/veklib/codecs/rar5_stream.h"
#include "veklib/codecs/rar5_lz.h"
#include "veklib/entry_output.h"
#include "veklib/readers/rar.h"

namespace {

std::string SyntheticRar5();

// One entry to decode, from the corpus or made here.
struct Row {
  const char* label;
  const char* archive;  // under the corpus folder, or the name of one made here
  const char* entry;    // as libarchive names it ("/" between folders)
  std::string (*make)() = nullptr;
};
const Row kRows[] = {
    {"LZ", "rar/test_read_format_rar_multi_lzss_blocks.rar", "multi_lzss_blocks_test.txt"},
    {"PPMd and LZ", "rar/test_read_format_rar_ppmd_lzss_conversion.rar", "ppmd_lzss_conversion_test.txt"},
    {"LZ, E8 filter", "rar/test_read_format_rar_filter.rar", "bsdcat.exe"},
    {"binary, random", "rar/test_read_format_rar_binary_data.rar", "random_data.bin"},
    {"binary, odt", "rar/test_read_format_rar_binary_data.rar", "LibarchiveAddingTest.odt"},
    {"RAR 5 LZ", "synthetic.rar", "synthetic.txt", SyntheticRar5},
};

class MemorySource : public veklib::ByteSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t Read(std::uint8_t* out, std::size_t max_bytes) override {
    const std::size_t n = std::min(max_bytes, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, out);
    pos_ += n;
    return n;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

class CrcSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override {
    crc = common::Crc32(crc, data, size);
    bytes += size;
  }
  std::uint32_t crc = 0;
  std::uint64_t bytes = 0;
};

std::string Vint(std::uint64_t v) {
  std::string s;
  for (; v >= 0x80; v >>= 7) s += static_cast<char>(0x80 | (v & 0x7F));
  return s + static_cast<char>(v);
}

// A RAR 5 block: the CRC-32 of its header, the header's size, then the header and the data.
std::string Block5(std::uint64_t type, std::uint64_t flags, const std::string& fields, const std::string& data = "") {
  const std::string body = Vint(type) + Vint(flags) + (flags & 2 ? Vint(data.size()) : "") + fields;
  const std::string header = Vint(body.size()) + body;
  const std::uint32_t crc = common::Crc32(0, header.data(), header.size());
  std::string block;
  for (int i = 0; i < 4; ++i) block += static_cast<char>(crc >> (8 * i));
  return block + header + data;
}

// About 16 MB of literals, matches of 2 and 3 bytes, repeats of 2 to 5 and the last length
// again, 100,000 symbols to a block (libarchive takes block sizes of up to 2 bytes), in a
// RAR 5 archive with its size and CRC-32.
std::string SyntheticRar5() {
  using namespace rar5_stream;
  std::mt19937 rng(5);
  std::vector<std::uint8_t> stream;
  std::uint64_t size = 0;
  unsigned last_length = 0;  // none before the first match
  for (bool first = true; size < (16u << 20); first = false) {
    MsbWriter w;
    if (first) PutTables(w);
    for (int i = 0; i < 100000; ++i) {
      const unsigned pick = size < 4 ? 0 : rng() % 8;
      if (pick < 3 || pick == 7 || (pick == 6 && last_length == 0)) {
        w.put(rng() % 3, 3);
        size += 1;
        continue;
      }
      if (pick == 3 || pick == 4) {
        w.put(pick == 3 ? LEN2 : LEN3, 3).put(rng() % 4, 2);  // 2 or 3 bytes from 1 to 4 back
        last_length = pick == 3 ? 2 : 3;
      } else if (pick == 5) {
        const unsigned slot = rng() % 4;
        w.put(REPEAT0, 3).put(slot, 2);
        last_length = 2 + slot;
      } else {
        w.put(LAST, 3);
      }
      size += last_length;
    }
    const Bytes block = Block(w, first, size >= (16u << 20));
    stream.insert(stream.end(), block.begin(), block.end());
  }
  MemorySource source(stream);
  CrcSink out;
  veklib::Rar5LzDecoder decoder;
  decoder.Run(source, out, size, 128u << 10, 0, false);
  if (out.bytes != size) throw std::runtime_error("the synthetic RAR 5 entry decodes to another size");
  std::string fields = Vint(0x0004) + Vint(out.bytes) + Vint(0100644);
  for (int i = 0; i < 4; ++i) fields += static_cast<char>(out.crc >> (8 * i));
  fields += Vint(1u << 7) + Vint(1) + Vint(13) + "synthetic.txt";  // method 1, 128 KiB; Unix
  return std::string("Rar!\x1A\x07\x01\x00", 8) + Block5(1, 0, Vint(0)) +
         Block5(2, 2, fields, std::string(stream.begin(), stream.end())) + Block5(5, 0, Vint(0));
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An output that keeps the CRC-32 and the count of what passes, for the check run.
class CrcOutput : public veklib::CheckOnlyOutput {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override {
    crc = common::Crc32(crc, data, size);
    CheckOnlyOutput::Write(data, size);
  }
  std::uint32_t crc = 0;
};

// Our reader over the archive held in memory; the entry named (with "\" as the reader names
// folders) decoded into out. Returns the CRC-32 the archive lists for it.
std::uint32_t DecodeOurs(const std::string& path, const std::string& entry, veklib::EntryOutput& out) {
  platform::SilentUi ui;
  veklib::SharedState state;
  veklib::Cls_Rar rar(state, ui);
  rar.Get_Contents(path);
  std::string name = entry;
  for (char& c : name) c = c == '/' ? '\\' : c;
  veklib::Selection chosen(static_cast<std::size_t>(rar.FileCount()) + 1, false);
  std::uint32_t listed = 0;
  for (std::int32_t i = 1; i <= rar.FileCount(); ++i) {
    chosen[static_cast<std::size_t>(i)] = rar.FileName(i) == name;
    if (chosen[static_cast<std::size_t>(i)]) listed = static_cast<std::uint32_t>(rar.CRC32(i));
  }
  if (rar.UnpackTo(chosen, out) != 0) throw std::runtime_error("ours could not decode " + entry);
  return listed;
}

// libarchive over the same bytes; each chunk of the entry handed to take. Returns the bytes;
// an error ends the entry, and is kept in error.
std::uint64_t DecodeLibarchive(const std::string& bytes, const std::string& entry,
                               const std::function<void(const void*, std::size_t)>& take, std::string& error) {
  archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    archive_read_free(a);
    throw std::runtime_error("libarchive cannot open the archive");
  }
  static std::vector<char> buffer(256u << 10);
  std::uint64_t total = 0;
  archive_entry* header = nullptr;
  while (archive_read_next_header(a, &header) == ARCHIVE_OK) {
    if (entry != archive_entry_pathname(header)) continue;
    la_ssize_t n;
    while ((n = archive_read_data(a, buffer.data(), buffer.size())) > 0) {
      take(buffer.data(), static_cast<std::size_t>(n));
      total += static_cast<std::uint64_t>(n);
    }
    if (n < 0) error = archive_error_string(a) ? archive_error_string(a) : "error";
    break;
  }
  archive_read_free(a);
  return total;
}

// Output megabytes per second of run, repeated until it took at least seconds (once at least).
double Rate(std::uint64_t bytes, double seconds, const std::function<void()>& run) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int runs = 0;
  double elapsed = 0;
  do {
    run();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(bytes) * runs / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [SECONDS_PER_ROW]\n", argv[0]);
    return 2;
  }
  const std::string corpus = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  std::printf("%-16s %-30s %10s %10s %10s %7s\n", "kind", "entry", "bytes", "ours MB/s", "libarch.", "ratio");
  int failures = 0;
  for (const Row& row : kRows) {
    try {
      const std::string bytes = row.make ? row.make() : ReadWhole(corpus + "/" + row.archive);
      // A path that exists nowhere: every read comes from memory, as libarchive's do.
      const std::string path = std::string("/nonexistent/vekbench/") + row.archive;
      platform::fs::MemoryFile memory(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      CrcOutput ours;
      const std::uint32_t listed = DecodeOurs(path, row.entry, ours);
      if (ours.crc != listed || ours.bytes == 0) {
        std::printf("%-16s %-30s ours gives CRC %08x, the archive lists %08x\n", row.label, row.entry, ours.crc, listed);
        ++failures;
        continue;
      }
      std::uint32_t theirs_crc = 0;
      std::string error;
      const std::uint64_t theirs_bytes = DecodeLibarchive(
          bytes, row.entry, [&](const void* p, std::size_t n) { theirs_crc = common::Crc32(theirs_crc, p, n); }, error);
      std::string note;
      if (theirs_bytes != ours.bytes || theirs_crc != ours.crc) {
        char text[96];
        std::snprintf(text, sizeof text, "  libarchive wrong: CRC %08x (%s)", theirs_crc, error.c_str());
        note = text;
      }
      const double our_rate = Rate(ours.bytes, seconds, [&] {
        veklib::CheckOnlyOutput nowhere;
        DecodeOurs(path, row.entry, nowhere);
      });
      const double their_rate =
          Rate(theirs_bytes, seconds, [&] { DecodeLibarchive(bytes, row.entry, [](const void*, std::size_t) {}, error); });
      std::printf("%-16s %-30s %10llu %10.1f %10.1f %7.2f%s\n", row.label, row.entry,
                  static_cast<unsigned long long>(ours.bytes), our_rate, their_rate, our_rate / their_rate, note.c_str());
    } catch (const std::exception& e) {  // common::Error too
      std::printf("%-16s %-30s failed: %s\n", row.label, row.entry, e.what());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
