#include "veklib/readers/arj.h"

#include "common/byte_reader.h"
#include "common/error.h"
#include "veklib/readers/reader_support.h"
#include "veklib/readers/zip.h"

namespace veklib {
namespace {

using common::ByteReader;

constexpr std::uint16_t HEADER_ID = 0xEA60;
// Fixed fields of a basic header before the name; 4 more with an extended file position.
constexpr std::size_t FIRST_HDR_SIZE = 30;
// VOLUME_FLAG: the member continues in the next volume; EXTFILE_FLAG: it began in an
// earlier one, at the extended file position.
constexpr std::uint8_t GARBLED_FLAG = 0x01, VOLUME_FLAG = 0x04, EXTFILE_FLAG = 0x08;
constexpr std::uint8_t OS_UNIX = 2;
constexpr std::uint8_t DIR_TYPE = 3, LABEL_TYPE = 4, CHAPTER_TYPE = 5;
constexpr std::size_t kCrcSize = 4;
// The main header keeps the encryption version and the last chapter after its fixed fields.
constexpr std::size_t MAIN_ENCRYPTION_VERSION = 28, MAIN_LAST_CHAPTER = 29;
constexpr std::uint8_t kStrongEncryption = 2;
constexpr std::uint8_t kStored = 0, kFastest = 4;

// Garbled data: each byte XORed with the next password byte plus the entry's modifier, the
// password repeating from its start.
class UngarbleSource : public ByteSource {
 public:
  UngarbleSource(ByteSource& in, const std::string& password, std::uint8_t modifier)
      : in_(in), password_(password), modifier_(modifier) {}
  std::size_t Read(std::uint8_t* data, std::size_t max_bytes) override {
    const std::size_t n = in_.Read(data, max_bytes);
    for (std::size_t i = 0; i < n; ++i) {
      data[i] ^= static_cast<std::uint8_t>(static_cast<std::uint8_t>(password_[index_]) + modifier_);
      if (++index_ == password_.size()) index_ = 0;
    }
    return n;
  }

 private:
  ByteSource& in_;
  const std::string& password_;
  std::uint8_t modifier_;
  std::size_t index_ = 0;
};

std::string Where(std::uint64_t pos) { return "the ARJ header at offset " + std::to_string(pos); }

// Steps over the chain of extended headers at pos, each followed by its CRC, up to the
// zero size that ends it; returns the offset after that.
std::uint64_t SkipExtendedHeaders(HeaderFile& file, std::uint64_t pos) {
  for (;;) {
    ByteReader r(file.Need(pos, 2));
    const std::uint16_t size = *r.U16();
    pos += 2;
    if (size == 0) return pos;
    const std::uint64_t step = std::uint64_t{size} + kCrcSize;
    if (step > file.RemainingAt(pos)) ThrowPastEnd();
    pos += step;
  }
}

// A text of the basic header up to its NUL (or up to the header's end).
std::string TextToNul(ByteReader& h) {
  std::string out;
  while (auto c = h.U8()) {
    if (*c == 0) break;
    out += static_cast<char>(*c);
  }
  return out;
}

}  // namespace

std::string ArjMethodText(std::uint8_t method) {
  static constexpr const char* kMethods[] = {"No Compression", "Maximum", "Normal", "Small", "Fastest"};
  return method <= 4 ? kMethods[method] : "Unknown";
}

std::string ArjSystemText(std::uint8_t host_os) {
  static constexpr const char* kSystems[] = {
      "MS-DOS and OS/2 (FAT / VFAT / FAT32 file systems)", "Primos", "UNIX", "Amiga", "MAC-OS", "OS/2",
      "Apple GS", "Atari ST", "Next", "VAX VMS"};
  return host_os <= 9 ? kSystems[host_os] : "unKnown";
}

Cls_Arj::Cls_Arj(SharedState& state, platform::Ui& ui) : StreamedReader(state, ui, reader_support::Check::Crc32) {}
Cls_Arj::~Cls_Arj() = default;

std::string Cls_Arj::VersionMadeByText(const ArjEntry& e) const { return FormatVersion(e.ArchiverVersion); }
std::string Cls_Arj::VersionNeededText(const ArjEntry& e) const { return FormatVersion(e.MinVersion); }

std::int16_t Cls_Arj::Get_Contents(const std::string& ZipName) {
  BeginListing(ZipName);
  HeaderFile file(ZipName);
  if (file.size() <= 1) return 0;
  ByteReader id(file.At(0, 2));
  if (*id.U16() != HEADER_ID) return 0;
  WalkReporting(file);
  return 0;
}

void Cls_Arj::Walk(HeaderFile& file) {
  // The main header: its encryption version and chapter kept for the members; archive name
  // and comment unread.
  ByteReader main(file.Need(2, 2));
  const std::uint16_t main_size = *main.U16();
  ByteReader main_fields(file.Need(4, main_size));
  std::uint8_t encryption_version = 0, last_chapter = 0;
  if (main_size > MAIN_LAST_CHAPTER && main_fields.U8().value_or(0) > MAIN_LAST_CHAPTER) {
    main_fields.Seek(MAIN_ENCRYPTION_VERSION);
    encryption_version = *main_fields.U8();
    last_chapter = *main_fields.U8();
  }
  std::uint64_t pos = 4 + std::uint64_t{main_size};
  file.Need(pos, kCrcSize);
  pos = SkipExtendedHeaders(file, pos + kCrcSize);
  state_.ArchiveKind = kKindArj;

  for (;;) {
    const std::uint64_t header_pos = pos;
    ByteReader head(file.At(pos, 4));
    auto header_id = head.U16();
    if (!header_id || *header_id != HEADER_ID) return;
    auto basic_size = head.U16();
    if (!basic_size) ThrowPastEnd();
    if (*basic_size == 0) return;  // the end of the archive
    ByteReader h(file.Need(pos + 4, *basic_size));
    if (FIRST_HDR_SIZE > h.remaining()) {
      ThrowDamaged(Where(header_pos) + " is " + std::to_string(*basic_size) + " bytes, fewer than the " +
                   std::to_string(FIRST_HDR_SIZE) + " of its fields");
    }
    ArjEntry e;
    e.BasicHeaderSize = *basic_size;
    e.FirstHeaderSize = *h.U8();
    e.ArchiverVersion = *h.U8();
    e.MinVersion = *h.U8();
    e.HostOS = *h.U8();
    e.ArjFlags = *h.U8();
    e.Method = *h.U8();
    e.FileType = *h.U8();
    e.PasswordModifier = *h.U8();
    e.ModifiedTime = *h.U32();
    e.PackedSize = *h.U32();
    e.UnpackedSize = *h.U32();
    e.Crc = *h.U32();
    e.FileSpecPos = *h.U16();
    e.AccessMode = *h.U16();
    e.Chapters = *h.U16();
    if (e.ArjFlags & EXTFILE_FLAG) {
      auto ext_file_pos = h.U32();
      if (!ext_file_pos) ThrowDamaged(Where(header_pos) + " announces an extended file position it does not hold");
      e.ExtFilePos = *ext_file_pos;
    }
    // Later versions keep more fields before the name; the first header size says where
    // the name begins.
    if (e.FirstHeaderSize > h.position() && !h.Seek(e.FirstHeaderSize)) {
      ThrowDamaged(Where(header_pos) + " puts its name at byte " + std::to_string(e.FirstHeaderSize) +
                   " of a " + std::to_string(*basic_size) + "-byte header");
    }
    e.Name = TextToNul(h);
    e.Comment = TextToNul(h);
    e.IsEncrypted = e.ArjFlags & GARBLED_FLAG;
    e.EncryptionVersion = encryption_version;
    e.ArchiveChapter = last_chapter;
    e.Folder = e.FileType == DIR_TYPE;
    if (e.HostOS == OS_UNIX) {
      // Made on UNIX: the time is seconds since 1970, not DOS words.
      SetUnixTime(e, e.ModifiedTime);
    } else {
      e.DosDate = static_cast<std::uint16_t>(e.ModifiedTime >> 16);
      e.DosTime = static_cast<std::uint16_t>(e.ModifiedTime & 0xFFFF);
    }
    pos += 4 + *basic_size;
    file.Need(pos, kCrcSize);
    pos = SkipExtendedHeaders(file, pos + kCrcSize);
    e.DataPos = pos;
    const auto packed = static_cast<std::uint64_t>(e.PackedSize);
    AddEntry(std::move(e));
    if (packed > file.RemainingAt(pos)) return;  // data cut short; no header can follow
    pos += packed;
  }
}

std::string Cls_Arj::Unsupported(const ArjEntry& e) const {
  if (e.Method > kFastest) return "the method " + std::to_string(e.Method);
  if (e.IsEncrypted && e.EncryptionVersion >= kStrongEncryption) {
    return "the strong encryption of ARJ (version " + std::to_string(e.EncryptionVersion) + ")";
  }
  return "";
}

std::string Cls_Arj::NotWhole(const ArjEntry& e) const {
  if (e.ArjFlags & EXTFILE_FLAG) return "continues from the previous volume";
  if (e.ArjFlags & VOLUME_FLAG) return "continues in the next volume";
  // A chapter archive keeps every version of a member; the current one is the archive's.
  const unsigned first = e.Chapters & 0xFF, last = e.Chapters >> 8;
  if (e.ArchiveChapter != 0 && (e.ArchiveChapter < first || e.ArchiveChapter > last)) {
    return "belongs to chapter " + std::to_string(first) + (last != first ? " to " + std::to_string(last) : "") +
           ", not to the archive's current chapter " + std::to_string(e.ArchiveChapter);
  }
  return "";
}

bool Cls_Arj::HoldsNoFile(const ArjEntry& e) const { return e.FileType == LABEL_TYPE || e.FileType == CHAPTER_TYPE; }

void Cls_Arj::Decode(const ArjEntry& e, EntryJob& job) {
  const std::uint64_t size = static_cast<std::uint64_t>(e.UnpackedSize);
  reader_support::RangeSource range(job.file, e.DataPos, e.DataPos + static_cast<std::uint64_t>(e.PackedSize));
  UngarbleSource ungarbled(range, job.password, e.PasswordModifier);
  ByteSource& source = e.IsEncrypted && !job.password.empty() ? static_cast<ByteSource&>(ungarbled) : range;
  if (e.Method == kStored) {
    reader_support::CopyStream(source, job.sink, copy_buffer_, range.remaining());
  } else if (e.Method == kFastest) {
    if (!fastest_) fastest_ = std::make_unique<ArjFastestDecoder>();
    fastest_->Run(source, job.sink, size);
  } else {
    if (!lzh_) lzh_ = std::make_unique<LzhStaticDecoder>();
    lzh_->Run(source, job.sink, size, kArjParams);
  }
}

}  // namespace veklib
