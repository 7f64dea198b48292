// The LHA reader: headers of every level built here for the walk and its edge cases, and
// the corpus compared with the peer's own listing (lha v of lhasa, which lists but does not
// write archives).
#include "veklib/readers/lzh.h"

#include <filesystem>
#include <map>
#include <sstream>

#include "common/crc16.h"
#include "common/text_encoding.h"
#include "tests/test_support/time_zone.h"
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
      {"PMarc members are listed", Level0({.name = "A"}) + Level0({.method = "-pm0-", .name = "B"}), 2, "B"},
      {"another kind of method id ends the listing", Level0({.name = "A"}) + Level0({.method = "-zz0-", .name = "B"}),
       1, "A"},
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

// UTF-16LE of a UTF-8 text, as the 0x44 and 0x45 headers hold it; "/" becomes FFFF.
std::string Utf16(const std::string& utf8) {
  std::string out;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    char32_t c = common::text::NextCodePoint(rest);
    if (c == '/') c = 0xFFFF;
    if (c >= 0x10000) {
      c -= 0x10000;
      Put16(out, 0xD800 + (c >> 10));
      c = 0xDC00 + (c & 0x3FF);
    }
    Put16(out, c);
  }
  return out;
}
std::string CodePage(std::uint32_t page) {
  std::string out;
  Put32(out, page);
  return out;
}

// Names into UTF-8: the UTF-16 name and folder headers (0x44, 0x45) where there are, else
// the stored name in the code page of a 0x46 header, else the bytes as stored (the format
// names no code page; lha v and 7zz show the bytes).
TEST_F(LzhReader, NamesIntoUtf8) {
  List(Level2({.ext = {{0x01, "____.txt"}, {0x02, Dir("__/_/")}, {0x44, Utf16("🎉表.txt")},
                       {0x45, Utf16("Привет/表")}}}) +
       Level1({.name = "_.txt", .ext = {{0x44, Utf16("café.txt")}}}) +
       Level2({.ext = {{0x01, "caf\x82.txt"}, {0x02, Dir("\x99l/")}, {0x46, CodePage(437)}}}) +
       Level2({.ext = {{0x46, CodePage(932)}, {0x01, "\x95\x5C.txt"}, {0x02, Dir("\x8A\xBF\x8E\x9A/")}}}) +
       Level2({.ext = {{0x01, "Привет.txt"}, {0x46, CodePage(65001)}}}) +
       Level2({.ext = {{0x01, "\x8F\x90\x88.txt"}, {0x46, CodePage(866)}}}) +
       Level0({.name = "\x8F\x90\x88.txt"}) + std::string(1, '\0'));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Привет/表/🎉表.txt", "café.txt", "Öl/café.txt", "漢字/表.txt",
                                               "Привет.txt", "\x8F\x90\x88.txt", "\x8F\x90\x88.txt"}));
  EXPECT_TRUE(ui.shown().empty());
  // Windows writers: UTF-16 where the code page cannot hold a name, CP932 (0x46) elsewhere;
  // as bsdtar tf lists them.
  if (const std::string corpus = CorpusDir(); !corpus.empty()) {
    ExpectNames(corpus + "/lha/test_read_format_lha_filename_utf16.lzh",
                {"ÜÖÄüöä/äöüÄÖÜ.txt", "ÜÖÄüöä/", "ÜÖÄüöä/テスト.txt", "テスト/äöüÄÖÜ.txt", "テスト/", "äöüÄÖÜ.txt"},
                dir / "utf16");
    ExpectNames(corpus + "/lha/test_read_format_lha_filename_cp932.lzh", {"漢字.txt", "表.txt"}, dir / "cp932");
  }
}

// The Unix times of level 1's extended header and of levels 2 and 3 are moments: shown on
// the local clock, as lha v shows them; level 0's DOS time stays as stored.
TEST_F(LzhReader, UnixTimesShowOnTheLocalClock) {
  const test_support::ScopedTimeZone zone(test_support::kEasternZone);
  if (!zone.changed()) GTEST_SKIP() << "the zone comes from the system here";
  const std::string billion("\x00\xCA\x9A\x3B", 4);  // 1000000000: 2001-09-09 01:46:40 UTC
  List(Level1({.name = "one.txt", .ext = {{0x54, billion}}}) +
       Level2({.time = 1000000000, .ext = {{0x01, "two.txt"}}}) + Level3({.time = 1000000000, .ext = {{0x01, "three.txt"}}}) +
       Level0({.name = "dos.txt"}) + std::string(1, '\0'));
  ASSERT_EQ(reader.FileCount(), 4);
  for (std::int32_t i = 1; i <= 3; ++i) EXPECT_EQ(reader.FileDateTime(i), MakeDate({2001, 9, 8, 21, 46, 40})) << i;
  EXPECT_EQ(reader.FileDateTime(4), DosDateTimeToDate(0x3C2A, 0x5A8F));
}

TEST_F(LzhReader, FilesItDoesNotList) {
  const std::string too_short = Level0({.name = "A"}).replace(0, 1, "\x15");
  for (const std::string& bytes : {std::string(), std::string(1, '\0'), std::string("PK\x03\x04 and more"), too_short,
                                   Level0({.method = "-zz0-", .name = "A"})}) {
    List(bytes, "a.lzh");
    EXPECT_EQ(state.ArchiveKind, kKindNone);
    EXPECT_EQ(state.EntryCount, 0);
  }
  EXPECT_TRUE(ui.shown().empty());
}

// A path that cannot be opened is the file system's error for it, not always "File not found".
TEST_F(LzhReader, APathThatCannotBeOpenedGivesItsOwnError) {
  const struct {
    std::string path;
    common::ErrorKind kind;
  } cases[] = {{dir / "missing.lzh", common::ErrorKind::FileNotFound},
               {dir.path(), common::ErrorKind::PathFileAccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      reader.Get_Contents(c.path);
      ADD_FAILURE() << "no error";
    } catch (const common::Error& e) {
      EXPECT_EQ(e.kind(), c.kind);
    }
  }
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
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  for (const char* name : {"LH0.LZH", "LH5.LZH", "LH113.LZH", "test_read_format_lha_header0.lzh",
                           "test_read_format_lha_header1.lzh", "test_read_format_lha_header2.lzh",
                           "test_read_format_lha_lh6.lzh", "test_read_format_lha_lh7.lzh",
                           "test_read_format_lha_withjunk.lzh", "test_read_format_lha_bugfix_0.lzh"}) {
    SCOPED_TRACE(name);
    const auto peer = LhaListing(Capture(corpus + "/lha", std::string("lhasa v ") + name));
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

// --- extraction ---

Selection All(std::int32_t count) { return Selection(static_cast<std::size_t>(count) + 1, true); }

std::vector<std::string> Texts(const platform::testing::ScriptedUi& boxes) {
  std::vector<std::string> out;
  for (const auto& s : boxes.shown()) out.push_back(s.text);
  return out;
}

// The regular files below root by their path with "/" (lower case: the peer lowers the
// names of DOS-made archives), and their bytes. Links are left out.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (!test_support::peer::IsLink(e.path().string()) && e.is_regular_file()) {
      out[LowerAscii(stdfs::relative(e.path(), root).generic_string())] = ReadBytes(e.path().string());
    }
  }
  return out;
}

struct Extraction {
  std::int16_t rc = 0;
  std::vector<std::string> messages;
  std::map<std::string, std::string> files;
};

Extraction ExtractAll(const std::string& archive, const std::string& to) {
  SharedState state;
  platform::testing::ScriptedUi boxes;
  Cls_LZH lzh(state, boxes);
  Extraction x;
  EXPECT_EQ(lzh.Get_Contents(archive), 0);
  std::string dest = to;
  stdfs::create_directories(dest);
  x.rc = lzh.unpack(All(lzh.FileCount()), dest);
  x.messages = Texts(boxes);
  x.files = FilesBelow(dest);
  return x;
}

// What `lha x` (lhasa) writes for the archive, or nothing without the peer.
std::optional<std::map<std::string, std::string>> PeerExtraction(const std::string& archive, const std::string& to) {
  if (!HaveTool("lhasa")) return std::nullopt;
  stdfs::create_directories(to);
  Capture(to, "lhasa xq " + Quote(archive));
  return FilesBelow(to);
}

std::string LinkMessage(const std::string& name, const std::string& target) {
  return "Not extracted: \"" + name + "\" is a symbolic link to \"" + target + "\"; links are not created";
}

// Every method the corpus holds; no box means every CRC-16 matched.
TEST_F(LzhReader, CorpusExtractsAsThePeerDoes) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  const std::vector<std::string> header0_links = {LinkMessage("dir2\\symlink1", "..\\file1"),
                                                  LinkMessage("dir2\\symlink2", "..\\file2")};
  const std::vector<std::string> unix_links = {LinkMessage("dir2/symlink1", "../file1"),
                                               LinkMessage("dir2/symlink2", "../file2")};
  const struct {
    const char* file;
    std::size_t files;
    std::vector<std::string> messages;
  } cases[] = {
      {"lha/LH0.LZH", 3, {}},                                // -lh0-
      {"lha/LH5.LZH", 3, {}},                                // -lh5-
      {"lha/LH113.LZH", 3, {}},                              // -lh1- of LHarc 1.13, 81 KiB
      {"peers/lhasa_lharc113_lh1.lzh", 1, {}},               // -lh1-
      {"peers/lhasa_amiga122_lh4.lzh", 1, {}},               // -lh4-
      {"peers/lhasa_atari_h1_lz5.lzh", 1, {}},               // -lz5-, level 1
      {"peers/lhasa_explzh_h2_lh5.lzh", 1, {}},              // level 2
      {"peers/lhasa_os2_h3_lh5.lzh", 1, {}},                 // level 3
      {"lha/test_read_format_lha_header0.lzh", 2, header0_links},
      {"lha/test_read_format_lha_lh6.lzh", 2, unix_links},   // -lh6-
      {"lha/test_read_format_lha_lh7.lzh", 2, unix_links},   // -lh7-
      {"lha/test_read_format_lha_bugfix_0.lzh", 1, {}},
      {"peers/lhasa_unix_h1_symlink2.lzh", 0, {LinkMessage("symlink", "path/to/target")}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string archive = corpus + "/" + c.file;
    const std::string at = dir / ("run" + std::to_string(run++));
    Extraction ours = ExtractAll(archive, at + "/ours");
    EXPECT_EQ(ours.rc, c.messages.empty() ? 0 : -10);
    EXPECT_EQ(ours.messages, c.messages);
    EXPECT_EQ(ours.files.size(), c.files);
    if (const auto peer = PeerExtraction(archive, at + "/peer")) {
      EXPECT_EQ(ours.files, *peer);
    }
  }
}

// Text lines drawn again and again from a pool, so matches reach across every window
// size, between a stretch of noise (literals) and a long run (distance 1).
std::string SampleData(std::size_t bytes) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    for (unsigned w = 0; w < 3 + next() % 9; ++w) {
      for (unsigned k = 0; k < 2 + next() % 8; ++k) line += static_cast<char>('a' + next() % 26);
      line += ' ';
    }
    line.back() = '\n';
    lines.push_back(line);
  }
  std::string out;
  while (out.size() < bytes) {
    out += lines[next() % lines.size()];
    if (out.size() % 50000 < 100) {
      for (int i = 0; i < 3000; ++i) out += static_cast<char>(next());
      out.append(700, 'z');
    }
  }
  out.resize(bytes);
  return out;
}

// jlha writes -lh0-, -lh5-, -lh6- and -lh7- with headers of level 0, 1 and 2; a member of
// 300 KiB makes every window slide.
TEST_F(LzhReader, JlhaArchivesOfEveryMethodAndLevel) {
  if (!HaveTool("jlha")) GTEST_SKIP() << "jlha is not installed";
  const std::string big = SampleData(300 << 10);
  stdfs::create_directories(dir / "src");
  WriteBytes(dir / "src/big.txt", big);
  WriteBytes(dir / "src/small.txt", "hello, hello, hello\n");
  WriteBytes(dir / "src/empty.txt", "");
  for (const char* options : {"a0z", "a2z", "a0o5", "a1o5", "a2o5", "a1o6", "a2o6", "a0o7", "a2o7"}) {
    SCOPED_TRACE(options);
    const std::string archive = dir / (std::string(options) + ".lzh");
    ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && jlha " + options + " " + Quote(archive) +
                      " big.txt small.txt empty.txt >/dev/null 2>&1"),
              0);
    Extraction ours = ExtractAll(archive, dir / (std::string(options) + "-ours"));
    EXPECT_EQ(ours.rc, 0);
    EXPECT_TRUE(ours.messages.empty()) << ours.messages.front();
    EXPECT_EQ(ours.files["big.txt"], big);
    EXPECT_EQ(ours.files["small.txt"], "hello, hello, hello\n");
    EXPECT_EQ(ours.files.count("empty.txt"), 1u);
    if (const auto peer = PeerExtraction(archive, dir / (std::string(options) + "-peer"))) {
      EXPECT_EQ(ours.files, *peer);
    }
  }
}

// No LHA writer at hand makes -lzs-: a small greedy encoder makes it here, its output
// trusted because the peer extracts the same bytes. Bits go most significant first: 1 and
// a byte for a literal; 0, an 11-bit ring position and a 4-bit length - 2 for a match.
std::string LzsEncode(const std::string& data) {
  constexpr std::size_t kRing = 2048, kStart = 2048 - 17;
  std::string out;
  std::uint32_t acc = 0;
  unsigned nbits = 0;
  auto put = [&](std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++nbits == 8) out += static_cast<char>(acc), acc = 0, nbits = 0;
    }
  };
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t best = 0, best_from = 0;
    // Matches only inside the data, at most a ring back, of 2 to 17 bytes.
    for (std::size_t from = i > kRing - 1 ? i - (kRing - 1) : 0; from < i; ++from) {
      std::size_t n = 0;
      while (n < 17 && i + n < data.size() && data[from + n] == data[i + n]) ++n;
      if (n > best) best = n, best_from = from;
    }
    if (best >= 2) {
      put(0, 1);
      put((kStart + best_from) % kRing, 11);
      put(static_cast<std::uint32_t>(best - 2), 4);
      i += best;
    } else {
      put(1, 1);
      put(static_cast<std::uint8_t>(data[i++]), 8);
    }
  }
  if (nbits) put(0, 8 - nbits);
  return out;
}

// A level-0 member with the header checksum that the peer checks.
std::string Checksummed(std::string member) {
  unsigned sum = 0;
  const std::size_t end = 2 + std::size_t{static_cast<std::uint8_t>(member[0])};
  for (std::size_t i = 2; i < end; ++i) sum += static_cast<std::uint8_t>(member[i]);
  member[1] = static_cast<char>(sum);
  return member;
}

TEST_F(LzhReader, LzsFromTheTestEncoder) {
  const std::string text = SampleData(9000) + std::string(40, ' ') + "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string packed = LzsEncode(text);
  ASSERT_LT(packed.size(), text.size());
  WriteBytes(dir / "lzs.lzh", Checksummed(Level0({.method = "-lzs-",
                                      .name = "LZS.TXT",
                                      .data = packed,
                                      .original = static_cast<std::uint32_t>(text.size()),
                                      .crc = common::Crc16(0, text.data(), text.size())})) +
                                  std::string(1, '\0'));
  Extraction ours = ExtractAll(dir / "lzs.lzh", dir / "ours");
  EXPECT_EQ(ours.rc, 0);
  EXPECT_TRUE(ours.messages.empty());
  EXPECT_TRUE(ours.files["lzs.txt"] == text);
  if (const auto peer = PeerExtraction(dir / "lzs.lzh", dir / "peer")) {
    EXPECT_TRUE(ours.files == *peer);
  }
}

// Methods not decoded are named and skipped; links are named and never made; damaged and
// cut data end with a message; the other members still come out.
TEST_F(LzhReader, SkippedAndDamagedMembers) {
  const std::string ok = Level0({.method = "-lh0-", .name = "OK.TXT", .data = "fine", .original = 4,
                                 .crc = common::Crc16(0, "fine", 4)});
  const struct {
    const char* label;
    std::string member;
    std::int16_t rc;
    std::string message;
  } cases[] = {
      {"-lh2-", Level0({.method = "-lh2-", .name = "A.TXT"}), -10,
       "Not extracted: \"A.TXT\" uses the method -lh2-, which this library cannot decode"},
      {"-lh3-", Level0({.method = "-lh3-", .name = "A.TXT"}), -10,
       "Not extracted: \"A.TXT\" uses the method -lh3-, which this library cannot decode"},
      {"-lhx-", Level0({.method = "-lhx-", .name = "A.TXT"}), -10,
       "Not extracted: \"A.TXT\" uses the method -lhx-, which this library cannot decode"},
      {"link in the name", Level1({.method = "-lh0-", .name = "", .data = "", .original = 0,
                                   .ext = {{0x01, "ln|../target"}}}),
       -10, LinkMessage("ln", "../target")},
      {"link by its mode", Level2({.method = "-lh0-", .data = "", .original = 0,
                                   .ext = {{0x01, "ln"}, {0x50, std::string("\xFF\xA1", 2)}}}),
       -10, LinkMessage("ln", "")},
      {"-pm2-", Level0({.method = "-pm2-", .name = "A.TXT"}), -10,
       "Not extracted: \"A.TXT\" uses the method -pm2-, which this library cannot decode"},
      {"-pm0- CRC wrong", Level0({.method = "-pm0-", .name = "A.TXT", .data = "abc", .crc = 1}), 0,
       "CRC calculation failed"},
      {"stored CRC wrong", Level0({.method = "-lh0-", .name = "A.TXT", .data = "abc", .crc = 1}), 0,
       "CRC calculation failed"},
      {"-lh5- cut short", Level0({.method = "-lh5-", .name = "A.TXT", .data = "\x00", .original = 100}), 0,
       "A.TXT: the compressed data ends early"},
      {"-lh5- bad table", Level0({.method = "-lh5-", .name = "A.TXT", .data = std::string("\x00\x05\xFF\xFF", 4),
                                  .original = 100}),
       0, "A.TXT: the code-length code gives 31 lengths for 19 symbols"},
      {"-lh1- cut short", Level0({.method = "-lh1-", .name = "A.TXT", .data = "\x12", .original = 100000}), 0,
       "A.TXT: the compressed data ends early"},
      {"-lz5- cut short", Level0({.method = "-lz5-", .name = "A.TXT", .data = "\xFF" "abc", .original = 100}), 0,
       "A.TXT: the compressed data ends early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(dir / "odd.lzh", c.member + ok + std::string(1, '\0'));
    const std::string to = dir / (std::string("out-") + std::to_string(&c - cases));
    Extraction x = ExtractAll(dir / "odd.lzh", to);
    EXPECT_EQ(x.rc, c.rc);
    ASSERT_FALSE(x.messages.empty());
    EXPECT_EQ(x.messages.front(), c.message);
    EXPECT_EQ(x.files["ok.txt"], "fine");
  }
}

// Damage after the first window of a real -lh5- member is caught by its CRC-16; a member
// cut inside its data says so. Both from the corpus.
TEST_F(LzhReader, DamagedCorpusData) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  std::string bytes = ReadBytes(corpus + "/lha/LH5.LZH");
  ASSERT_EQ(bytes.size(), 23656u + 5 + 1);
  bytes[12462] = static_cast<char>(bytes[12462] ^ 0x10);  // inside TESTDAT3.TXT, 11 KiB into its data
  WriteBytes(dir / "flipped.lzh", bytes);
  Extraction x = ExtractAll(dir / "flipped.lzh", dir / "flipped");
  EXPECT_EQ(x.messages, std::vector<std::string>{"CRC calculation failed"});
  EXPECT_EQ(x.files.size(), 3u);

  WriteBytes(dir / "cut.lzh", ReadBytes(corpus + "/lha/LH5.LZH").substr(0, 20000));
  x = ExtractAll(dir / "cut.lzh", dir / "cut");
  ASSERT_FALSE(x.messages.empty());
  EXPECT_EQ(x.messages.front(), "TESTDAT3.TXT: the compressed data ends early");
  EXPECT_EQ(x.files.count("testdat1.txt"), 1u);
}

}  // namespace
}  // namespace veklib
