// The cabinet reader: cabinets built here for the header, its optional parts and the edge
// cases, cabinets made by gcab and compared with its own listing (gcab -lv), and the corpus;
// extraction of built cabinets, of the corpus, and against cabextract.
#include "veklib/readers/cab.h"

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/test_support/cab_writer.h"
#include "tests/veklib/readers/listed_support.h"
#include "tests/veklib/readers/lzx_encoder.h"
#include "tests/veklib/readers/quantum_encoder.h"
#include "veklib/codecs/lzx.h"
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

// Continued entries take the first folder (from the previous cabinet) or the last (into the
// next one), and say so in their comment.
TEST_F(CabReader, EveryEntryShowsTheMethodOfItsOwnFolder) {
  List(BuildCab({.folder_types = {0x1503, 0, 0x0F02},
                 .files = {{.name = "a"}, {.name = "b", .folder = 1}, {.name = "c", .folder = 2},
                           {.name = "d", .folder = 0xFFFD}, {.name = "e", .folder = 0xFFFE}},
                 .previous = true, .next = true}));
  EXPECT_EQ(reader.Method(1), "Lzx");
  EXPECT_EQ(reader.Method(2), "No Compression");
  EXPECT_EQ(reader.Method(3), "Quantum");
  EXPECT_EQ(reader.Method(4), "Lzx");
  EXPECT_EQ(reader.Method(5), "Quantum");
  EXPECT_EQ(reader.CommentsFile(1), "");
  EXPECT_EQ(reader.CommentsFile(4), "continued from PREV.CAB");
  EXPECT_EQ(reader.CommentsFile(5), "continued in NEXT.CAB");
  EXPECT_TRUE(ui.shown().empty());
}

// An entry naming a folder the cabinet lacks is listed, marked damaged, and the listing
// goes on.
TEST_F(CabReader, EntriesNamingAMissingFolderAreListedDamaged) {
  const struct {
    const char* label;
    CabLayout layout;
    const char* comment;
  } cases[] = {
      {"folder index beyond the folders", {.files = {{.name = "a", .folder = 2}, {.name = "b"}}},
       "file entry 1 (a) names folder 2, but the cabinet has 1 folder"},
      {"no folder at all", {.folder_types = {}, .files = {{.name = "a"}, {.name = "b"}}},
       "file entry 1 (a) names folder 0, but the cabinet has 0 folders"},
      {"continued entry without a folder", {.folder_types = {}, .files = {{.name = "a", .folder = 0xFFFD}, {.name = "b"}}},
       "file entry 1 (a) names the first folder, but the cabinet has 0 folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(BuildCab(c.layout));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reader.Method(1), "Unknown");
    EXPECT_EQ(reader.CommentsFile(1), c.comment);
    EXPECT_TRUE(ui.shown().empty());
  }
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
    EXPECT_EQ(reader.Method(3), "Lzx");
    EXPECT_EQ(reader.Method(4), "MsZip");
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

// A cabinet after other data (a stub, a decoy "MSCF" whose header does not fit the file) is
// found, and its offsets count from its own header.
TEST_F(CabReader, FindsTheCabinetPastLeadingData) {
  const std::string cab = BuildCab({.files = {{.name = "a"}, {.name = "b"}}});
  const std::string decoy = "MSCF" + std::string(32, '\xFF');  // reserved fields set, sizes past the end
  const struct {
    const char* label;
    std::string before, after;
  } cases[] = {
      {"a stub", "MZ" + std::string(1000, 'x'), ""},
      {"a decoy first", "MZ" + decoy + "junk", ""},
      {"a header across two chunks of the search", std::string((64 << 10) - 10, 'j'), ""},
      {"data after the cabinet too", "MZ", "trailing bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    List(c.before + cab + c.after);
    EXPECT_EQ(state.ArchiveKind, kKindArcCab);
    EXPECT_EQ(reader.header().Offset, c.before.size());
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(CabReader, FilesItDoesNotList) {
  const std::string cab = BuildCab({.files = {{.name = "a"}}});
  for (const std::string& bytes :
       {BuildCab({}).substr(0, 35), "MSCE" + BuildCab({}).substr(4), std::string(),
        "stub" + cab.substr(0, cab.size() - 1),  // past leading data, a cabinet must fit the file
        "stub" + std::string("MSCF") + std::string(40, '\0')}) {
    List(bytes);
    EXPECT_EQ(state.ArchiveKind, kKindNone);
  }
  EXPECT_TRUE(ui.shown().empty());
}

// A damaged cabinet lists the entries before the damage and says what it found.
TEST_F(CabReader, DamageEndsTheListingWithAMessage) {
  const std::string long_name(300, 'n');
  const std::string cut = BuildCab({.files = {{.name = "a"}, {.name = "b"}}});
  const struct {
    const char* label;
    std::string bytes;
    std::int32_t count;
    std::string description;
  } cases[] = {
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

// Names flagged _A_NAME_IS_UTF, as gcab writes them, are UTF-8; others are kept as stored,
// as cabextract -l and 7zz show them, since the format names no code page for them.
TEST_F(CabReader, NamesIntoUtf8) {
  if (const std::string corpus = CorpusDir(); !corpus.empty()) {
    // CP932 without the flag: "表だよ\一覧表.txt" and "表だよ\漢字.txt" in Shift JIS.
    const std::string folder = "\x95\\\x82\xBE\x82\xE6\\";
    ExpectNames(corpus + "/cab/test_read_format_cab_filename_cp932.cab",
                {folder + "\x8A\xBF\x8E\x9A.txt", folder + "\x88\xEA\x97\x97\x95\\.txt"}, dir / "cp932");
    // Flagged names, well-formed or not: the bytes as stored.
    ASSERT_EQ(reader.Get_Contents(corpus + "/peers/cabextract_utf8-stresstest.cab"), 0);
    EXPECT_EQ(reader.FileName(1), "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5");  // "κόσμε" with U+1F79
    EXPECT_EQ(reader.FileName(5), "\xF8\x88\x80\x80\x80");
  }
  if (!HaveTool("gcab") || !HaveTool("cabextract")) GTEST_SKIP() << "gcab and cabextract are needed";
  const std::vector<std::string> names = {"Привет.txt", "表だよ.txt", "café déjà.txt", "🎉party.txt"};
  std::string files;
  for (const std::string& name : names) {
    WriteBytes(dir / name, name);
    files += " " + Quote(name);
  }
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && gcab -c -n utf8.cab" + files), 0);
  // cabextract -l: "  size | date time | name".
  std::vector<std::string> peer;
  std::istringstream lines(Capture(dir.path(), "LANG=C.UTF-8 cabextract -l utf8.cab"));
  for (std::string line; std::getline(lines, line);) {
    const auto bar = line.rfind(" | ");
    if (bar != std::string::npos && line.find(" | ") != bar && !line.ends_with("| Name")) {
      peer.push_back(line.substr(bar + 3));
    }
  }
  EXPECT_EQ(peer, names);
  ExpectNames(dir / "utf8.cab", peer, dir / "out");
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

// --- extraction ---

struct DataBlock {
  std::string data;
  std::int32_t uncompressed = -1;  // the data's size unless given
  bool checksum = true;
  bool damage = false;  // a data byte changed after the checksum was taken
};
struct DataFolder {
  std::uint16_t type = 0;
  std::vector<DataBlock> blocks;
};
struct DataFile {
  std::string name;
  std::uint32_t offset = 0, size = 0;
  std::uint16_t folder = 0;
};
struct DataLayout {
  std::vector<DataFolder> folders;
  std::vector<DataFile> files;
  std::uint8_t data_reserve = 0;  // reserve areas present when not 0
  std::string next;              // the next cabinet's name, if any
};

std::string BuildDataCab(const DataLayout& c) {
  std::vector<std::uint16_t> types;
  for (const auto& folder : c.folders) types.push_back(folder.type);
  std::vector<test_support::cab::File> files;
  for (const auto& f : c.files) files.push_back({.name = f.name, .size = f.size, .offset = f.offset, .folder = f.folder});
  std::stringstream out;
  test_support::cab::Writer writer(out, types, files, {.data_reserve = c.data_reserve, .next = c.next});
  for (const auto& folder : c.folders) {
    for (const auto& b : folder.blocks) {
      const auto uncompressed = static_cast<std::uint16_t>(b.uncompressed < 0 ? b.data.size() : b.uncompressed);
      std::string bytes = b.data;
      if (b.damage) bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
      writer.AddBlock(bytes, uncompressed, b.checksum ? test_support::cab::BlockChecksum(b.data, uncompressed) : 0);
    }
    writer.EndFolder();
  }
  writer.Finish();
  return out.str();
}

// Files up to this size compare by their bytes in the extraction tests.
constexpr std::size_t kShownWhole = 40;

struct CabExtract : ReaderFixture<Cls_Cab> {
  std::string out = dir / "out";
  std::int16_t Extract(const Selection& selection) {
    std::string to = out;
    return reader.unpack(selection, to);
  }
};

// Two folders, entries listed out of the order of their data, one that shares its bytes
// with another, one that spans three blocks, and reserve areas in every structure: each
// file holds its own bytes, and the bytes between the chosen ones are dropped.
TEST_F(CabExtract, StoredFoldersInAnyOrderAndSelection) {
  const DataLayout layout{
      .folders = {{.blocks = {{.data = "0123456789"}, {.data = "abcdefghij"}, {.data = "KLMNOPQRST"}}},
                  {.blocks = {{.data = "second folder"}}}},
      .files = {{.name = "late", .offset = 25, .size = 5},
                {.name = "span", .offset = 8, .size = 15},
                {.name = "f2", .offset = 7, .size = 6, .folder = 1},
                {.name = "first", .offset = 0, .size = 4},
                {.name = "again", .offset = 2, .size = 3},
                {.name = "empty", .offset = 30, .size = 0}},
      .data_reserve = 3};
  List(BuildDataCab(layout), "d.cab");
  ASSERT_EQ(Extract(All(6)), 0);
  EXPECT_EQ(Tree(out, kShownWhole), (std::map<std::string, std::string>{{"late", "PQRST"},
                                                           {"span", "89abcdefghijKLM"},
                                                           {"f2", "folder"},
                                                           {"first", "0123"},
                                                           {"again", "234"},
                                                           {"empty", ""}}));
  EXPECT_TRUE(Messages(ui).empty());

  stdfs::remove_all(out);
  Selection some(7, false);
  some[1] = some[3] = true;
  ASSERT_EQ(Extract(some), 0);
  EXPECT_EQ(Tree(out, kShownWhole), (std::map<std::string, std::string>{{"late", "PQRST"}, {"f2", "folder"}}));
}

// Behind a stub, the folders' data offsets count from the cabinet's header as well.
TEST_F(CabExtract, ACabinetPastLeadingData) {
  List("MZ" + std::string(5000, '\0') +
           BuildDataCab({.folders = {{.blocks = {{.data = "0123456789"}}}, {.blocks = {{.data = "second"}}}},
                         .files = {{.name = "a", .offset = 2, .size = 5}, {.name = "b", .size = 6, .folder = 1}}}),
       "sfx.cab");
  EXPECT_EQ(reader.header().Offset, 5002u);
  ASSERT_EQ(Extract(All(2)), 0);
  EXPECT_EQ(Tree(out, kShownWhole), (std::map<std::string, std::string>{{"a", "23456"}, {"b", "second"}}));
  EXPECT_TRUE(Messages(ui).empty());
}

// A block whose checksum disagrees is reported for the entries that take bytes from it;
// a checksum of 0 is not checked.
TEST_F(CabExtract, ABadBlockChecksumIsReportedForItsEntries) {
  List(BuildDataCab({.folders = {{.blocks = {{.data = "aaaa"}, {.data = "bbbb", .damage = true},
                                             {.data = "cccc", .checksum = false, .damage = true}}}},
                     .files = {{.name = "a", .offset = 0, .size = 3},
                               {.name = "ab", .offset = 3, .size = 2},
                               {.name = "b", .offset = 5, .size = 2},
                               {.name = "c", .offset = 8, .size = 4}}}),
       "d.cab");
  ASSERT_EQ(Extract(All(4)), 0);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{"CRC calculation failed", "CRC calculation failed"}));
  EXPECT_EQ(Tree(out, kShownWhole), (std::map<std::string, std::string>{{"a", "aaa"}, {"ab", "aB"}, {"b", "bb"}, {"c", "Cccc"}}));
}

// What cannot be decoded is skipped with a message naming why; the rest is extracted.
TEST_F(CabExtract, SkipsWhatItCannotDecode) {
  const DataFolder stored{.blocks = {{.data = "good"}}};
  const struct {
    const char* label;
    DataLayout layout;
    std::int16_t result;
    std::vector<std::string> messages;
  } cases[] = {
      {"unknown method",
       {.folders = {{.type = 5, .blocks = {{.data = "xx"}}}, stored},
        .files = {{.name = "x", .size = 2}, {.name = "ok", .size = 4, .folder = 1}}},
       -10,
       {"Not extracted: \"x\" uses the method 5, which this library cannot decode"}},
      {"LZX window too large",
       {.folders = {{.type = 0x1603, .blocks = {{.data = "xx"}}}, stored},
        .files = {{.name = "x", .size = 2}, {.name = "ok", .size = 4, .folder = 1}}},
       -10,
       {"Not extracted: \"x\" uses LZX with a window of 2^22 bytes, which this library cannot decode"}},
      {"folder the cabinet lacks",
       {.folders = {stored}, .files = {{.name = "x", .size = 2, .folder = 3}, {.name = "ok", .size = 4}}},
       -10,
       {"Not extracted: \"x\" is damaged: file entry 1 (x) names folder 3, but the cabinet has 1 folder"}},
      {"next cabinet missing",
       {.folders = {stored}, .files = {{.name = "ok", .size = 4}, {.name = "x", .size = 2, .folder = 0xFFFE}},
        .next = "NEXT.CAB"},
       -10,
       {"Not extracted: \"x\" goes on in the cabinet NEXT.CAB, which is not beside this one"}},
      {"damaged MSZIP block",
       {.folders = {{.type = 1, .blocks = {{.data = "CK\x07", .uncompressed = 2}}}, stored},
        .files = {{.name = "x", .size = 2}, {.name = "ok", .size = 4, .folder = 1}}},
       0,
       {"x: the Deflate data is damaged", "Error in decompressed size"}},
      {"data cut short",
       {.folders = {{.blocks = {{.data = "ab"}}}, stored},
        .files = {{.name = "x", .size = 5}, {.name = "ok", .size = 4, .folder = 1}}},
       0,
       {"Error in decompressed size"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::ScriptedUi boxes;
    Cls_Cab cab(state, boxes);
    WriteBytes(dir / "d.cab", BuildDataCab(c.layout));
    ASSERT_EQ(cab.Get_Contents(dir / "d.cab"), 0);
    stdfs::remove_all(out);
    std::string to = out;
    EXPECT_EQ(cab.unpack(All(2), to), c.result);
    EXPECT_EQ(Messages(boxes), c.messages);
    EXPECT_EQ(ReadBytes(out + "/ok"), "good");
  }
}

// The corpus cabinets whose contents are known (INDEX.md): stored, MSZIP over two blocks,
// LZX with its E8 translation and a repeated match; these run under Wine too.
TEST_F(CabExtract, CorpusContents) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  const std::string file1 = std::string(26, ' ') + "file 1 contents\nhello\nhello\nhello\n";
  const std::string file2 = std::string(26, ' ') + "file 2 contents\n" + [] {
    std::string s;
    for (int i = 0; i < 6; ++i) s += "hello\n";
    return s;
  }();
  const std::map<std::string, std::string> four = {{"empty", ""},
                                                   {"zero", "33000 bytes, CRC " + std::to_string(Crc(std::string(33000, '\0')))},
                                                   {"dir1/file1", "60 bytes, CRC " + std::to_string(Crc(file1))},
                                                   {"dir2/file2", "78 bytes, CRC " + std::to_string(Crc(file2))}};
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"test_read_format_cab_2.cab", four},
      {"test_read_format_cab_3.cab", four},
      {"test_read_format_cab_lzx_16bit.cab", {{"lzx16.bin", "ABABABABABABABAB"}}},
      {"test_read_format_cab_lzx_literal_control.cab", {{"x", std::string(2, '\0')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(out);
    ASSERT_EQ(reader.Get_Contents(corpus + "/cab/" + c.name), 0);
    EXPECT_EQ(Extract(All(reader.FileCount())), 0);
    std::map<std::string, std::string> files;
    // Windows upper-cases the folders it makes, where names ignore case anyway.
    for (auto& [name, what] : Tree(out, kShownWhole)) files[LowerAscii(name)] = what;
    EXPECT_EQ(files, c.files);
  }
  EXPECT_TRUE(Messages(ui).empty());

  ASSERT_EQ(reader.Get_Contents(corpus + "/cab/test_read_format_cab_lzx_invalid_history.cab"), 0);
  CheckOnlyOutput check;
  EXPECT_EQ(reader.UnpackTo(All(1), check), 0);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{"x: LZX: a match reaches 1 bytes back, 0 are decoded",
                                                    "Error in decompressed size"}));
}

// Byte for byte what cabextract writes, for the corpus (all three methods, two folders,
// reserve areas, a set opened at either end) and for gcab's stored and MSZIP cabinets.
TEST_F(CabExtract, SameAsCabextract) {
  if (!HaveTool("cabextract")) GTEST_SKIP() << "cabextract is not installed";
  std::vector<std::string> cabinets;
  const std::string corpus = CorpusDir();
  if (!corpus.empty()) {
    for (const char* name : {"cab/test_read_format_cab_1.cab", "cab/test_read_format_cab_3.cab",
                             "cab/test_read_format_cab_lzx_e8.cab", "cab/test_fuzz.cab", "cab/GCAB16.CAB",
                             "cab/test_read_format_cab_multi.p1.cab", "cab/test_read_format_cab_multi.p2.cab",
                             "peers/mspack_mszip_lzx_qtm.cab", "peers/mspack_normal_2files_2folders.cab",
                             "peers/mspack_reserve_HFD.cab", "peers/mspack_normal_255c_filename.cab"}) {
      cabinets.push_back(corpus + "/" + name);
    }
  }
  if (HaveTool("gcab")) {
    // Text that repeats at distances beyond one 32 KiB block, so MSZIP matches reach into
    // the block before; and bytes that do not compress, so blocks are stored inside.
    std::string text, noise;
    for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    std::uint32_t x = 1;
    for (int i = 0; i < 100000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    stdfs::create_directories(dir / "src/docs");
    WriteBytes(dir / "src/a.txt", "hello\n");
    WriteBytes(dir / "src/docs/text.txt", text);
    WriteBytes(dir / "src/noise.bin", noise);
    WriteBytes(dir / "src/empty", "");
    const std::string files = "src/a.txt src/docs/text.txt src/noise.bin src/empty";
    ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && gcab -c stored.cab " + files), 0);
    ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && gcab -c -z mszip.cab " + files), 0);
    cabinets.push_back(dir / "stored.cab");
    cabinets.push_back(dir / "mszip.cab");
    // The MSZIP cabinet after a stub holding a decoy signature, its header across two
    // chunks of the search.
    std::string stub = "MZ" + std::string((64 << 10) - 20, '\x90');
    stub.replace(100, 8, "MSCF\xFF\xFF\xFF\xFF");
    WriteBytes(dir / "sfx.cab", stub + ReadBytes(dir / "mszip.cab"));
    cabinets.push_back(dir / "sfx.cab");
  }
  for (const std::string& cabinet : cabinets) {
    SCOPED_TRACE(cabinet);
    const std::string peer = dir / "peer";
    stdfs::remove_all(peer);
    stdfs::remove_all(out);
    stdfs::create_directories(peer);
    ASSERT_EQ(RunTool("cd " + Quote(peer) + " && cabextract -q " + Quote(cabinet) + " >/dev/null 2>&1"), 0);
    ASSERT_EQ(reader.Get_Contents(cabinet), 0);
    EXPECT_EQ(Extract(All(reader.FileCount())), 0);
    EXPECT_EQ(FoldedOnWindows(Tree(out, kShownWhole)), FoldedOnWindows(Tree(peer, kShownWhole)));
  }
  EXPECT_TRUE(Messages(ui).empty());
}

// A set: the first part alone cannot give the file that goes on into the second.
TEST_F(CabExtract, SetWithoutItsNextCabinet) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  stdfs::copy_file(corpus + "/cab/test_read_format_cab_multi.p1.cab", dir / "p1.cab");
  ASSERT_EQ(reader.Get_Contents(dir / "p1.cab"), 0);
  EXPECT_EQ(reader.CommentsFile(1), "continued in test_read_format_cab_multi.p2.cab");
  EXPECT_EQ(Extract(All(1)), -10);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{"Not extracted: \"ones\" goes on in the cabinet "
                                                    "test_read_format_cab_multi.p2.cab, which is not beside this one"}));
  EXPECT_FALSE(stdfs::exists(out + "/ones"));

  stdfs::copy_file(corpus + "/cab/test_read_format_cab_multi.p2.cab", dir / "TEST_READ_FORMAT_CAB_MULTI.P2.CAB");
  ASSERT_EQ(reader.Get_Contents(dir / "p1.cab"), 0);
  EXPECT_EQ(Extract(All(1)), 0);
  EXPECT_EQ(Tree(out, kShownWhole).at("ones").substr(0, 10), "512 bytes,");
}

// No peer writes Quantum: the test's encoder (quantum_encoder.h) makes cabinets of text and
// noise long enough that the models are halved and re-sorted many times, matches reach
// across blocks and, with the smallest window, wrap around it. cabextract and 7-Zip must
// give the bytes back before the reader is held to them.
TEST_F(CabExtract, QuantumFromTheTestEncoder) {
  std::string data;
  std::uint32_t x = 7;
  for (int i = 0; data.size() < 100000; ++i) {
    data += "record " + std::to_string(i * 7919 % 2000) + " of the quantum test\n";
    if (i % 16 == 0) {
      for (int k = 0; k < 40; ++k) data += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    }
  }
  // Noise repeating every 1023 bytes: with the smallest window each match reaches as far
  // back as the encoder goes, to the bytes just past those a match copy may overwrite
  // beyond its end.
  std::string period;
  for (int k = 0; k < 1023; ++k) period += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  for (int k = 0; k < 30; ++k) data += period;
  for (unsigned window_bits : {10u, 15u, 21u}) {
    SCOPED_TRACE(window_bits);
    QuantumEncoder encoder(window_bits);
    DataFolder folder{.type = static_cast<std::uint16_t>(2 | 4 << 4 | window_bits << 8)};
    std::size_t at = 0;
    for (const std::string& block : encoder.Encode(data)) {
      const std::size_t n = std::min(QuantumEncoder::kFrame, data.size() - at);
      folder.blocks.push_back({.data = block, .uncompressed = static_cast<std::int32_t>(n)});
      at += n;
    }
    const std::string cabinet = dir / "q.cab";
    WriteBytes(cabinet, BuildDataCab({.folders = {folder}, .files = {{.name = "q.txt", .size = static_cast<std::uint32_t>(data.size())}}}));
    for (const char* peer : {"cabextract -q", "7zz x -y -bd -bso0"}) {
      const std::string tool = std::string(peer).substr(0, std::string(peer).find(' '));
      if (!HaveTool(tool)) continue;
      const std::string to = dir / ("peer" + std::to_string(window_bits) + "_" + tool);
      stdfs::create_directories(to);
      ASSERT_EQ(RunTool("cd " + Quote(to) + " && " + peer + " " + Quote(cabinet) + " >/dev/null 2>&1"), 0) << tool;
      ASSERT_TRUE(ReadBytes(to + "/q.txt") == data) << tool << ": the test encoder is wrong";
    }
    stdfs::remove_all(out);
    ASSERT_EQ(reader.Get_Contents(cabinet), 0);
    EXPECT_EQ(Extract(All(1)), 0);
    EXPECT_TRUE(ReadBytes(out + "/q.txt") == data);
  }
  EXPECT_TRUE(Messages(ui).empty());
}

// An uncompressed block sets the repeated offsets; one of 0, used by the verbatim block after
// it, would copy bytes the window has not had yet. The frame: no E8 translation, an
// uncompressed block of "xy" with R0 as given, then a verbatim block of 'a', 'a' and a match
// of 2 at R0, its trees of two codes each sent through a pretree of {0, 16, 17, 18}.
TEST(LzxDecoder, ARepeatedOffsetOfZeroIsRefused) {
  auto frame = [](std::uint32_t r0) {
    std::string out;
    std::uint32_t acc = 0;
    unsigned count = 0;
    auto put = [&](std::uint32_t value, unsigned bits) {  // 16-bit words, most significant bit first
      for (unsigned i = bits; i-- > 0;) {
        acc = acc << 1 | (value >> i & 1);
        if (++count == 16) {
          out += static_cast<char>(acc & 0xFF);
          out += static_cast<char>(acc >> 8 & 0xFF);
          acc = count = 0;
        }
      }
    };
    // Lengths as deltas from zero: 16 is a length of 1, 17 and 18 runs of zeros.
    auto lengths = [&](std::initializer_list<std::pair<unsigned, unsigned>> runs) {
      for (unsigned s = 0; s < 20; ++s) put(s == 0 || s == 16 || s == 17 || s == 18 ? 2 : 0, 4);
      for (auto [zeros, ones] : runs) {
        for (; zeros >= 20; zeros -= std::min(zeros, 51u)) put(0b11, 2), put(std::min(zeros, 51u) - 20, 5);
        if (zeros >= 4) put(0b10, 2), put(zeros - 4, 4), zeros = 0;
        for (; zeros > 0; --zeros) put(0b00, 2);
        for (; ones > 0; --ones) put(0b01, 2);
      }
    };
    put(0, 1);              // no E8 translation
    put(3, 3), put(2, 24);  // uncompressed, 2 bytes
    put(0, 4);              // to the word boundary
    std::string registers(12, '\0');
    registers[0] = static_cast<char>(r0);
    registers[4] = registers[8] = 1;
    out += registers + "xy";  // on the word boundary
    put(1, 3), put(4, 24);          // verbatim, 4 bytes
    lengths({{97, 1}, {158, 0}});  // main, literals: 'a'
    lengths({{0, 1}, {239, 0}});   // main, matches: slot 0 (R0), 2 bytes
    lengths({{0, 2}, {247, 0}});   // lengths: two unused codes
    put(0, 1), put(0, 1), put(1, 1);  // 'a' 'a', the match
    put(0, 16 - count);
    return out;
  };
  auto decode = [](const std::string& block) {
    LzxDecoder lzx(15);
    std::string out(6, '\0');
    lzx.Decode({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()},
               reinterpret_cast<std::uint8_t*>(out.data()), out.size());
    return out;
  };
  EXPECT_EQ(decode(frame(1)), "xyaaaa");
  try {
    decode(frame(0));
    FAIL() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), "LZX: a match repeats an offset of 0");
  }
}

// No peer writes LZX: the test's encoder (lzx_encoder.h) makes three folders of several
// frames and blocks each: text and noise with the smallest window (matches wrap around it),
// the same with the largest, and code-like bytes full of E8 calls with the translation on.
// cabextract and 7-Zip must give the bytes back before the reader is held to them.
TEST_F(CabExtract, LzxFromTheTestEncoder) {
  std::string text, code;
  std::uint32_t x = 11;
  const auto next = [&x] { return static_cast<char>((x = x * 1103515245 + 12345) >> 24); };
  for (int i = 0; text.size() < 200000; ++i) {
    text += "entry " + std::to_string(i * 7919 % 3000) + " of the lzx test, line " + std::to_string(i) + "\n";
    if (i % 20 == 0) {
      for (int k = 0; k < 60; ++k) text += next();
    }
  }
  // Noise repeating every 2^15 - 4 bytes, with the smallest window one byte short of the
  // farthest match (7-Zip gives other bytes than cabextract for matches 2^15 - 3 back): the
  // matches read the oldest bytes the window keeps.
  std::string period;
  for (int k = 0; k < 32764; ++k) period += next();
  for (int k = 0; k < 3; ++k) text += period;
  // Calls to a few targets, near and far, between runs of other instructions.
  for (int i = 0; code.size() < 150000; ++i) {
    code += "\x55\x8B\xEC";
    for (int k = i % 7; k > 0; --k) code += next();
    const std::int32_t target = (i % 5) * 4096 - static_cast<std::int32_t>(code.size()) + (i % 3 == 0 ? 200000 : 0);
    code += '\xE8';
    for (int k = 0; k < 4; ++k) code += static_cast<char>(static_cast<std::uint32_t>(target) >> (8 * k));
  }
  const auto folder = [](const std::string& data, unsigned window_bits, std::uint32_t e8_file_size) {
    LzxEncoder encoder(window_bits, e8_file_size);
    DataFolder f{.type = static_cast<std::uint16_t>(3 | window_bits << 8)};
    std::size_t at = 0;
    for (const std::string& block : encoder.Encode(data)) {
      const std::size_t n = std::min(LzxEncoder::kFrame, data.size() - at);
      f.blocks.push_back({.data = block, .uncompressed = static_cast<std::int32_t>(n)});
      at += n;
    }
    return f;
  };
  const auto size = [](const std::string& s) { return static_cast<std::uint32_t>(s.size()); };
  const std::string cabinet = dir / "lzx.cab";
  WriteBytes(cabinet, BuildDataCab({.folders = {folder(text, 15, 0), folder(text + code, 21, 0), folder(code, 21, 12000000)},
                                    .files = {{.name = "small.txt", .size = size(text)},
                                              {.name = "large\\a.txt", .size = size(text), .folder = 1},
                                              {.name = "large\\b.bin", .offset = size(text), .size = size(code), .folder = 1},
                                              {.name = "e8.bin", .size = size(code), .folder = 2}}}));
  const std::map<std::string, std::string> expected = {
      {"small.txt", text}, {"large/a.txt", text}, {"large/b.bin", code}, {"e8.bin", code}};
  for (const char* peer : {"cabextract -q", "7zz x -y -bd -bso0"}) {
    const std::string tool = std::string(peer).substr(0, std::string(peer).find(' '));
    if (!HaveTool(tool)) continue;
    SCOPED_TRACE(tool);
    const std::string to = dir / tool;
    stdfs::create_directories(to);
    ASSERT_EQ(RunTool("cd " + Quote(to) + " && " + peer + " " + Quote(cabinet) + " >/dev/null 2>&1"), 0);
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(ReadBytes(to + "/" + name) == bytes) << name << ": the test encoder is wrong";
  }
  ASSERT_EQ(reader.Get_Contents(cabinet), 0);
  EXPECT_EQ(Extract(All(4)), 0);
  for (const auto& [name, bytes] : expected) EXPECT_TRUE(ReadBytes(out + "/" + name) == bytes) << name;
  EXPECT_TRUE(Messages(ui).empty());
}

}  // namespace
}  // namespace veklib
