// The ARC reader: headers built here for the chain and its edge cases, archives made by
// the arc tool and compared with its own listing (arc v), and the corpus.
#include "veklib/readers/arc.h"

#include <filesystem>
#include <sstream>

#include "tests/veklib/readers/listed_support.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

struct ArcMember {
  std::string name_field;  // up to 13 bytes, NUL-padded
  std::uint8_t method = 2;
  std::string data = "abc";
  std::uint32_t original = 3;
  std::uint16_t date = 0x3C2A, time = 0x5A8F;  // 2010-01-10 11:20:30
  std::uint16_t crc = 0x1234;
};
std::string Member(const ArcMember& m) {
  std::string h = "\x1A";
  Put8(h, m.method);
  std::string name = m.name_field;
  name.resize(13, '\0');
  h += name;
  Put32(h, static_cast<std::uint32_t>(m.data.size()));
  Put16(h, m.date);
  Put16(h, m.time);
  Put16(h, m.crc);
  if (m.method != 1) Put32(h, m.original);  // the oldest layout has no original size
  return h + m.data;
}
const std::string kEnd("\x1A\x00", 2);

using ArcReader = ReaderFixture<Cls_Arc>;

TEST(ArcTables, MethodTexts) {
  EXPECT_EQ(ArcMethodText(1), "unpacked (obsolete)");
  EXPECT_EQ(ArcMethodText(2), "unpacked");
  EXPECT_EQ(ArcMethodText(4), "squeezed (after packing)");
  EXPECT_EQ(ArcMethodText(8), "crunched (after packing, using dynamic LZW variations)");
  EXPECT_EQ(ArcMethodText(9), "Squashed c/o Tesmorel (no packing) (var. on crunching)");
}

TEST_F(ArcReader, ListsEveryMemberOfAHeader) {
  List(Member({.name_field = "README.TXT", .method = 8, .data = "12345", .original = 40, .crc = 0xFFFF}) +
       Member({.name_field = "DOCS/", .data = "", .original = 0}) + Member({.name_field = "B.BIN"}) + kEnd);
  EXPECT_EQ(state.ArchiveKind, kKindArcCab);
  ASSERT_EQ(Names(), (std::vector<std::string>{"README.TXT", "DOCS/", "B.BIN"}));
  EXPECT_EQ(reader.Method(1), "crunched (after packing, using dynamic LZW variations)");
  EXPECT_EQ(reader.CRC32(1), 65535);
  EXPECT_EQ(reader.Compressed_Size(1), 5);
  EXPECT_EQ(reader.UnCompressed_Size(1), 40);
  EXPECT_EQ(reader.FileDateTime(1), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_FALSE(reader.IsDir(1));
  EXPECT_TRUE(reader.IsDir(2));
  EXPECT_FALSE(reader.Encrypted(1));
  EXPECT_EQ(reader.CommentsFile(1), "Not Supported");
  EXPECT_EQ(reader.CommentsFile(4), "");
  EXPECT_EQ(reader.CommentsPack(), "");
  for (std::int32_t any : {0, 1, 99}) {
    EXPECT_EQ(reader.SystemMadeBy(any), "UnKnown");
    EXPECT_EQ(reader.VersionNeeded(any), "UnKnown");
  }
  EXPECT_EQ(reader.entries()[2].DataPos, 29u + 5 + 29 + 29);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ArcReader, TheChainAndItsEnds) {
  const struct {
    const char* label;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"end mark", Member({.name_field = "A"}) + Member({.name_field = "B"}) + Member({.name_field = "C"}) + kEnd,
       {"A", "B", "C"}},
      {"end of the file without a mark", Member({.name_field = "A"}), {"A"}},
      {"method 10 ends the chain", Member({.name_field = "A"}) + Member({.name_field = "B", .method = 10}), {"A"}},
      {"another byte ends the chain", Member({.name_field = "A"}) + "PK", {"A"}},
      {"oldest layout, 25 bytes", Member({.name_field = "OLD", .method = 1, .data = "12345"}) + Member({.name_field = "NEW"}),
       {"OLD", "NEW"}},
      {"leftovers after the name's NUL", Member({.name_field = std::string("FILE.TXT\0\x03\0\0@", 13)}),
       {"FILE.TXT"}},
      {"spaces around the name", Member({.name_field = "  SPACED.TXT "}), {"SPACED.TXT"}},
      {"data running past the end", Member({.name_field = "A"}) + Member({.name_field = "CUT"}).substr(0, 31),
       {"A", "CUT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(c.bytes);
    EXPECT_EQ(Names(), c.names);
    EXPECT_TRUE(ui.shown().empty());
  }
  List(Member({.name_field = "OLD", .method = 1, .data = "12345"}));
  EXPECT_EQ(reader.UnCompressed_Size(1), 5);  // the old layout stores the file as it is
  EXPECT_EQ(reader.Method(1), "unpacked (obsolete)");
}

TEST_F(ArcReader, FilesItDoesNotList) {
  for (const std::string& bytes : {kEnd, std::string("\x1A\x0A", 2) + std::string(40, 'x'), std::string("\x1A"),
                                   std::string()}) {
    List(bytes);
    EXPECT_EQ(state.ArchiveKind, kKindNone);
    EXPECT_EQ(state.EntryCount, 0);
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ArcReader, AHeaderCutShortEndsTheListingWithAMessage) {
  for (std::size_t cut : {2, 20, 28}) {
    SCOPED_TRACE(cut);
    platform::testing::ScriptedUi boxes;
    Cls_Arc arc(state, boxes);
    WriteBytes(dir / "d.arc", Member({.name_field = "KEPT"}) + Member({.name_field = "CUT"}).substr(0, cut));
    EXPECT_EQ(arc.Get_Contents(dir / "d.arc"), 0);
    EXPECT_EQ(state.ArchiveKind, kKindArcCab);
    EXPECT_EQ(state.EntryCount, 1);
    EXPECT_EQ(Boxes(boxes), std::vector<Box>{ListingError("Input past end of file")});
  }
}

// --- the peer's own listing ---

struct PeerEntry {
  std::string name, stowage, date, time, crc;
  std::int32_t length = 0, size_now = 0;
};

// `arc v`: name, length, stowage, SF, size now, day month year, time (5:06a), CRC.
std::vector<PeerEntry> ArcListing(const std::string& text) {
  std::vector<PeerEntry> out;
  std::istringstream lines(text);
  std::string line;
  bool table = false;
  while (std::getline(lines, line)) {
    if (line.rfind("====", 0) == 0) {
      table = true;
      continue;
    }
    // The totals follow an indented rule.
    if (!table || line.empty() || line[0] == ' ') {
      table = table && !line.empty() && line[0] != ' ';
      continue;
    }
    std::istringstream f(line);
    PeerEntry e;
    std::string factor, day, month, year;
    f >> e.name >> e.length >> e.stowage >> factor >> e.size_now >> day >> month >> year >> e.time >> e.crc;
    e.date = day + " " + month + " " + year;
    out.push_back(e);
  }
  return out;
}

// Our date in the peer's form: "4 Mar 19" and "5:06a".
std::pair<std::string, std::string> PeerDate(Date date) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const DateParts p = SplitDate(date);
  char day[32], time[16];
  std::snprintf(day, sizeof day, "%d %s %02d", p.day, kMonths[p.month - 1], p.year % 100);
  std::snprintf(time, sizeof time, "%d:%02d%c", p.hour % 12 == 0 ? 12 : p.hour % 12, p.minute, p.hour < 12 ? 'a' : 'p');
  return {day, time};
}

std::uint8_t StowageMethod(const std::string& stowage) {
  if (stowage == "--") return 2;
  if (stowage == "Packed") return 3;
  if (stowage == "Squeezed") return 4;
  if (stowage == "Crunched") return 8;
  if (stowage == "Squashed") return 9;
  return 0;
}

void ExpectSameAsPeer(Cls_Arc& reader, const std::string& archive) {
  SCOPED_TRACE(archive);
  const auto peer = ArcListing(Capture(stdfs::path(archive).parent_path().string(), "arc v " + Quote(archive)));
  ASSERT_FALSE(peer.empty());
  ASSERT_EQ(reader.Get_Contents(archive), 0);
  ASSERT_EQ(reader.FileCount(), static_cast<std::int32_t>(peer.size()));
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
    const PeerEntry& p = peer[static_cast<std::size_t>(i) - 1];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(LowerAscii(reader.FileName(i)), LowerAscii(p.name));
    EXPECT_EQ(reader.UnCompressed_Size(i), p.length);
    EXPECT_EQ(reader.Compressed_Size(i), p.size_now);
    EXPECT_EQ(reader.Method(i), ArcMethodText(StowageMethod(p.stowage)));
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04x", static_cast<unsigned>(reader.CRC32(i)));
    EXPECT_EQ(crc, p.crc);
    const auto [date, time] = PeerDate(reader.FileDateTime(i));
    EXPECT_EQ(date, p.date);
    EXPECT_EQ(time, p.time);
  }
}

// arc a on text that squeezes or crunches, random bytes that are stored, an empty file.
TEST_F(ArcReader, AgreesWithThePeer) {
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed";
  std::string text, runs;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  for (int i = 0; i < 200; ++i) runs += std::string(static_cast<std::size_t>(i % 7 + 1), static_cast<char>('a' + i % 3));
  std::string binary;
  std::uint32_t x = 3;
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  for (const auto& [name, bytes] : std::map<std::string, std::string>{
           {"text.txt", text}, {"runs.txt", runs}, {"random.bin", binary}, {"empty", ""}, {"a.txt", "hello\n"}}) {
    WriteBytes(dir / name, bytes);
  }
  RunTool("touch -d '2019-03-04 17:06:07' " + Quote(dir / "a.txt"));
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && TZ=UTC arc a t.arc text.txt runs.txt random.bin empty a.txt"), 0);
  ExpectSameAsPeer(reader, dir / "t.arc");
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ArcReader, Corpus) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  // ARC 5.21p leaves its buffer after each name's NUL; the names end at the NUL.
  ASSERT_EQ(reader.Get_Contents(corpus + "/arc/ARC521P.ARC"), 0);
  ASSERT_EQ(reader.FileCount(), 15);
  EXPECT_EQ(reader.FileName(1), "TEST.ANS");
  EXPECT_EQ(reader.FileName(8), "TEST.GIF");
  EXPECT_EQ(reader.Method(8), "packed");
  EXPECT_EQ(reader.Compressed_Size(7), 1086213);
  EXPECT_EQ(reader.UnCompressed_Size(7), 2426368);
  EXPECT_EQ(reader.CRC32(7), 0x51BA);
  ASSERT_EQ(reader.Get_Contents(corpus + "/arc/ARC601.ARC"), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}));
  EXPECT_EQ(reader.CRC32(3), 0xE2C5);
  EXPECT_EQ(SplitDate(reader.FileDateTime(1)).year, 2025);
  EXPECT_TRUE(ui.shown().empty());
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed";
  for (const char* name : {"ARC521P.ARC", "ARC601.ARC"}) ExpectSameAsPeer(reader, corpus + "/arc/" + name);
}

}  // namespace
}  // namespace veklib
