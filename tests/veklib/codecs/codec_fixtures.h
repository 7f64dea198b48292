// Fixtures shared by the codec tests: the corpus beside the repository, peer tools run at
// test time, and a minimal reading of ZIP local headers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace codec_fixtures {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& s);
Bytes Hex(const std::string& hex);
std::optional<Bytes> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// The shared corpus folder (VEK_CORPUS overrides the built-in location).
std::string CorpusDir();

// Runs a peer tool through the shell with its output silenced; true when it exits 0.
bool RunTool(const std::string& command);

// One entry of a ZIP file as its local header describes it.
struct LocalEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint32_t crc = 0;
  std::uint32_t uncompressed_size = 0;
  Bytes data;  // the stored bytes, compressed and possibly encrypted
};

// The entries in file order, up to the first record that is not a local header. Needs sizes
// in the local header (no streamed entries).
std::vector<LocalEntry> ReadLocalEntries(const Bytes& zip);

std::uint32_t Crc32(const Bytes& bytes);

// What unzip makes of an archive: checked with `unzip -t`, then extracted; the files in the
// order of ReadLocalEntries. Empty when unzip refuses it; a skip reason instead of files
// when unzip cannot be run (always on Windows).
struct UnzipResult {
  std::optional<std::vector<Bytes>> files;
  std::string skipped;
};
UnzipResult Unzip(const Bytes& zip);

// Hands a stream out at most chunk bytes at a time, and keeps what a decoder gives back.
class ChunkSource : public veklib::ByteSource {
 public:
  ChunkSource(const Bytes& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  // Out of line: inlined into a decoder over a tiny vector, GCC warns of reads it cannot see
  // are bounded.
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override;
  std::size_t delivered() const { return pos_; }

 private:
  const Bytes& bytes_;
  std::size_t chunk_, pos_ = 0;
};

class KeepingSink : public veklib::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { out.insert(out.end(), data, data + size); }
  Bytes out;
  std::string text() const { return std::string(out.begin(), out.end()); }
};

// Inputs for round trips, the same for a given seed.
Bytes RandomBytes(std::size_t n, std::uint32_t seed);
// Words from `words` with a skewed choice, so codes of many lengths appear; with stray_bytes,
// now and then a byte of any value between them.
Bytes WordText(std::size_t n, std::uint32_t seed, const std::vector<std::string>& words, bool stray_bytes);

// Writes bits most significant first, as LHA and bzip2 pack them.
class MsbWriter {
 public:
  MsbWriter& put(std::uint64_t value, unsigned nbits) {
    for (unsigned i = nbits; i-- > 0;) {
      if (nbits_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (7 - nbits_ % 8));
      ++nbits_;
    }
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }
  std::size_t bits() const { return nbits_; }

 private:
  Bytes bytes_;
  std::size_t nbits_ = 0;
};

// Runs a peer tool on a file holding input and returns what it wrote to standard output:
// command gets the input file's path appended. Empty optional when the tool fails.
std::optional<Bytes> PeerFilter(const std::string& command, const Bytes& input);

// Writes bits least significant first, as Deflate packs its fields; Huffman codes go most
// significant bit first.
class BitWriter {
 public:
  void put_bits(std::uint32_t value, unsigned nbits) {
    for (unsigned i = 0; i < nbits; ++i) put_bit((value >> i) & 1);
  }
  void put_code(std::uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) put_bit((code >> i) & 1);
  }
  void align() {
    while (nbits_ % 8 != 0) put_bit(0);
  }
  void put_text(const std::string& s) {
    for (char c : s) put_bits(static_cast<std::uint8_t>(c), 8);
  }
  Bytes bytes() const { return bytes_; }

 private:
  void put_bit(unsigned bit) {
    if (nbits_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(bit << (nbits_ % 8));
    ++nbits_;
  }
  Bytes bytes_;
  std::size_t nbits_ = 0;
};

}  // namespace codec_fixtures
