// The ZIP codecs against their peers in one run: Inflate against zlib's raw inflate and
// libdeflate (Deflate from zlib level 6), Inflate in Deflate64 mode on 7-Zip's Deflate64 of the
// same data, CalcCRC32File against zlib's and libdeflate's crc32, and ZipCrypto decryption
// against a plain byte loop. Corpora: ~32 MB of generated English-like text and the first
// ~32 MB of the executables in /usr/bin.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/silent_ui.h"
#include "veklib/codecs/cls_crc32.h"
#include "veklib/codecs/cls_encrypt.h"
#include "veklib/codecs/inflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// 32 MiB, that is 33,554,432 bytes, of plain data per corpus.
constexpr std::size_t kCorpusSize = 32u << 20;

// A box means a decoder rejected data that should decode. Aborting stops the run, so a failed
// decode is never timed as a fast one.
class QuietUi : public platform::SilentUi {
 public:
  platform::Answer MessageBox(const std::string& text, const std::string&, platform::Icon,
                              platform::Buttons) override {
    std::fprintf(stderr, "unexpected box: %s\n", text.c_str());
    std::abort();
  }
};

// Sentences of words drawn with a Zipf-like skew from common English words and made-up ones.
Bytes MakeText() {
  static const char* kCommon[] = {
      "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on", "are",
      "with", "as", "I", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by",
      "not", "word", "but", "what", "some", "we", "can", "out", "other", "were", "all", "there", "when",
      "up", "use", "your", "how", "said", "an", "each", "she", "which", "do", "their", "time", "if",
      "will", "way", "about", "many", "then", "them", "write", "would", "like", "so", "these", "her",
      "long", "make", "thing", "see", "him", "two", "has", "look", "more", "day", "could", "go", "come",
      "did", "number", "sound", "no", "most", "people", "my", "over", "know", "water", "than", "call",
      "first", "who", "may", "down", "side", "been", "now", "find", "archive", "entry", "install"};
  // Twenty entries, matching rng() % 20 below.
  static const char* kSyllables[] = {"ka", "lo", "mer", "tin", "sa", "ve", "ron", "di", "pel", "or",
                                     "ith", "ust", "ga", "ne", "bra", "cho", "we", "ly", "ment", "ing"};
  // A fixed seed gives the same text on every run, so rates from separate runs compare.
  std::mt19937 rng(2024);
  std::vector<std::string> vocab(std::begin(kCommon), std::end(kCommon));
  // The common words come first, so the skew in pick favours them. Made-up words of 1 to 4
  // syllables fill the list to 6000, and repeats are allowed.
  while (vocab.size() < 6000) {
    std::string w;
    for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i) w += kSyllables[rng() % 20];
    vocab.push_back(w);
  }
  auto pick = [&] {
    // Zipf-like: index = floor(N^u) - 1 for uniform u.
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // With N = 6000, u = 0 picks index 0 ("the"), while u = 0.5 gives floor(77.46) - 1 = index 76.
    // Half of all picks therefore come from the first 77 words.
    return vocab[static_cast<std::size_t>(std::pow(static_cast<double>(vocab.size()), u)) - 1];
  };
  std::string text;
  text.reserve(kCorpusSize + 1000);
  std::size_t line = 0;
  while (text.size() < kCorpusSize) {
    std::string sentence = pick();
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    // Each sentence is a capitalised first word plus 4 to 19 more. About one word in 12 gets a
    // comma before it, and about one sentence in 8 ends with a question mark.
    for (unsigned i = 0, n = 4 + rng() % 16; i < n; ++i) {
      sentence += (rng() % 12 == 0) ? ", " : " ";
      sentence += pick();
    }
    sentence += (rng() % 8 == 0) ? "? " : ". ";
    for (char c : sentence) {
      text += c;
      // Once more than 64 characters have passed since the last break, the next space becomes a
      // newline, so lines wrap at word boundaries.
      if (++line > 64 && c == ' ') {
        text.back() = '\n';
        line = 0;
      }
    }
    // About one sentence in 10 ends a paragraph.
    if (rng() % 10 == 0) text += "\n\n";
  }
  // The loop overshoots by up to one sentence. resize cuts the text to exactly kCorpusSize, and
  // the reserve above covers the overshoot.
  text.resize(kCorpusSize);
  return Bytes(text.begin(), text.end());
}

// Executables as found in /usr/bin, in name order, up to the corpus size; random bytes make up
// any shortfall.
Bytes MakeBinary() {
  Bytes out;
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overloads make a missing /usr/bin yield no files instead of throwing. Symbolic
  // links are left out.
  for (const auto& e : fs::directory_iterator("/usr/bin", ec)) {
    if (e.is_regular_file(ec) && !e.is_symlink(ec)) files.push_back(e.path());
  }
  // Name order keeps the corpus the same from run to run on one system.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // The last file read may overshoot the corpus size; resize below trims it.
    if (out.size() >= kCorpusSize) break;
    std::ifstream in(f, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.insert(out.end(), b.begin(), b.end());
  }
  std::mt19937 rng(7);
  while (out.size() < kCorpusSize) out.push_back(static_cast<std::uint8_t>(rng()));
  out.resize(kCorpusSize);
  return out;
}

Bytes ZlibRawDeflate(const Bytes& data, int level) {
  z_stream z{};
  // windowBits -15 writes raw Deflate with no zlib header or trailer. deflateBound sizes the
  // output so that one Z_FINISH call can complete the stream, and total_out trims the slack.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The raw stream of the single entry of a ZIP file written by 7z (sizes in the local header).
Bytes FirstEntryData(const Bytes& zip, int* method) {
  // Reads little-endian fields of the first local header: method at offset 8, compressed size at
  // 18, name and extra lengths at 26 and 28. Data starts after the 30-byte header, the name and
  // the extra field. A buffer that is too short, lacks the PK\3\4 signature or claims data past
  // its end yields an empty result.
  if (zip.size() < 30 || zip[0] != 'P' || zip[1] != 'K' || zip[2] != 3 || zip[3] != 4) return {};
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(zip[at] | zip[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  *method = static_cast<int>(u16(8));
  const std::size_t size = u32(18), start = 30 + u16(26) + u16(28);
  if (start > zip.size() || size > zip.size() - start) return {};
  return Bytes(zip.begin() + static_cast<std::ptrdiff_t>(start), zip.begin() + static_cast<std::ptrdiff_t>(start + size));
}

struct Corpus {
  Bytes plain;
  Bytes deflate;    // zlib level 6, raw
  Bytes deflate64;  // 7-Zip, raw; empty when 7z is missing
  // Rate of "7z t" in MB/s of plain data. It stays 0 when no Deflate64 data was made or 7z fails.
  double seven_zip_test_mb_s = 0;
};

void Make7zDeflate64(Corpus& c, const std::string& name) {
  // A random number in the folder name keeps separate runs apart. The whole folder is removed at
  // the end.
  const fs::path dir = fs::temp_directory_path() / ("vek-codecs-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path file = dir / name, zip = dir / (name + ".zip");
  {
    // The inner block closes the file, so it is complete before 7z reads it.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(c.plain.data()), static_cast<std::streamsize>(c.plain.size()));
  }
  const std::string quiet = " >/dev/null 2>&1";
  // std::system returns 0 only when 7z succeeded. Otherwise deflate64 stays empty and BM_Inflate64
  // skips itself.
  if (std::system(("7z a -tzip -mm=Deflate64 \"" + zip.string() + "\" \"" + file.string() + "\"" + quiet).c_str()) == 0) {
    std::ifstream in(zip, std::ios::binary);
    Bytes z((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int method = 0;
    c.deflate64 = FirstEntryData(z, &method);
    // Any method other than 9 clears the data, so the Deflate64 benchmarks skip.
    if (method != 9) c.deflate64.clear();
    // 7-Zip's own decoder, timed from outside: "7z t" decodes and checks the CRC (best of 3,
    // one thread; includes starting the process).
    double best = 1e9;
    for (int i = 0; i < 3 && !c.deflate64.empty(); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (std::system(("7z t -mmt=1 \"" + zip.string() + "\"" + quiet).c_str()) != 0) break;
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // Example: 33,554,432 bytes with a best time of 0.25 s gives 134 MB/s.
    if (best < 1e9) c.seven_zip_test_mb_s = static_cast<double>(c.plain.size()) / best / 1e6;
  }
  fs::remove_all(dir);
}

const Corpus& Text() {
  // Built once on first use and shared by every benchmark. Pick runs before the timed loop, so
  // generating, compressing and running 7z add no time to any result.
  static const Corpus c = [] {
    Corpus c;
    c.plain = MakeText();
    c.deflate = ZlibRawDeflate(c.plain, 6);
    Make7zDeflate64(c, "text.txt");
    return c;
  }();
  return c;
}

const Corpus& Binary() {
  static const Corpus c = [] {
    Corpus c;
    c.plain = MakeBinary();
    c.deflate = ZlibRawDeflate(c.plain, 6);
    Make7zDeflate64(c, "binary.bin");
    return c;
  }();
  return c;
}

// Argument 0 selects text and 1 selects binary, the two values CORPORA registers.
const Corpus& Pick(const benchmark::State& state) { return state.range(0) == 0 ? Text() : Binary(); }

// Bytes per iteration are always the uncompressed size, so every rate is MB/s of plain data, for
// decoders and checksums alike.
void SetBytes(benchmark::State& state, std::size_t per_iteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * per_iteration));
}

// Ours through the library call: the buffer holds the stream and comes back with the output.
void BM_Inflate(benchmark::State& state) {
  const Corpus& c = Pick(state);
  QuietUi ui;
  Bytes buffer;
  for (auto _ : state) {
    // Inflate replaces the buffer's contents with its output, so the compressed stream is copied
    // back before each call, outside the timed part.
    state.PauseTiming();
    buffer = c.deflate;
    state.ResumeTiming();
    veklib::Inflate(ui, buffer, static_cast<std::uint32_t>(c.plain.size()), false);
    benchmark::DoNotOptimize(buffer.data());
  }
  // Only the last iteration's output is compared, after timing ends.
  if (buffer != c.plain) state.SkipWithError("wrong output");
  SetBytes(state, c.plain.size());
}

void BM_Inflate64(benchmark::State& state) {
  const Corpus& c = Pick(state);
  if (c.deflate64.empty()) {
    state.SkipWithError("7z is missing: no Deflate64 data");
    return;
  }
  QuietUi ui;
  Bytes buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = c.deflate64;
    state.ResumeTiming();
    // As in BM_Inflate, with the last argument true to decode 7-Zip's Deflate64 stream.
    veklib::Inflate(ui, buffer, static_cast<std::uint32_t>(c.plain.size()), true);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (buffer != c.plain) state.SkipWithError("wrong output");
  SetBytes(state, c.plain.size());
}

// The streamed decoder as extraction runs it: input in 256 KiB chunks, output through its
// window to a sink (here one that only looks at the bytes), the buffers kept between calls.
class MemorySource : public veklib::ByteSource {
 public:
  explicit MemorySource(const Bytes& b) : b_(b) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override {
    // Returns 0 once the data is used up. The referenced corpus is static, so it outlives the
    // source.
    const std::size_t n = std::min(max_bytes, b_.size() - pos_);
    std::memcpy(data, b_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const Bytes& b_;
  std::size_t pos_ = 0;
};
class NullSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    // Only the byte count is kept, for the size check after the loop.
    total += size;
  }
  std::size_t total = 0;
};
void BM_InflateStream(benchmark::State& state) {
  const Corpus& c = Pick(state);
  QuietUi ui;
  // The decoder lives outside the loop, so its buffers carry over between iterations. Source and
  // sink start fresh each time.
  veklib::InflateStream inflate;
  std::size_t produced = 0;
  for (auto _ : state) {
    MemorySource source(c.deflate);
    NullSink sink;
    inflate.Run(ui, source, sink, c.plain.size(), c.plain.size(), false);
    produced = sink.total;
  }
  // Only the total size is checked, not the bytes.
  if (produced != c.plain.size()) state.SkipWithError("wrong output size");
  SetBytes(state, c.plain.size());
}

// The peers decode into an output buffer; with fresh_output each call allocates it as our
// call must, otherwise one buffer is reused (their best case).
void ZlibInflate(benchmark::State& state, bool fresh_output) {
  const Corpus& c = Pick(state);
  // The output is exactly the plain size, so a single inflate with Z_FINISH must reach
  // Z_STREAM_END.
  Bytes out(c.plain.size());
  for (auto _ : state) {
    // The new vector is zero-filled inside the timed loop, so the allocation and fill count in the
    // peer's time.
    if (fresh_output) out = Bytes(c.plain.size());
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(c.deflate.data());
    z.avail_in = static_cast<uInt>(c.deflate.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, c.plain.size());
}
void BM_Zlib(benchmark::State& state) { ZlibInflate(state, false); }
void BM_ZlibFreshOutput(benchmark::State& state) { ZlibInflate(state, true); }

void LibdeflateInflate(benchmark::State& state, bool fresh_output) {
  const Corpus& c = Pick(state);
  Bytes out(c.plain.size());
  // Allocated once, outside the timed loop, and freed after it.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    if (fresh_output) out = Bytes(c.plain.size());
    std::size_t n = 0;
    if (libdeflate_deflate_decompress(d, c.deflate.data(), c.deflate.size(), out.data(), out.size(), &n) !=
        LIBDEFLATE_SUCCESS) {
      state.SkipWithError("libdeflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  SetBytes(state, c.plain.size());
}
void BM_Libdeflate(benchmark::State& state) { LibdeflateInflate(state, false); }
void BM_LibdeflateFreshOutput(benchmark::State& state) { LibdeflateInflate(state, true); }

// Both again with every output array on fresh pages from the system, as a process's first
// large extraction gets them.
class FreshPages {
 public:
  // With the threshold at 1 MiB, each 32 MiB output array is mapped from the system when allocated
  // and unmapped when freed, so every call touches fresh pages. The destructor restores the 1 GiB
  // threshold that main sets.
  FreshPages() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }
  ~FreshPages() { mallopt(M_MMAP_THRESHOLD, 1 << 30); }
};
void BM_InflateFreshPages(benchmark::State& state) {
  FreshPages fresh;
  BM_Inflate(state);
}
void BM_LibdeflateFreshPages(benchmark::State& state) {
  FreshPages fresh;
  LibdeflateInflate(state, true);
}

void BM_CalcCRC32File(benchmark::State& state) {
  // The checksums run over the binary corpus only.
  const Bytes& data = Binary().plain;
  veklib::Cls_CRC32 crc;
  for (auto _ : state) benchmark::DoNotOptimize(crc.CalcCRC32File(data));
  SetBytes(state, data.size());
}
void BM_ZlibCrc32(benchmark::State& state) {
  const Bytes& data = Binary().plain;
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  SetBytes(state, data.size());
}
void BM_LibdeflateCrc32(benchmark::State& state) {
  const Bytes& data = Binary().plain;
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), data.size()));
  SetBytes(state, data.size());
}

void BM_ZipDecryptArray(benchmark::State& state) {
  // A copy decrypted in place, so each iteration works on the previous iteration's output.
  Bytes data = Binary().plain;
  veklib::Cls_Encrypt cipher;
  Bytes header(12);
  cipher.ZipPrepareKey(header, "password");
  for (auto _ : state) {
    cipher.ZipDecryptArray(data);
    benchmark::DoNotOptimize(data.data());
  }
  SetBytes(state, data.size());
}

// The textbook loop: keys in a struct, the table looked up through it.
struct PlainKeys {
  // k holds the three 32-bit keys, and table is zlib's CRC table, used by Update.
  std::uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  const std::uint32_t* table = get_crc_table();
  // Per byte, k[0] goes through the CRC table, its low byte is folded into k[1] by a multiply and
  // add, and k[1]'s top byte goes through the table into k[2].
  void Update(std::uint8_t p) {
    k[0] = (k[0] >> 8) ^ table[(k[0] ^ p) & 0xFF];
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = (k[2] >> 8) ^ table[(k[2] ^ (k[1] >> 24)) & 0xFF];
  }
};
void BM_PlainByteLoopDecrypt(benchmark::State& state) {
  Bytes data = Binary().plain;
  PlainKeys keys;
  for (auto _ : state) {
    for (auto& b : data) {
      // The keystream byte comes from the low 16 bits of k[2]. The update then takes the decrypted
      // byte, so each byte depends on the one before it.
      std::uint32_t t = (keys.k[2] & 0xFFFF) | 2;
      b = static_cast<std::uint8_t>(b ^ ((t * (t ^ 1)) >> 8));
      keys.Update(b);
    }
    benchmark::DoNotOptimize(data.data());
  }
  SetBytes(state, data.size());
}

// Runs each benchmark on both corpora for at least a second, in milliseconds. The names get the
// "/corpus:0" or "/corpus:1" suffix that main looks up.
#define CORPORA ArgName("corpus")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)
BENCHMARK(BM_Inflate)->CORPORA;
BENCHMARK(BM_InflateStream)->CORPORA;
BENCHMARK(BM_Zlib)->CORPORA;
BENCHMARK(BM_Libdeflate)->CORPORA;
BENCHMARK(BM_ZlibFreshOutput)->CORPORA;
BENCHMARK(BM_LibdeflateFreshOutput)->CORPORA;
BENCHMARK(BM_Inflate64)->CORPORA;
BENCHMARK(BM_InflateFreshPages)->CORPORA;
BENCHMARK(BM_LibdeflateFreshPages)->CORPORA;
BENCHMARK(BM_CalcCRC32File)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LibdeflateCrc32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZipDecryptArray)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainByteLoopDecrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Filled by RatioReporter and read by main after all runs.
std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

// Keeps each run's throughput, keyed by the name without its min_time suffix.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Console output stays as it is. Each run that has a bytes_per_second counter and no error is
  // stored in MB/s, e.g. "BM_Inflate/corpus:0/min_time:1.000" as "BM_Inflate/corpus:0". A name
  // without "/min_time" is kept whole, since find then returns npos.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end() || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_time"));
      Rates()[name] = it->second / 1e6;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Freed blocks stay with malloc, so an output array costs its zero fill, not fresh pages
  // (which can cost more than the decoding); the FreshPages runs measure those apart.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  // A 1 GiB trim threshold keeps freed memory in the process between iterations instead of
  // returning it to the system.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& r = Rates();
  // A missing or failed benchmark reads as 0. Each summary line below prints only when all the
  // rates it uses are nonzero, so filtering benchmarks on the command line just drops lines.
  auto rate = [&](const std::string& name) { return r.count(name) ? r[name] : 0.0; };
  std::printf("\nMB/s of uncompressed data; ratios are ours / peer.\n");
  for (int corpus = 0; corpus < 2; ++corpus) {
    const std::string arg = "/corpus:" + std::to_string(corpus);
    const Corpus& c = corpus == 0 ? Text() : Binary();
    const double ours = rate("BM_Inflate" + arg), zlib = rate("BM_Zlib" + arg), ld = rate("BM_Libdeflate" + arg);
    const double zlib_fresh = rate("BM_ZlibFreshOutput" + arg), ld_fresh = rate("BM_LibdeflateFreshOutput" + arg);
    const double d64 = rate("BM_Inflate64" + arg);
    // Ratios are plain size over compressed size: 33,554,432 bytes compressed to 10,485,760 shows
    // as 3.20x. It shows 0.00x when there is no Deflate64 data.
    std::printf("%s (%zu bytes, zlib -6 %.2fx, 7z Deflate64 %.2fx):\n", corpus == 0 ? "text" : "binary",
                c.plain.size(), static_cast<double>(c.plain.size()) / static_cast<double>(c.deflate.size()),
                c.deflate64.empty() ? 0.0 : static_cast<double>(c.plain.size()) / static_cast<double>(c.deflate64.size()));
    if (ours > 0 && zlib > 0 && ld > 0) {
      std::printf("  Inflate %.0f, zlib %.0f, libdeflate %.0f: ours/zlib %.2fx, ours/libdeflate %.2fx\n", ours, zlib,
                  ld, ours / zlib, ours / ld);
    }
    const double streamed = rate("BM_InflateStream" + arg);
    if (streamed > 0 && zlib > 0 && ld > 0) {
      std::printf("  streamed through its window: Inflate %.0f: ours/zlib %.2fx, ours/libdeflate %.2fx\n", streamed,
                  streamed / zlib, streamed / ld);
    }
    if (ours > 0 && zlib_fresh > 0 && ld_fresh > 0) {
      std::printf("  peers allocating their output per call: zlib %.0f, libdeflate %.0f: ours/zlib %.2fx, "
                  "ours/libdeflate %.2fx\n",
                  zlib_fresh, ld_fresh, ours / zlib_fresh, ours / ld_fresh);
    }
    const double ours_cold = rate("BM_InflateFreshPages" + arg), ld_cold = rate("BM_LibdeflateFreshPages" + arg);
    if (ours_cold > 0 && ld_cold > 0) {
      std::printf("  on fresh pages: Inflate %.0f, libdeflate %.0f: ours/libdeflate %.2fx\n", ours_cold, ld_cold,
                  ours_cold / ld_cold);
    }
    if (d64 > 0 && ours > 0) {
      // Both rates are of the same plain data, so this compares the two modes of Inflate directly.
      std::printf("  Inflate Deflate64 %.0f: Deflate64/Deflate %.2fx", d64, d64 / ours);
      if (c.seven_zip_test_mb_s > 0) {
        std::printf(", 7z t %.0f (decode + CRC, process start): ours/7z %.2fx", c.seven_zip_test_mb_s,
                    d64 / c.seven_zip_test_mb_s);
      }
      std::printf("\n");
    }
  }
  const double crc = rate("BM_CalcCRC32File"), zcrc = rate("BM_ZlibCrc32"), lcrc = rate("BM_LibdeflateCrc32");
  if (crc > 0 && zcrc > 0 && lcrc > 0) {
    std::printf("CalcCRC32File %.0f, zlib crc32 %.0f, libdeflate crc32 %.0f: ours/zlib %.2fx, ours/libdeflate %.2fx\n",
                crc, zcrc, lcrc, crc / zcrc, crc / lcrc);
  }
  const double enc = rate("BM_ZipDecryptArray"), plain = rate("BM_PlainByteLoopDecrypt");
  if (enc > 0 && plain > 0) {
    std::printf("ZipDecryptArray %.0f, plain byte loop %.0f: ours/loop %.2fx (goal: at least 110)\n", enc, plain,
                enc / plain);
  }
  // Called after the summary, which no longer needs the library.
  benchmark::Shutdown();
  return 0;
}
