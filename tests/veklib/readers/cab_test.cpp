// The cabinet reader: cabinets built here for the header, its optional parts and the edge
// cases, cabinets made by gcab and compared with its own listing (gcab -lv), and the corpus.
#include "veklib/readers/cab.h"

#include <filesystem>
#include <sstream>

#include "tests/veklib/readers/listed_support.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

struct CabFile {
  std::string name;
  std::uint32_t size = 3;
  std::uint16_t folder = 0;
  std::uint16_t attribs = 0x20;
  std::uint16_t date = 0x3C2A, time = 0x5A8F;  // 2010-01-10 11:20:30
};
struct CabLayout {
  std::vector<std::uint16_t> folder_types = {1};
  std::vector<CabFile> files;
  bool reserve = false;
  std::uint16_t header_reserve = 0;
  std::uint8_t folder_reserve = 0;
  bool previous = false, next = false;
};

std::string BuildCab(const CabLayout& c) {
  const std::uint16_t flags = (c.previous ? 1 : 0) | (c.next ? 2 : 0) | (c.reserve ? 4 : 0);
  std::string tail;
  if (c.reserve) {
    Put16(tail, c.header_reserve);
    Put8(tail, c.folder_reserve);
    Put8(tail, 8);  // data reserve, never used in a listing
    tail += std::string(c.header_reserve, 'R');
  }
  if (c.previous) tail += std::string("PREV.CAB\0Disk 1\0", 16);
  if (c.next) tail += std::string("NEXT.CAB\0Disk 3\0", 16);
  for (std::uint16_t type : c.folder_types) {
    Put32(tail, 0);  // coffCabStart
    Put16(tail, 1);  // cCFData
    Put16(tail, type);
    tail += std::string(c.folder_reserve, 'F');
  }
  const auto files_offset = static_cast<std::uint32_t>(36 + tail.size());
  for (const auto& f : c.files) {
    Put32(tail, f.size);
    Put32(tail, 0);
    Put16(tail, f.folder);
    Put16(tail, f.date);
    Put16(tail, f.time);
    Put16(tail, f.attribs);
    tail += f.name + '\0';
  }
  std::string h = "MSCF";
  Put32(h, 0);
  Put32(h, static_cast<std::uint32_t>(36 + tail.size()));
  Put32(h, 0);
  Put32(h, files_offset);
  Put32(h, 0);
  Put8(h, 3);  // version 1.3
  Put8(h, 1);
  Put16(h, static_cast<std::uint32_t>(c.folder_types.size()));
  Put16(h, static_cast<std::uint32_t>(c.files.size()));
  Put16(h, flags);
  Put16(h, 0x1234);
  Put16(h, 0);
  return h + tail;
}

using CabReader = ReaderFixture<Cls_Cab>;

TEST(CabTables, MethodTexts) {
  EXPECT_EQ(CabMethodText(0), "No Compression");
  EXPECT_EQ(CabMethodText(1), "MsZip");
  EXPECT_EQ(CabMethodText(0x0F02), "Quantum");
  EXPECT_EQ(CabMethodText(0x1503), "Lzx");  // LZX with a 2^21 window
  EXPECT_EQ(CabMethodText(4), "Unknown");
  EXPECT_EQ(CabMethodText(0x000F), "Unknown");
}

TEST_F(CabReader, ListsEveryMemberOfAFileEntry) {
  List(BuildCab({.files = {{.name = "dir1\\file1", .size = 60}, {.name = "folder", .size = 0, .attribs = 0x10},
                           {.name = "big", .size = 0xFFFFFFF0}}}));
  EXPECT_EQ(state.ArchiveKind, kKindArcCab);
  ASSERT_EQ(Names(), (std::vector<std::string>{"dir1\\file1", "folder", "big"}));
  EXPECT_EQ(reader.UnCompressed_Size(1), 60);
  EXPECT_EQ(static_cast<std::uint32_t>(reader.UnCompressed_Size(3)), 0xFFFFFFF0u);
  EXPECT_EQ(reader.Compressed_Size(1), 0);
  EXPECT_EQ(reader.CRC32(1), 0);
  EXPECT_FALSE(reader.IsDir(1));
  EXPECT_TRUE(reader.IsDir(2));
  EXPECT_FALSE(reader.Encrypted(1));
  EXPECT_EQ(reader.Method(1), "MsZip");
  EXPECT_EQ(reader.FileDateTime(1), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_EQ(reader.VersionNeeded(1), "1.3");
  EXPECT_EQ(reader.SystemMadeBy(1), "UnKnown");
  EXPECT_EQ(reader.SystemNeeded(1), "Unknown");
  EXPECT_EQ(reader.VersionMadeBy(1), "Unknown");
  EXPECT_EQ(reader.VersionNeeded(4), "");
  EXPECT_EQ(reader.CommentsFile(1), "");
  EXPECT_EQ(reader.CommentsPack(), "");
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(CabReader, EveryEntryShowsTheMethodOfTheFirstFolder) {
  List(BuildCab({.folder_types = {0x1503, 0}, .files = {{.name = "a"}, {.name = "b", .folder = 1}}}));
  EXPECT_EQ(reader.Method(1), "Lzx");
  EXPECT_EQ(reader.Method(2), "Lzx");
  List(BuildCab({.folder_types = {0, 1}, .files = {{.name = "a"}, {.name = "b", .folder = 1}}}));
  EXPECT_EQ(reader.Method(2), "No Compression");
}

// Reserve areas (also of 32768 bytes and more), cabinet names before and after: the same
// names and methods as the plain cabinet.
TEST_F(CabReader, OptionalPartsChangeNothingListed) {
  const std::vector<CabFile> files = {{.name = "one"}, {.name = "two", .folder = 1},
                                      {.name = "three", .folder = 0xFFFD}, {.name = "four", .folder = 0xFFFE}};
  const struct {
    const char* label;
    CabLayout layout;
  } cases[] = {
      {"plain", {}},
      {"reserve fields", {.reserve = true, .header_reserve = 20, .folder_reserve = 4}},
      {"reserves of 32768 bytes and more", {.reserve = true, .header_reserve = 40000, .folder_reserve = 255}},
      {"previous and next cabinet", {.previous = true, .next = true}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.label);
    c.layout.folder_types = {3, 1};
    c.layout.files = files;
    List(BuildCab(c.layout));
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(reader.Method(4), "Lzx");
    EXPECT_TRUE(ui.shown().empty());
  }
}

TEST_F(CabReader, CountsOf32768AndMore) {
  CabLayout layout;
  for (int i = 0; i < 40000; ++i) layout.files.push_back({.name = "f" + std::to_string(i)});
  List(BuildCab(layout));
  ASSERT_EQ(reader.FileCount(), 40000);
  EXPECT_EQ(reader.FileName(40000), "f39999");
  EXPECT_EQ(reader.header().FileEntryCount, 40000);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(CabReader, FilesItDoesNotList) {
  for (const std::string& bytes : {BuildCab({}).substr(0, 35), "MSCE" + BuildCab({}).substr(4), std::string()}) {
    List(bytes);
    EXPECT_EQ(state.ArchiveKind, kKindNone);
  }
  EXPECT_TRUE(ui.shown().empty());
}

// A damaged cabinet lists the entries before the damage and says what it found.
TEST_F(CabReader, DamageEndsTheListingWithAMessage) {
  const std::string long_name(300, 'n');
  const CabLayout one_folder{.files = {{.name = "a"}, {.name = "b", .folder = 2}}};
  const CabLayout no_folder{.folder_types = {}, .files = {{.name = "a"}}};
  const CabLayout continued{.folder_types = {}, .files = {{.name = "a", .folder = 0xFFFD}}};
  const std::string cut = BuildCab({.files = {{.name = "a"}, {.name = "b"}}});
  const struct {
    const char* label;
    std::string bytes;
    std::int32_t count;
    std::string description;
  } cases[] = {
      {"folder index beyond the folders", BuildCab(one_folder), 1,
       "file entry 2 (b) names folder 2, but the cabinet has 1 folder"},
      {"no folder at all", BuildCab(no_folder), 0, "file entry 1 (a) names folder 0, but the cabinet has 0 folders"},
      {"continued entry without a folder", BuildCab(continued), 0,
       "file entry 1 (a) names the first folder, but the cabinet has 0 folders"},
      {"file entry cut short", cut.substr(0, cut.size() - 8), 1, "Input past end of file"},
      {"name without its NUL", cut.substr(0, cut.size() - 1), 1, "Input past end of file"},
      {"name longer than 256 bytes", BuildCab({.files = {{.name = long_name}}}), 0,
       "the name of a file entry at offset 60 is longer than 256 bytes"},
      {"reserve past the end", BuildCab({.reserve = true, .header_reserve = 500}).substr(0, 100), 0,
       "Input past end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Cab cab(state, boxes);
    WriteBytes(dir / "d.cab", c.bytes);
    EXPECT_EQ(cab.Get_Contents(dir / "d.cab"), 0);
    EXPECT_EQ(state.ArchiveKind, kKindArcCab);
    EXPECT_EQ(cab.FileCount(), c.count);
    EXPECT_EQ(Boxes(boxes), std::vector<Box>{ListingError(c.description)});
  }
}

// --- the peer's own listing ---

struct PeerEntry {
  std::string name, date;
  std::int32_t size = 0;
  std::uint32_t attributes = 0;
};

// `gcab -lv`: name, size, date and time, attributes in hexadecimal.
std::vector<PeerEntry> GcabListing(const std::string& text) {
  std::vector<PeerEntry> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    PeerEntry e;
    std::string day, time, attributes;
    if (!(f >> e.name >> e.size >> day >> time >> attributes)) continue;
    e.date = day + " " + time;
    e.attributes = static_cast<std::uint32_t>(std::stoul(attributes, nullptr, 16));
    out.push_back(e);
  }
  return out;
}

std::string DateText(Date date) {
  const DateParts p = SplitDate(date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

void ExpectSameAsPeer(Cls_Cab& reader, const std::string& cabinet, const std::string& method) {
  SCOPED_TRACE(cabinet);
  const auto peer = GcabListing(Capture(stdfs::path(cabinet).parent_path().string(), "gcab -lv " + Quote(cabinet)));
  ASSERT_FALSE(peer.empty());
  ASSERT_EQ(reader.Get_Contents(cabinet), 0);
  ASSERT_EQ(reader.FileCount(), static_cast<std::int32_t>(peer.size()));
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
    const PeerEntry& p = peer[static_cast<std::size_t>(i) - 1];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(reader.FileName(i), p.name);
    EXPECT_EQ(reader.UnCompressed_Size(i), p.size);
    EXPECT_EQ(DateText(reader.FileDateTime(i)), p.date);
    EXPECT_EQ(reader.IsDir(i), (p.attributes & 0x10) != 0);
    if (!method.empty()) {
      EXPECT_EQ(reader.Method(i), method);
    }
  }
}

// gcab -c stores, gcab -c -z compresses with MSZIP.
TEST_F(CabReader, AgreesWithThePeer) {
  if (!HaveTool("gcab")) GTEST_SKIP() << "gcab is not installed";
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  stdfs::create_directories(dir / "src/docs");
  WriteBytes(dir / "src/a.txt", "hello\n");
  WriteBytes(dir / "src/docs/text.txt", text);
  WriteBytes(dir / "src/empty", "");
  RunTool("touch -d '2019-03-04 05:06:07' " + Quote(dir / "src/a.txt"));
  const std::string files = "src/a.txt src/docs/text.txt src/empty";
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && TZ=UTC gcab -c stored.cab " + files), 0);
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && TZ=UTC gcab -c -z mszip.cab " + files), 0);
  ExpectSameAsPeer(reader, dir / "stored.cab", "No Compression");
  ExpectSameAsPeer(reader, dir / "mszip.cab", "MsZip");
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(CabReader, Corpus) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  const struct {
    const char* name;
    std::vector<std::string> names;
    const char* method;
  } cases[] = {
      {"test_read_format_cab_1.cab", {"empty", "dir1\\file1", "dir2\\file2"}, "No Compression"},
      {"test_read_format_cab_2.cab", {"empty", "zero", "dir1\\file1", "dir2\\file2"}, "MsZip"},
      {"test_read_format_cab_3.cab", {"empty", "zero", "dir1\\file1", "dir2\\file2"}, "Lzx"},
      {"test_read_format_cab_multi.p1.cab", {"ones"}, "No Compression"},
      {"test_read_format_cab_multi.p2.cab", {"ones"}, "No Compression"},
      {"GCAB16.CAB", {"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}, "No Compression"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(reader.Get_Contents(corpus + "/cab/" + c.name), 0);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(reader.Method(1), c.method);
  }
  EXPECT_EQ(reader.UnCompressed_Size(3), 81410);
  EXPECT_TRUE(ui.shown().empty());
  if (!HaveTool("gcab")) GTEST_SKIP() << "gcab is not installed";
  ExpectSameAsPeer(reader, corpus + "/cab/GCAB16.CAB", "");
  ExpectSameAsPeer(reader, corpus + "/cab/test_read_format_cab_2.cab", "");
}

}  // namespace
}  // namespace veklib
