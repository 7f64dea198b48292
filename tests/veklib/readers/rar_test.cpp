// The RAR reader: blocks built here for the walk and its edge cases, then the corpus.
// No peer tool on Debian writes or lists this layout, so the corpus listings stand in.
#include "veklib/readers/rar.h"

#include <filesystem>
#include <map>
#include <optional>
#include <span>

#include "common/crc32.h"
#include "common/error.h"
#include "platform/crypto.h"
#include "veklib/codecs/blake2sp.h"
#include "tests/veklib/readers/listed_support.h"
#include "veklib/disk_io.h"
#include "veklib/entry_output.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

const std::string kMarker("Rar!\x1A\x07\x00", 7);

std::string Block(std::uint8_t type, std::uint16_t flags, const std::string& body, const std::string& data = "") {
  std::string b;
  Put16(b, 0);  // HEAD_CRC, not checked
  Put8(b, type);
  Put16(b, flags);
  Put16(b, static_cast<std::uint32_t>(7 + body.size()));
  return b + body + data;
}
std::string MainHeader(std::uint16_t flags = 0, const std::string& inside = "") {
  return Block(0x73, flags, std::string(6, '\0') + inside);
}
std::string EndBlock() { return Block(0x7B, 0x4000, ""); }

struct RarFile {
  std::string name;
  std::string data = "abc";
  std::uint32_t unpacked = 3;
  std::uint16_t flags = 0;
  std::uint8_t host = 2;  // Win32
  std::uint8_t version = 20;
  std::uint8_t method = 0x30;
  std::uint32_t crc = 0xCAFEF00D;
  std::uint32_t ftime = 0x3C2A5A8F;  // 2010-01-10 11:20:30
  std::uint32_t high_packed = 0, high_unpacked = 0;
  std::string after_name;  // salt, extended times
  std::uint32_t attr = 0x20;
};
std::string FileBlock(const RarFile& f, std::uint8_t type = 0x74) {
  std::string body;
  Put32(body, static_cast<std::uint32_t>(f.data.size()));
  Put32(body, f.unpacked);
  Put8(body, f.host);
  Put32(body, f.crc);
  Put32(body, f.ftime);
  Put8(body, f.version);
  Put8(body, f.method);
  Put16(body, static_cast<std::uint32_t>(f.name.size()));
  Put32(body, f.attr);
  if (f.flags & 0x100) {
    Put32(body, f.high_packed);
    Put32(body, f.high_unpacked);
  }
  return Block(type, f.flags | 0x8000, body + f.name + f.after_name, f.data);
}
// A stored comment block, as RAR 2.x keeps it inside the archive header.
std::string CommentBlock(const std::string& text, std::uint8_t method = 0x30) {
  std::string body;
  Put16(body, static_cast<std::uint32_t>(text.size()));
  Put8(body, 20);
  Put8(body, method);
  Put16(body, 0);
  return Block(0x75, 0, body + text);
}

using RarReader = ReaderFixture<Cls_Rar>;

TEST(RarTables, MethodAndSystemTexts) {
  EXPECT_EQ(RarMethodText(0x30), "No Compression");
  EXPECT_EQ(RarMethodText(0x33), "Normal");
  EXPECT_EQ(RarMethodText(0x35), "Maximum");
  EXPECT_EQ(RarMethodText(0x36), "Unknown");
  EXPECT_EQ(RarMethodText(0x2F), "Unknown");
  EXPECT_EQ(RarSystemText(0), "MS-DOS");
  EXPECT_EQ(RarSystemText(2), "Win32");
  EXPECT_EQ(RarSystemText(3), "UNIX");
  EXPECT_EQ(RarSystemText(5), "unKnown");
}

TEST_F(RarReader, ListsEveryMemberOfAFileHeader) {
  RarFile folder{.name = "docs", .data = "", .unpacked = 0, .flags = 0xE0};
  RarFile secret{.name = "docs\\secret.txt", .data = std::string(16, 's'), .unpacked = 5, .flags = 0x04,
                 .host = 3, .version = 29, .method = 0x35, .crc = 0x80000001};
  List(kMarker + MainHeader() + FileBlock(folder) + FileBlock(secret) + EndBlock());
  EXPECT_EQ(state.ArchiveKind, kKindRar);
  ASSERT_EQ(reader.FileCount(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"docs", "docs\\secret.txt"}));
  EXPECT_TRUE(reader.IsDir(1));
  EXPECT_FALSE(reader.IsDir(2));
  EXPECT_FALSE(reader.Encrypted(1));
  EXPECT_TRUE(reader.Encrypted(2));
  EXPECT_EQ(reader.Method(2), "Maximum");
  EXPECT_EQ(reader.CRC32(2), static_cast<std::int32_t>(0x80000001));
  EXPECT_EQ(reader.Compressed_Size(2), 16);
  EXPECT_EQ(reader.UnCompressed_Size(2), 5);
  EXPECT_EQ(reader.FileDateTime(2), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_EQ(reader.SystemMadeBy(1), "Win32");
  EXPECT_EQ(reader.SystemMadeBy(2), "UNIX");
  EXPECT_EQ(reader.VersionNeeded(1), "2.0");
  EXPECT_EQ(reader.VersionNeeded(2), "2.9");
  EXPECT_EQ(reader.VersionMadeBy(2), "Unknown");
  EXPECT_EQ(reader.SystemNeeded(2), "Unknown");
  EXPECT_EQ(reader.entries()[1].DataPos, kMarker.size() + 13 + 32 + 4 + 32 + 15);
  EXPECT_TRUE(reader.CanUnpack());
  EXPECT_TRUE(ui.shown().empty());
}

// Stored entries are written and checked; what cannot be decoded is named and skipped.
TEST_F(RarReader, ExtractsStoredEntriesAndNamesWhatItCannot) {
  const std::string data = "stored bytes";
  const RarFile stored{.name = "s.txt", .data = data, .unpacked = 12, .crc = Crc(data)};
  auto with = [&](RarFile f) {
    f.name = "x";
    return f;
  };
  const struct {
    const char* label;
    RarFile file;
    std::string message;
    std::int16_t result;
  } cases[] = {
      {"stored", stored, "", 0},
      {"stored, wrong CRC", [&] { auto f = stored; f.crc ^= 1; return f; }(), "CRC calculation failed", 0},
      {"RAR 1.3 packing", [&] { auto f = with(stored); f.method = 0x33; f.version = 13; return f; }(),
       "Not extracted: \"x\" uses the packing of RAR 1.3 (method Normal), which this library cannot decode", -10},
      {"unknown method", [&] { auto f = with(stored); f.method = 0x36; return f; }(),
       "Not extracted: \"x\" uses the method 54, which this library cannot decode", -10},
      {"encrypted", [&] { auto f = with(stored); f.flags = 0x04; return f; }(),
       "Not extracted: \"x\" uses the encryption of RAR 2.0, which this library cannot decode", -10},
      {"split", [&] { auto f = with(stored); f.flags = 0x02; return f; }(),
       "Not extracted: \"x\" continues in the next volume", -10},
      {"UNIX link", [&] { auto f = with(stored); f.host = 3; f.attr = 0xA1FF; return f; }(),
       "Not extracted: \"x\" is a symbolic link; links are not created", -10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "e.rar", kMarker + MainHeader() + FileBlock(c.file) + EndBlock());
    ASSERT_EQ(rar.Get_Contents(dir / "e.rar"), 0);
    const std::string to = dir / "out";
    stdfs::remove_all(to);
    std::string path = to;
    EXPECT_EQ(rar.unpack(All(1), path), c.result);
    EXPECT_EQ(Messages(boxes), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    if (c.message.empty()) {
      EXPECT_EQ(ReadBytes(to + "/s.txt"), data);
    }
    if (c.result != 0) {
      EXPECT_TRUE(Tree(to).empty());
    }
  }
}

TEST_F(RarReader, BadIndicesAndEntryComments) {
  List(kMarker + MainHeader() + FileBlock({.name = "a"}));
  for (std::int32_t bad : {0, -1, 2}) {
    EXPECT_EQ(reader.FileName(bad), "");
    EXPECT_EQ(reader.CRC32(bad), 0);
    EXPECT_EQ(reader.FileDateTime(bad), 0);
    EXPECT_EQ(reader.VersionNeeded(bad), "");
  }
  EXPECT_EQ(reader.CommentsFile(0), "");
  EXPECT_EQ(reader.CommentsFile(1), "");
  try {
    reader.CommentsFile(2);
    FAIL() << "an index past the table is a subscript error";
  } catch (const common::Error& e) {
    EXPECT_EQ(e.number(), 9);
  }
}

// The walk steps over every block by its own sizes, whatever the block holds.
TEST_F(RarReader, StepsOverEveryBlockByItsOwnSize) {
  std::string data_block;  // an old subblock with 10 data bytes
  Put32(data_block, 10);
  Put16(data_block, 0x100);
  Put8(data_block, 0);
  std::string unknown_body;  // a block type unknown here, with data
  Put32(unknown_body, 5);
  std::string ext_time = std::string("\x00\xF0", 2) + std::string(4, 't');  // flags, then one time
  struct Case {
    const char* label;
    std::string blocks;
    std::vector<std::string> names;
  } cases[] = {
      {"no file header", "", {}},
      {"64-bit sizes", FileBlock({.name = "big", .flags = 0x100}), {"big"}},
      {"salt", FileBlock({.name = "salted", .flags = 0x400, .after_name = "SALTSALT"}), {"salted"}},
      {"extended times", FileBlock({.name = "times", .flags = 0x1000, .after_name = ext_time}), {"times"}},
      {"old subblock with data", Block(0x77, 0x8000, data_block, std::string(10, 'd')), {}},
      {"unknown block type", Block(0x7C, 0x8000, unknown_body, "12345"), {}},
      {"recovery record as a new subblock", FileBlock({.name = "RR", .data = std::string(40, 'r')}, 0x7A), {}},
      {"old comment block", CommentBlock("note"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(kMarker + MainHeader() + FileBlock({.name = "first"}) + c.blocks + FileBlock({.name = "last"}) + EndBlock() +
         "junk after the end");
    std::vector<std::string> names{"first"};
    names.insert(names.end(), c.names.begin(), c.names.end());
    names.push_back("last");
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(state.ArchiveKind, kKindRar);
    EXPECT_TRUE(ui.shown().empty()) << ui.shown().front().text;
  }
}

TEST_F(RarReader, SizesBeyondFourGibibytesShowAllBits) {
  List(kMarker + MainHeader() +
       FileBlock({.name = "huge", .unpacked = 7, .flags = 0x100, .high_packed = 1, .high_unpacked = 2}));
  ASSERT_EQ(reader.FileCount(), 1);
  EXPECT_EQ(reader.Compressed_Size(1), -1);
  EXPECT_EQ(reader.UnCompressed_Size(1), -1);
  EXPECT_EQ(reader.entries()[0].UnpackedSize, (std::int64_t{2} << 32) + 7);
  EXPECT_TRUE(ui.shown().empty());  // data past the end ends the walk quietly
}

TEST_F(RarReader, ArchiveComments) {
  List(kMarker + MainHeader(0x02, CommentBlock("made for the tests")) + FileBlock({.name = "a"}));
  EXPECT_EQ(reader.CommentsPack(), "made for the tests");
  EXPECT_EQ(Names(), std::vector<std::string>{"a"});
  // A compressed comment cannot be read without a RAR decoder: it stays empty.
  List(kMarker + MainHeader(0x02, CommentBlock("packed bytes", 0x33)) + FileBlock({.name = "a"}));
  EXPECT_EQ(reader.CommentsPack(), "");
  // RAR 3.x keeps it in a new subblock named CMT.
  List(kMarker + MainHeader() + FileBlock({.name = "CMT", .data = "newer note", .unpacked = 10}, 0x7A) +
       FileBlock({.name = "a"}));
  EXPECT_EQ(reader.CommentsPack(), "newer note");
  EXPECT_EQ(Names(), std::vector<std::string>{"a"});
  EXPECT_TRUE(ui.shown().empty());
}

// A Unicode name: the ANSI name, a zero, then the high byte and flag pairs of the packed form.
TEST_F(RarReader, UnicodeNamesDecodeToUtf8) {
  const struct {
    const char* label;
    std::string field;
    std::string name;
  } cases[] = {
      {"a run copied from the ANSI name", std::string("caf\xE9.txt\0\x00\xC0\x06", 12), "caf\xC3\xA9.txt"},
      {"a byte under the high byte, then a run", std::string("?.txt\0\x88\x70\x68\x02", 10), "\xE8\xA1\xA8.txt"},
      {"two-byte units making a surrogate pair", std::string("??\0\x00\xA0\x35\xD8\x00\xDC", 9), "\xF0\x9D\x90\x80"},
      {"a run shifted by a correction", std::string("AB\0\x30\xC0\x80\x10", 7), "\xE3\x81\x91\xE3\x81\x92"},
      {"the packed form cut short keeps what it gave", std::string("ab\0\x00\x80\x41", 6), "ab"},
      {"no zero: the whole field is UTF-8", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(kMarker + MainHeader() + FileBlock({.name = c.field, .flags = 0x200}));
    EXPECT_EQ(Names(), std::vector<std::string>{c.name});
  }
}

TEST_F(RarReader, FilesItDoesNotList) {
  const struct {
    const char* label;
    std::string bytes;
    std::vector<Box> boxes;
  } cases[] = {
      {"six bytes", "Rar!\x1A\x07", {}},
      {"another marker", "Rar!\x1A\x08\x00" + MainHeader(), {}},
      {"RAR 5 with a damaged first block", std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(20, '\0'),
       {ListingError("the RAR 5 block at offset 8 gives its header 0 bytes")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi quiet;
    Cls_Rar rar(state, quiet);
    WriteBytes(dir / "x.rar", c.bytes);
    EXPECT_EQ(rar.Get_Contents(dir / "x.rar"), 0);
    EXPECT_EQ(state.ArchiveKind, c.boxes.empty() ? kKindNone : kKindRar);
    EXPECT_EQ(state.EntryCount, 0);
    EXPECT_EQ(Boxes(quiet), c.boxes);
  }
}

// A damaged block ends the walk with the message; what came before stays listed.
TEST_F(RarReader, DamagedBlocksEndTheWalkWithAMessage) {
  const std::string first = kMarker + MainHeader() + FileBlock({.name = "kept"});
  const std::string whole = FileBlock({.name = "cut.txt"});
  const std::size_t next = first.size();
  const struct {
    const char* label;
    std::string rest;
    std::string description;
  } cases[] = {
      {"base header cut short", whole.substr(0, 5), "Input past end of file"},
      {"file header cut short", whole.substr(0, 30), "Input past end of file"},
      {"header size below 7", Block(0x74, 0, "").replace(5, 2, "\x03\x00", 2) + "padding",
       "the block at offset " + std::to_string(next) + " has a header of 3 bytes, fewer than its own fields"},
      {"name longer than its header", Block(0x74, 0x8000, std::string(19, '\0') + std::string("\xFF\x00", 2) + std::string(4, '\0')),
       "the block at offset " + std::to_string(next) + " has a name of 255 bytes that runs past its 32-byte header"},
      {"encrypted headers", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    const bool encrypted = c.description.empty();
    // Encrypted headers that are noise: the password cannot be told from damage.
    if (encrypted) boxes.QueueInput("x");
    WriteBytes(dir / "d.rar", encrypted ? kMarker + MainHeader(0x80) + std::string(40, 'e') : first + c.rest);
    EXPECT_EQ(rar.Get_Contents(dir / "d.rar"), 0);
    EXPECT_EQ(state.ArchiveKind, kKindRar);
    EXPECT_EQ(rar.FileCount(), encrypted ? 0 : 1);
    std::vector<Box> expected;
    if (encrypted) expected.push_back({"Please write valid password!", "Password required"});
    expected.push_back(ListingError(encrypted ? "the password is wrong or the headers are damaged (the block at offset 20)"
                                              : c.description));
    EXPECT_EQ(Boxes(boxes), expected);
  }
}

TEST_F(RarReader, AMissingFileIsTheFileError) {
  try {
    reader.Get_Contents(dir / "missing.rar");
    FAIL();
  } catch (const common::Error& e) {
    EXPECT_EQ(e.number(), 53);
  }
}

// --- the RAR 5 layout, blocks built here ---

const std::string kMarker5("Rar!\x1A\x07\x01\x00", 8);

std::string Vint(std::uint64_t v) {
  std::string s;
  for (; v >= 0x80; v >>= 7) s += static_cast<char>(0x80 | (v & 0x7F));
  return s + static_cast<char>(v);
}
// A block: CRC-32 of what follows it up to the data, the header size, type, flags (the
// extra and data flags added as needed), fields, extra area and data.
std::string Block5(std::uint64_t type, std::uint64_t flags, const std::string& fields, const std::string& extra = "",
                   const std::optional<std::string>& data = std::nullopt) {
  std::string body = Vint(type) + Vint(flags | (extra.empty() ? 0 : 1) | (data ? 2 : 0));
  if (!extra.empty()) body += Vint(extra.size());
  if (data) body += Vint(data->size());
  body += fields + extra;
  const std::string header = Vint(body.size()) + body;
  std::string block;
  Put32(block, common::Crc32(0, header.data(), header.size()));
  return block + header + data.value_or("");
}
std::string Main5(std::uint64_t archive_flags = 0) { return Block5(1, 0, Vint(archive_flags)); }
std::string End5() { return Block5(5, 0, Vint(0)); }
std::string Record5(std::uint64_t type, const std::string& data) {
  return Vint(Vint(type).size() + data.size()) + Vint(type) + data;
}

struct Rar5File {
  std::string name;
  std::string data = "abc";
  std::uint64_t unpacked = 3;
  std::uint64_t file_flags = 0x0006;  // a Unix time and a CRC-32
  std::uint32_t mtime = 1262345678;  // 2010-01-01 11:34:38 UTC
  std::uint32_t crc = 0x352441C2;    // of "abc"
  std::uint64_t compression = 0;     // stored, a 128 KiB dictionary
  std::uint64_t host = 1;            // Unix
  std::uint64_t attributes = 0100644;
  std::string extra;
  std::uint64_t type = 2;
  std::uint64_t split = 0;  // header flags: 0x08 continued from the volume before, 0x10 in the next
};
std::string File5(const Rar5File& f) {
  std::string fields = Vint(f.file_flags) + Vint(f.unpacked) + Vint(f.attributes);
  if (f.file_flags & 2) Put32(fields, f.mtime);
  if (f.file_flags & 4) Put32(fields, f.crc);
  fields += Vint(f.compression) + Vint(f.host) + Vint(f.name.size()) + f.name;
  return Block5(f.type, f.split, fields, f.extra, f.data);
}
std::string HashRecord(const std::string& data) {
  Blake2sp h;
  h.Update(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  const Blake2Digest d = h.Final();
  return Record5(2, Vint(0) + std::string(d.begin(), d.end()));
}

// --- RAR 5 encryption, made here from the platform's primitives: the three values of the key
// derivation as three standard PBKDF2 runs (one chain read at 2^n, 2^n + 16 and 2^n + 32
// rounds), CBC encryption from the block cipher. PeerRar checks that unar reads the result.

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string HmacSha256(const std::string& key, const std::string& data) {
  platform::crypto::Hash mac(platform::crypto::HashKind::Sha256, AsBytes(key));
  mac.Update(AsBytes(data));
  std::string out(32, '\0');
  mac.Final(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  return out;
}

struct Rar5Password {
  std::string password = "secret";
  std::uint8_t kdf = 4;  // 16 rounds keep the tests quick; writers use 15
  std::string salt = std::string(16, 'S');

  std::string Pbkdf2(std::uint32_t extra_rounds) const {
    std::string out(32, '\0');
    platform::crypto::Pbkdf2(platform::crypto::HashKind::Sha256, AsBytes(password), AsBytes(salt),
                             (1u << kdf) + extra_rounds, std::span(reinterpret_cast<std::uint8_t*>(out.data()), 32));
    return out;
  }
  std::string Key() const { return Pbkdf2(0); }
  std::string HashKey() const { return Pbkdf2(16); }
  // The 32 bytes 32 rounds past the key folded onto 8, then 4 bytes of their SHA-256.
  std::string CheckValue() const {
    const std::string value = Pbkdf2(32);
    std::string check(8, '\0');
    for (std::size_t i = 0; i < value.size(); ++i) check[i % 8] = static_cast<char>(check[i % 8] ^ value[i]);
    const auto sum = platform::crypto::Sha256(AsBytes(check));
    return check + std::string(sum.begin(), sum.begin() + 4);
  }
};

// Padded with zeros to whole blocks.
std::string EncryptCbc(const std::string& key, std::string iv, std::string plain) {
  plain.resize((plain.size() + 15) / 16 * 16, '\0');
  platform::crypto::Aes aes(AsBytes(key));
  for (std::size_t at = 0; at < plain.size(); at += 16) {
    for (std::size_t i = 0; i < 16; ++i) plain[at + i] = static_cast<char>(plain[at + i] ^ iv[i]);
    auto* block = reinterpret_cast<std::uint8_t*>(plain.data() + at);
    aes.EncryptBlocks(block, block, 16);
    iv = plain.substr(at, 16);
  }
  return plain;
}

constexpr std::uint64_t kCheck = 1, kMac = 2;  // the encryption record's flags
// A stored entry enciphered: its data padded to whole blocks; with kMac its CRC-32 and its
// BLAKE2sp (hash, when given) keyed by HashKey.
Rar5File Encrypted5(Rar5File f, const Rar5Password& p, std::uint64_t flags = kCheck,
                    const std::optional<std::string>& hash = std::nullopt) {
  const std::string iv(16, 'I');
  if (flags & kMac) {
    std::string raw;
    Put32(raw, f.crc);
    const std::string digest = HmacSha256(p.HashKey(), raw);
    f.crc = 0;
    for (std::size_t i = 0; i < digest.size(); ++i) {
      f.crc ^= std::uint32_t{static_cast<std::uint8_t>(digest[i])} << (i % 4 * 8);
    }
  }
  std::string record = Vint(0) + Vint(flags) + static_cast<char>(p.kdf) + p.salt + iv;
  if (flags & kCheck) record += p.CheckValue();
  f.extra = Record5(1, record) + f.extra;
  if (hash) {
    Blake2sp h;
    h.Update(reinterpret_cast<const std::uint8_t*>(hash->data()), hash->size());
    const Blake2Digest d = h.Final();
    std::string digest(d.begin(), d.end());
    if (flags & kMac) digest = HmacSha256(p.HashKey(), digest);
    f.extra += Record5(2, Vint(0) + digest);
  }
  f.data = EncryptCbc(p.Key(), iv, f.data);
  return f;
}

// An archive with encrypted headers: the archive encryption header, then each block's header
// behind an IV of its own, enciphered and padded; a file block's data follows as it was.
std::string HeaderEncrypted5(const Rar5Password& p, const std::vector<std::pair<std::string, std::size_t>>& blocks,
                             bool check = true) {
  std::string out = kMarker5 + Block5(4, 0, Vint(0) + Vint(check ? 1 : 0) + static_cast<char>(p.kdf) + p.salt +
                                                (check ? p.CheckValue() : ""));
  char iv = 'a';
  for (const auto& [block, data_size] : blocks) {
    const std::string header = block.substr(0, block.size() - data_size);
    const std::string vector(16, iv++);
    out += vector + EncryptCbc(p.Key(), vector, header) + block.substr(header.size());
  }
  return out;
}

TEST_F(RarReader, Rar5HeadersListLikeTheOlderOnes) {
  std::string windows_time = Vint(2);  // a modification time, Windows form
  const std::uint64_t filetime = (1262345678ULL + 11644473600ULL) * 10000000ULL;
  Put32(windows_time, static_cast<std::uint32_t>(filetime));
  Put32(windows_time, static_cast<std::uint32_t>(filetime >> 32));
  const std::string link_target = Vint(1) + Vint(0) + Vint(5) + "a.txt";  // a Unix symlink
  List(kMarker5 + Main5() +
       File5({.name = "CMT", .data = "a comment", .unpacked = 9, .file_flags = 0, .type = 3}) +
       File5({.name = "dir", .data = "", .unpacked = 0, .file_flags = 3, .attributes = 040755}) +
       File5({.name = "dir/a.txt"}) +
       // method 3 ("Normal"), a 4 MiB dictionary (power 5), Windows, the hash only
       File5({.name = "w.txt", .data = "packed", .unpacked = 100, .file_flags = 0,
              .compression = 3 << 7 | 5 << 10, .host = 0, .attributes = 0x20,
              .extra = Record5(3, windows_time) + HashRecord("x")}) +
       File5({.name = "ln", .data = "", .unpacked = 0, .file_flags = 2, .attributes = 0120777,
              .extra = Record5(5, link_target)}) +
       File5({.name = "QO", .data = "quick open data", .unpacked = 15, .file_flags = 0, .type = 3}) + End5() +
       "bytes after the end are not read");
  ASSERT_EQ(Names(), (std::vector<std::string>{"dir", "dir/a.txt", "w.txt", "ln"}));
  EXPECT_EQ(reader.CommentsPack(), "a comment");
  EXPECT_TRUE(reader.IsDir(1));
  EXPECT_FALSE(reader.IsDir(2));
  EXPECT_EQ(static_cast<std::uint32_t>(reader.CRC32(2)), 0x352441C2u);
  EXPECT_EQ(reader.Compressed_Size(3), 6);
  EXPECT_EQ(reader.UnCompressed_Size(3), 100);
  EXPECT_EQ(reader.Method(2), "No Compression");
  EXPECT_EQ(reader.Method(3), "Normal");
  EXPECT_EQ(reader.SystemMadeBy(2), "UNIX");
  EXPECT_EQ(reader.SystemMadeBy(3), "Win32");
  EXPECT_EQ(reader.VersionNeeded(3), "5.0");
  EXPECT_EQ(reader.entries()[2].Dictionary, 4u << 20);
  EXPECT_TRUE(reader.entries()[2].Hash.has_value());
  EXPECT_TRUE(reader.entries()[3].Link);
  for (std::int32_t i : {2, 3}) EXPECT_EQ(DateText(reader.FileDateTime(i)), DateText(UnixToLocalDate(1262345678)));
  EXPECT_TRUE(ui.shown().empty());
}

// Stored entries checked by their CRC-32, their BLAKE2sp or neither; a link is named, not made.
TEST_F(RarReader, Rar5StoredEntriesCheckTheirCrcOrHash) {
  const struct {
    const char* label;
    Rar5File file;
    std::vector<std::string> messages;
  } cases[] = {
      {"CRC-32", {.name = "f"}, {}},
      {"wrong CRC-32", {.name = "f", .crc = 1}, {"CRC calculation failed"}},
      {"BLAKE2sp", {.name = "f", .file_flags = 0, .extra = HashRecord("abc")}, {}},
      {"wrong BLAKE2sp", {.name = "f", .file_flags = 0, .extra = HashRecord("abd")}, {"CRC calculation failed"}},
      {"right CRC-32, wrong BLAKE2sp", {.name = "f", .extra = HashRecord("abd")}, {"CRC calculation failed"}},
      {"no check", {.name = "f", .file_flags = 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "s.rar", kMarker5 + Main5() + File5(c.file) +
                                  File5({.name = "ln", .data = "", .unpacked = 0, .file_flags = 0,
                                         .extra = Record5(5, Vint(1) + Vint(0) + Vint(1) + "f")}) +
                                  End5());
    ASSERT_EQ(rar.Get_Contents(dir / "s.rar"), 0);
    std::string to = dir / "out";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(All(2), to), -10);
    auto expected = c.messages;
    expected.push_back("Not extracted: \"ln\" is a symbolic link; links are not created");
    EXPECT_EQ(Messages(boxes), expected);
    EXPECT_EQ(ReadBytes(to + "/f"), "abc");
  }
}

TEST_F(RarReader, Rar5DamagedBlocksEndTheWalkWithAMessage) {
  const std::string first = kMarker5 + Main5() + File5({.name = "kept"});
  const std::string next = std::to_string(first.size());
  const std::string whole = File5({.name = "cut.txt"});
  std::string bad_crc = whole;
  bad_crc[0] = static_cast<char>(bad_crc[0] ^ 1);
  const struct {
    const char* label;
    std::string rest;
    std::string description;
  } cases[] = {
      {"cut inside the size", whole.substr(0, 4), "the RAR 5 block at offset " + next + " is cut short: 4 bytes are left of it"},
      {"cut inside the header", whole.substr(0, 12),
       "the RAR 5 block at offset " + next + " has a header of " + std::to_string(whole.size() - 3) +
           " bytes, but only 12 are left"},
      {"header CRC", bad_crc, "the RAR 5 block at offset " + next + " fails its header CRC"},
      {"name past the header", Block5(2, 0, Vint(0) + Vint(0) + Vint(0) + Vint(0) + Vint(1) + Vint(9) + "short"),
       "the RAR 5 block at offset " + next + " ends inside its name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "d.rar", first + c.rest);
    EXPECT_EQ(rar.Get_Contents(dir / "d.rar"), 0);
    EXPECT_EQ(rar.FileCount(), 1);
    EXPECT_EQ(Boxes(boxes), std::vector<Box>{ListingError(c.description)});
  }
}

std::size_t Prompts(const platform::testing::ScriptedUi& ui) {
  return static_cast<std::size_t>(std::count_if(ui.shown().begin(), ui.shown().end(), [](const auto& s) {
    return s.kind == platform::testing::Shown::Kind::Input;
  }));
}

// An enciphered entry before a plain one: the right password extracts it, with or without a
// password check and keyed checksums; a wrong one is told by the check before any data is
// deciphered, or without a check by the CRC; no password ends the run; what cannot be
// deciphered is named without a prompt.
TEST_F(RarReader, Rar5EncryptedEntries) {
  const Rar5Password p;
  const std::string data = "enciphered, and longer than one AES block";
  const Rar5File e{.name = "e.txt", .data = data, .unpacked = data.size(), .crc = Crc(data)};
  Rar5File damaged = Encrypted5(e, p, kCheck | kMac);
  damaged.data[20] = static_cast<char>(damaged.data[20] ^ 1);
  const std::string unusable = "Not extracted: \"e.txt\" uses ";
  const std::string cannot = ", which this library cannot decode";
  const struct {
    const char* label;
    Rar5File file;
    const char* password;
    std::int16_t result;
    std::vector<std::string> messages;
    bool extracted;
  } cases[] = {
      {"password check", Encrypted5(e, p), "secret", 0, {}, true},
      {"keyed CRC-32", Encrypted5(e, p, kCheck | kMac), "secret", 0, {}, true},
      {"keyed BLAKE2sp", Encrypted5({.name = "e.txt", .data = data, .unpacked = data.size(), .file_flags = 0}, p,
                                    kCheck | kMac, data), "secret", 0, {}, true},
      {"no check", Encrypted5(e, p, 0), "secret", 0, {}, true},
      {"wrong password", Encrypted5(e, p, kCheck | kMac), "wrong", 0,
       {"e.txt: the password is wrong", "CRC error", "Error in decompressed size"}, false},
      {"wrong password, no check", Encrypted5(e, p, 0), "wrong", 0, {"CRC calculation failed"}, false},
      {"no password", Encrypted5(e, p), "", -1, {"Password is incorrect"}, false},
      {"damaged data, keyed CRC-32", damaged, "secret", 0, {"CRC calculation failed"}, false},
      {"KDF count past the limit",
       {.name = "e.txt", .extra = Record5(1, Vint(0) + Vint(0) + '\x19' + std::string(32, 's'))}, "", -10,
       {unusable + "a key derivation of 2^25 rounds, more than the 2^24 that RAR 5 allows" + cannot}, false},
      {"unknown version", {.name = "e.txt", .extra = Record5(1, Vint(1) + Vint(0) + '\x0F' + std::string(32, 's'))},
       "", -10, {unusable + "the encryption version 1 of RAR 5" + cannot}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    boxes.QueueInput(c.password);
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "e.rar", kMarker5 + Main5() + File5(c.file) + File5({.name = "p.txt"}) + End5());
    ASSERT_EQ(rar.Get_Contents(dir / "e.rar"), 0);
    EXPECT_EQ(rar.FileCount(), 2);
    std::string to = dir / "out";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(All(2), to), c.result);
    EXPECT_EQ(Messages(boxes), c.messages);
    EXPECT_EQ(Prompts(boxes), c.result == -10 ? 0u : 1u);
    if (c.extracted) {
      EXPECT_EQ(ReadBytes(to + "/e.txt"), data);
    }
    if (c.result != -1) {
      EXPECT_EQ(ReadBytes(to + "/p.txt"), "abc");
    }
  }
}

// Headers behind the archive encryption header: the password is asked once while listing
// and serves the extraction; a wrong one is told by the check, or without a check by the
// first header's CRC; damage after the right password is named as damage.
TEST_F(RarReader, Rar5EncryptedHeaders) {
  const Rar5Password p;
  const Rar5File comment = Encrypted5({.name = "CMT", .data = std::string("a comment\0", 10), .unpacked = 10,
                                       .file_flags = 0, .type = 3}, p);
  const Rar5File secret = Encrypted5({.name = "e.txt"}, p, kCheck | kMac);
  const Rar5File plain{.name = "p.txt", .data = "def", .crc = Crc("def")};
  const std::vector<std::pair<std::string, std::size_t>> head = {{Main5(), 0}, {File5(comment), comment.data.size()}};
  auto blocks = head;
  blocks.insert(blocks.end(), {{File5(secret), secret.data.size()}, {File5(plain), 3}, {End5(), 0}});
  const std::string checked = HeaderEncrypted5(p, blocks);
  const std::string unchecked = HeaderEncrypted5(p, blocks, false);
  // A byte of e.txt's header flipped in its second AES block, past its size field.
  const std::size_t at = HeaderEncrypted5(p, head).size();
  std::string damaged = checked;
  damaged[at + 16 + 16 + 3] = static_cast<char>(damaged[at + 16 + 16 + 3] ^ 1);
  const std::string first_header = std::to_string(HeaderEncrypted5(p, {}, false).size());
  const struct {
    const char* label;
    std::string archive;
    const char* password;
    std::vector<std::string> names;
    std::vector<Box> boxes;
    bool asks = true;
  } cases[] = {
      {"right password", checked, "secret", {"e.txt", "p.txt"}, {}},
      {"right password, no check", unchecked, "secret", {"e.txt", "p.txt"}, {}},
      {"wrong password", checked, "wrong", {},
       {ListingError("the headers of this archive are encrypted and the password is wrong")}},
      {"wrong password, no check", unchecked, "wrong", {},
       {ListingError("the password is wrong or the headers are damaged (the RAR 5 block at offset " + first_header + ")")}},
      {"no password", checked, "", {},
       {ListingError("the headers of this archive are encrypted; its entries cannot be listed without the password")}},
      {"damaged header", damaged, "secret", {},
       {ListingError("the RAR 5 block at offset " + std::to_string(at) + " fails its header CRC")}},
      {"KDF count past the limit", kMarker5 + Block5(4, 0, Vint(0) + Vint(0) + '\x19' + std::string(16, 's')), "", {},
       {ListingError("the headers of this archive are encrypted with a key derivation of 2^25 rounds, more than the "
                     "2^24 that RAR 5 allows; its entries cannot be listed")},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    boxes.QueueInput(c.password);
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "h.rar", c.archive);
    ASSERT_EQ(rar.Get_Contents(dir / "h.rar"), 0);
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= rar.FileCount(); ++i) names.push_back(rar.FileName(i));
    EXPECT_EQ(names, c.names);
    std::vector<Box> shown;
    for (const Box& b : Boxes(boxes)) {
      if (b.title != "Password required") shown.push_back(b);
    }
    EXPECT_EQ(shown, c.boxes);
    EXPECT_EQ(Prompts(boxes), c.asks ? 1u : 0u);
    if (names.empty()) continue;
    EXPECT_EQ(rar.CommentsPack(), "a comment");
    std::string to = dir / "out";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(All(2), to), 0);
    EXPECT_EQ(Messages(boxes), std::vector<std::string>{});
    EXPECT_EQ(Tree(to), (std::map<std::string, std::string>{{"e.txt", Digest("abc")}, {"p.txt", Digest("def")}}));
    EXPECT_EQ(Prompts(boxes), 1u);
  }
}

// The key derivation read at three points of one chain, against three standard PBKDF2 runs.
TEST(Rar5Crypt, KeysMatchThreeStandardRuns) {
  for (const std::uint8_t kdf : {0, 4}) {
    Rar5Password p;
    p.kdf = kdf;
    p.password = "p\xC3\xA4ss";  // UTF-8 as it is
    std::array<std::uint8_t, kRar5SaltSize> salt{};
    std::copy(p.salt.begin(), p.salt.end(), salt.begin());
    const Rar5Keys keys = DeriveRar5Keys(p.password, salt, kdf);
    EXPECT_EQ(std::string(keys.Key.begin(), keys.Key.end()), p.Key());
    EXPECT_EQ(std::string(keys.HashKey.begin(), keys.HashKey.end()), p.HashKey());
    EXPECT_EQ(std::string(keys.Check.begin(), keys.Check.end()), p.CheckValue().substr(0, 8));
  }
}

// A dictionary larger than the build can hold is refused before anything is allocated.
TEST_F(RarReader, Rar5DictionaryBeyondTheBuildIsRefused) {
  // Version 1, power 17 (16 GiB) and no fraction; then version 0, power 15 (4 GiB).
  List(kMarker5 + Main5() + File5({.name = "huge", .file_flags = 0, .compression = 1 | 3 << 7 | 17 << 10}) +
       File5({.name = "large", .file_flags = 0, .compression = 3 << 7 | 15 << 10}) + End5());
  EXPECT_EQ(reader.VersionNeeded(1), "7.0");
  // The second fits a 64-bit build, and is chosen only where it does not.
  Selection chosen = {false, true, sizeof(void*) < 8};
  std::string to = dir / "out";
  EXPECT_EQ(reader.unpack(chosen, to), -10);
  const std::string limit = sizeof(void*) >= 8 ? "4 GiB that a 64-bit" : "1 GiB that a 32-bit";
  std::vector<std::string> expected = {"Not extracted: \"huge\" uses a dictionary of 16 GiB, more than the " + limit +
                                       " build can hold, which this library cannot decode"};
  if (sizeof(void*) < 8) {
    expected.push_back("Not extracted: \"large\" uses a dictionary of 4 GiB, more than the " + limit +
                       " build can hold, which this library cannot decode");
  }
  EXPECT_EQ(Messages(ui), expected);
}

// A set in each layout, f.txt stored in pieces across three volumes (each header with the
// CRC of its own piece but the last), then g.txt whole in the last. The older one is named
// and marked as writers before RAR 3.0 left it: set.rar, set.r00, set.r01, no first-volume
// flag and no end blocks. RAR 5 numbers its volumes set.part1.rar ... in the archive header
// and says in each end block whether another follows. With a password f.txt is enciphered:
// in RAR 5 one CBC stream cut into pieces off the 16-byte blocks, every header repeating the
// first one's record (unar reads that, and not pieces enciphered anew); the older layout gets
// the flags and a salt in each header, its pieces left plain, as it is refused before decoding.
struct RarVolumes : RarReader {
  const std::string f = "abcdefghij", g = "whole in the last volume";
  struct Layout {
    const char* label;
    bool rar5;
    std::array<const char*, 3> names;
  };
  static constexpr Layout kLayouts[] = {
      {"RAR 1.5-4.x", false, {"set.rar", "set.r00", "set.r01"}},
      {"RAR 5", true, {"set.part1.rar", "set.part2.rar", "set.part3.rar"}},
  };
  void WriteSet(const Layout& layout, const Rar5Password* password = nullptr) {
    const bool enciphered = password && layout.rar5;
    // The whole entry as its last header gives it: with a password, its record in the extra
    // area, its data the stream padded to 16 bytes and its CRC keyed.
    Rar5File whole{.name = "f.txt", .data = f, .unpacked = 10, .crc = Crc(f)};
    if (enciphered) whole = Encrypted5(whole, *password, kCheck | kMac);
    // The bytes of each piece: the stream cut 4/3/3, or 6/5/5 when enciphered.
    const std::size_t cut[] = {0, enciphered ? 6u : 4u, enciphered ? 11u : 7u, whole.data.size()};
    for (std::uint32_t v = 0; v < 3; ++v) {
      const bool before = v > 0, after = v < 2;
      const std::string data = whole.data.substr(cut[v], cut[v + 1] - cut[v]);
      // Every piece but the last carries the CRC of its own packed bytes, never keyed.
      const std::uint32_t crc = after ? Crc(data) : whole.crc;
      std::string volume;
      if (layout.rar5) {
        Rar5File piece = whole;
        piece.data = data;
        piece.crc = crc;
        piece.split = (before ? 0x08u : 0u) | (after ? 0x10u : 0u);
        volume = kMarker5 + Block5(1, 0, v == 0 ? Vint(0x0001) : Vint(0x0003) + Vint(v)) + File5(piece);
        if (v == 2) volume += File5({.name = "g.txt", .data = g, .unpacked = g.size(), .crc = Crc(g)});
        volume += Block5(5, 0, Vint(v == 2 ? 0 : 1));  // another volume follows
      } else {
        RarFile piece{.name = "f.txt", .data = data, .unpacked = 10,
                      .flags = static_cast<std::uint16_t>((before ? 1 : 0) | (after ? 2 : 0)), .crc = crc};
        if (password) {
          piece.flags |= 0x0404;  // LHD_PASSWORD, LHD_SALT
          piece.version = 29;
          piece.after_name = std::string(8, 'S');
        }
        volume = kMarker + MainHeader(0x0001) + FileBlock(piece);  // MHD_VOLUME
        if (v == 2) volume += FileBlock({.name = "g.txt", .data = g, .unpacked = 24, .crc = Crc(g)});
      }
      WriteBytes(dir / layout.names[v], volume);
    }
  }
  // Lists the set from the named volume and extracts every entry.
  std::int16_t ListAndExtract(Cls_Rar& rar, const std::string& volume) {
    EXPECT_EQ(rar.Get_Contents(dir / volume), 0);
    std::string to = dir / "out";
    stdfs::remove_all(to);
    return rar.unpack(All(rar.FileCount()), to);
  }
  static std::vector<std::string> NamesOf(Cls_Rar& rar) {
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= rar.FileCount(); ++i) out.push_back(rar.FileName(i));
    return out;
  }
};

TEST_F(RarVolumes, AnEntryAcrossVolumesIsListedOnceAndExtractsWhole) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.label);
    WriteSet(layout);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    EXPECT_EQ(ListAndExtract(rar, layout.names[0]), 0);
    EXPECT_EQ(NamesOf(rar), (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_EQ(rar.Compressed_Size(1), 10);
    EXPECT_EQ(rar.UnCompressed_Size(1), 10);
    EXPECT_EQ(static_cast<std::uint32_t>(rar.CRC32(1)), Crc(f));
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, std::string>{{"f.txt", Digest(f)}, {"g.txt", Digest(g)}}));
    EXPECT_TRUE(boxes.shown().empty());
  }
}

// A missing middle volume is named; the entry that needs it is passed over, nothing written
// for it, and the walk goes on with the volume after it.
TEST_F(RarVolumes, AMissingVolumeIsNamedAndTheRestExtracts) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.label);
    WriteSet(layout);
    stdfs::remove(dir / layout.names[1]);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    EXPECT_EQ(ListAndExtract(rar, layout.names[0]), -10);
    EXPECT_EQ(NamesOf(rar), (std::vector<std::string>{"f.txt", "g.txt"}));
    const std::string missing = layout.names[1];
    EXPECT_EQ(Messages(boxes),
              (std::vector<std::string>{
                  "Error: the volume \"" + missing + "\" is missing; the entries that need it cannot be extracted",
                  "Not extracted: \"f.txt\" needs the volume \"" + missing + "\", which is missing"}));
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, std::string>{{"g.txt", Digest(g)}}));
  }
}

// f.txt enciphered across the three volumes: RAR 5 extracts it whole with the right password
// (asked once), tells a wrong one by the first record's check, and passes it over when the
// middle volume is missing; the older layout names the encryption it does not decode. g.txt,
// plain in the last volume, extracts in every case.
TEST_F(RarVolumes, AnEncryptedEntryAcrossVolumes) {
  const Rar5Password p;
  const std::string unusable =
      "Not extracted: \"f.txt\" uses encryption continued across volumes, which this library cannot decode";
  const struct {
    const char* label;
    const Layout& layout;
    const char* password;
    bool drop_middle;
    std::int16_t result;
    std::vector<std::string> messages;
    std::size_t prompts;
  } cases[] = {
      {"RAR 5", kLayouts[1], "secret", false, 0, {}, 1},
      {"RAR 5, wrong password", kLayouts[1], "wrong", false, 0,
       {"f.txt: the password is wrong", "CRC error", "Error in decompressed size"}, 1},
      {"RAR 5, middle volume missing", kLayouts[1], "secret", true, -10,
       {"Error: the volume \"set.part2.rar\" is missing; the entries that need it cannot be extracted",
        "Not extracted: \"f.txt\" needs the volume \"set.part2.rar\", which is missing"}, 0},
      {"RAR 1.5-4.x", kLayouts[0], "secret", false, -10, {unusable}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteSet(c.layout, &p);
    if (c.drop_middle) stdfs::remove(dir / c.layout.names[1]);
    platform::testing::ScriptedUi boxes;
    boxes.QueueInput(c.password);
    Cls_Rar rar(state, boxes);
    EXPECT_EQ(ListAndExtract(rar, c.layout.names[0]), c.result);
    EXPECT_EQ(NamesOf(rar), (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_TRUE(rar.Encrypted(1));
    EXPECT_EQ(Messages(boxes), c.messages);
    EXPECT_EQ(Prompts(boxes), c.prompts);
    auto written = Tree(dir / "out");
    EXPECT_EQ(written["g.txt"], Digest(g));
    EXPECT_EQ(written["f.txt"] == Digest(f), c.messages.empty());
  }
}

// A later volume opened alone lists what it holds; its continued entries are not extracted.
TEST_F(RarVolumes, ALaterVolumeAloneListsItself) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.label);
    WriteSet(layout);
    for (const char* later : {layout.names[1], layout.names[2]}) {
      SCOPED_TRACE(later);
      platform::testing::ScriptedUi boxes;
      Cls_Rar rar(state, boxes);
      const bool last = later == layout.names[2];
      EXPECT_EQ(ListAndExtract(rar, later), -10);
      EXPECT_EQ(NamesOf(rar), last ? (std::vector<std::string>{"f.txt", "g.txt"}) : std::vector<std::string>{"f.txt"});
      EXPECT_EQ(rar.Compressed_Size(1), 3);
      EXPECT_EQ(Messages(boxes), std::vector<std::string>{"Not extracted: \"f.txt\" continues from the previous volume"});
      std::map<std::string, std::string> written;
      if (last) written["g.txt"] = Digest(g);
      EXPECT_EQ(Tree(dir / "out"), written);
    }
  }
}

// --- the corpus, read in place ---

struct CorpusRar : RarReader {
  std::string corpus;
  void SetUp() override {
    corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  }
  void Open(const std::string& name) { ASSERT_EQ(reader.Get_Contents(corpus + "/rar/" + name), 0); }
};

// RAR 2.50 for DOS, solid: the listing of the INDEX.
TEST_F(CorpusRar, DosArchive) {
  Open("RAR250.RAR");
  ASSERT_EQ(Names(), (std::vector<std::string>{"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}));
  const std::uint32_t crcs[] = {0xc71a6911, 0xc8ddc359, 0xc065e9c4};
  const std::int32_t sizes[] = {2009, 469, 81410};
  for (std::int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(static_cast<std::uint32_t>(reader.CRC32(i)), crcs[i - 1]);
    EXPECT_EQ(reader.UnCompressed_Size(i), sizes[i - 1]);
    EXPECT_EQ(reader.SystemMadeBy(i), "MS-DOS");
    EXPECT_EQ(reader.VersionNeeded(i), "2.0");
    EXPECT_EQ(reader.Method(i), "Normal");
  }
  EXPECT_EQ(SplitDate(reader.FileDateTime(1)).year, 2025);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(CorpusRar, FoldersLinksAndEncryption) {
  Open("test_read_format_rar.rar");
  EXPECT_EQ(Names(), (std::vector<std::string>{"test.txt", "testlink", "testdir\\test.txt", "testdir",
                                               "testemptydir"}));
  EXPECT_EQ(reader.UnCompressed_Size(1), 20);
  EXPECT_TRUE(reader.IsDir(4));
  EXPECT_TRUE(reader.IsDir(5));
  Open("test_read_format_rar4_encrypted.rar");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
  for (std::int32_t i = 1; i <= 4; ++i) EXPECT_EQ(reader.Encrypted(i), i == 2 || i == 4);
  Open("test_read_format_rar_windows.rar");
  EXPECT_EQ(reader.FileCount(), 5);
  EXPECT_EQ(reader.SystemMadeBy(1), "Win32");
  EXPECT_EQ(reader.UnCompressed_Size(3), 441);
  // Unicode names: decoded from the packed form beside the ANSI one (CP932 here), or UTF-8.
  Open("test_read_format_rar_unicode.rar");
  ASSERT_EQ(reader.FileCount(), 6);
  EXPECT_EQ(reader.FileName(6), "abcdefghijklmnopqrs\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt");
  EXPECT_EQ(reader.FileName(4), "\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88");
  EXPECT_TRUE(ui.shown().empty());
}

// Subblocks, recovery records, huge end blocks and headers the walk refuses.
TEST_F(CorpusRar, UnusualBlocks) {
  const struct {
    const char* name;
    std::int32_t count;
    bool message;
    bool asks_password = false;  // headers encrypted: the password is asked, and refused here
  } cases[] = {
      {"test_read_format_rar_subblock.rar", 1, false},
      {"test_read_format_rar_noeof.rar", 1, false},
      {"test_read_format_rar_endarc_huge.rar", 0, false},
      {"test_read_format_rar_newsub_huge.rar", 0, false},
      {"test_read_format_rar_newsub_rr_over_1m.rar", 0, false},
      {"test_read_format_rar_multivolume.part0004.rar", 6, false},
      {"test_read_format_rar_encryption_header.rar", 0, true, true},
      {"test_read_format_rar4_solid_encrypted_filenames.rar", 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ScriptedUi boxes;
    if (c.asks_password) boxes.QueueInput("");
    Cls_Rar rar(state, boxes);
    ASSERT_EQ(rar.Get_Contents(corpus + "/rar/" + c.name), 0);
    EXPECT_EQ(state.ArchiveKind, kKindRar);
    EXPECT_EQ(rar.FileCount(), c.count);
    EXPECT_EQ(boxes.shown().size(), (c.message ? 1u : 0u) + (c.asks_password ? 1u : 0u));
  }
}

// The AES encryption of RAR 2.9 to 4.x, of entry data and of whole headers. The passwords
// are those under which every entry's CRC-32 matches (unar writes these files empty); the
// password is asked once, while listing where the headers are encrypted.
TEST_F(CorpusRar, EncryptedArchivesWithTheirPasswords) {
  const std::string foo = "data of foo.txt\n", bar = "data of bar.txt\n";
  auto from = [](const char* name) { return std::string("This is from ") + name; };
  const std::map<std::string, std::string> abcd = {
      {"a.txt", from("a.txt")}, {"b.txt", from("b.txt")}, {"c.txt", from("c.txt")}, {"d.txt", from("d.txt")}};
  const struct {
    const char* path;
    const char* password;
    std::vector<std::int32_t> chosen;  // none: all
    std::map<std::string, std::string> files;
  } cases[] = {
      {"rar/test_read_format_rar_encryption_data.rar", "12345678", {}, {{"foo.txt", foo}, {"bar.txt", bar}}},
      {"rar/test_read_format_rar_encryption_partially.rar", "12345678", {}, {{"foo.txt", foo}, {"bar.txt", bar}}},
      // b.txt and d.txt have passwords of their own.
      {"rar/test_read_format_rar4_encrypted.rar", "password", {1, 2, 3},
       {{"a.txt", from("a.txt")}, {"b.txt", from("b.txt")}, {"c.txt", from("c.txt")}}},
      {"rar/test_read_format_rar4_encrypted.rar", "password2", {4}, {{"d.txt", from("d.txt")}}},
      {"rar/test_read_format_rar4_solid_encrypted.rar", "password", {}, abcd},
      // a.txt and b.txt are decoded with the password, not written, to reach c.txt.
      {"rar/test_read_format_rar4_solid_encrypted.rar", "password", {3}, {{"c.txt", from("c.txt")}}},
      {"rar/test_read_format_rar4_encrypted_filenames.rar", "password", {}, abcd},
      {"rar/test_read_format_rar4_solid_encrypted_filenames.rar", "password", {}, abcd},
      {"rar/test_read_format_rar_encryption_header.rar", "12345678", {}, {{"foo.txt", foo}, {"bar.txt", bar}}},
      {"peers/rarfile_rar3-comment-hpsw.rar", "password", {}, {{"file1.txt", ""}, {"file2.txt", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.password);
    platform::testing::ScriptedUi boxes;
    boxes.QueueInput(c.password);
    Cls_Rar rar(state, boxes);
    ASSERT_EQ(rar.Get_Contents(corpus + "/" + c.path), 0);
    Selection chosen = All(rar.FileCount());
    if (!c.chosen.empty()) {
      chosen.assign(chosen.size(), false);
      for (std::int32_t i : c.chosen) chosen.at(static_cast<std::size_t>(i)) = true;
    }
    std::string to = dir / "ours";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(chosen, to), 0);
    EXPECT_EQ(Messages(boxes), std::vector<std::string>{});
    EXPECT_EQ(Tree(to, 64), c.files);
    EXPECT_EQ(boxes.shown().size(), 1u);  // the one password prompt
  }
  // The comment of an archive whose headers are encrypted, packed inside them.
  platform::testing::ScriptedUi boxes;
  boxes.QueueInput("password");
  Cls_Rar rar(state, boxes);
  ASSERT_EQ(rar.Get_Contents(corpus + "/peers/rarfile_rar3-comment-hpsw.rar"), 0);
  EXPECT_EQ(rar.CommentsPack(), "RARcomment\n");
}

// RAR 1.5: a packed entry (unar fails on it; its CRC-32 is the truth) and the archive
// comment packed inside the archive header, checked against the low half of its CRC.
TEST_F(CorpusRar, Rar15ArchiveAndItsPackedComment) {
  Open("../peers/rarfile_rar15-comment.rar");
  EXPECT_EQ(reader.VersionNeeded(1), "1.5");
  EXPECT_EQ(reader.CommentsPack(), "RARcomment -----");
  std::string to = dir / "ours";
  EXPECT_EQ(reader.unpack(All(reader.FileCount()), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  EXPECT_EQ(Tree(to), (std::map<std::string, std::string>{{"FILE1.TXT", "foooo\r\n"}, {"FILE2.TXT", "baaaar\r\n"}}));
}

// A wrong or missing password, a password too long for the writers' hash, and the ciphers
// of RAR 2.0 and older, which are not decoded.
TEST_F(CorpusRar, PasswordsThatDoNotOpen) {
  const std::string hp_wrong = "Error: the password is wrong or the headers are damaged (the block at offset 20)";
  const std::string too_long = "a password this long was hashed by RAR's own altered SHA-1, which this library does not reproduce";
  const struct {
    const char* path;
    const char* password;
    std::int16_t result;
    std::vector<std::string> messages;  // after the prompt; "*" stands for any decoder's complaint
  } cases[] = {
      {"rar/test_read_format_rar_encryption_data.rar", "", -1, {"Password is incorrect"}},
      {"rar/test_read_format_rar_encryption_data.rar", "wrong", 0, {"*", "*", "*", "*", "*", "*"}},
      {"rar/test_read_format_rar4_solid_encrypted.rar", "abcdefghijklmnopqrstuvwxyz123",
       0, {"a.txt: " + too_long, "CRC error", "Error in decompressed size", "*", "*", "*", "*", "*", "*", "*", "*", "*"}},
      {"rar/test_read_format_rar_encryption_header.rar", "wrong", -10, {hp_wrong}},
      {"rar/test_read_format_rar_encryption_header.rar", "", -10,
       {"Error: the headers of this archive are encrypted; its entries cannot be listed without the password"}},
      {"rar/test_read_format_rar_encryption_header.rar", "abcdefghijklmnopqrstuvwxyz123", -10,
       {"Error: the headers of this archive are encrypted and " + too_long}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " '" + c.password + "'");
    platform::testing::ScriptedUi boxes;
    boxes.QueueInput(c.password);
    Cls_Rar rar(state, boxes);
    ASSERT_EQ(rar.Get_Contents(corpus + "/" + c.path), 0);
    std::string to = dir / "ours";
    stdfs::remove_all(to);
    if (rar.FileCount() > 0) {
      EXPECT_EQ(rar.unpack(All(rar.FileCount()), to), c.result);
    }
    const auto messages = Messages(boxes);
    ASSERT_EQ(messages.size(), c.messages.size()) << ::testing::PrintToString(messages);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (c.messages[i] != "*") {
        EXPECT_EQ(messages[i], c.messages[i]);
      }
    }
  }
  // RAR 2.0's cipher: named, and no password asked for it.
  platform::testing::ScriptedUi boxes;
  Cls_Rar rar(state, boxes);
  ASSERT_EQ(rar.Get_Contents(corpus + "/peers/rarfile_rar202-comment-psw.rar"), 0);
  std::string to = dir / "ours";
  EXPECT_EQ(rar.unpack(All(rar.FileCount()), to), -10);
  for (const std::string& message : Messages(boxes)) {
    EXPECT_NE(message.find("uses the encryption of RAR 2.0, which this library cannot decode"), std::string::npos)
        << message;
  }
  EXPECT_FALSE(Messages(boxes).empty());
}

// Streams the decoder cannot finish fail their entry with its message, then the size and
// CRC checks; the next entries still extract.
TEST_F(CorpusRar, StreamsThatCannotBeFinishedFailTheirEntry) {
  const std::string normal = ReadBytes(corpus + "/rar/test_read_format_rar_compress_normal.rar");
  const std::string best = ReadBytes(corpus + "/rar/test_read_format_rar_compress_best.rar");
  const std::size_t data = 87;  // where the first entry's packed data starts
  std::string flipped = normal, flipped_ppmd = best;
  for (std::size_t i = data + 100; i < data + 7000; i += 50) flipped[i] = static_cast<char>(~flipped[i]);
  for (std::size_t i = data + 100; i < data + 5800; i += 50) flipped_ppmd[i] = static_cast<char>(~flipped_ppmd[i]);
  const struct {
    const char* label;
    std::string bytes;
    std::string first_message;
  } cases[] = {
      {"a PPMd block cut inside", best.substr(0, data + 3000),
       "LibarchiveAddingTest.html: the data ends before the entry does"},
      {"a PPMd block damaged throughout", flipped_ppmd, ""},
      {"cut inside the data", normal.substr(0, data + 3000),
       "LibarchiveAddingTest.html: the data ends before the entry does"},
      {"damaged throughout", flipped, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "d.rar", c.bytes);
    ASSERT_EQ(rar.Get_Contents(dir / "d.rar"), 0);
    ASSERT_EQ(rar.entries().at(0).DataPos, data);
    std::string to = dir / "out";
    stdfs::remove_all(to);
    rar.unpack(All(rar.FileCount()), to);
    const auto messages = Messages(boxes);
    ASSERT_GE(messages.size(), 2u);
    if (!c.first_message.empty()) {
      EXPECT_EQ(messages[0], c.first_message);
    }
    EXPECT_TRUE(messages[1] == "CRC error" || messages[1] == "Error in decompressed size" ||
                messages[1] == "CRC calculation failed") << messages[1];
  }
}

// Every byte of a small solid stream altered in turn: an error, or the same files when the
// byte held only the bits after the last code; never a crash.
TEST_F(CorpusRar, EveryByteOfASolidStreamAltered) {
  const std::string original = ReadBytes(corpus + "/peers/rarfile_rar3-solid.rar");
  if (original.empty()) GTEST_SKIP() << "no rarfile_rar3-solid.rar";
  List(original);
  const RarEntry first = reader.entries().at(0), second = reader.entries().at(1);
  std::string whole = dir / "whole";
  ASSERT_EQ(reader.unpack(All(2), whole), 0);
  const auto files = Tree(whole);
  for (std::uint64_t at = first.DataPos; at < second.DataPos + static_cast<std::uint64_t>(second.PackedSize); ++at) {
    if (at >= first.DataPos + static_cast<std::uint64_t>(first.PackedSize) && at < second.DataPos) continue;
    std::string bytes = original;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "s.rar", bytes);
    ASSERT_EQ(rar.Get_Contents(dir / "s.rar"), 0);
    std::string to = dir / "out";
    stdfs::remove_all(to);
    rar.unpack(All(rar.FileCount()), to);
    if (Messages(boxes).empty()) {
      EXPECT_EQ(Tree(to), files) << "byte " << at;
    }
  }
}

// 230 MiB that switch between PPMd and LZ blocks, tested against the CRC of the header.
TEST_F(CorpusRar, ALongStreamOfPpmdAndLzBlocksTests) {
  Open("test_read_format_rar_ppmd_lzss_conversion.rar");
  ASSERT_EQ(reader.FileCount(), 1);
  CheckOnlyOutput nowhere;
  EXPECT_EQ(reader.UnpackTo(All(1), nowhere), 0);
  EXPECT_EQ(nowhere.bytes, 241647978u);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
}

// A later volume of a set opened alone: the entries continued from before and into the
// next volume are named, not extracted.
TEST_F(CorpusRar, ALaterVolumeOfASetListsAlone) {
  Open("test_read_format_rar_multivolume.part0003.rar");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ppmd_lzss_conversion_test.txt", "LibarchiveAddingTest.html"}));
  EXPECT_EQ(reader.Compressed_Size(1), 56824);
  EXPECT_EQ(reader.UnCompressed_Size(1), 241647978);
  std::string to = dir / "out";
  EXPECT_EQ(reader.unpack(All(2), to), -10);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{
                              "Not extracted: \"ppmd_lzss_conversion_test.txt\" continues from the previous volume",
                              "Not extracted: \"LibarchiveAddingTest.html\" continues in the next volume"}));
  EXPECT_TRUE(Tree(to).empty());
}

// The RAR 5 archives of the corpus, as lsar -L lists them (TZ=UTC).
TEST_F(CorpusRar, Rar5Archives) {
  ASSERT_EQ(reader.Get_Contents(corpus + "/peers/la_rar5_stored.rar"), 0);
  ASSERT_EQ(Names(), std::vector<std::string>{"helloworld.txt"});
  EXPECT_EQ(reader.UnCompressed_Size(1), 29);
  EXPECT_EQ(reader.Method(1), "No Compression");
  EXPECT_EQ(DateText(reader.FileDateTime(1)), DateText(UnixToLocalDate(1537937022)));  // 2018-09-26 04:43:42
  ASSERT_EQ(reader.Get_Contents(corpus + "/peers/rarfile_rar5-crc.rar"), 0);
  ASSERT_EQ(Names(), (std::vector<std::string>{"stest1.txt", "stest2.txt"}));
  EXPECT_EQ(reader.CommentsPack(), "RAR5 archive - crc\n");
  for (std::int32_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(static_cast<std::uint32_t>(reader.CRC32(i)), 0xc5b7e6a2u);
    EXPECT_EQ(reader.UnCompressed_Size(i), 2048);
    EXPECT_EQ(reader.SystemMadeBy(i), "UNIX");
    EXPECT_EQ(reader.VersionNeeded(i), "5.0");
    EXPECT_EQ(DateText(reader.FileDateTime(i)), DateText(UnixToLocalDate(1307872413)));  // 2011-06-12 09:53:33
  }
  EXPECT_EQ(reader.Compressed_Size(1), 55);
  EXPECT_EQ(reader.Method(1), "Normal");
  EXPECT_EQ(reader.Method(2), "No Compression");
  EXPECT_EQ(reader.entries()[0].DataPos, 113u);
  EXPECT_TRUE(ui.shown().empty());
}

// The LZ entry of a RAR 5 archive damaged or cut: its error, then the check that fails;
// the stored entry after it still extracts.
TEST_F(CorpusRar, Rar5DamagedLzStreamFailsItsEntry) {
  const std::string original = ReadBytes(corpus + "/peers/rarfile_rar5-crc.rar");
  ASSERT_FALSE(original.empty());
  const std::size_t data = 113, packed = 55;
  std::string flipped = original;
  for (std::size_t i = data + 3; i < data + packed; i += 4) flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {{"damaged", flipped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    WriteBytes(dir / "d.rar", c.bytes);
    ASSERT_EQ(rar.Get_Contents(dir / "d.rar"), 0);
    std::string to = dir / "out";
    stdfs::remove_all(to);
    rar.unpack(All(rar.FileCount()), to);
    const auto messages = Messages(boxes);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("stest1.txt: ", 0), 0u) << ::testing::PrintToString(messages);
    EXPECT_TRUE(messages[1] == "CRC error" || messages[1] == "CRC calculation failed" ||
                messages[1] == "Error in decompressed size") << messages[1];
    EXPECT_EQ(ReadBytes(to + "/stest2.txt").size(), 2048u);
  }
}

// A solid pair written around the corpus's LZ stream (it decodes the same after itself, the
// window kept): the second entry chosen alone is decoded after the first, not written.
TEST_F(CorpusRar, Rar5SolidEntryExtractsAlone) {
  const std::string source = ReadBytes(corpus + "/peers/rarfile_rar5-crc.rar");
  ASSERT_GE(source.size(), 229u + 2048u);
  const std::string packed = source.substr(113, 55), text = source.substr(229, 2048);
  const std::uint64_t normal = 3 << 7;  // method 3, 128 KiB dictionary
  const Rar5File first = {.name = "a.txt", .data = packed, .unpacked = 2048, .crc = 0xc5b7e6a2, .compression = normal};
  Rar5File second_file = first;
  second_file.name = "b.txt";
  second_file.compression |= 0x40;  // solid
  List(kMarker5 + Main5(4) + File5(first) + File5(second_file) + End5());
  ASSERT_TRUE(reader.entries()[1].HeadFlags & 0x10);
  Selection second = {false, false, true};
  std::string to = dir / "out";
  EXPECT_EQ(reader.unpack(second, to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(to + "/b.txt"), text);
  EXPECT_FALSE(stdfs::exists(to + "/a.txt"));
}

// unar's extraction of a corpus archive (a path under the corpus), into a fresh folder; of
// the entries numbered in indexes only (unar counts from 0), when given.
std::map<std::string, std::string> UnarTree(const std::string& archive, const std::string& to,
                                            const std::string& indexes = "", const std::string& password = "") {
  stdfs::remove_all(to);
  stdfs::create_directories(to);
  RunTool("unar -q -f -D" + (password.empty() ? "" : " -p " + Quote(password)) + " -o " + Quote(to) +
          (indexes.empty() ? "" : " -i") + " " + Quote(archive) + " " + indexes + " >/dev/null 2>&1");
  return Tree(to);
}

struct PeerRar : CorpusRar {
  void SetUp() override {
    CorpusRar::SetUp();
    if (!IsSkipped() && !HaveTool("unar")) GTEST_SKIP() << "no unar";
  }
};

// Every corpus archive our decoders cover, extracted whole, against unar's extraction of it;
// the messages are those of the entries no file is made for (links).
TEST_F(PeerRar, ExtractsAsUnarDoes) {
  const std::string link = "Not extracted: \"testlink\" is a symbolic link; links are not created";
  const struct {
    const char* path;
    std::vector<std::string> messages;
  } cases[] = {
      {"rar/test_read_format_rar.rar", {link}},
      {"rar/test_read_format_rar_compress_normal.rar", {link}},
      {"rar/test_read_format_rar_compress_best.rar", {link}},
      {"rar/test_read_format_rar_multi_lzss_blocks.rar", {}},
      {"rar/test_read_format_rar3_lowdist_reset.rar", {}},
      {"rar/test_read_format_rar_binary_data.rar", {}},
      {"rar/test_read_format_rar_windows.rar", {}},
      {"rar/test_read_format_rar_filter.rar", {}},
      {"rar/test_read_format_rar_subblock.rar", {}},
      {"rar/test_read_format_rar_noeof.rar", {}},
      {"rar/test_read_format_rar_unicode.rar", {"Not extracted: \"\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88\\\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\" is a symbolic link; links are not created"}},
      {"rar/RAR250.RAR", {}},
      {"peers/rarfile_rar2-unix-owner.rar", {}},
      {"peers/rarfile_rar3-solid.rar", {}},
      {"peers/rarfile_unicode.rar", {}},
      {"peers/rarfile_rar3-subdirs.rar", {}},
      {"peers/rarfile_rar3-versions.rar", {}},
      {"peers/rarfile_rar3-comment-plain.rar", {}},
      {"peers/rarfile_ctime4.rar", {}},
      {"peers/la_rar5_stored.rar", {}},
      {"peers/rarfile_rar5-crc.rar", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string archive = corpus + "/" + c.path;
    const auto expected = UnarTree(archive, dir / "peer");
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    ASSERT_EQ(rar.Get_Contents(archive), 0);
    std::string to = dir / "ours";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(All(rar.FileCount()), to), c.messages.empty() ? 0 : -10);
    EXPECT_EQ(Messages(boxes), c.messages);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(FoldedOnWindows(Tree(to)), FoldedOnWindows(expected));
  }
}

// One entry chosen from a solid archive: the ones before it are decoded, not written.
TEST_F(PeerRar, ASolidEntryExtractsAlone) {
  const struct {
    const char* path;
    std::int32_t entry;
    const char* name;
  } cases[] = {
      {"peers/rarfile_rar3-solid.rar", 2, "stest2.txt"},
      {"rar/RAR250.RAR", 3, "TESTDAT3.TXT"},
      {"peers/rarfile_unicode.rar", 2, "\xF0\x9D\x90\x80\xF0\x9D\x90\x81\xF0\x9D\x90\x81\xF0\x9D\x90\x82.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string archive = corpus + "/" + c.path;
    auto expected = UnarTree(archive, dir / "peer");
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    ASSERT_EQ(rar.Get_Contents(archive), 0);
    ASSERT_TRUE(rar.entries()[static_cast<std::size_t>(c.entry) - 1].HeadFlags & 0x10);  // continues the one before
    Selection one(static_cast<std::size_t>(rar.FileCount()) + 1, false);
    one[static_cast<std::size_t>(c.entry)] = true;
    std::string to = dir / "ours";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(one, to), 0);
    EXPECT_EQ(Messages(boxes), std::vector<std::string>{});
    EXPECT_EQ(FoldedOnWindows(Tree(to)), FoldedOnWindows({{c.name, expected.at(c.name)}}));
  }
}

std::string LinkMessage(const std::string& name) {
  return "Not extracted: \"" + name + "\" is a symbolic link; links are not created";
}

// Each set of the corpus opened by its first volume: the entries lsar lists (an entry split
// across volumes once, its whole size and CRC), extracted as unar extracts them. The
// 230 MiB entry is tested against its CRC instead of written.
TEST_F(PeerRar, VolumeSetsExtractAsUnar) {
  const struct {
    const char* first;
    std::vector<std::string> names;
    std::vector<std::int32_t> sizes;
    bool large_first;  // the first entry is only tested
    std::vector<std::string> messages;
  } cases[] = {
      {"test_read_format_rar_multivolume.part0001.rar",
       {"ppmd_lzss_conversion_test.txt", "LibarchiveAddingTest.html", "testlink", "testdir\\test.txt",
        "testdir\\LibarchiveAddingTest.html", "testdir", "testemptydir"},
       {241647978, 20111, 25, 20, 20111, 0, 0},
       true,
       {LinkMessage("testlink")}},
      {"test_rar_multivolume_single_file.part1.rar", {"LibarchiveAddingTest.html"}, {20111}, false, {}},
      {"test_rar_multivolume_multiple_files.part1.rar",
       {"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"}, {20111, 20111}, false, {}},
      {"test_rar_multivolume_uncompressed_files.part01.rar",
       {"testdir\\LibarchiveAddingTest2.html", "testdir\\testsubdir\\LibarchiveAddingTest2.html",
        "LibarchiveAddingTest2.html", "testdir\\LibarchiveAddingTest.html",
        "testdir\\testsubdir\\LibarchiveAddingTest.html", "LibarchiveAddingTest.html", "testdir\\testsymlink5",
        "testdir\\testsymlink6", "testsymlink", "testsymlink2", "testsymlink3", "testsymlink4",
        "testdir\\testemptysubdir", "testdir\\testsubdir", "testdir", "testemptydir"},
       {20111, 20111, 20111, 20111, 20111, 20111, 36, 37, 33, 34, 44, 45, 0, 0, 0, 0},
       false,
       {LinkMessage("testdir\\testsymlink5"), LinkMessage("testdir\\testsymlink6"), LinkMessage("testsymlink"),
        LinkMessage("testsymlink2"), LinkMessage("testsymlink3"), LinkMessage("testsymlink4")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string archive = corpus + "/rar/" + c.first;
    platform::testing::ScriptedUi boxes;
    Cls_Rar rar(state, boxes);
    ASSERT_EQ(rar.Get_Contents(archive), 0);
    std::vector<std::string> names;
    std::vector<std::int32_t> sizes;
    for (std::int32_t i = 1; i <= rar.FileCount(); ++i) {
      names.push_back(rar.FileName(i));
      sizes.push_back(rar.UnCompressed_Size(i));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(sizes, c.sizes);
    Selection chosen = All(rar.FileCount());
    std::string indexes;
    for (std::int32_t i = c.large_first ? 1 : 0; i < rar.FileCount(); ++i) indexes += std::to_string(i) + " ";
    if (c.large_first) {
      Selection first(chosen.size(), false);
      first[1] = true;
      chosen[1] = false;
      CheckOnlyOutput nowhere;
      EXPECT_EQ(rar.UnpackTo(first, nowhere), 0);
      EXPECT_EQ(nowhere.bytes, 241647978u);
      EXPECT_EQ(static_cast<std::uint32_t>(rar.CRC32(1)), 0xf72b4477u);
    }
    const auto expected = UnarTree(archive, dir / "peer", indexes);
    std::string to = dir / "ours";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(chosen, to), c.messages.empty() ? 0 : -10);
    EXPECT_EQ(Messages(boxes), c.messages);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(FoldedOnWindows(Tree(to)), FoldedOnWindows(expected));
  }
}

// A set with a middle volume missing (the others copied beside each other): the listing names
// it, the entry continued through it is passed over, the entries before and after extract.
TEST_F(PeerRar, AMissingMiddleVolume) {
  const std::string set = "test_rar_multivolume_uncompressed_files";
  const std::string missing = set + ".part06.rar";
  const std::string folder = dir / "set", first = folder + "/" + set + ".part01.rar";
  stdfs::create_directories(folder);
  for (int n = 1; n <= 10; ++n) {
    const std::string volume = set + (n < 10 ? ".part0" : ".part") + std::to_string(n) + ".rar";
    if (volume != missing) stdfs::copy_file(corpus + "/rar/" + volume, folder + "/" + volume);
  }
  auto expected = UnarTree(corpus + "/rar/" + set + ".part01.rar", dir / "peer");
  ASSERT_EQ(expected.erase("testdir/LibarchiveAddingTest.html"), 1u);
  ASSERT_EQ(reader.Get_Contents(first), 0);
  EXPECT_EQ(reader.FileCount(), 16);
  EXPECT_EQ(Boxes(ui), std::vector<Box>{ListingError("the volume \"" + missing +
                                                     "\" is missing; the entries that need it cannot be extracted")});
  platform::testing::ScriptedUi boxes;
  Cls_Rar rar(state, boxes);
  ASSERT_EQ(rar.Get_Contents(first), 0);
  std::string to = dir / "ours";
  EXPECT_EQ(rar.unpack(All(rar.FileCount()), to), -10);
  const auto messages = Messages(boxes);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1], "Not extracted: \"testdir\\LibarchiveAddingTest.html\" needs the volume \"" + missing +
                             "\", which is missing");
  EXPECT_EQ(FoldedOnWindows(Tree(to)), FoldedOnWindows(expected));
}

// The RAR 5 archives built here, read by unar too: an enciphered entry with keyed checksums,
// encrypted headers, and the volume set from its first volume, plain and enciphered. lsar lists what we list and
// unar extracts what we extract; unar refuses the wrong password on the first, so it checks
// the password check we make.
struct HandBuiltRar5 : RarVolumes {
  void SetUp() override {
    if (!HaveTool("unar") || !HaveTool("lsar")) GTEST_SKIP() << "no unar";
  }
};

TEST_F(HandBuiltRar5, ReadAsUnarReadsIt) {
  const Rar5Password p;
  const std::string data = "enciphered, and longer than one AES block";
  const Rar5File e = Encrypted5({.name = "e.txt", .data = data, .unpacked = data.size(), .crc = Crc(data)}, p,
                                kCheck | kMac);
  const Rar5File plain{.name = "p.txt", .data = "def", .crc = Crc("def")};
  WriteBytes(dir / "e.rar", kMarker5 + Main5() + File5(e) + File5(plain) + End5());
  WriteBytes(dir / "h.rar", HeaderEncrypted5(p, {{Main5(), 0}, {File5(e), e.data.size()}, {File5(plain), 3}, {End5(), 0}}));
  auto check = [&](const std::string& archive) {
    SCOPED_TRACE(archive);
    const std::string path = dir / archive;
    const auto expected = UnarTree(path, dir / "peer", "", p.password);
    EXPECT_FALSE(expected.empty());
    std::string listed = Capture(dir.path(), "lsar -p " + p.password + " " + Quote(path));
    platform::testing::ScriptedUi boxes;
    boxes.QueueInput(p.password);
    Cls_Rar rar(state, boxes);
    ASSERT_EQ(rar.Get_Contents(path), 0);
    std::string names;
    for (std::int32_t i = 1; i <= rar.FileCount(); ++i) names += rar.FileName(i) + "\n";
    EXPECT_EQ(listed.substr(listed.find('\n') + 1), names);  // after lsar's line naming the archive
    std::string to = dir / "ours";
    stdfs::remove_all(to);
    EXPECT_EQ(rar.unpack(All(rar.FileCount()), to), 0);
    EXPECT_EQ(Messages(boxes), std::vector<std::string>{});
    EXPECT_EQ(Tree(to), expected);
  };
  check("e.rar");
  check("h.rar");
  WriteSet(kLayouts[1]);
  check("set.part1.rar");
  WriteSet(kLayouts[1], &p);
  check("set.part1.rar");
  EXPECT_NE(RunTool("unar -q -f -p wrong -o " + Quote(dir / "wrong") + " " + Quote(dir / "e.rar") + " >/dev/null 2>&1"), 0);
}

}  // namespace
}  // namespace veklib
