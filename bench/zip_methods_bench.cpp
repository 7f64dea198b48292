// BZip2 and LZMA decoding in one run against their peers: Bzip2Stream against libbz2 and
// LzmaStream against liblzma, on ~32 MB of generated English-like text and the first ~32 MB
// of the executables in /usr/bin, compressed in-process by libbz2 (level 9, 900k blocks) and
// liblzma (preset 6, an .lzma stream with the end marker). Ours streams from memory to a sink
// that only looks at the bytes; the peers decode into one output buffer kept between runs.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "veklib/codecs/bzip2.h"
#include "veklib/codecs/lzma.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::size_t kCorpusSize = 32u << 20;

// Sentences of words drawn with a Zipf-like skew from common words and made-up ones.
Bytes MakeText() {
  static const char* kCommon[] = {"the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was",
                                  "for", "on", "are", "with", "as", "I", "his", "they", "be", "at", "one",
                                  "have", "this", "from", "or", "had", "by", "not", "word", "but", "what",
                                  "archive", "entry", "install", "window", "block", "stream"};
  static const char* kSyllables[] = {"ka", "lo", "mer", "tin", "sa", "ve", "ron", "di", "pel", "or",
                                     "ith", "ust", "ga", "ne", "bra", "cho", "we", "ly", "ment", "ing"};
  std::mt19937 rng(2024);
  std::vector<std::string> vocab(std::begin(kCommon), std::end(kCommon));
  while (vocab.size() < 6000) {
    std::string w;
    for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i) w += kSyllables[rng() % 20];
    vocab.push_back(w);
  }
  std::string text;
  text.reserve(kCorpusSize + 1000);
  std::size_t line = 0;
  while (text.size() < kCorpusSize) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    text += vocab[static_cast<std::size_t>(std::pow(static_cast<double>(vocab.size()), u)) - 1];
    text += (rng() % 12 == 0) ? ", " : " ";
    if (++line > 10) text += '\n', line = 0;
  }
  text.resize(kCorpusSize);
  return Bytes(text.begin(), text.end());
}

Bytes MakeBinary() {
  Bytes out;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/bin", ec)) {
    if (e.is_regular_file(ec) && !e.is_symlink(ec)) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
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

Bytes Bzip2Compress(const Bytes& plain) {
  unsigned size = static_cast<unsigned>(plain.size() + plain.size() / 100 + 600);
  Bytes out(size);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                               static_cast<unsigned>(plain.size()), 9, 0, 0) != BZ_OK) {
    std::abort();
  }
  out.resize(size);
  return out;
}

// An .lzma file: properties byte, dictionary size, size "unknown", then the stream with the
// end marker.
Bytes LzmaCompress(const Bytes& plain) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK) std::abort();
  Bytes out(plain.size() + plain.size() / 2 + 4096);
  s.next_in = plain.data();
  s.avail_in = plain.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) std::abort();
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  return out;
}

struct Corpus {
  Bytes plain, bzip2, lzma;
};

const Corpus& Get(int which) {
  static Corpus corpora[2];
  Corpus& c = corpora[which];
  if (c.plain.empty()) {
    c.plain = which == 0 ? MakeText() : MakeBinary();
    c.bzip2 = Bzip2Compress(c.plain);
    c.lzma = LzmaCompress(c.plain);
  }
  return c;
}

class MemorySource : public veklib::ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* out, std::size_t max_bytes) override {
    const std::size_t n = std::min(max_bytes, size_ - pos_);
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, pos_ = 0;
};

// Looks at every byte (a sum), so nothing is optimised away and the cost of a pass is there.
class LookingSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    total += size;
    last = data[size - 1];
  }
  std::size_t total = 0;
  std::uint8_t last = 0;
};

void SetBytes(benchmark::State& state, std::size_t per_iteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * per_iteration));
}

void BM_Bzip2Stream(benchmark::State& state) {
  const Corpus& c = Get(static_cast<int>(state.range(0)));
  veklib::Bzip2Stream bzip2;
  std::size_t produced = 0;
  for (auto _ : state) {
    MemorySource source(c.bzip2.data(), c.bzip2.size());
    LookingSink sink;
    bzip2.Run(source, sink);
    produced = sink.total;
  }
  if (produced != c.plain.size()) state.SkipWithError("wrong output size");
  SetBytes(state, c.plain.size());
}

void BM_Libbz2(benchmark::State& state) {
  const Corpus& c = Get(static_cast<int>(state.range(0)));
  Bytes out(c.plain.size());
  for (auto _ : state) {
    unsigned size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                   const_cast<char*>(reinterpret_cast<const char*>(c.bzip2.data())),
                                   static_cast<unsigned>(c.bzip2.size()), 0, 0) != BZ_OK) {
      state.SkipWithError("libbz2 failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, c.plain.size());
}

void BM_LzmaStream(benchmark::State& state) {
  const Corpus& c = Get(static_cast<int>(state.range(0)));
  veklib::LzmaProperties p;
  if (!veklib::DecodeLzmaPropertiesByte(c.lzma[0], p)) std::abort();
  p.dictionary_size = c.lzma[1] | c.lzma[2] << 8 | c.lzma[3] << 16 | static_cast<std::uint32_t>(c.lzma[4]) << 24;
  veklib::LzmaStream lzma;
  std::size_t produced = 0;
  for (auto _ : state) {
    MemorySource source(c.lzma.data() + 13, c.lzma.size() - 13);
    LookingSink sink;
    lzma.Run(source, sink, p, true, 0, c.plain.size());
    produced = sink.total;
  }
  if (produced != c.plain.size()) state.SkipWithError("wrong output size");
  SetBytes(state, c.plain.size());
}

void BM_Liblzma(benchmark::State& state) {
  const Corpus& c = Get(static_cast<int>(state.range(0)));
  Bytes out(c.plain.size());
  for (auto _ : state) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) std::abort();
    s.next_in = c.lzma.data();
    s.avail_in = c.lzma.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) state.SkipWithError("liblzma failed");
    lzma_end(&s);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, c.plain.size());
}

#define CORPORA ArgName("corpus")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)
BENCHMARK(BM_Bzip2Stream)->CORPORA;
BENCHMARK(BM_Libbz2)->CORPORA;
BENCHMARK(BM_LzmaStream)->CORPORA;
BENCHMARK(BM_Liblzma)->CORPORA;

std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

// The console table, and each run's MB/s kept for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end() || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      Rates()[name.substr(0, name.find("/min_time"))] = it->second / 1e6;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto rate = [](const std::string& name) { return Rates().count(name) ? Rates()[name] : 0.0; };
  std::printf("\nMB/s of uncompressed data; ratios are ours / peer.\n");
  for (int corpus = 0; corpus < 2; ++corpus) {
    const std::string arg = "/corpus:" + std::to_string(corpus);
    const Corpus& c = Get(corpus);
    std::printf("%s (%zu bytes; bzip2 -9 %.2fx, lzma -6 %.2fx):\n", corpus == 0 ? "text" : "binary", c.plain.size(),
                static_cast<double>(c.plain.size()) / static_cast<double>(c.bzip2.size()),
                static_cast<double>(c.plain.size()) / static_cast<double>(c.lzma.size()));
    const double bz = rate("BM_Bzip2Stream" + arg), libbz2 = rate("BM_Libbz2" + arg);
    const double lz = rate("BM_LzmaStream" + arg), liblzma = rate("BM_Liblzma" + arg);
    if (bz > 0 && libbz2 > 0) std::printf("  BZip2 %.1f, libbz2 %.1f: ours/libbz2 %.2fx\n", bz, libbz2, bz / libbz2);
    if (lz > 0 && liblzma > 0) std::printf("  LZMA %.1f, liblzma %.1f: ours/liblzma %.2fx\n", lz, liblzma, lz / liblzma);
  }
  benchmark::Shutdown();
  return 0;
}
