// The ARJ reader: headers built here for the layout and its edge cases, archives made by
// the arj tool and compared with its own listing (arj v) and extraction (arj x), and the
// corpus.
#include "veklib/readers/arj.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/error.h"
#include "tests/test_support/time_zone.h"
#include "tests/veklib/readers/listed_support.h"
#include "veklib/disk_io.h"
#include "veklib/entry_output.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

struct ArjMember {
  std::string name;
  std::string comment;
  std::string data = "abc";
  std::uint32_t original = 3;
  std::uint8_t first_size = 30;
  std::uint8_t version = 11, min_version = 10, host = 0, flags = 0, method = 1, type = 0, modifier = 0;
  std::uint32_t time = 0x3C2A5A8F;  // DOS 2010-01-10 11:20:30
  std::uint32_t crc = 0x12345678;
  std::uint16_t chapters = 0;  // in the main header: the encryption version, then the last chapter
  std::string after_fixed;  // fields of later versions before the name
  std::vector<std::string> ext_headers;
};

std::string Header(const ArjMember& m) {
  std::string basic;
  Put8(basic, m.first_size);
  Put8(basic, m.version);
  Put8(basic, m.min_version);
  Put8(basic, m.host);
  Put8(basic, m.flags);
  Put8(basic, m.method);
  Put8(basic, m.type);
  Put8(basic, m.modifier);
  Put32(basic, m.time);
  Put32(basic, static_cast<std::uint32_t>(m.data.size()));
  Put32(basic, m.original);
  Put32(basic, m.crc);
  Put16(basic, 0);
  Put16(basic, 0x1A4);
  Put16(basic, m.chapters);
  basic += m.after_fixed + m.name + '\0' + m.comment + '\0';
  std::string h = "\x60\xEA";
  Put16(h, static_cast<std::uint32_t>(basic.size()));
  h += basic;
  Put32(h, 0);  // basic header CRC, not checked
  for (const auto& ext : m.ext_headers) {
    Put16(h, static_cast<std::uint32_t>(ext.size()));
    h += ext;
    Put32(h, 0);
  }
  Put16(h, 0);
  return h;
}
std::string Main(std::vector<std::string> ext_headers = {}, std::uint16_t chapters = 0) {
  return Header({.name = "A.ARJ", .data = "", .original = 0, .type = 2, .chapters = chapters, .ext_headers = ext_headers});
}
std::string Member(const ArjMember& m) { return Header(m) + m.data; }
const std::string kEnd("\x60\xEA\x00\x00", 4);

using ArjReader = ReaderFixture<Cls_Arj>;


TEST(ArjTables, MethodAndSystemTexts) {
  EXPECT_EQ(ArjMethodText(0), "No Compression");
  EXPECT_EQ(ArjMethodText(3), "Small");
  EXPECT_EQ(ArjMethodText(4), "Fastest");
  EXPECT_EQ(ArjMethodText(5), "Unknown");
  EXPECT_EQ(ArjSystemText(0), "MS-DOS and OS/2 (FAT / VFAT / FAT32 file systems)");
  EXPECT_EQ(ArjSystemText(2), "UNIX");
  EXPECT_EQ(ArjSystemText(9), "VAX VMS");
  EXPECT_EQ(ArjSystemText(10), "unKnown");
  EXPECT_EQ(ArjSystemText(11), "unKnown");
}

TEST_F(ArjReader, ListsEveryMemberOfALocalHeader) {
  List(Main() + Member({.name = "DOCS", .data = "", .original = 0, .type = 3}) +
       Member({.name = "DOCS\\README.TXT", .comment = "the readme", .data = "12345", .original = 9,
               .version = 11, .min_version = 10, .flags = 0x03, .method = 4, .crc = 0x80000001}) +
       Member({.name = "unix.txt", .host = 2, .time = 1000000000}) + Member({.name = "new.txt", .host = 11}) +
       kEnd);
  EXPECT_EQ(state.ArchiveKind, kKindArj);
  ASSERT_EQ(Names(), (std::vector<std::string>{"DOCS", "DOCS\\README.TXT", "unix.txt", "new.txt"}));
  EXPECT_TRUE(reader.IsDir(1));
  EXPECT_FALSE(reader.IsDir(2));  // flag 0x02 says nothing about folders
  EXPECT_TRUE(reader.Encrypted(2));
  EXPECT_FALSE(reader.Encrypted(3));
  EXPECT_EQ(reader.Method(2), "Fastest");
  EXPECT_EQ(reader.CRC32(2), static_cast<std::int32_t>(0x80000001));
  EXPECT_EQ(reader.Compressed_Size(2), 5);
  EXPECT_EQ(reader.UnCompressed_Size(2), 9);
  EXPECT_EQ(reader.CommentsFile(2), "the readme");
  EXPECT_EQ(reader.CommentsPack(), "");
  EXPECT_EQ(reader.VersionMadeBy(2), "1.1");
  EXPECT_EQ(reader.VersionNeeded(2), "1.0");
  EXPECT_EQ(reader.SystemMadeBy(2), "MS-DOS and OS/2 (FAT / VFAT / FAT32 file systems)");
  EXPECT_EQ(reader.SystemMadeBy(4), "unKnown");
  EXPECT_EQ(reader.SystemNeeded(2), "unKnown");
  EXPECT_EQ(reader.FileDateTime(2), DosDateTimeToDate(0x3C2A, 0x5A8F));
  // Made on UNIX: 1000000000 seconds after 1970 is 2001-09-09 01:46:40.
  EXPECT_EQ(reader.FileDateTime(3), MakeDate({2001, 9, 9, 1, 46, 40}));
  EXPECT_EQ(reader.SystemNeeded(5), "");
  EXPECT_EQ(reader.CommentsFile(0), "");
  EXPECT_THROW(reader.CommentsFile(5), common::Error);
  EXPECT_TRUE(ui.shown().empty());
}

// Times of archives made on UNIX are moments: shown on the local clock, as arj v shows
// them; DOS times stay as stored.
TEST_F(ArjReader, UnixTimesShowOnTheLocalClock) {
  const test_support::ScopedTimeZone zone(test_support::kEasternZone);
  if (!zone.changed()) GTEST_SKIP() << "the zone comes from the system here";
  List(Main() + Member({.name = "unix.txt", .host = 2, .time = 1000000000}) + Member({.name = "dos.txt"}) + kEnd);
  EXPECT_EQ(reader.FileDateTime(1), MakeDate({2001, 9, 8, 21, 46, 40}));  // 01:46:40 UTC
  EXPECT_EQ(reader.FileDateTime(2), DosDateTimeToDate(0x3C2A, 0x5A8F));
}

// Fields of later versions, chains of extended headers: the names and the next header
// are still found.
TEST_F(ArjReader, StepsOverWhatLaterVersionsAdd) {
  const struct {
    const char* label;
    std::string main;
    ArjMember member;
  } cases[] = {
      {"extended file position", Main(), {.name = "PART.TXT", .first_size = 34, .flags = 0x08, .after_fixed = "POS!"}},
      {"first header size beyond the fixed fields", Main(),
       {.name = "LATER.TXT", .first_size = 46, .after_fixed = std::string(16, 't')}},
      {"two extended headers", Main(), {.name = "EXT.TXT", .ext_headers = {"first", "second one"}}},
      {"extended headers in the main header", Main({"main ext", "and more"}), {.name = "PLAIN.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(c.main + Member(c.member) + Member({.name = "NEXT.TXT", .data = "zz"}) + kEnd);
    EXPECT_EQ(Names(), (std::vector<std::string>{c.member.name, "NEXT.TXT"}));
    EXPECT_EQ(reader.Compressed_Size(2), 2);
    EXPECT_TRUE(ui.shown().empty());
  }
}

TEST_F(ArjReader, EmptyArchivesAndOtherFiles) {
  List(Main() + kEnd);
  EXPECT_EQ(state.ArchiveKind, kKindArj);
  EXPECT_EQ(reader.FileCount(), 0);
  // A member followed by something other than a header: the walk ends quietly.
  List(Main() + Member({.name = "ONE"}) + "not a header");
  EXPECT_EQ(Names(), std::vector<std::string>{"ONE"});
  for (const std::string& other : {std::string("\x60"), std::string("PK\x03\x04"), std::string()}) {
    List(other);
    EXPECT_EQ(state.ArchiveKind, kKindNone);
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ArjReader, DamagedHeadersEndTheListingWithAMessage) {
  const std::string first = Main() + Member({.name = "KEPT"});
  std::string short_basic = "\x60\xEA";
  Put16(short_basic, 10);
  short_basic += std::string(10, '\0');
  const struct {
    const char* label;
    std::string rest;
    std::string description;
  } cases[] = {
      {"header cut short", Header({.name = "CUT"}).substr(0, 20), "Input past end of file"},
      {"extended header cut short", Header({.name = "CUT", .ext_headers = {"0123456789"}}).substr(0, 52),
       "Input past end of file"},
      {"basic header below its fields", short_basic + std::string(10, '\0'),
       "the ARJ header at offset " + std::to_string(first.size()) + " is 10 bytes, fewer than the 30 of its fields"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Arj arj(state, boxes);
    WriteBytes(dir / "d.arj", first + c.rest);
    EXPECT_EQ(arj.Get_Contents(dir / "d.arj"), 0);
    EXPECT_EQ(state.ArchiveKind, kKindArj);
    EXPECT_EQ(arj.FileCount(), 1);
    EXPECT_EQ(Boxes(boxes), std::vector<Box>{ListingError(c.description)});
  }
}

// The stored member m with its data garbled by password: each byte XORed with the next
// password byte plus the header's modifier.
ArjMember Garbled(ArjMember m, const std::string& password) {
  m.flags |= 0x01;
  for (std::size_t i = 0; i < m.data.size(); ++i) {
    m.data[i] = static_cast<char>(m.data[i] ^ static_cast<char>(password[i % password.size()] + m.modifier));
  }
  return m;
}

// What extraction makes of each kind of member: written, checked, named and skipped, or
// passed over.
TEST_F(ArjReader, ExtractsOrSkipsEachKindOfMember) {
  const std::string text = "the stored text";
  const ArjMember plain{.name = "S.TXT", .data = text, .original = 15, .method = 0, .crc = Crc(text)};
  auto with = [&](ArjMember m, auto change) {
    change(m);
    return m;
  };
  const std::map<std::string, std::string> written{{"S.TXT", text}}, nothing;
  const struct {
    const char* label;
    std::string main;
    ArjMember member;
    std::string password;
    std::vector<std::string> messages;
    std::map<std::string, std::string> tree;
    std::int16_t result;
  } cases[] = {
      {"stored", Main(), plain, "", {}, written, 0},
      {"garbled", Main(), Garbled(with(plain, [](ArjMember& m) { m.modifier = 0xED; }), "pw"), "pw", {}, written, 0},
      {"altered data", Main(), with(plain, [](ArjMember& m) { m.data[3] = 'X'; }), "",
       {"CRC calculation failed"}, {{"S.TXT", "theXstored text"}}, 0},
      {"unknown method", Main(), with(plain, [](ArjMember& m) { m.method = 7; }), "",
       {"Not extracted: \"S.TXT\" uses the method 7, which this library cannot decode"}, nothing, -10},
      {"strong encryption", Main({}, 0x0002), with(plain, [](ArjMember& m) { m.flags = 0x01; }), "",
       {"Not extracted: \"S.TXT\" uses the strong encryption of ARJ (version 2), which this library cannot decode"},
       nothing, -10},
      {"continued in the next volume", Main(), with(plain, [](ArjMember& m) { m.flags = 0x04; }), "",
       {"Not extracted: \"S.TXT\" continues in the next volume"}, nothing, -10},
      {"continued from the previous volume", Main(),
       with(plain, [](ArjMember& m) { m.flags = 0x08, m.first_size = 34, m.after_fixed = "POS!"; }), "",
       {"Not extracted: \"S.TXT\" continues from the previous volume"}, nothing, -10},
      {"an earlier chapter", Main({}, 0x0200), with(plain, [](ArjMember& m) { m.chapters = 0x0101; }), "",
       {"Not extracted: \"S.TXT\" belongs to chapter 1, not to the archive's current chapter 2"}, nothing, -10},
      {"the current chapter", Main({}, 0x0300), with(plain, [](ArjMember& m) { m.chapters = 0x0301; }), "", {},
       written, 0},
      {"a chapter label", Main({}, 0x0100), {.name = "<<<001>>>", .data = "", .original = 0, .type = 5}, "", {},
       nothing, 0},
      {"a volume label", Main(), {.name = "LABEL", .data = "", .original = 0, .type = 4}, "", {}, nothing, 0},
      {"method 4 data cut short", Main(),
       with(plain, [](ArjMember& m) { m.method = 4, m.data = std::string(1, '\0'); }), "",
       {"S.TXT: the compressed data ends early", "CRC error", "Error in decompressed size"}, {{"S.TXT", ""}}, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    if (!c.password.empty()) boxes.QueueInput(c.password);
    Cls_Arj arj(state, boxes);
    WriteBytes(dir / "x.arj", c.main + Member(c.member) + kEnd);
    ASSERT_EQ(arj.Get_Contents(dir / "x.arj"), 0);
    std::string out = dir / ("out" + std::to_string(n++));
    EXPECT_EQ(arj.unpack(All(1), out), c.result);
    EXPECT_EQ(Messages(boxes), c.messages);
    EXPECT_EQ(Tree(out), c.tree);
  }
}

TEST_F(ArjReader, PasswordLeftEmptyStopsTheExtraction) {
  const std::string text = "secret text";
  List(Main() + Member(Garbled({.name = "G.TXT", .data = text, .original = 11, .method = 0, .crc = Crc(text)}, "pw")) +
       kEnd);
  ui.QueueInput("");
  std::string out = dir / "out";
  EXPECT_EQ(reader.unpack(All(1), out), -1);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{"Password is incorrect"});
  EXPECT_TRUE(Tree(out).empty());
}

// --- the peer's own listing ---

struct PeerEntry {
  std::string name, host, date;
  std::int32_t original = 0, compressed = 0;
  char method = 0;
  bool garbled = false;
  bool folder = false;
};

// `arj v`: "001) path", then version, host, sizes, ratio, date and time, and the flags
// under BPMGS.
std::vector<PeerEntry> ArjListing(const std::string& text) {
  std::vector<PeerEntry> out;
  std::istringstream lines(text);
  std::string line;
  std::size_t flags_at = std::string::npos;
  while (std::getline(lines, line)) {
    if (line.rfind("------------ ", 0) == 0 && flags_at == std::string::npos) flags_at = line.rfind(' ') + 1;
    if (line.size() < 6 || line[3] != ')' || line.find_first_not_of("0123456789") != 3) continue;
    PeerEntry e;
    e.name = line.substr(5);
    std::string details;
    std::getline(lines, details);
    std::istringstream f(details);
    std::string version, yymmdd, hms, ratio, attributes;
    f >> version >> e.host >> e.original >> e.compressed >> ratio >> yymmdd >> hms >> attributes;
    e.folder = attributes.size() == 10 && attributes[0] == 'd';
    const int yy = std::stoi(yymmdd.substr(0, 2));
    e.date = std::to_string(yy >= 80 ? 1900 + yy : 2000 + yy) + yymmdd.substr(2) + " " + hms;
    e.method = details.size() > flags_at + 2 ? details[flags_at + 2] : '?';
    e.garbled = details.size() > flags_at + 3 && details[flags_at + 3] == '1';
    out.push_back(e);
  }
  return out;
}

// Compares every entry with the peer's listing of the same archive.
void ExpectSameAsPeer(Cls_Arj& reader, const std::string& archive, const std::map<std::string, std::string>& files = {}) {
  SCOPED_TRACE(archive);
  const auto dir = stdfs::path(archive).parent_path().string();
  const auto peer = ArjListing(Capture(dir, "arj v " + Quote(archive)));
  ASSERT_FALSE(peer.empty());
  ASSERT_EQ(reader.Get_Contents(archive), 0);
  ASSERT_EQ(reader.FileCount(), static_cast<std::int32_t>(peer.size()));
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
    const PeerEntry& p = peer[static_cast<std::size_t>(i) - 1];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(reader.FileName(i), p.name);
    EXPECT_EQ(reader.UnCompressed_Size(i), p.original);
    EXPECT_EQ(reader.Compressed_Size(i), p.compressed);
    EXPECT_EQ(DateText(reader.FileDateTime(i)), p.date);
    EXPECT_EQ(reader.Method(i), ArjMethodText(static_cast<std::uint8_t>(p.method - '0')));
    EXPECT_EQ(reader.Encrypted(i), p.garbled);
    EXPECT_EQ(reader.IsDir(i), p.folder);
    EXPECT_EQ(reader.SystemMadeBy(i), p.host == "MS-DOS" ? ArjSystemText(0) : p.host);
    auto it = files.find(p.name);
    if (it != files.end()) {
      EXPECT_EQ(static_cast<std::uint32_t>(reader.CRC32(i)), Crc(it->second));
    }
  }
}

struct PeerArj : ArjReader {
  std::map<std::string, std::string> files;
  void SetUp() override {
    if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    std::string binary;
    std::uint32_t x = 7;
    for (int i = 0; i < 30000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    // Some 400 KiB of text and noise in turns: every method's window wraps and is handed
    // over several times.
    std::string mixed;
    for (int part = 0; mixed.size() < 400 * 1024; ++part) {
      for (int i = 0; i < 300; ++i) mixed += "record " + std::to_string(part) + ":" + std::to_string(i * 31 % 977) + "\n";
      for (int i = 0; i < 6000; ++i) mixed += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    }
    files = {{"src/a.txt", "hello\n"}, {"src/docs/text.txt", text}, {"src/random.bin", binary}, {"src/empty", ""},
             {"src/mixed.dat", mixed}};
    for (auto& [name, bytes] : files) {
      stdfs::create_directories(stdfs::path(dir / name).parent_path());
      WriteBytes(dir / name, bytes);
    }
    stdfs::create_directories(dir / "src/emptydir");
    RunTool("touch -d '2019-03-04 05:06:07' " + Quote(dir / "src/a.txt"));
  }
};

// arj a -mN for every method, made on UNIX (Unix times); -2d keeps DOS times and host;
// -g garbles; -a1 stores the folders too.
TEST_F(PeerArj, EveryMethodAndHost) {
  for (const char* options : {"-m0", "-m1", "-m2", "-m3", "-m4", "-2d -m1", "-gsecret", "-a1"}) {
    SCOPED_TRACE(options);
    const std::string archive = dir / "t.arj";
    stdfs::remove(archive);
    ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && TZ=UTC arj a -r -y " + options + " t.arj src"), 0);
    ExpectSameAsPeer(reader, archive, files);
  }
  EXPECT_TRUE(ui.shown().empty());
}

// Extraction by us and by arj x of the same archive: the same files, for every method,
// garbled and not, DOS-made, with folders.
TEST_F(PeerArj, ExtractsAsArjDoes) {
  for (const char* options : {"-m0", "-m1", "-m2", "-m3", "-m4", "-m1 -gsecret", "-m4 -gsecret", "-m0 -gsecret",
                              "-a1 -2d -m2"}) {
    SCOPED_TRACE(options);
    const std::string archive = dir / "t.arj";
    const std::string peer = dir / "peer", ours = dir / "ours";
    stdfs::remove(archive);
    stdfs::remove_all(peer);
    stdfs::remove_all(ours);
    stdfs::create_directories(peer);
    ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && arj a -r -y " + options + " t.arj src"), 0);
    ASSERT_EQ(RunTool("cd " + Quote(peer) + " && arj x -y -gsecret ../t.arj"), 0);
    platform::testing::ScriptedUi boxes;
    if (std::string(options).find("-g") != std::string::npos) boxes.QueueInput("secret");
    Cls_Arj arj(state, boxes);
    ASSERT_EQ(arj.Get_Contents(archive), 0);
    std::string to = ours;
    EXPECT_EQ(arj.unpack(All(arj.FileCount()), to), 0);
    EXPECT_EQ(Messages(boxes), std::vector<std::string>{});
    const auto expected = Tree(peer);
    EXPECT_EQ(expected.size(), files.size());
    EXPECT_EQ(FoldedOnWindows(Tree(ours)), FoldedOnWindows(expected));
    EXPECT_EQ(stdfs::is_directory(ours + "/src/emptydir"), std::string(options).find("-a1") != std::string::npos);
  }
}

TEST_F(PeerArj, WrongPasswordFailsTheCrcOfEveryFile) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && arj a -r -y -m0 -gsecret t.arj src"), 0);
  List(ReadBytes(dir / "t.arj"));
  ui.QueueInput("wrong");
  std::string to = dir / "out";
  EXPECT_EQ(reader.unpack(All(reader.FileCount()), to), 0);
  // Every file but the empty one.
  EXPECT_EQ(Messages(ui), std::vector<std::string>(files.size() - 1, "CRC calculation failed"));
}

// arj a -v: each volume alone gives the members that lie wholly in it and names the one
// cut between them. Stored, so the cut falls at a known place.
TEST_F(PeerArj, VolumesGiveWhatLiesWhollyInThem) {
  ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && arj a -y -m0 -v250k ../mv.arj a.txt mixed.dat docs/text.txt"), 0);
  ASSERT_TRUE(stdfs::exists(dir / "mv.a01"));
  ASSERT_FALSE(stdfs::exists(dir / "mv.a02"));
  const struct {
    const char* volume;
    std::string message;
    std::map<std::string, std::string> tree;
  } cases[] = {
      {"mv.arj", "Not extracted: \"mixed.dat\" continues in the next volume", {{"a.txt", "hello\n"}}},
      {"mv.a01", "Not extracted: \"mixed.dat\" continues from the previous volume",
       Tree(dir / "src/docs")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    platform::testing::ScriptedUi boxes;
    Cls_Arj arj(state, boxes);
    ASSERT_EQ(arj.Get_Contents(dir / c.volume), 0);
    std::string to = dir / (std::string("out-") + c.volume);
    EXPECT_EQ(arj.unpack(All(arj.FileCount()), to), -10);
    EXPECT_EQ(Messages(boxes), std::vector<std::string>{c.message});
    auto tree = FoldedOnWindows(Tree(to));
    const std::string in_docs = FoldedOnWindows({{"docs/text.txt", ""}}).begin()->first;
    if (tree.count(in_docs)) tree = {{"text.txt", tree[in_docs]}};
    EXPECT_EQ(FoldedOnWindows(tree), FoldedOnWindows(c.tree));
  }
}

// A byte altered well after the first window has been written: the damage shows as the CRC
// failing (after the decoder's own complaint, if it has one).
TEST_F(PeerArj, DamageAfterTheFirstWindowFailsTheCrc) {
  for (const char* method : {"-m0", "-m1", "-m3", "-m4"}) {
    SCOPED_TRACE(method);
    const std::string archive = dir / "d.arj";
    stdfs::remove(archive);
    ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && arj a -y " + std::string(method) + " ../d.arj mixed.dat"), 0);
    std::string bytes = ReadBytes(archive);
    List(bytes);
    const ArjEntry& e = reader.entries().at(0);
    bytes[e.DataPos + static_cast<std::uint64_t>(e.PackedSize) * 3 / 4] ^= 0x10;
    platform::testing::ScriptedUi boxes;
    Cls_Arj arj(state, boxes);
    WriteBytes(archive, bytes);
    ASSERT_EQ(arj.Get_Contents(archive), 0);
    std::string to = dir / "out";
    EXPECT_EQ(arj.unpack(All(1), to), 0);
    const auto said = Messages(boxes);
    EXPECT_NE(std::find(said.begin(), said.end(), "CRC calculation failed"), said.end()) << testing::PrintToString(said);
  }
}

// --- the corpus, read in place and compared with the peer too ---

TEST_F(ArjReader, Corpus) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  // ARJ 0.20 for DOS, the old short main header.
  ASSERT_EQ(reader.Get_Contents(corpus + "/arj/ARJ020B.ARJ"), 0);
  ASSERT_EQ(Names(), (std::vector<std::string>{"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}));
  EXPECT_EQ(static_cast<std::uint32_t>(reader.CRC32(1)), 0xc71a6911u);
  EXPECT_EQ(reader.Compressed_Size(3), 22438);
  EXPECT_EQ(DateText(reader.FileDateTime(1)), "2025-02-14 13:21:10");
  EXPECT_EQ(reader.VersionMadeBy(1), "0.2");
  // ARJ 3.10 on UNIX: Unix times.
  ASSERT_EQ(reader.Get_Contents(corpus + "/arj/ARJ310.ARJ"), 0);
  ASSERT_EQ(reader.FileCount(), 15);
  EXPECT_EQ(reader.FileName(1), "TEST.ANS");
  EXPECT_EQ(DateText(reader.FileDateTime(1)), "2012-09-19 04:21:52");
  EXPECT_EQ(reader.SystemMadeBy(1), "UNIX");
  EXPECT_TRUE(ui.shown().empty());
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  for (const char* name : {"ARJ020B.ARJ", "ARJ310.ARJ"}) ExpectSameAsPeer(reader, corpus + "/arj/" + name);
}

TEST_F(ArjReader, ExtractsTheCorpus) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  // ARJ 0.20, method 1: the plain files are beside the corpus.
  ASSERT_EQ(reader.Get_Contents(corpus + "/arj/ARJ020B.ARJ"), 0);
  std::string to = dir / "out";
  EXPECT_EQ(reader.unpack(All(reader.FileCount()), to), 0);
  EXPECT_EQ(Tree(to), Tree(corpus + "/expected_content/defacto2"));
  // The others against their stored CRCs: methods 0 and 1 from UNIX, DOS-made, a long name.
  for (const char* name : {"arj/ARJ310.ARJ", "peers/cc_bla.arj", "peers/cc_bla.unix.arj", "peers/cc_long-name.arj"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(reader.Get_Contents(corpus + "/" + name), 0);
    CheckOnlyOutput nowhere;
    EXPECT_EQ(reader.UnpackTo(All(reader.FileCount()), nowhere), 0);
    EXPECT_EQ(nowhere.files, static_cast<std::uint64_t>(reader.FileCount()));
  }
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  const std::string peer = dir / "peer";
  stdfs::create_directories(peer);
  ASSERT_EQ(RunTool("cd " + Quote(peer) + " && arj x -y " + Quote(corpus + "/arj/ARJ310.ARJ")), 0);
  ASSERT_EQ(reader.Get_Contents(corpus + "/arj/ARJ310.ARJ"), 0);
  to = dir / "ours";
  EXPECT_EQ(reader.unpack(All(reader.FileCount()), to), 0);
  EXPECT_EQ(Tree(to), Tree(peer));
}

}  // namespace
}  // namespace veklib
