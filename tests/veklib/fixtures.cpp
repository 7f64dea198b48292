/*
 * Builds ZIP, gzip and ustar archives in memory, byte by byte, and supplies helpers for comparing
 * extracted folders, quoting shell commands and reaching peer tools and the corpus. Each ZipMember
 * transform takes a member by value and returns a changed copy, so calls chain: Stored fills name,
 * data, CRC and size, a later step encrypts or resizes it, and BuildZip lays out whatever data,
 * extra, method and flags end up holding. Encrypted reads crc or time for its check byte, so those
 * must be final before it runs. Every multi-byte field is written little-endian through Put16 and
 * Put32.
 */
#include "tests/veklib/fixtures.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/crc32.h"
#include "platform/crypto.h"
#include "platform/file_system.h"
#include "tests/test_support/peer_tools.h"

namespace veklib_test {
namespace {

// Appends the low 16 bits of v, low byte first: 0x1234 gives 0x34 then 0x12. Higher bits are
// dropped, so callers can pass wider values such as sizes.
void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
// Low half first, so 0x11223344 appends 0x44, 0x33, 0x22, 0x11.
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Traditional PKWARE encryption, the writer's side.
class ZipCipher {
 public:
  // The three keys start from fixed constants and are stirred once per password byte; an empty
  // password leaves them at those constants.
  explicit ZipCipher(const std::string& password) {
    for (char c : password) Update(static_cast<std::uint8_t>(c));
  }
  // The keystream byte comes from k2_ as it was before this byte, and the keys then advance with
  // the plain byte, not the cipher byte. Bytes must therefore be encrypted in stream order with
  // one cipher object.
  std::uint8_t Encrypt(std::uint8_t plain) {
    std::uint32_t t = (k2_ | 2) & 0xFFFF;
    auto cipher = static_cast<std::uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
    Update(plain);
    return cipher;
  }

 private:
  // One step of the table-driven CRC-32, without the usual pre and post inversion.
  static std::uint32_t CrcByte(std::uint32_t crc, std::uint8_t b) {
    return common::Crc32Table()[(crc ^ b) & 0xFF] ^ (crc >> 8);
  }
  void Update(std::uint8_t b) {
    k0_ = CrcByte(k0_, b);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = CrcByte(k2_, static_cast<std::uint8_t>(k1_ >> 24));
  }
  // The initial key values of the traditional scheme; each ZipCipher starts from them.
  std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

}  // namespace

// Seeded with 0, so an empty string gives the CRC of nothing.
std::uint32_t Crc(const std::string& data) { return common::Crc32(0, data.data(), data.size()); }

// The temporary stream is flushed and closed at the end of this statement; any failure to open is
// not reported.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that does not open leaves the stream empty, so the result is "".
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Method, flags and the other fields keep their ZipMember defaults, so the member is stored with
// the fixed DOS time and date.
ZipMember Stored(const std::string& name, const std::string& data) {
  ZipMember m;
  m.name = name;
  m.data = data;
  m.crc = Crc(data);
  m.uncompressed = static_cast<std::uint32_t>(data.size());
  return m;
}

// Flag bit 0 marks the member encrypted; bit 3 (value 8) decides below which field the check byte
// copies.
ZipMember Encrypted(ZipMember m, const std::string& password) {
  m.flags |= 1;
  ZipCipher cipher(password);
  // Eleven fixed bytes stand for the random part of the 12-byte encryption header; the twelfth is
  // the check byte a reader compares after decrypting the header.
  std::string header = "0123456789A";
  header += static_cast<char>((m.flags & 8) ? m.time >> 8 : m.crc >> 24);
  std::string out;
  // Header and data go through one cipher in sequence, so data grows by 12 bytes, and BuildZip's
  // size fields, taken from data.size() unless compressed is set, include them.
  for (char c : header + m.data) out += static_cast<char>(cipher.Encrypt(static_cast<std::uint8_t>(c)));
  m.data = out;
  return m;
}

// The salt is fixed at 0xA0, 0xA1, ... rather than random, so the output is the same on every run.
ZipMember WinZipAesEncrypted(ZipMember m, const std::string& password, std::uint8_t strength,
                             std::uint16_t version) {
  namespace crypto = platform::crypto;
  // Strength 1, 2 or 3 gives a key of 16, 24 or 32 bytes, and the salt is half that: 8, 12 or 16
  // bytes.
  const std::size_t key_size = 8u + 8u * strength;
  std::vector<std::uint8_t> salt(key_size / 2);
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA0 + i);
  // PBKDF2-SHA1 with 1000 rounds fills, in order, the AES key, the MAC key of the same size, and a
  // 2-byte password check value.
  std::vector<std::uint8_t> keys(2 * key_size + 2);
  crypto::Pbkdf2(crypto::HashKind::Sha1, {reinterpret_cast<const std::uint8_t*>(password.data()), password.size()},
                 salt, 1000, keys);
  crypto::Aes aes{std::span(keys).first(key_size)};
  crypto::Hash mac{crypto::HashKind::Sha1, std::span(keys).subspan(key_size, key_size)};

  // Counter mode: block n (from 1, little-endian) encrypted, then added to the data.
  std::string cipher = m.data;
  // The counter sits little-endian in the first 8 bytes of a zeroed block: bytes 0 to 15 use
  // counter 1, bytes 16 to 31 counter 2. A last partial block uses only as many keystream bytes as
  // remain.
  for (std::size_t at = 0; at < cipher.size(); at += 16) {
    std::array<std::uint8_t, 16> block{};
    for (std::size_t n = at / 16 + 1, i = 0; i < 8; ++i, n >>= 8) block[i] = static_cast<std::uint8_t>(n);
    aes.EncryptBlocks(block.data(), block.data(), block.size());
    for (std::size_t i = 0; i < 16 && at + i < cipher.size(); ++i) cipher[at + i] ^= static_cast<char>(block[i]);
  }
  // The MAC covers the encrypted bytes, not the plain ones.
  mac.Update({reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size()});
  std::array<std::uint8_t, 20> code{};
  mac.Final(code);

  // Stored layout: salt, the 2-byte check value, the cipher text, then the first 10 bytes of the
  // 20-byte MAC.
  m.data = std::string(salt.begin(), salt.end()) + std::string(keys.end() - 2, keys.end()) + cipher +
           std::string(code.begin(), code.begin() + 10);
  // Any earlier extra field is replaced. The 0x9901 field holds 7 bytes: version, "AE", strength
  // and the member's real method, saved here before method becomes 99.
  m.extra.clear();
  Put16(m.extra, 0x9901);
  Put16(m.extra, 7);
  Put16(m.extra, version);
  m.extra += "AE";
  m.extra += static_cast<char>(strength);
  Put16(m.extra, m.method);
  m.method = 99;
  m.flags |= 1;
  // Only version 2 zeroes the CRC; version 1 keeps the plain data's CRC.
  if (version == 2) m.crc = 0;
  return m;
}

// Members are laid out in order, each local header followed by name, extra and data, then the
// central directory and the end record. Counts and name, extra and comment lengths are cut to 16
// bits.
std::string BuildZip(const std::vector<ZipMember>& members, const ZipLayout& layout) {
  std::string file, directory;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    // Recorded before the local header is written, so the central entry points at the header's
    // first byte.
    const auto offset = static_cast<std::uint32_t>(file.size());
    Put32(file, 0x04034B50);
    Put16(file, m.needed);
    Put16(file, m.flags);
    Put16(file, m.method);
    Put16(file, m.time);
    Put16(file, m.date);
    Put32(file, m.crc);
    Put32(file, m.compressed.value_or(static_cast<std::uint32_t>(m.data.size())));
    Put32(file, m.uncompressed);
    Put16(file, static_cast<std::uint32_t>(m.name.size()));
    Put16(file, static_cast<std::uint32_t>(m.extra.size()));
    file += m.name + m.extra + m.data;
    // Junk lands between the first member's data and the next local header, so a reader walking
    // local headers cannot place it, while the central directory offsets stay right.
    if (i == 0) file += layout.junk_after_first_member;

    Put32(directory, 0x02014B50);
    Put16(directory, m.made_by);
    Put16(directory, m.needed);
    Put16(directory, m.flags);
    Put16(directory, m.method);
    Put16(directory, m.time);
    Put16(directory, m.date);
    Put32(directory, m.crc);
    Put32(directory, m.compressed.value_or(static_cast<std::uint32_t>(m.data.size())));
    Put32(directory, m.uncompressed);
    Put16(directory, static_cast<std::uint32_t>(m.name.size()));
    Put16(directory, static_cast<std::uint32_t>(m.extra.size()));
    Put16(directory, static_cast<std::uint32_t>(m.comment.size()));
    // Disk number start, internal attributes and external attributes are all written as zero.
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, offset);
    directory += m.name + m.extra + m.comment;
  }
  // The directory starts right after the last member's data or, with one member, after the junk.
  const auto directory_offset = static_cast<std::uint32_t>(file.size());
  file += directory;
  Put32(file, 0x06054B50);
  // Single-disk archive: this disk and the directory's disk are both 0, and the entry counts for
  // this disk and in total are equal.
  Put16(file, 0);
  Put16(file, 0);
  Put16(file, static_cast<std::uint32_t>(members.size()));
  Put16(file, static_cast<std::uint32_t>(members.size()));
  Put32(file, static_cast<std::uint32_t>(directory.size()));
  Put32(file, directory_offset);
  Put16(file, static_cast<std::uint32_t>(layout.archive_comment.size()));
  return file + layout.archive_comment;
}

ZipMember Zip64Sized(ZipMember m, std::uint64_t compressed, std::uint64_t uncompressed) {
  // Both 32-bit size fields are set to 0xFFFFFFFF, which tells a reader to look in the ZIP64
  // field; compressed thereby overrides data.size() in BuildZip.
  m.compressed = m.uncompressed = 0xFFFFFFFF;
  m.needed = 45;
  std::string field;
  Put16(field, 0x0001);  // ZIP64 extended information
  Put16(field, 16);
  // Each value is written as 8 bytes, low half first, uncompressed size before compressed size, 16
  // bytes in all as the field's size says.
  for (std::uint64_t v : {uncompressed, compressed}) {
    Put32(field, static_cast<std::uint32_t>(v));
    Put32(field, static_cast<std::uint32_t>(v >> 32));
  }
  // Prepended, so the ZIP64 field comes before any field already in extra.
  m.extra = field + m.extra;
  return m;
}

ZipMember Shrunk(const std::string& name) {
  ZipMember m = Stored(name, "abab");
  m.method = 1;
  // Codes of 9 bits, least significant bit first: 'a', 'b', then 257 ("ab").
  m.data = std::string("\x61\xC4\x04\x04", 4);
  return m;
}

ZipMember Imploded(const std::string& name) {
  ZipMember m = Stored(name, "ababab");
  m.method = 6;
  // The length tree, then the distance tree: 4 bytes follow (less one), each 16 symbols
  // (less one, high nibble) of 6 bits (less one, low nibble).
  m.data = std::string("\x03\xF5\xF5\xF5\xF5\x03\xF5\xF5\xF5\xF5", 10);
  // Bits least significant first: 1 + 'a', 1 + 'b' (plain literals); 0, then 1 in six low
  // distance bits, distance code 0 (111111) and length code 2 (111101): 4 bytes from 2 back.
  m.data += std::string("\xC3\x8A\x09\xFE\x17", 5);
  return m;
}

// Each block holds at most 65535 bytes, the largest LEN field: 70000 bytes become a block of 65535
// and a final block of 4465.
std::string StoredDeflate(const std::string& data) {
  std::string out;
  std::size_t pos = 0;
  // A do-while, so empty input still yields one final stored block of length 0.
  do {
    const std::size_t n = std::min<std::size_t>(data.size() - pos, 65535);
    const bool last = pos + n == data.size();
    // Stored blocks are byte-aligned after their three header bits, so this one byte carries
    // BFINAL in bit 0, BTYPE 00 and the padding.
    out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
    Put16(out, static_cast<std::uint32_t>(n));
    // NLEN is the ones' complement of LEN; for n = 5 it is 0xFFFA.
    Put16(out, static_cast<std::uint32_t>(~n & 0xFFFF));
    out += data.substr(pos, n);
    pos += n;
  } while (pos < data.size());
  return out;
}

// The fixed magic and method 8 (Deflate) come first, then the flag byte, mtime, an extra-flags
// byte of 0 and the OS byte.
std::string BuildGzip(const std::string& plain, const GzipFields& f) {
  std::string out = "\x1F\x8B\x08";
  out += static_cast<char>(f.flags);
  Put32(out, f.mtime);
  out += '\0';
  out += static_cast<char>(f.os);
  // The optional fields follow in gzip's order, extra, name, comment, header CRC, each present
  // only if its flag bit is set; the 2-byte extra length counts the extra bytes only.
  if (f.flags & 4) {
    Put16(out, static_cast<std::uint32_t>(f.extra.size()));
    out += f.extra;
  }
  if (f.flags & 8) out += f.name + '\0';
  if (f.flags & 16) out += f.comment + '\0';
  // Two zero bytes take the place of the header CRC when flag bit 1 is set.
  if (f.flags & 2) Put16(out, 0);
  out += StoredDeflate(plain);
  Put32(out, Crc(plain));
  // ISIZE: the length cut to 32 bits.
  Put32(out, static_cast<std::uint32_t>(plain.size()));
  return out;
}

std::string TarMember(const std::string& name, const std::string& data, std::int64_t mtime, char type,
                      const std::string& size_field) {
  // The header starts as 512 zero bytes, so every field left short stays NUL-padded; for example
  // byte 262 stays 0 after the five magic letters.
  std::string h(512, '\0');
  // Overwrites text.size() bytes at offset and never writes a terminator, so a field keeps the
  // NULs already under it.
  auto field = [&](std::size_t offset, const std::string& text) { h.replace(offset, text.size(), text); };
  char number[32];
  // Names longer than 100 bytes are cut to fit the name field.
  field(0, name.substr(0, 100));
  field(100, "0000644");
  field(108, "0000000");
  field(116, "0000000");
  // Eleven octal digits, the width of the size and mtime fields: 5 bytes give "00000000005".
  std::snprintf(number, sizeof number, "%011llo", static_cast<unsigned long long>(data.size()));
  // A caller-supplied size_field replaces the computed size text as given, so the header can carry
  // a size other than the data's.
  field(124, size_field.empty() ? std::string(number) : size_field);
  std::snprintf(number, sizeof number, "%011llo", static_cast<unsigned long long>(mtime));
  field(136, number);
  // The checksum is taken with its own field as eight spaces; then its first six bytes are
  // replaced by six octal digits, leaving the last two as spaces.
  field(148, "        ");
  h[156] = type;
  field(257, "ustar");
  field(263, "00");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(number, sizeof number, "%06o", sum);
  field(148, number);
  std::string padded = data;
  // The data is padded with zeros to a multiple of 512: 600 bytes take two blocks, empty data
  // none.
  padded.resize((data.size() + 511) / 512 * 512, '\0');
  return h + padded;
}

// Two zero blocks of 512 bytes each.
std::string TarEnd() { return std::string(1024, '\0'); }

std::map<std::string, std::string> FoldedOnWindows(std::map<std::string, std::string> tree) {
#ifdef _WIN32
  std::map<std::string, std::string> folded;
  // Names that fold to the same upper-case form collapse to one key; the later name in map order
  // keeps its bytes.
  for (auto& [name, bytes] : tree) folded[platform::fs::UpperCaseAnsi(name)] = std::move(bytes);
  return folded;
#else
  return tree;
#endif
}

bool HaveTool(const std::string& name) { return test_support::peer::Have(name); }

int RunTool(const std::string& command) { return test_support::peer::Run(command); }

std::string Quote(const std::string& s) {
  std::string out = "'";
  // Each quote becomes close-quote, escaped quote, reopen: it's becomes 'it'\''s'. The result is
  // one POSIX shell word.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string CorpusDir() {
#ifdef VEK_CORPUS_DIR
  std::error_code ec;
  // Checked with an error_code, so a missing or unreadable folder returns "" rather than throwing.
  if (std::filesystem::is_directory(VEK_CORPUS_DIR, ec)) return VEK_CORPUS_DIR;
#endif
  return "";
}

std::string Digest(const std::string& bytes, std::size_t keep) {
  // With keep 16, a 20-byte string becomes "20 bytes, CRC " followed by its CRC in decimal;
  // strings of up to 16 bytes come back unchanged.
  return bytes.size() <= keep ? bytes : std::to_string(bytes.size()) + " bytes, CRC " + std::to_string(Crc(bytes));
}

std::map<std::string, std::string> Tree(const std::string& root, std::size_t keep) {
  namespace stdfs = std::filesystem;
  // Names are UTF-8 on every system (the narrow forms of a Windows path are not).
  const auto utf8 = [](const std::u8string& s) { return std::string(s.begin(), s.end()); };
  std::map<std::string, std::string> files;
  // The root's bytes are taken as UTF-8 when the path is made.
  const stdfs::path base(std::u8string(root.begin(), root.end()));
  // A missing root gives an empty map rather than a throw from the iterator.
  if (!stdfs::exists(base)) return files;
  for (auto& e : stdfs::recursive_directory_iterator(base)) {
    const std::string path = utf8(e.path().u8string());
    // Links are left out: the library never makes them.
    if (e.is_symlink() || !e.is_regular_file() || test_support::peer::ReplayedLink(path)) continue;
    // Keys use the generic form, so nested files read "sub/file" with forward slashes on every
    // system.
    files[utf8(e.path().lexically_relative(base).generic_u8string())] = Digest(ReadBytes(path), keep);
  }
  return files;
}

veklib::Selection All(std::int32_t count) {
  // Selections are indexed from 1: count + 1 slots, all true except slot 0.
  veklib::Selection s(static_cast<std::size_t>(count) + 1, true);
  s[0] = false;
  return s;
}

std::vector<std::string> Messages(const platform::testing::ScriptedUi& ui) {
  std::vector<std::string> out;
  for (const auto& s : ui.shown()) {
    // Only Message entries are kept, so prompts and other kinds do not appear.
    if (s.kind == platform::testing::Shown::Kind::Message) out.push_back(s.text);
  }
  return out;
}

}  // namespace veklib_test
