// The ARC reader: headers built here for the chain and its edge cases, archives made by
// the arc tool and compared with its own listing (arc v) and with what the peers extract,
// members of the old crunch made by the test encoder, and the corpus.
#include "veklib/readers/arc.h"

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "common/crc16.h"
#include "tests/veklib/codecs/arc_encoders.h"
#include "tests/veklib/readers/listed_support.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

// One ARC member as Member writes it; the defaults make a 3-byte member of method 2 with the fixed
// DOS date and time and a CRC that does not match the data.
struct ArcMember {
  std::string name_field;  // up to 13 bytes, NUL-padded
  std::uint8_t method = 2;
  std::string data = "abc";
  std::uint32_t original = 3;
  std::uint16_t date = 0x3C2A, time = 0x5A8F;  // 2010-01-10 11:20:30
  std::uint16_t crc = 0x1234;
};
// CRC-16 seeded with 0; tests that extract use it so the stored CRC matches the plain bytes.
std::uint16_t Crc16(const std::string& s) { return common::Crc16(0, s.data(), s.size()); }
// Header layout: the 0x1A mark, the method byte, a 13-byte name, the 4-byte stored size, date,
// time and CRC, then the 4-byte original size. That makes 29 bytes, or 25 for method 1.
std::string Member(const ArcMember& m) {
  std::string h = "\x1A";
  Put8(h, m.method);
  std::string name = m.name_field;
  // Longer names are cut to 13 bytes; shorter ones are padded with NULs.
  name.resize(13, '\0');
  h += name;
  Put32(h, static_cast<std::uint32_t>(m.data.size()));
  Put16(h, m.date);
  Put16(h, m.time);
  Put16(h, m.crc);
  if (m.method != 1) Put32(h, m.original);  // the oldest layout has no original size
  return h + m.data;
}
// A mark followed by method 0, which ends the chain.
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
  // Three members: 29 + 5 bytes, 29 + 0 bytes, then a 29-byte header before the third member's
  // data.
  List(Member({.name_field = "README.TXT", .method = 8, .data = "12345", .original = 40, .crc = 0xFFFF}) +
       Member({.name_field = "DOCS/", .data = "", .original = 0}) + Member({.name_field = "B.BIN"}) + kEnd);
  EXPECT_EQ(state.ArchiveKind, kKindArcCab);
  ASSERT_EQ(Names(), (std::vector<std::string>{"README.TXT", "DOCS/", "B.BIN"}));
  EXPECT_EQ(reader.Method(1), "crunched (after packing, using dynamic LZW variations)");
  // CRC32 returns the 16-bit ARC CRC widened, so 0xFFFF reads as 65535.
  EXPECT_EQ(reader.CRC32(1), 65535);
  EXPECT_EQ(reader.Compressed_Size(1), 5);
  EXPECT_EQ(reader.UnCompressed_Size(1), 40);
  EXPECT_EQ(reader.FileDateTime(1), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_FALSE(reader.IsDir(1));
  EXPECT_TRUE(reader.IsDir(2));
  EXPECT_FALSE(reader.Encrypted(1));
  EXPECT_EQ(reader.CommentsFile(1), "Not Supported");
  // Index 4 lies past the three members and gives an empty text.
  EXPECT_EQ(reader.CommentsFile(4), "");
  EXPECT_EQ(reader.CommentsPack(), "");
  // These fields do not depend on the index, even for 0 or one past the end.
  for (std::int32_t any : {0, 1, 99}) {
    EXPECT_EQ(reader.SystemMadeBy(any), "UnKnown");
    EXPECT_EQ(reader.VersionNeeded(any), "UnKnown");
  }
  // entries() is zero-based, so [2] is B.BIN; its data starts after three headers and the first
  // member's 5 data bytes: 29 + 5 + 29 + 29 = 92.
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
  // A chain that stops on end of file, on method 10 or on a foreign byte lists what came before it
  // without any message box.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(c.bytes);
    EXPECT_EQ(Names(), c.names);
    EXPECT_TRUE(ui.shown().empty());
  }
  // With method 1 there is no original-size field, so the reader reports the stored size for both
  // sizes.
  List(Member({.name_field = "OLD", .method = 1, .data = "12345"}));
  EXPECT_EQ(reader.UnCompressed_Size(1), 5);  // the old layout stores the file as it is
  EXPECT_EQ(reader.Method(1), "unpacked (obsolete)");
}

TEST_F(ArcReader, FilesItDoesNotList) {
  // A lone end mark, a first member of method 10, a lone mark byte and an empty file: none is
  // taken as an ARC archive.
  for (const std::string& bytes : {kEnd, std::string("\x1A\x0A", 2) + std::string(40, 'x'), std::string("\x1A"),
                                   std::string()}) {
    List(bytes);
    EXPECT_EQ(state.ArchiveKind, kKindNone);
    EXPECT_EQ(state.EntryCount, 0);
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ArcReader, AHeaderCutShortEndsTheListingWithAMessage) {
  // Cuts of 2, 20 and 28 bytes all end inside the second 29-byte header; a cut of 31, in the chain
  // test, keeps the whole header and is listed without a message.
  for (std::size_t cut : {2, 20, 28}) {
    SCOPED_TRACE(cut);
    // A separate Ui and reader per cut, so each cut's boxes are checked alone while state is
    // shared.
    platform::testing::ScriptedUi boxes;
    Cls_Arc arc(state, boxes);
    WriteBytes(dir / "d.arc", Member({.name_field = "KEPT"}) + Member({.name_field = "CUT"}).substr(0, cut));
    EXPECT_EQ(arc.Get_Contents(dir / "d.arc"), 0);
    EXPECT_EQ(state.ArchiveKind, kKindArcCab);
    EXPECT_EQ(state.EntryCount, 1);
    // The first member stays listed and Get_Contents still returns 0; only the listing-error box
    // marks the cut.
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
  // Rows are read only between a line starting with "====" and the first empty or space-led line
  // after it, so the header above and the indented totals below are skipped.
  while (std::getline(lines, line)) {
    if (line.rfind("====", 0) == 0) {
      table = true;
      continue;
    }
    // The totals follow an indented rule.
    if (!table || line.empty() || line[0] == ' ') {
      // Once in the table, an empty or space-led line turns it off; outside the table this keeps
      // it off.
      table = table && !line.empty() && line[0] != ' ';
      continue;
    }
    std::istringstream f(line);
    PeerEntry e;
    std::string factor, day, month, year;
    // Ten whitespace-separated fields per row; the stowage factor is read and dropped, and the
    // date's three tokens are joined back with spaces.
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
  // The day is not padded and the year keeps two digits: 4 March 2019 gives "4 Mar 19".
  std::snprintf(day, sizeof day, "%d %s %02d", p.day, kMonths[p.month - 1], p.year % 100);
  // arc shows the hour after midnight as 0 and the one after noon as 12.
  std::snprintf(time, sizeof time, "%d:%02d%c", p.hour > 12 ? p.hour - 12 : p.hour, p.minute, p.hour < 12 ? 'a' : 'p');
  return {day, time};
}

// Maps the listing's stowage word to its method number; an unknown word gives 0, whose text then
// has to match the reader's.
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
  // arc v runs in the archive's own folder, and its listing is parsed into rows in archive order.
  const auto peer = ArcListing(Capture(stdfs::path(archive).parent_path().string(), "arc v " + Quote(archive)));
  ASSERT_FALSE(peer.empty());
  ASSERT_EQ(reader.Get_Contents(archive), 0);
  // Row i - 1 of the listing is compared with the reader's entry i, so both must list members in
  // the same order.
  ASSERT_EQ(reader.FileCount(), static_cast<std::int32_t>(peer.size()));
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
    const PeerEntry& p = peer[static_cast<std::size_t>(i) - 1];
    SCOPED_TRACE(p.name);
    // Names are compared without case.
    EXPECT_EQ(LowerAscii(reader.FileName(i)), LowerAscii(p.name));
    EXPECT_EQ(reader.UnCompressed_Size(i), p.length);
    EXPECT_EQ(reader.Compressed_Size(i), p.size_now);
    EXPECT_EQ(reader.Method(i), ArcMethodText(StowageMethod(p.stowage)));
    char crc[8];
    // The CRC is written as four lowercase hex digits to match the listing's form.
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
  // 7919 and 1000 share no factor, so i * 7919 % 1000 visits each number below 1000 three times in
  // a scattered order, giving text with repeats.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  for (int i = 0; i < 200; ++i) runs += std::string(static_cast<std::size_t>(i % 7 + 1), static_cast<char>('a' + i % 3));
  std::string binary;
  std::uint32_t x = 3;
  // The top byte of a linear congruential sequence gives noise that arc stores unpacked.
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  for (const auto& [name, bytes] : std::map<std::string, std::string>{
           {"text.txt", text}, {"runs.txt", runs}, {"random.bin", binary}, {"empty", ""}, {"a.txt", "hello\n"}}) {
    WriteBytes(dir / name, bytes);
  }
  // Sets a.txt's time so the listing has an afternoon time to format.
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
  // The reader's own checks above run even when arc is missing; only the peer comparison is
  // skipped.
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed";
  for (const char* name : {"ARC521P.ARC", "ARC601.ARC"}) ExpectSameAsPeer(reader, corpus + "/arc/" + name);
}

}  // namespace
}  // namespace veklib

namespace veklib {
namespace {

using namespace veklib_test;
using platform::testing::ScriptedUi;
namespace stdfs = std::filesystem;

// Unlike the fixtures' Messages, this keeps the text of every shown item, prompts included.
std::vector<std::string> Messages(const ScriptedUi& ui) {
  std::vector<std::string> out;
  for (const auto& s : ui.shown()) out.push_back(s.text);
  return out;
}

// Copies the encoder's bytes into a string for Member's data.
std::string ToString(const arc_test::Bytes& b) { return std::string(b.begin(), b.end()); }

// Text that crunches, a long run of 0x90 and equal bytes, and noise.
std::string Sample() {
  std::string s;
  // 3000 lines with repeated strings for the crunchers, then 300 equal bytes, four 0x90 bytes and
  // a final byte.
  for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  s += std::string(300, 'z') + std::string(4, '\x90') + "q";
  std::uint32_t x = 5;
  // Shifted by 26, each noise byte lies in 0 to 63.
  for (int i = 0; i < 4000; ++i) s += static_cast<char>((x = x * 1103515245 + 12345) >> 26);
  return s;
}

struct ArcExtract : ReaderFixture<Cls_Arc> {
  // The folder every Extract writes below.
  std::string out = dir / "out";

  // Extracts every member of archive below out; the boxes shown are in ui.
  void Extract(const std::string& archive) {
    ASSERT_EQ(reader.Get_Contents(archive), 0);
    // A copy, so out itself stays as it was whatever unpack does with the folder it is given.
    std::string to = out;
    EXPECT_EQ(reader.unpack(All(reader.FileCount()), to), 0);
  }
  // What the peer wrote into a fresh folder, by lower-case name.
  std::map<std::string, std::string> PeerOutput(const std::string& command, const std::string& archive) {
    // The folder is named by the command's first word and the archive's file name, for example
    // "peer-nomarch-t.arc", so runs of different tools on different archives do not mix.
    const std::string peer =
        dir / ("peer-" + command.substr(0, command.find(' ')) + "-" + stdfs::path(archive).filename().string());
    stdfs::create_directories(peer);
    // Standard input comes from /dev/null, so a tool that asks a question reads end of file
    // instead of waiting.
    Capture(peer, command + " " + Quote(archive) + " </dev/null");
    std::map<std::string, std::string> files;
    // Only the folder's top level is read, by lower-cased name.
    for (const auto& e : stdfs::directory_iterator(peer)) {
      files[LowerAscii(e.path().filename().string())] = ReadBytes(e.path().string());
    }
    return files;
  }
  // Like PeerOutput, but over out: top level only, lower-cased names.
  std::map<std::string, std::string> Ours() {
    std::map<std::string, std::string> files;
    for (const auto& e : stdfs::directory_iterator(out)) {
      files[LowerAscii(e.path().filename().string())] = ReadBytes(e.path().string());
    }
    return files;
  }
};

// arc a picks stored for noise, squeezed for skewed short data, crunched for text; arc aq
// squashes instead of crunching and packs what is mostly runs. nomarch extracts every member
// as the originals were; unar agrees except on squeezed members, where arc leaves the end
// code out and unar gives up.
TEST_F(ArcExtract, EveryMethodTheToolWritesComesOutAsThePeersWrite) {
  if (!HaveTool("arc") || !HaveTool("nomarch")) GTEST_SKIP() << "arc or nomarch is not installed";
  std::map<std::string, std::string> originals;
  std::uint32_t x = 11;
  // Each call returns bits 16 to 31 of the next step of the sequence.
  auto next = [&] { return (x = x * 1103515245 + 12345) >> 16; };
  std::string noise, skewed, runs;  // stored, squeezed, packed
  // The top 8 of those 16 bits give one noise byte.
  for (int i = 0; i < 20000; ++i) noise += static_cast<char>(next() >> 8);
  for (int i = 0; i < 3000; ++i) {
    unsigned v = 0;  // roughly geometric: many distinct bytes, few repeated strings
    while (v < 200 && next() % 16 != 0) ++v;
    skewed += static_cast<char>(v);
  }
  // Long runs of one byte, with 0x90 bytes among them.
  runs = std::string(10, '\x90') + "\x01\x02\x03" + std::string(300, 'A') + "\x90\x90" "A\x90" + std::string(5, '\x07');
  originals = {{"noise.bin", noise}, {"skewed.bin", skewed}, {"text.txt", Sample()}, {"runs.bin", runs}, {"empty", ""}};
  for (const auto& [name, bytes] : originals) WriteBytes(dir / name, bytes);
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && arc a t.arc noise.bin skewed.bin text.txt empty"), 0);
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && arc aq s.arc runs.bin text.txt"), 0);

  std::set<std::string> methods;
  for (const char* archive : {"t.arc", "s.arc"}) {
    SCOPED_TRACE(archive);
    // out is emptied before each archive, so Ours sees only that archive's members.
    stdfs::remove_all(out);
    Extract(dir / archive);
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) methods.insert(reader.Method(i));
    EXPECT_EQ(Messages(ui), std::vector<std::string>{});
    const auto ours = Ours();
    EXPECT_EQ(ours, PeerOutput("nomarch", dir / archive));
    // The map keys are already lower-case, so they match the extracted names.
    for (const auto& [name, bytes] : ours) EXPECT_EQ(bytes, originals[name]) << name;
  }
  // Across the two archives the reader must have met exactly these five methods.
  EXPECT_EQ(methods, (std::set<std::string>{ArcMethodText(2), ArcMethodText(3), ArcMethodText(4), ArcMethodText(8),
                                            ArcMethodText(9)}));
}

// Methods 5 to 7 as the test encoder writes them; nomarch knows 5 and 6, unar all three.
TEST_F(ArcExtract, TheOldCrunchAsThePeersReadIt) {
  const std::string plain = Sample();
  std::string archive;
  for (int method : {5, 6, 7}) {
    // One member per method 5, 6 and 7, each holding the same plain text, with its true original
    // size and CRC.
    archive += Member({.name_field = "OLD" + std::to_string(method) + ".TXT",
                       .method = static_cast<std::uint8_t>(method),
                       .data = ToString(arc_test::CrunchOld(method, arc_test::ToBytes(plain))),
                       .original = static_cast<std::uint32_t>(plain.size()),
                       .crc = Crc16(plain)});
  }
  WriteBytes(dir / "old.arc", archive + kEnd);
  Extract(dir / "old.arc");
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  const std::map<std::string, std::string> expected = {{"old5.txt", plain}, {"old6.txt", plain}, {"old7.txt", plain}};
  EXPECT_EQ(Ours(), expected);
  if (HaveTool("nomarch")) {
    auto peer = PeerOutput("nomarch", dir / "old.arc");
    // nomarch skips method 7, so the missing file is added before comparing the rest.
    EXPECT_EQ(peer.count("old7.txt"), 0u);  // "unsupported compression method 7"
    peer.emplace("old7.txt", plain);
    EXPECT_EQ(peer, expected);
  }
  if (HaveTool("unar")) {
    EXPECT_EQ(PeerOutput("unar -q -D", dir / "old.arc"), expected);
  }
}

TEST_F(ArcExtract, CorpusAsThePlainFilesAndThePeer) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  // ARC601's members are checked against the expected plain files in the corpus.
  Extract(corpus + "/arc/ARC601.ARC");
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  for (const char* name : {"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}) {
    EXPECT_EQ(ReadBytes(out + "/" + name), ReadBytes(corpus + "/expected_content/defacto2/" + name)) << name;
  }
  // Emptied so the count below covers only ARC521P's members.
  stdfs::remove_all(out);
  Extract(corpus + "/arc/ARC521P.ARC");  // stored, packed and crunched members
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  // One file per member listed from this archive.
  EXPECT_EQ(Ours().size(), 15u);
  if (!HaveTool("nomarch")) GTEST_SKIP() << "nomarch is not installed";
  EXPECT_EQ(Ours(), PeerOutput("nomarch", corpus + "/arc/ARC521P.ARC"));
}

// Damage after the first few KiB, and members that no writer makes: each says what went
// wrong, and the members after it are extracted.
TEST_F(ArcExtract, DamagedMembers) {
  const std::string plain = Sample();
  const auto crunched = ToString(arc_test::CrunchOld(6, arc_test::ToBytes(plain)));
  // XOR with 0x5A always changes the byte at position at.
  auto flipped = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x5A);
    return s;
  };
  // Each damaged member keeps the true size and CRC of the plain text, so the checks after
  // decoding can notice the damage.
  const std::uint32_t size = static_cast<std::uint32_t>(plain.size());
  const struct {
    const char* label;
    ArcMember member;
    std::vector<std::string> messages;
  } cases[] = {
      {"stored byte changed", {.method = 2, .data = flipped(plain, 5000), .original = size, .crc = Crc16(plain)},
       {"CRC calculation failed"}},
      {"crunched byte changed", {.method = 6, .data = flipped(crunched, 3000), .original = size, .crc = Crc16(plain)},
       {"BAD: the string of code 132 leads to undefined code 3885", "CRC calculation failed",
        "Error in decompressed size"}},
      {"crunched data cut short", {.method = 6, .data = crunched.substr(0, 3000), .original = size, .crc = Crc16(plain)},
       {"CRC calculation failed", "Error in decompressed size"}},
      {"squeezed tree of 300 nodes", {.method = 4, .data = std::string("\x2C\x01", 2), .original = 5, .crc = 1},
       {"BAD: the squeezed tree has 300 nodes, at most 256 are possible", "CRC error", "Error in decompressed size"}},
      {"first squashed code not a byte", {.method = 9, .data = std::string("\x2C\x01", 2), .original = 5, .crc = 1},
       {"BAD: the first code is 300, not a byte", "CRC error", "Error in decompressed size"}},
  };
  // Each case gets its own Ui and reader, so the messages compared are those of that case alone,
  // in the order they were shown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedUi boxes;
    Cls_Arc arc(state, boxes);
    ArcMember bad = c.member;
    bad.name_field = "BAD";
    // A good member follows the bad one, to show extraction goes on after the error.
    WriteBytes(dir / "d.arc", Member(bad) + Member({.name_field = "GOOD", .data = "abc", .crc = Crc16("abc")}) + kEnd);
    ASSERT_EQ(arc.Get_Contents(dir / "d.arc"), 0);
    std::string to = out;
    EXPECT_EQ(arc.unpack(All(2), to), 0);
    EXPECT_EQ(Messages(boxes), c.messages);
    EXPECT_EQ(ReadBytes(out + "/GOOD"), "abc");
  }
}

// A packed member, and one of the oldest layout, which has no original size.
TEST_F(ArcExtract, PackedAndOldestMembers) {
  // The packed data is "x", then 0x90 followed by a count of 5, which decodes to five x bytes; the
  // method 1 member is stored as it is, so its 3 data bytes come out unchanged.
  WriteBytes(dir / "a.arc", Member({.name_field = "A.TXT", .method = 3, .data = "x\x90\x05", .original = 5,
                                    .crc = Crc16("xxxxx")}) +
                                Member({.name_field = "OLD.TXT", .method = 1, .data = "old", .crc = Crc16("old")}) + kEnd);
  ASSERT_EQ(reader.Get_Contents(dir / "a.arc"), 0);
  EXPECT_TRUE(reader.CanUnpack());
  std::string to = out;
  EXPECT_EQ(reader.unpack(All(2), to), 0);
  EXPECT_EQ(ReadBytes(out + "/A.TXT"), "xxxxx");
  EXPECT_EQ(ReadBytes(out + "/OLD.TXT"), "old");
  EXPECT_TRUE(ui.shown().empty());
}

}  // namespace
}  // namespace veklib
