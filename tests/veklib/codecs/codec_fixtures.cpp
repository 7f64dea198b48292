#include "tests/veklib/codecs/codec_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "platform/file_system.h"
#include "tests/test_support/peer_tools.h"
#include "tests/test_support/temp_dir.h"

namespace codec_fixtures {

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Hex(const std::string& hex) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return b;
}

std::size_t ChunkSource::Read(std::uint8_t* data, std::size_t max_bytes) {
  const std::size_t n = std::min({max_bytes, chunk_, bytes_.size() - pos_});
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, data);
  pos_ += n;
  return n;
}

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes WordText(std::size_t n, std::uint32_t seed, const std::vector<std::string>& words, bool stray_bytes) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    const unsigned r = rng() % 1000;
    s += words[(r * r / 1000) % words.size()];
    s += (rng() % 11 == 0) ? "\n" : " ";
    if (stray_bytes && rng() % 97 == 0) s += static_cast<char>(rng() % 256);
  }
  s.resize(n);
  return ToBytes(s);
}

std::optional<Bytes> ReadBytes(const std::string& path) {
  auto text = platform::fs::ReadFile(path);
  if (!text) return std::nullopt;
  return ToBytes(*text);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  platform::fs::WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string CorpusDir() {
  if (const char* env = std::getenv("VEK_CORPUS"); env && *env) return env;
  return VEK_CORPUS_DIR;
}

bool RunTool(const std::string& command) { return test_support::peer::Run(command) == 0; }

std::vector<LocalEntry> ReadLocalEntries(const Bytes& zip) {
  constexpr std::uint32_t kLocalSignature = 0x04034B50;
  std::vector<LocalEntry> entries;
  common::ByteReader r(zip);
  for (;;) {
    auto sig = r.U32();
    if (!sig || *sig != kLocalSignature) break;
    LocalEntry e;
    auto version = r.U16();
    auto flags = r.U16();
    auto method = r.U16();
    auto time = r.U16();
    auto date = r.U16();
    auto crc = r.U32();
    auto csize = r.U32();
    auto usize = r.U32();
    auto name_len = r.U16();
    auto extra_len = r.U16();
    if (!version || !flags || !method || !time || !date || !crc || !csize || !usize || !name_len || !extra_len) break;
    auto name = r.Text(*name_len);
    if (!name || !r.Skip(*extra_len)) break;
    auto data = r.Bytes(*csize);
    if (!data) break;
    e.name = *name;
    e.flags = *flags;
    e.method = *method;
    e.dos_time = *time;
    e.crc = *crc;
    e.uncompressed_size = *usize;
    e.data.assign(data->begin(), data->end());
    entries.push_back(std::move(e));
  }
  return entries;
}

std::optional<Bytes> PeerFilter(const std::string& command, const Bytes& input) {
  test_support::TempDir dir;
  const std::string in = dir / "in", out = dir / "out";
  WriteBytes(in, input);
  if (!RunTool(command + " '" + in + "' > '" + out + "'")) return std::nullopt;
  return ReadBytes(out);
}

std::uint32_t Crc32(const Bytes& bytes) { return common::Crc32(0, bytes.data(), bytes.size()); }

UnzipResult Unzip(const Bytes& zip) {
  if (!RunTool("unzip -v")) return {std::nullopt, "unzip is not installed"};
  test_support::TempDir dir;
  const std::string archive = dir / "t.zip";
  WriteBytes(archive, zip);
  if (!RunTool("unzip -tq '" + archive + "'")) return {};
  if (!RunTool("cd '" + dir.path() + "' && unzip -q t.zip")) return {};
  std::vector<Bytes> files;
  for (const auto& e : ReadLocalEntries(zip)) {
    auto bytes = ReadBytes(dir / e.name);
    if (!bytes) return {};
    files.push_back(std::move(*bytes));
  }
  return {std::move(files), ""};
}

}  // namespace codec_fixtures
