// CRC-32 over one 64 MiB buffer: ours, zlib's crc32 and libdeflate's, in the same run.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"

namespace {

constexpr std::size_t kSize = 64u << 20;

const std::vector<unsigned char>& Buffer() {
  static const std::vector<unsigned char> buf = [] {
    std::vector<unsigned char> b(kSize);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
      auto v = rng();
      for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    return b;
  }();
  return buf;
}

std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

template <typename F>
void Run(benchmark::State& state, F crc) {
  const auto& buf = Buffer();
  std::uint32_t sink = 0;
  for (auto _ : state) {
    sink ^= crc(buf.data(), buf.size());
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}

void BM_Ours(benchmark::State& s) {
  Run(s, [](const unsigned char* p, std::size_t n) { return common::Crc32(0, p, n); });
}
void BM_OursSliceBy8(benchmark::State& s) {
  Run(s, [](const unsigned char* p, std::size_t n) { return common::Crc32SliceBy8(0, p, n); });
}
void BM_Zlib(benchmark::State& s) {
  Run(s, [](const unsigned char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(n)));
  });
}
void BM_Libdeflate(benchmark::State& s) {
  Run(s, [](const unsigned char* p, std::size_t n) { return libdeflate_crc32(0, p, n); });
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OursSliceBy8)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Zlib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libdeflate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Collects each run's throughput so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) Rates()[r.benchmark_name()] = it->second;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& r = Rates();
  auto rate = [&](const char* name) { return r.count(name) ? r[name] : 0.0; };
  double ours = rate("BM_Ours/min_time:1.000");
  double zlib = rate("BM_Zlib/min_time:1.000");
  double ld = rate("BM_Libdeflate/min_time:1.000");
  if (ours > 0 && zlib > 0 && ld > 0) {
    std::printf("\nours %.2f GB/s, zlib %.2f GB/s, libdeflate %.2f GB/s\n", ours / 1e9, zlib / 1e9, ld / 1e9);
    std::printf("ours / zlib = %.2fx, ours / libdeflate = %.2fx\n", ours / zlib, ours / ld);
  }
  benchmark::Shutdown();
  return 0;
}
