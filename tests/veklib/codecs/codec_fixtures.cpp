#include "tests/veklib/codecs/codec_fixtures.h"

#include <cstdlib>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "platform/file_system.h"
#include "tests/test_support/temp_dir.h"

namespace codec_fixtures {

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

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

bool RunTool(const std::string& command) {
#ifdef _WIN32
  const std::string quiet = " >NUL 2>&1";
#else
  const std::string quiet = " >/dev/null 2>&1";
#endif
  return std::system((command + quiet).c_str()) == 0;
}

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

std::uint32_t Crc32(const Bytes& bytes) { return common::Crc32(0, bytes.data(), bytes.size()); }

namespace {
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace

Bytes OneEntryZip(const std::string& name, std::uint16_t method, std::uint16_t flags, const Bytes& stored,
                  const Bytes& plain) {
  const std::uint32_t crc = Crc32(plain);
  auto common_fields = [&](Bytes& b) {
    Put16(b, flags);
    Put16(b, method);
    Put16(b, 0x6000);  // 12:00:00
    Put16(b, 0x3C2A);  // 2010-01-10
    Put32(b, crc);
    Put32(b, static_cast<std::uint32_t>(stored.size()));
    Put32(b, static_cast<std::uint32_t>(plain.size()));
    Put16(b, static_cast<std::uint32_t>(name.size()));
    Put16(b, 0);  // extra field length
  };
  Bytes zip;
  Put32(zip, 0x04034B50);
  Put16(zip, 10);  // version needed
  common_fields(zip);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), stored.begin(), stored.end());
  const std::size_t central = zip.size();
  Put32(zip, 0x02014B50);
  Put16(zip, 10);  // made by: MS-DOS, 1.0
  Put16(zip, 10);
  common_fields(zip);
  Put16(zip, 0);  // comment length
  Put16(zip, 0);  // disk
  Put16(zip, 0);  // internal attributes
  Put32(zip, 0);  // external attributes
  Put32(zip, 0);  // local header offset
  zip.insert(zip.end(), name.begin(), name.end());
  const std::size_t end = zip.size();
  Put32(zip, 0x06054B50);
  Put32(zip, 0);  // disk numbers
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, static_cast<std::uint32_t>(end - central));
  Put32(zip, static_cast<std::uint32_t>(central));
  Put16(zip, 0);
  return zip;
}

UnzipResult Unzip(const Bytes& zip) {
#ifdef _WIN32
  (void)zip;
  return {std::nullopt, "unzip is not run on Windows"};
#else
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
#endif
}

}  // namespace codec_fixtures
