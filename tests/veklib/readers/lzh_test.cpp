// The LHA reader: headers of every level built here for the walk and its edge cases, and
// the corpus compared with the peer's own listing (lha v of lhasa, which lists but does not
// write archives).
#include "veklib/readers/lzh.h"

#include <filesystem>
#include <sstream>

#include "tests/veklib/readers/listed_support.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

struct LzhMember {
  std::string method = "-lh5-";
  std::string name;
  std::string data = "abc";
  std::uint32_t original = 3;
  std::uint32_t time = 0x3C2A5A8F;  // DOS 2010-01-10 11:20:30, or Unix seconds from level 2 on
  std::uint16_t crc = 0x1234;
  std::vector<std::pair<std::uint8_t, std::string>> ext;  // extended headers, level 1 on
  std::string after_crc;                                  // level 0: extension bytes
};

// Extended headers: type, data, and the size of the next one (size_width bytes); returns
// the first one's size and the chain.
std::pair<std::uint32_t, std::string> ExtChain(const LzhMember& m, std::size_t width) {
  std::string chain;
  std::uint32_t first = 0;
  for (std::size_t i = 0; i < m.ext.size(); ++i) {
    const auto size = static_cast<std::uint32_t>(1 + m.ext[i].second.size() + width);
    if (i == 0) first = size;
    const std::uint32_t next =
        i + 1 < m.ext.size() ? static_cast<std::uint32_t>(1 + m.ext[i + 1].second.size() + width) : 0;
    Put8(chain, m.ext[i].first);
    chain += m.ext[i].second;
    width == 2 ? Put16(chain, next) : Put32(chain, next);
  }
  return {first, chain};
}

std::string Level0(const LzhMember& m, std::uint8_t level = 0) {
  const auto [first_ext, chain] = ExtChain(m, 2);
  std::string body = m.method;
  Put32(body, static_cast<std::uint32_t>(m.data.size() + chain.size()));
  Put32(body, m.original);
  Put32(body, m.time);
  Put8(body, 0x20);
  Put8(body, level);
  Put8(body, static_cast<std::uint32_t>(m.name.size()));
  body += m.name;
  Put16(body, m.crc);
  if (level == 1) {
    Put8(body, 'U');
    Put16(body, first_ext);
  }
  body += m.after_crc;
  std::string h;
  Put8(h, static_cast<std::uint32_t>(body.size()));
  Put8(h, 0);  // checksum, not checked
  return h + body + chain + m.data;
}
std::string Level1(const LzhMember& m) { return Level0(m, 1); }

std::string Level2(const LzhMember& m, std::uint8_t level = 2) {
  const std::size_t width = level == 2 ? 2 : 4;
  const auto [first_ext, chain] = ExtChain(m, width);
  std::string fields = m.method;
  Put32(fields, static_cast<std::uint32_t>(m.data.size()));
  Put32(fields, m.original);
  Put32(fields, m.time);
  Put8(fields, 0x20);
  Put8(fields, level);
  Put16(fields, m.crc);
  Put8(fields, 'U');
  std::string h;
  if (level == 2) {
    Put16(h, static_cast<std::uint32_t>(2 + fields.size() + 2 + chain.size()));
    h += fields;
    Put16(h, first_ext);
  } else {
    Put16(h, 4);
    h += fields;
    Put32(h, static_cast<std::uint32_t>(2 + fields.size() + 8 + chain.size()));
    Put32(h, first_ext);
  }
  return h + chain + m.data;
}
std::string Level3(const LzhMember& m) { return Level2(m, 3); }

std::string Dir(const std::string& path) {  // folders separated by FF, as LHA stores them
  std::string out = path;
  for (char& c : out) c = c == '/' ? '\xFF' : c;
  return out;
}

using LzhReader = ReaderFixture<Cls_LZH>;

TEST(LzhTables, MethodTexts) {
  EXPECT_EQ(LzhMethodText("lzs"), "LZSS with 2kb window");
  EXPECT_EQ(LzhMethodText("lz4"), "no compression");
  EXPECT_EQ(LzhMethodText("lhd"), "no compression (this is a directory, not a file!)");
  EXPECT_EQ(LzhMethodText("lh0"), "no compression (could be a directory or a file)");
  EXPECT_EQ(LzhMethodText("lh1"), "LZH with 4kb window, dynamic Huffman");
  EXPECT_EQ(LzhMethodText("lh7"), "LZH with 64kb window, static canonical Huffman");
  EXPECT_EQ(LzhMethodText("lh9"), "Unknown");
  EXPECT_EQ(LzhMethodText("LH5"), "Unknown");
}

TEST_F(LzhReader, ListsEveryMemberOfALevel0Header) {
  List(Level0({.method = "-lhd-", .name = "DOCS\\", .data = "", .original = 0}) +
       Level0({.name = "DOCS\\README.TXT", .data = "12345", .original = 40, .crc = 0xA001}) +
       Level0({.method = "-lh0-", .name = "EMPTY/", .data = "", .original = 0}) +
       Level0({.method = "-lh9-", .name = "NEW.BIN", .after_crc = "U extension"}) + std::string(1, '\0'));
  EXPECT_EQ(state.ArchiveKind, kKindLzh);
  ASSERT_EQ(Names(), (std::vector<std::string>{"DOCS\\", "DOCS\\README.TXT", "EMPTY/", "NEW.BIN"}));
  EXPECT_TRUE(reader.IsDir(1));
  EXPECT_FALSE(reader.IsDir(2));
  EXPECT_TRUE(reader.IsDir(3));
  EXPECT_EQ(reader.Method(1), "no compression (this is a directory, not a file!)");
  EXPECT_EQ(reader.Method(2), "LZH with 8kb window, static canonical Huffman");
  EXPECT_EQ(reader.Method(4), "Unknown");
  EXPECT_EQ(reader.CRC32(2), 40961);
  EXPECT_EQ(reader.Compressed_Size(2), 5);
  EXPECT_EQ(reader.UnCompressed_Size(2), 40);
  EXPECT_EQ(reader.FileDateTime(2), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_FALSE(reader.Encrypted(2));
  EXPECT_EQ(reader.CommentsFile(2), "Not Supported");
  EXPECT_EQ(reader.CommentsFile(5), "");
  for (std::int32_t any : {0, 2, 99}) {
    EXPECT_EQ(reader.SystemMadeBy(any), "UnKnown");
    EXPECT_EQ(reader.VersionMadeBy(any), "UnKnown");
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(LzhReader, TheWalkAndItsEnds) {
  std::string many;
  for (int i = 0; i < 150; ++i) many += Level0({.name = "F" + std::to_string(i)});
  const struct {
    const char* label;
    std::string bytes;
    std::size_t count;
    std::string last;
  } cases[] = {
      {"more than 100 members", many + std::string(1, '\0'), 150, "F149"},
      {"one-character name", Level0({.name = "A"}) + Level0({.name = "B"}), 2, "B"},
      {"junk after the closing zero", Level0({.name = "A"}) + std::string(1, '\0') + "junk data!!!!\n", 1, "A"},
      {"a -pm0- member ends the listing", Level0({.name = "A"}) + Level0({.method = "-pm0-", .name = "B"}), 1, "A"},
      {"data running past the end", Level0({.name = "A"}) + Level0({.name = "CUT", .data = "0123456789"}).substr(0, 30),
       2, "CUT"},
      {"header too short for its CRC", Level0({.name = "A"}).substr(0, 24).replace(0, 1, "\x16") + "abc" +
                                           Level0({.name = "B"}),
       2, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(c.bytes, "a.lzh");
    ASSERT_EQ(reader.FileCount(), static_cast<std::int32_t>(c.count));
    EXPECT_EQ(reader.FileName(reader.FileCount()), c.last);
    EXPECT_TRUE(ui.shown().empty());
  }
}

// Level 1: the extended headers follow the header, counted in the compressed size; they
// give the name, its folder and a Unix time.
TEST_F(LzhReader, Level1ExtendedHeaders) {
  List(Level1({.name = "short.txt",
               .data = "12345",
               .original = 9,
               .ext = {{0x01, "a longer name.txt"}, {0x02, Dir("docs/deep/")}, {0x54, std::string("\x00\xCA\x9A\x3B", 4)}}}) +
       Level1({.name = "plain.txt"}) + std::string(1, '\0'));
  ASSERT_EQ(Names(), (std::vector<std::string>{"docs/deep/a longer name.txt", "plain.txt"}));
  EXPECT_EQ(reader.Compressed_Size(1), 5);
  EXPECT_EQ(reader.UnCompressed_Size(1), 9);
  EXPECT_EQ(reader.FileDateTime(1), MakeDate({2001, 9, 9, 1, 46, 40}));  // 1000000000
  EXPECT_EQ(reader.FileDateTime(2), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_EQ(reader.entries()[0].DataPos, Level1({.name = "short.txt", .data = "", .ext = {}}).size() +
                                              (3 + 17) + (3 + 10) + (3 + 4));
  EXPECT_TRUE(ui.shown().empty());
}

// Levels 2 and 3: a 16-bit (32-bit) header size, a Unix time, the names in extended headers.
TEST_F(LzhReader, Level2And3Headers) {
  const std::string padding(240, 'p');  // makes the level-2 header size 0x0117: its low byte is below 24
  List(Level2({.name = "", .data = "12345", .original = 9, .time = 1000000001,
               .ext = {{0x01, "file.txt"}, {0x02, Dir("docs/")}, {0x3F, padding}}}) +
       Level2({.method = "-lhd-", .data = "", .original = 0, .ext = {{0x02, Dir("docs/")}}}) +
       Level2({.ext = {{0x01, "big.bin"}, {0x42, std::string("\x03\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 16)}}}) +
       Level3({.data = "xy", .ext = {{0x01, "three.txt"}}}) + Level2({.ext = {{0x01, "last"}}}) +
       std::string(1, '\0'));
  ASSERT_EQ(Names(), (std::vector<std::string>{"docs/file.txt", "docs/", "big.bin", "three.txt", "last"}));
  EXPECT_EQ(reader.Compressed_Size(1), 5);
  EXPECT_EQ(reader.UnCompressed_Size(1), 9);
  EXPECT_EQ(reader.FileDateTime(1), MakeDate({2001, 9, 9, 1, 46, 41}));
  EXPECT_TRUE(reader.IsDir(2));
  EXPECT_EQ(reader.UnCompressed_Size(3), -1);  // 4 GiB: beyond the member's 32 bits
  EXPECT_EQ(reader.entries()[2].UnpackedSize, std::int64_t{1} << 32);
  EXPECT_EQ(reader.Compressed_Size(4), 2);
  EXPECT_EQ(reader.entries()[0].HeaderLevel, 2);
  EXPECT_EQ(reader.entries()[3].HeaderLevel, 3);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(LzhReader, FilesItDoesNotList) {
  const std::string too_short = Level0({.name = "A"}).replace(0, 1, "\x15");
  for (const std::string& bytes : {std::string(), std::string(1, '\0'), std::string("PK\x03\x04 and more"), too_short,
                                   Level0({.method = "-pm0-", .name = "A"})}) {
    List(bytes, "a.lzh");
    EXPECT_EQ(state.ArchiveKind, kKindNone);
    EXPECT_EQ(state.EntryCount, 0);
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(LzhReader, DamagedHeadersEndTheListingWithAMessage) {
  const std::string first = Level0({.name = "KEPT"});
  const std::string at = "the LHA header at offset " + std::to_string(first.size());
  std::string tiny_ext = Level2({.ext = {{0x01, "x"}}});
  tiny_ext[24] = 2;  // the first extended header claims 2 bytes
  const struct {
    const char* label;
    std::string rest;
    std::string description;
  } cases[] = {
      {"level-0 header cut short", Level0({.name = "CUT.TXT"}).substr(0, 20), "Input past end of file"},
      {"level-2 header size past the end", Level2({.ext = {{0x01, "cut.txt"}}}).substr(0, 30),
       "Input past end of file"},
      {"name past the header", Level0({.name = "NAME"}).replace(0, 1, "\x17"),
       at + " has a name of 4 bytes that runs past its 23-byte header"},
      {"extended header of 2 bytes", tiny_ext, at + " has an extended header of 2 bytes"},
      {"extended headers beyond the compressed size",
       Level1({.name = "X", .data = "", .ext = {{0x01, "long name"}}}).replace(7, 4, std::string("\x02\0\0\0", 4)),
       at + " has an extended header running past the header's own size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_LZH lzh(state, boxes);
    WriteBytes(dir / "d.lzh", first + c.rest);
    EXPECT_EQ(lzh.Get_Contents(dir / "d.lzh"), 0);
    EXPECT_EQ(state.ArchiveKind, kKindLzh);
    EXPECT_EQ(state.EntryCount, 1);
    EXPECT_EQ(Boxes(boxes), std::vector<Box>{ListingError(c.description)});
  }
}

// --- the corpus, compared with the peer's own listing ---

struct PeerEntry {
  std::string name, method, crc, stamp;
  std::int32_t packed = 0, size = 0;
};

// `lha v`: permissions (or [generic]), owner, packed, size, ratio, method, CRC, stamp, name.
std::vector<PeerEntry> LhaListing(const std::string& text) {
  std::vector<PeerEntry> out;
  std::istringstream lines(text);
  std::string line;
  int rules = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("----------", 0) == 0) {
      ++rules;
      continue;
    }
    if (rules != 1) continue;
    std::istringstream f(line);
    std::vector<std::string> tokens;
    for (std::string t; f >> t;) tokens.push_back(t);
    std::size_t m = 0;
    while (m < tokens.size() && !(tokens[m].size() == 5 && tokens[m][0] == '-' && tokens[m][4] == '-')) ++m;
    if (m < 3 || m + 4 >= tokens.size()) continue;
    PeerEntry e;
    e.packed = std::stoi(tokens[m - 3]);
    e.size = std::stoi(tokens[m - 2]);
    e.method = tokens[m].substr(1, 3);
    e.crc = tokens[m + 1];
    e.stamp = tokens[m + 2] + " " + tokens[m + 3] + " " + tokens[m + 4];
    // The name is the rest of the line after the stamp.
    std::size_t pos = 0;
    for (std::size_t i = 0; i <= m + 4; ++i) pos = line.find(tokens[i], pos) + tokens[i].size();
    e.name = line.substr(line.find_first_not_of(' ', pos));
    out.push_back(e);
  }
  return out;
}

std::string PeerName(std::string name) {  // symlinks as lhasa shows them, "/" between folders
  const auto bar = name.find('|');
  if (bar != std::string::npos) name.replace(bar, 1, " -> ");
  for (char& c : name) c = c == '\\' ? '/' : c;
  return LowerAscii(name);
}

TEST_F(LzhReader, CorpusAgreesWithThePeer) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  ASSERT_EQ(reader.Get_Contents(corpus + "/lha/LH113.LZH"), 0);
  ASSERT_EQ(Names(), (std::vector<std::string>{"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}));
  EXPECT_EQ(reader.Method(1), "LZH with 4kb window, dynamic Huffman");
  EXPECT_EQ(reader.CRC32(3), 0xE2C5);
  EXPECT_EQ(reader.Compressed_Size(3), 24001);
  // Level 0 to 3, then a level-3 header whose size runs far past the end.
  ASSERT_EQ(reader.Get_Contents(corpus + "/lha/test_read_format_lha_oversize_header.lzh"), 0);
  EXPECT_EQ(reader.FileCount(), 18);
  EXPECT_EQ(Boxes(ui), std::vector<Box>{ListingError("Input past end of file")});
  if (!HaveTool("lha")) GTEST_SKIP() << "lha is not installed";
  for (const char* name : {"LH0.LZH", "LH5.LZH", "LH113.LZH", "test_read_format_lha_header0.lzh",
                           "test_read_format_lha_header1.lzh", "test_read_format_lha_header2.lzh",
                           "test_read_format_lha_lh6.lzh", "test_read_format_lha_lh7.lzh",
                           "test_read_format_lha_withjunk.lzh", "test_read_format_lha_bugfix_0.lzh"}) {
    SCOPED_TRACE(name);
    const auto peer = LhaListing(Capture(corpus + "/lha", std::string("lha v ") + name));
    ASSERT_FALSE(peer.empty());
    ASSERT_EQ(reader.Get_Contents(corpus + "/lha/" + name), 0);
    ASSERT_EQ(reader.FileCount(), static_cast<std::int32_t>(peer.size()));
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
      const PeerEntry& p = peer[static_cast<std::size_t>(i) - 1];
      SCOPED_TRACE(p.name);
      EXPECT_EQ(PeerName(reader.FileName(i)), LowerAscii(p.name));
      EXPECT_EQ(reader.Compressed_Size(i), p.packed);
      EXPECT_EQ(reader.UnCompressed_Size(i), p.size);
      EXPECT_EQ(reader.Method(i), LzhMethodText(p.method));
      char crc[8];
      std::snprintf(crc, sizeof crc, "%04x", static_cast<unsigned>(reader.CRC32(i)));
      EXPECT_EQ(crc, p.crc);
    }
  }
}

}  // namespace
}  // namespace veklib
