// Writes a cabinet as its data comes, for the tests and the benchmarks: the header, folder
// and file entries first (the files' places in their folders are known ahead), then each
// data block with its checksum; the folders' data offsets and block counts and the
// cabinet's size are filled in at the end, so nothing but one block is held in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support::cab {

// The block checksum: the data's 32-bit words XORed, its last 1 to 3 bytes taken big-end
// first, then cbData and cbUncomp the same way.
inline std::uint32_t BlockChecksum(std::string_view data, std::uint16_t uncompressed) {
  auto fold = [](std::string_view b, std::uint32_t sum) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[k])); };
    for (; b.size() - i >= 4; i += 4) sum ^= at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24;
    std::uint32_t rest = 0;
    for (; i < b.size(); ++i) rest = rest << 8 | at(i);
    return sum ^ rest;
  };
  const char sizes[4] = {static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8 & 0xFF),
                         static_cast<char>(uncompressed & 0xFF), static_cast<char>(uncompressed >> 8)};
  return fold(std::string_view(sizes, 4), fold(data, 0));
}

struct File {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // in its folder's uncompressed data
  std::uint16_t folder = 0;
  std::uint16_t date = 0x3C2A, time = 0x5A8F;  // 2010-01-10 11:20:30
  std::uint16_t attribs = 0x20;
};

struct Options {
  std::uint8_t data_reserve = 0;  // reserve areas (2 bytes each in the header and folders) when not 0
  std::string next;               // the next cabinet's name, if any
};

class Writer {
 public:
  // typeCompress: 0 stored, 1 MSZIP, 2 | level << 4 | window << 8 Quantum, 3 | window << 8 LZX.
  Writer(std::ostream& out, const std::vector<std::uint16_t>& folder_types, const std::vector<File>& files,
         const Options& options = {})
      : out_(out), folder_types_(folder_types), reserve_(options.data_reserve) {
    std::string head;
    if (reserve_) {
      Put16(head, 6);  // cbCFHeader
      Put8(head, 2);   // cbCFFolder
      Put8(head, reserve_);
      head += "HHHHHH";
    }
    if (!options.next.empty()) head += options.next + '\0' + "Disk 2" + '\0';
    folders_at_ = 36 + head.size();
    const std::size_t folder_size = 8 + (reserve_ ? 2 : 0);
    std::string entries;
    for (const File& f : files) {
      Put32(entries, f.size);
      Put32(entries, f.offset);
      Put16(entries, f.folder);
      Put16(entries, f.date);
      Put16(entries, f.time);
      Put16(entries, f.attribs);
      entries += f.name + '\0';
    }
    std::string h = "MSCF";
    Put32(h, 0);
    Put32(h, 0);  // cbCabinet, at the end
    Put32(h, 0);
    Put32(h, static_cast<std::uint32_t>(folders_at_ + folder_size * folder_types.size()));  // coffFiles
    Put32(h, 0);
    Put8(h, 3);  // version 1.3
    Put8(h, 1);
    Put16(h, static_cast<std::uint32_t>(folder_types.size()));
    Put16(h, static_cast<std::uint32_t>(files.size()));
    Put16(h, (reserve_ ? 4 : 0) | (options.next.empty() ? 0 : 2));
    Put16(h, 0x1234);  // setID
    Put16(h, 0);
    Write(h + head + std::string(folder_size * folder_types.size(), '\0') + entries);
    folder_starts_.push_back(written_);
  }

  // The next data block of the current folder; a checksum other than the one its bytes give
  // (or 0, which readers do not check) when asked.
  void AddBlock(std::string_view data, std::uint16_t uncompressed, std::optional<std::uint32_t> checksum = {}) {
    if (data.size() > 0xFFFF) throw std::length_error("a cabinet data block holds at most 65535 bytes");
    if (++blocks_ > 0xFFFF) throw std::length_error("a cabinet folder holds at most 65535 data blocks");
    std::string h;
    Put32(h, checksum.value_or(BlockChecksum(data, uncompressed)));
    Put16(h, static_cast<std::uint32_t>(data.size()));
    Put16(h, uncompressed);
    Write(h + std::string(reserve_, 'D'));
    Write(data);
  }

  // The blocks added from here on are the next folder's.
  void EndFolder() {
    block_counts_.push_back(blocks_);
    blocks_ = 0;
    folder_starts_.push_back(written_);
  }

  // Fills in the offsets and counts; the folders not ended yet end here.
  void Finish() {
    while (block_counts_.size() < folder_types_.size()) EndFolder();
    const std::uint64_t size = written_;
    if (size > 0xFFFFFFFFu) throw std::length_error("a cabinet holds at most 4 GiB");
    std::string entries;
    for (std::size_t i = 0; i < folder_types_.size(); ++i) {
      Put32(entries, static_cast<std::uint32_t>(folder_starts_[i]));
      Put16(entries, block_counts_[i]);
      Put16(entries, folder_types_[i]);
      if (reserve_) entries += "FF";
    }
    std::string cb;
    Put32(cb, static_cast<std::uint32_t>(size));
    out_.seekp(8);
    out_.write(cb.data(), 4);
    out_.seekp(static_cast<std::streamoff>(folders_at_));
    out_.write(entries.data(), static_cast<std::streamsize>(entries.size()));
    out_.seekp(static_cast<std::streamoff>(size));
    out_.flush();
  }

 private:
  static void Put8(std::string& s, std::uint32_t v) { s += static_cast<char>(v & 0xFF); }
  static void Put16(std::string& s, std::uint32_t v) {
    Put8(s, v);
    Put8(s, v >> 8);
  }
  static void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
  }
  void Write(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written_ += bytes.size();
  }

  std::ostream& out_;
  std::vector<std::uint16_t> folder_types_;
  std::uint8_t reserve_;
  std::size_t folders_at_ = 0;
  std::uint64_t written_ = 0;
  std::vector<std::uint64_t> folder_starts_;
  std::vector<std::uint16_t> block_counts_;
  std::uint32_t blocks_ = 0;
};

}  // namespace test_support::cab
