// Packs a folder's files into an LZX or Quantum cabinet for the cabinet benchmark, with the
// test encoders (whose cabinets the cabinet tests check against cabextract and 7-Zip) and the
// tests' cabinet writer. Files are read and coded a block at a time; a new folder starts
// before a file that would take the current one past 1 GiB.
// Usage: cab_maker lzx|quantum DIR OUT.cab [WINDOW_BITS]   (default 21; LZX with the E8
// translation on, Quantum at level 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_support/cab_writer.h"
#include "tests/veklib/readers/lzx_encoder.h"
#include "tests/veklib/readers/quantum_encoder.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kFolderLimit = std::uint64_t{1} << 30;

struct Input {
  fs::path path;
  test_support::cab::File entry;
};

void DosTime(const fs::path& path, test_support::cab::File& f) {
  const auto when = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  const std::tm* tm = std::localtime(&t);
  if (tm == nullptr || tm->tm_year < 80) return;
  f.date = static_cast<std::uint16_t>((tm->tm_year - 80) << 9 | (tm->tm_mon + 1) << 5 | tm->tm_mday);
  f.time = static_cast<std::uint16_t>(tm->tm_hour << 11 | tm->tm_min << 5 | tm->tm_sec / 2);
}

// One folder's coder: takes the folder's bytes in order, hands out its data blocks.
class FolderCoder {
 public:
  FolderCoder(bool lzx, unsigned window_bits) : lzx_(lzx), window_bits_(window_bits) { Restart(); }
  void Restart() {
    if (lzx_) {
      lzx_encoder_ = std::make_unique<veklib_test::LzxEncoder>(window_bits_, 12000000);
    } else {
      quantum_encoder_ = std::make_unique<veklib_test::QuantumEncoder>(window_bits_);
    }
    pending_.clear();
  }
  std::size_t part_size() const { return lzx_ ? kFrame * veklib_test::LzxEncoder::kBlockFrames : kFrame; }
  // Codes part (part_size() bytes unless it ends the folder) into the writer.
  void Code(const std::vector<std::uint8_t>& part, test_support::cab::Writer& writer) {
    std::vector<std::string> blocks;
    if (lzx_) {
      blocks = lzx_encoder_->EncodeBlock(part);
    } else {
      blocks.push_back(quantum_encoder_->EncodeFrame(part));
    }
    std::size_t at = 0;
    for (const std::string& b : blocks) {
      const std::size_t n = std::min(kFrame, part.size() - at);
      writer.AddBlock(b, static_cast<std::uint16_t>(n));
      at += n;
    }
  }

  static constexpr std::size_t kFrame = 32768;
  std::vector<std::uint8_t> pending_;

 private:
  bool lzx_;
  unsigned window_bits_;
  std::unique_ptr<veklib_test::LzxEncoder> lzx_encoder_;
  std::unique_ptr<veklib_test::QuantumEncoder> quantum_encoder_;
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 4 || (std::string(argv[1]) != "lzx" && std::string(argv[1]) != "quantum")) {
    std::fprintf(stderr, "usage: cab_maker lzx|quantum DIR OUT.cab [WINDOW_BITS]\n");
    return 2;
  }
  const bool lzx = std::string(argv[1]) == "lzx";
  const unsigned window_bits = argc > 4 ? static_cast<unsigned>(std::stoul(argv[4])) : 21;
  if (window_bits > 21 || window_bits < (lzx ? 15u : 10u)) {
    std::fprintf(stderr, "cab_maker: window of 2^%u bytes out of range\n", window_bits);
    return 2;
  }
  const fs::path root = argv[2];
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());

  // Files in order; each folder's files follow each other in its data.
  std::vector<Input> inputs;
  std::vector<std::uint64_t> folder_sizes = {0};
  for (const fs::path& p : paths) {
    const std::uint64_t size = fs::file_size(p);
    if (size > 0x7FFF0000u) throw std::runtime_error(p.string() + " is larger than a folder can hold");
    if (folder_sizes.back() != 0 && folder_sizes.back() + size > kFolderLimit) folder_sizes.push_back(0);
    Input in{p, {}};
    std::string name = fs::relative(p, root).generic_string();
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    in.entry.name = name;
    in.entry.size = static_cast<std::uint32_t>(size);
    in.entry.offset = static_cast<std::uint32_t>(folder_sizes.back());
    in.entry.folder = static_cast<std::uint16_t>(folder_sizes.size() - 1);
    for (unsigned char c : name) {
      if (c >= 0x80) in.entry.attribs |= 0x80;  // the name is UTF-8
    }
    DosTime(p, in.entry);
    folder_sizes.back() += size;
    inputs.push_back(std::move(in));
  }
  if (inputs.size() > 0xFFFF) throw std::runtime_error("a cabinet holds at most 65535 files");

  const auto type = static_cast<std::uint16_t>(lzx ? 3 | window_bits << 8 : 2 | 7 << 4 | window_bits << 8);
  std::vector<test_support::cab::File> entries;
  for (const Input& in : inputs) entries.push_back(in.entry);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  test_support::cab::Writer writer(out, std::vector<std::uint16_t>(folder_sizes.size(), type), entries);
  FolderCoder coder(lzx, window_bits);
  std::vector<std::uint8_t>& part = coder.pending_;
  std::uint16_t folder = 0;
  std::vector<char> chunk(1 << 16);
  for (const Input& in : inputs) {
    if (in.entry.folder != folder) {
      if (!part.empty()) coder.Code(part, writer);
      writer.EndFolder();
      coder.Restart();
      folder = in.entry.folder;
    }
    std::ifstream file(in.path, std::ios::binary);
    std::uint64_t left = in.entry.size;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      if (!file.read(chunk.data(), static_cast<std::streamsize>(want))) throw std::runtime_error("cannot read " + in.path.string());
      left -= want;
      for (std::size_t at = 0; at < want;) {
        const std::size_t take = std::min(want - at, coder.part_size() - part.size());
        part.insert(part.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at),
                    chunk.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        if (part.size() == coder.part_size()) {
          coder.Code(part, writer);
          part.clear();
        }
      }
    }
  }
  if (!part.empty()) coder.Code(part, writer);
  writer.Finish();
  if (!out) throw std::runtime_error(std::string("cannot write ") + argv[3]);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "cab_maker: %s\n", e.what());
  return 1;
}
