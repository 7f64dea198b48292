// RAR archives in the block layout of versions 1.5 to 4.x: a 7-byte marker, then blocks
// that each start with a 7-byte base header. Extracts stored entries and those packed by
// RAR 1.5, RAR 2.0 and RAR 2.9 to 4.x, solid ones included, and the AES encryption of RAR
// 2.9 to 4.x, of entries and of whole headers, and follows a set of volumes from its first.
// The RAR 5 layout (rar5.h) fills the same entries and goes through the same extraction,
// volume sets and the AES-256 encryption of entries and headers (rar5_crypt.h) included.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veklib/codecs/rar15.h"
#include "veklib/codecs/rar_crypt.h"
#include "veklib/codecs/rar5_crypt.h"
#include "veklib/codecs/blake2sp.h"
#include "veklib/codecs/rar5_lz.h"
#include "veklib/codecs/rar_lz.h"
#include "veklib/readers/streamed_reader.h"
#include "veklib/readers/volume_set.h"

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
  // Where the data lies when it is not DataPos and PackedSize of the first volume: an entry
  // met in a later volume, or one continued across volumes (its pieces in order).
  std::vector<VolumePiece> Pieces;
  std::string MissingVolume;  // the file name of a volume the entry needs and the set lacks
  bool HasSalt = false;
  std::array<std::uint8_t, kRarSaltSize> Salt{};
  // RAR 5: the compression version (0, or 1 for the larger dictionaries), the dictionary
  // in bytes, which checks the header carries, and whether the entry is a link.
  bool Rar5 = false;
  std::uint8_t CompVersion = 0;
  std::uint64_t Dictionary = 0;
  bool HasCrc = true;
  std::optional<Blake2Digest> Hash;
  bool Link = false;
  std::optional<Rar5Encryption> Crypt5;  // set with IsEncrypted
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

  // 0 always. Too short a file or another marker lists nothing; a damaged block ends the
  // walk with a message, keeping what was read. Encrypted headers ask for the password.
  // The first volume of a set lists the volumes beside it too, an entry continued across
  // them once; a missing volume is named and the walk goes on with the one after it.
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
  std::uint32_t ExpectedCrc(const RarEntry& e, const reader_support::CheckedSink& sink) const override;

 private:
  // What the walk of one volume found about the set.
  struct VolumeWalk {
    bool whole = false;                 // the walk reached its end without an error
    bool end_block = false;
    bool announces_next = false;        // the end block says another volume follows
    bool first_split_before = false;    // the first entry continues one from before
    bool later_volume = false;          // the archive header numbers it past the first
    std::uint16_t main_flags = 0;
  };

  void Walk(HeaderFile& file) override;
  void WalkBlocks(HeaderFile& file);
  void FollowVolumes(const std::string& first_path);
  void AddFileEntry(RarEntry e, bool first_in_volume);
  // The data of an entry as pieces of the set's volumes: its own, or the one piece DataPos
  // and PackedSize make in the first volume.
  static std::span<const VolumePiece> DataPieces(const RarEntry& e, VolumePiece& single);
  // The header of the block at pos of an archive whose headers are encrypted: its salt, then
  // the header in whole AES blocks. Sets block_end past the padding.
  std::string SubblockText(const RarEntry& e, const std::vector<std::uint8_t>& data);
  std::span<const std::uint8_t> DecryptHeader(HeaderFile& file, std::uint64_t pos, std::uint64_t& block_end);
  // The RAR 5 halves of Walk and Decode, in rar5.cpp. A header read gives the bytes after
  // its size field and sets data_pos where its data starts.
  void WalkRar5(HeaderFile& file);
  void DecodeRar5(const RarEntry& e, EntryJob& job);
  std::span<const std::uint8_t> PlainRar5Header(HeaderFile& file, std::uint64_t pos, std::uint64_t& data_pos);
  std::span<const std::uint8_t> DecryptRar5Header(HeaderFile& file, std::uint64_t pos, const Rar5Keys& keys,
                                                  bool checked, std::uint64_t& data_pos);
  Rar5Keys Rar5HeaderKeys(std::span<const std::uint8_t> fields, std::uint64_t pos, bool& checked);
  std::string Rar5CommentText(const RarEntry& e, std::span<const std::uint8_t> stored);

  RarMainHeader main_;
  // Made on first use, kept for the run. A solid entry continues the decoder only right
  // after the entry before it was decoded whole.
  std::unique_ptr<RarLzDecoder> lz_;
  std::unique_ptr<Rar15Decoder> rar15_;
  bool solid_ = false;  // the archive, or one of its entries, says the entries form a solid stream
  bool chain_whole_ = false;
  std::uint32_t chain_next_ = 0;  // the file index the decoder state leads into
  std::vector<std::uint8_t> copy_buffer_;

  // The set as listed: the paths of the volumes present, in order, the first the archive.
  std::vector<std::string> volumes_;
  std::uint32_t volume_ = 0;  // the volume being walked
  VolumeWalk walked_;
  std::uint32_t file_index_ = 0;
  std::optional<std::size_t> open_split_;  // the entry continued in the next volume, by index
  std::string gap_;  // a missing volume just before the one being walked
  // The password given for this archive's headers or entries; kept so that it is asked once.
  std::string password_;
  RarKeyCache keys_;
  std::vector<std::uint8_t> header_plain_;
  bool rar5_ = false;
  std::uint64_t start_ = 0;  // where the archive starts: past the program of a self-extractor
  std::unique_ptr<Rar5LzDecoder> lz5_;
  bool hash_matched_ = true;  // the BLAKE2sp of the entry decoded last, when it has one
  Rar5KeyCache keys5_;
  // HashKey of the entry decoded last, when its checksums are keyed by it.
  std::optional<std::array<std::uint8_t, platform::crypto::kSha256Size>> mac_key_;
};

}  // namespace veklib
