// RAR archives in the block layout of versions 1.5 to 4.x: a 7-byte marker, then blocks
// that each start with a 7-byte base header. Extracts stored entries and those packed by
// RAR 1.5, RAR 2.0 and RAR 2.9 to 4.x, solid ones included, and the AES encryption of RAR
// 2.9 to 4.x, of entries and of whole headers; the newer RAR 5 layout is refused.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "veklib/codecs/rar15.h"
#include "veklib/codecs/rar_crypt.h"
#include "veklib/codecs/rar_lz.h"
#include "veklib/readers/streamed_reader.h"

namespace veklib {

std::string RarMethodText(std::uint8_t method);
std::string RarSystemText(std::uint8_t host_os);

struct RarEntry : ListedEntry {
  std::uint16_t HeadCrc = 0;
  std::uint8_t HeadType = 0;
  std::uint16_t HeadFlags = 0;
  std::uint32_t HeadSize = 0;
  std::uint8_t HostOS = 0;
  std::uint8_t UnpVer = 0;
  std::uint8_t Method = 0;
  std::uint16_t NameSize = 0;
  std::uint32_t Attr = 0;
  std::uint32_t FileIndex = 0;  // among the file headers, from 0
  bool HasSalt = false;
  std::array<std::uint8_t, kRarSaltSize> Salt{};
};

struct RarMainHeader {
  std::uint16_t HeadFlags = 0;
  std::uint16_t Reserved1 = 0;
  std::uint32_t Reserved2 = 0;
  std::string Comment;
};

class Cls_Rar : public StreamedReader<RarEntry> {
 public:
  Cls_Rar(SharedState& state, platform::Ui& ui);
  ~Cls_Rar() override;

  // 0 always. Too short a file or another marker lists nothing; a RAR 5 archive is refused
  // with a message; a damaged block ends the walk with a message, keeping what was read.
  std::int16_t Get_Contents(const std::string& ZipName) override;
  std::string CommentsFile(std::int32_t FileNum) override { return CommentWithoutCheck(FileNum); }
  std::string CommentsPack() override { return main_.Comment; }

  const RarMainHeader& main_header() const { return main_; }

 protected:
  std::string MethodText(const RarEntry& e) const override { return RarMethodText(e.Method); }
  std::string SystemMadeByText(const RarEntry& e) const override { return RarSystemText(e.HostOS); }
  std::string VersionMadeByText(const RarEntry&) const override { return "Unknown"; }
  std::string SystemNeededText(const RarEntry&) const override { return "Unknown"; }
  std::string VersionNeededText(const RarEntry& e) const override;

  std::string Unsupported(const RarEntry& e) const override;
  std::string NotWhole(const RarEntry& e) const override;
  std::string LinkMessage(const RarEntry& e) const override;
  void Decode(const RarEntry& e, EntryJob& job) override;
  void DecodeData(const RarEntry& e, ByteSource& in, ByteSink& sink);
  void PassOver(const RarEntry& e, reader_support::ArchiveFile& file) override;
  std::string KnownPassword() const override { return password_; }

 private:
  void Walk(HeaderFile& file) override;
  // The header of the block at pos of an archive whose headers are encrypted: its salt, then
  // the header in whole AES blocks. Sets block_end past the padding.
  std::string SubblockText(const RarEntry& e, const std::vector<std::uint8_t>& data);
  std::span<const std::uint8_t> DecryptHeader(HeaderFile& file, std::uint64_t pos, std::uint64_t& block_end);

  RarMainHeader main_;
  // Made on first use, kept for the run. A solid entry continues the decoder only right
  // after the entry before it was decoded whole.
  std::unique_ptr<RarLzDecoder> lz_;
  std::unique_ptr<Rar15Decoder> rar15_;
  bool solid_ = false;  // the archive, or one of its entries, says the entries form a solid stream
  bool chain_whole_ = false;
  std::uint32_t chain_next_ = 0;  // the file index the decoder state leads into
  std::vector<std::uint8_t> copy_buffer_;
  // The password given for this archive's headers or entries; kept so that it is asked once.
  std::string password_;
  RarKeyCache keys_;
  std::vector<std::uint8_t> header_plain_;
};

}  // namespace veklib
