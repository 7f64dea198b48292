// The ZIP reader: listing, the scan, extraction, passwords and unsafe names on archives
// built here; then archives from peer tools and from the corpus.
#include "veklib/readers/zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "common/crc32.h"
#include "common/error.h"
#include "platform/ansi_text.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/peak_memory.h"
#include "tests/test_support/peer_tools.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"
#include "tests/veklib/readers/listed_support.h"
#include "veklib/cls_get_file_type.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using namespace veklib_test;
using platform::testing::ScriptedUi;
namespace stdfs = std::filesystem;

std::map<std::string, std::string> Digest(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> out;
  for (auto& [name, bytes] : files) {
    out[name] = veklib_test::Digest(bytes);
  }
  return out;
}

struct ZipFixture : ::testing::Test {
  test_support::TempDir dir;
  ScriptedUi ui;
  SharedState state;
  Cls_Zip zip{state, ui};
  std::string out = dir / "out";

  void List(const std::string& bytes, const std::string& name = "a.zip") {
    WriteBytes(dir / name, bytes);
    ASSERT_EQ(zip.Get_Contents(dir / name), 0);
  }
};

TEST(ZipTables, MethodSystemAndVersionTexts) {
  EXPECT_EQ(FormatVersion(20), "2.0");
  EXPECT_EQ(FormatVersion(45), "4.5");
  EXPECT_EQ(FormatVersion(0), "0.0");
  EXPECT_EQ(FormatVersion(255), "25.5");
  const std::map<int, std::string> methods = {{0, "No Compression"}, {1, "Shrunk"}, {5, "Reduce Factor 4"},
                                              {8, "Deflated"}, {9, "Enhanced Deflating"}, {12, "BZip2"},
                                              {13, "Unknown"}, {14, "LZMA"}, {93, "Zstandard"}, {95, "XZ"},
                                              {98, "PPMd"}, {99, "Unknown"}, {-1, "Unknown"}};
  for (auto& [m, text] : methods) EXPECT_EQ(ZipMethodText(static_cast<std::int16_t>(m)), text);
  EXPECT_EQ(ZipSystemText(0), "MS-DOS and OS/2 (FAT / VFAT / FAT32 file systems)");
  EXPECT_EQ(ZipSystemText(2), "2 - OpenVMS");
  EXPECT_EQ(ZipSystemText(18), "OS/400");
  EXPECT_EQ(ZipSystemText(19), "UnKnown");
}

TEST_F(ZipFixture, ListsEveryPropertyFromTheDirectory) {
  ZipMember docs = Stored("docs/", "");
  docs.made_by = 0xFF14;
  ZipMember empty = Stored("empty", "");
  empty.made_by = 0x1414;
  empty.needed = 0x0A2D;
  ZipMember text = Stored("docs/readme.txt", "hello\n");
  text.comment = "the readme";
  ZipMember bzip = Stored("x.bz2", "BZh");
  bzip.method = 12;
  List(BuildZip({docs, empty, text, Encrypted(Stored("secret", "s"), "pw"), bzip}));

  EXPECT_EQ(state.ArchiveKind, kKindZip);
  ASSERT_EQ(zip.FileCount(), 5);
  EXPECT_EQ(zip.FileName(3), "docs/readme.txt");
  EXPECT_TRUE(zip.IsDir(1));
  EXPECT_FALSE(zip.IsDir(2));
  EXPECT_EQ(zip.CommentsFile(3), "the readme");
  EXPECT_EQ(zip.Method(3), "No Compression");
  EXPECT_EQ(zip.Method(5), "BZip2");
  EXPECT_EQ(static_cast<std::uint32_t>(zip.CRC32(3)), Crc("hello\n"));
  EXPECT_EQ(zip.Compressed_Size(3), 6);
  EXPECT_EQ(zip.UnCompressed_Size(3), 6);
  EXPECT_EQ(zip.Compressed_Size(4), 13);  // 12-byte encryption header + 1
  EXPECT_TRUE(zip.Encrypted(4));
  EXPECT_FALSE(zip.Encrypted(3));
  EXPECT_EQ(zip.FileDateTime(3), DosDateTimeToDate(0x3C2A, 0x5A8F));
  EXPECT_EQ(zip.SystemMadeBy(3), "UNIX");
  EXPECT_EQ(zip.VersionMadeBy(3), "2.0");
  EXPECT_EQ(zip.SystemMadeBy(1), "UnKnown");
  EXPECT_EQ(zip.SystemMadeBy(2), "UnKnown");
  EXPECT_EQ(zip.VersionMadeBy(2), "2.0");
  EXPECT_EQ(zip.SystemNeeded(2), "Windows NTFS");
  EXPECT_EQ(zip.VersionNeeded(2), "4.5");
  EXPECT_EQ(zip.CommentsPack(), "");
  EXPECT_EQ(zip.FileName(6), "");
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ZipFixture, FindsTheEndRecordBeforeAComment) {
  // A comment that holds an end-record signature of its own, which must not be taken.
  const std::string comment = "archive comment PK\x05\x06 inside";
  List(BuildZip({Stored("a", "1"), Stored("b", "22")}, {comment, ""}));
  ASSERT_EQ(zip.FileCount(), 2);
  EXPECT_EQ(zip.FileName(2), "b");
  EXPECT_EQ(zip.CommentsPack(), comment);
  EXPECT_TRUE(ui.shown().empty());
}

// Without an end record the local headers are scanned; 40 bytes it cannot place lie between
// the first member and the second.
TEST_F(ZipFixture, DamagedArchivesSayUnknownHeaderOnce) {
  std::string bytes = BuildZip({Stored("a", "1"), Stored("b", "22")}, {"", std::string(40, 'j')});
  bytes.resize(bytes.size() - 22);  // no end record
  List(bytes);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{"Unknown header"});
  ASSERT_EQ(zip.FileCount(), 2);  // the scan finds the next local header after the junk
  EXPECT_EQ(zip.FileName(2), "b");
}

TEST_F(ZipFixture, ScanEndsAtTheEndOfTheFile) {
  std::string whole = BuildZip({Stored("a", "1"), Stored("b", "22")});
  const std::string locals = whole.substr(0, whole.find("PK\x01\x02"));
  List(locals + std::string(4000, 'z'));
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{"Unknown header",
                                                    "The central directory ends after 0 of 2 entries"}));
  EXPECT_EQ(zip.FileCount(), 0);
}

TEST_F(ZipFixture, ShortAndEmptyArchives) {
  List("PK\x03");
  EXPECT_EQ(zip.FileCount(), 0);
  EXPECT_EQ(state.ArchiveKind, kKindZip);
  List(BuildZip({}));
  EXPECT_EQ(zip.FileCount(), 0);
  EXPECT_TRUE(ui.shown().empty());
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(0), to), -10);
}

// A central directory under PKWARE strong encryption cannot be listed: the archive says so
// instead of passing for an empty one. libarchive's fixture names the cipher in a ZIP64 end
// record of version 2; the one built here only masks its local header (flag bit 13).
TEST_F(ZipFixture, AnEncryptedDirectoryIsAListingError) {
  ZipMember masked = Stored("x", std::string(20, 'z'));
  masked.flags = 0x2041;  // masked local header, strong encryption, encrypted
  std::string built = BuildZip({masked});
  built.replace(built.find("PK\x01\x02"), 4, std::string("\x10\x00\x18\x46", 4));  // enciphered bytes
  std::vector<std::pair<std::string, std::string>> archives = {{"built", built}};
  if (const std::string corpus = CorpusDir(); !corpus.empty()) {
    archives.emplace_back("libarchive", ReadBytes(corpus + "/zip/test_read_format_zip_encryption_header.zip"));
  }
  for (const auto& [label, bytes] : archives) {
    SCOPED_TRACE(label);
    ScriptedUi shown;
    Cls_GetFileType d(shown);
    WriteBytes(dir / "e.zip", bytes);
    ASSERT_EQ(d.Get_Contents(dir / "e.zip"), 0);
    EXPECT_EQ(d.state().ArchiveKind, kKindZip);
    EXPECT_EQ(d.FileCount(), 0);
    ASSERT_EQ(shown.shown().size(), 1u);
    EXPECT_EQ(shown.shown()[0].text,
              "Error: the central directory is encrypted (PKWARE strong encryption), so no entry can be listed");
    EXPECT_EQ(shown.shown()[0].icon, platform::Icon::Critical);
  }
}

// Sizes beyond 32 bits: the members carry 2147483647, FullSizes the whole values, through
// the dispatcher too.
TEST_F(ZipFixture, SizesBeyondThirtyTwoBits) {
  const std::uint64_t packed = (3ull << 30) + 5, plain = (5ull << 30) + 7;
  WriteBytes(dir / "big.zip", BuildZip({Zip64Sized(Stored("big.bin", "x"), packed, plain), Stored("small", "abc")}));
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "big.zip"), 0);
  EXPECT_EQ(d.Compressed_Size(1), 2147483647);
  EXPECT_EQ(d.UnCompressed_Size(1), 2147483647);
  EXPECT_EQ(d.FullSizes(1).compressed, packed);
  EXPECT_EQ(d.FullSizes(1).uncompressed, plain);
  EXPECT_EQ(d.FullSizes(2).uncompressed, 3u);
  EXPECT_EQ(d.FullSizes(3).uncompressed, 0u);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ZipFixture, ExtractsStoredEntriesAndFolders) {
  List(BuildZip({Stored("docs/", ""), Stored("docs/readme.txt", "hello\n"), Stored("empty", ""),
                 Stored("Top/Mixed/Case.txt", "case")}));
  std::string to = out;
  ASSERT_EQ(zip.unpack(All(4), to), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(stdfs::is_directory(out + "/docs"));
  EXPECT_EQ(ReadBytes(out + "/Top/Mixed/Case.txt"), "case");
#ifndef _WIN32
  EXPECT_TRUE(stdfs::is_directory(out + "/Top/Mixed"));  // folders keep the name's case
#endif
  auto files = Tree(out);
  files.erase(files.begin());  // the Top/ file, whose folders are upper-cased on Windows
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"docs/readme.txt", "hello\n"}, {"empty", ""}}));
  EXPECT_TRUE(state.WorkBuffer.empty());
}

TEST_F(ZipFixture, ExtractsOnlyTheSelection) {
  List(BuildZip({Stored("a", "1"), Stored("b", "2"), Stored("c", "3")}));
  Selection pick(4, false);
  pick[2] = true;
  std::string to = out;
  ASSERT_EQ(zip.unpack(pick, to), 0);
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"b", "2"}}));
  Selection short_array(3, true);  // bounds 0 to count - 1
  EXPECT_EQ(zip.unpack(short_array, to), -10);
  std::string nowhere;
  EXPECT_EQ(zip.unpack(All(3), nowhere), -10);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{"No path to store files"});
}

TEST_F(ZipFixture, ChecksAndSkipsAsTheMethodSays) {
  ZipMember altered = Stored("altered", "original");
  altered.data = "0riginal";
  ZipMember tokenized = Stored("tokenized", "xx");
  tokenized.method = 7;
  ZipMember unknown = Stored("unknown", "xx");
  unknown.method = 77;
  ZipMember deflated = Stored("deflated", "deflate me");
  deflated.method = 8;
  deflated.data = StoredDeflate("deflate me");
  ZipMember huge = deflated;  // a declared size far beyond what 15 bytes can give
  huge.name = "huge";
  huge.uncompressed = 0xFFFFFFF0u;
  List(BuildZip({altered, unknown, deflated, huge}));
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(4), to), -10);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{
                              "CRC calculation failed",
                              "Not extracted: \"unknown\" uses the method 77, which this library cannot decode",
                              "Error in decompressed size"}));
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{
                           {"altered", "0riginal"}, {"deflated", "deflate me"}, {"huge", "deflate me"}}));

  List(BuildZip({tokenized, Stored("plain", "p")}));
  EXPECT_EQ(zip.unpack(All(2), to), -10);
  EXPECT_FALSE(stdfs::exists(out + "/tokenized"));
}

TEST_F(ZipFixture, MissingLocalHeaderSkipsThatEntry) {
  std::string bytes = BuildZip({Stored("a", "1"), Stored("b", "2")});
  bytes[0] = 'X';
  List(bytes);
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(2), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{"Error in zipfile"});
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"b", "2"}}));
}

TEST_F(ZipFixture, RefusesNamesThatLeaveTheDestination) {
  List(BuildZip({Stored("../escaped", "x"), Stored("/abs", "x"), Stored("C:\\drive", "x"),
                 Stored("a/../../up", "x"), Stored("..\\back", "x"), Stored("../dir/", ""), Stored("safe", "ok")}));
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(7), to), 0);
  auto messages = Messages(ui);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], UnsafeNameMessage("../escaped"));
  EXPECT_EQ(Tree(dir.path()).size(), 2u);  // a.zip and out/safe
  EXPECT_EQ(ReadBytes(out + "/safe"), "ok");
}

struct PasswordCase {
  const char* label;
  std::uint16_t flags;
  const char* answer;
  std::int16_t result;
  bool written;
};

TEST_F(ZipFixture, PasswordCheckByteFollowsFlagBit3) {
  const PasswordCase cases[] = {
      {"CRC check byte, right password", 0, "pw", 0, true},
      {"DOS time check byte, right password", 8, "pw", 0, true},
      {"CRC check byte, wrong password", 0, "nope", -1, false},
      {"DOS time check byte, wrong password", 8, "nope", -1, false},
      {"prompt cancelled", 0, "", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedUi prompts;
    Cls_Zip reader(state, prompts);
    ZipMember a = Stored("a.txt", "first secret");
    a.flags = c.flags;
    a.time = 0x7A8F;  // a high byte unlike the CRC's
    ZipMember b = Stored("b.txt", "second secret");
    b.flags = c.flags;
    WriteBytes(dir / "p.zip", BuildZip({Encrypted(a, "pw"), Encrypted(b, "pw")}));
    ASSERT_EQ(reader.Get_Contents(dir / "p.zip"), 0);
    prompts.QueueInput(c.answer);
    std::string to = dir / c.label;
    EXPECT_EQ(reader.unpack(All(2), to), c.result);
    ASSERT_GE(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].text, "Please write valid password!");
    EXPECT_EQ(prompts.shown()[0].title, "Password required");
    if (c.written) {
      EXPECT_EQ(prompts.shown().size(), 1u);  // one prompt for both entries
      EXPECT_EQ(ReadBytes(to + "/b.txt"), "second secret");
    } else {
      EXPECT_EQ(Messages(prompts), std::vector<std::string>{"Password is incorrect"});
      EXPECT_FALSE(stdfs::exists(to));
    }
  }
}

TEST_F(ZipFixture, EncryptedEntryOfOnlyItsHeaderIsAnEmptyFile) {
  List(BuildZip({Encrypted(Stored("nothing", ""), "pw")}));
  ui.QueueInput("pw");
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(1), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  EXPECT_TRUE(stdfs::exists(out + "/nothing"));
  EXPECT_EQ(stdfs::file_size(out + "/nothing"), 0u);
}

// A host that lets its own code run while messages are pumped.
class HostUi : public ScriptedUi {
 public:
  std::function<void(int)> on_pump;  // given the number of the pump
  void Pump() override {
    ScriptedUi::Pump();
    if (on_pump) on_pump(pumps());
  }
};

// The host fails while a 20 MiB entry is on its way (the sink lets messages through every
// 16 MiB): the user's earlier file is as it was, and no temporary file is left behind.
// Some 100 KiB of text: several keystream batches, and a length that is not whole blocks.
std::string AesPlainText() {
  std::string text;
  for (int i = 0; text.size() < (100u << 10); ++i) text += "row " + std::to_string(i * 7919 % 10007) + ";\n";
  return text + "tail";
}

struct AesCase {
  const char* label;
  std::uint8_t strength;
  std::uint16_t version;
  bool deflated;
};
const AesCase kAesCases[] = {
    {"AES-128, AE-1, stored", 1, 1, false},
    {"AES-192, AE-2, Deflate", 2, 2, true},
    {"AES-256, AE-1, Deflate", 3, 1, true},
    {"AES-256, AE-2, stored", 3, 2, false},
};

ZipMember AesMember(const AesCase& c, const std::string& name, const std::string& data) {
  ZipMember m = Stored(name, data);
  if (c.deflated) m.method = 8, m.data = StoredDeflate(data);
  return WinZipAesEncrypted(m, "pw", c.strength, c.version);
}

// Each strength and vendor version, with an empty entry (nothing between the verifier and
// the code) beside the text; one prompt serves both.
TEST_F(ZipFixture, WinZipAesEachStrengthAndVersion) {
  const std::string text = AesPlainText();
  for (const AesCase& c : kAesCases) {
    SCOPED_TRACE(c.label);
    ScriptedUi prompts;
    Cls_Zip reader(state, prompts);
    WriteBytes(dir / "aes.zip", BuildZip({AesMember(c, "empty", ""), AesMember(c, "text.txt", text)}));
    ASSERT_EQ(reader.Get_Contents(dir / "aes.zip"), 0);
    EXPECT_TRUE(reader.Encrypted(2));
    prompts.QueueInput("pw");
    std::string to = dir / c.label;
    EXPECT_EQ(reader.unpack(All(2), to), 0);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].title, "Password required");
    EXPECT_EQ(ReadBytes(to + "/text.txt"), text);
    EXPECT_TRUE(stdfs::exists(to + "/empty"));
    EXPECT_EQ(stdfs::file_size(to + "/empty"), 0u);
  }
}

// The verifier tells a wrong password before anything is decoded or written.
TEST_F(ZipFixture, WinZipAesWrongOrNoPassword) {
  for (const char* answer : {"pW", ""}) {
    SCOPED_TRACE(answer);
    ScriptedUi prompts;
    Cls_Zip reader(state, prompts);
    WriteBytes(dir / "aes.zip", BuildZip({AesMember(kAesCases[2], "a.txt", "secret"),
                                          AesMember(kAesCases[2], "b.txt", "secret")}));
    ASSERT_EQ(reader.Get_Contents(dir / "aes.zip"), 0);
    prompts.QueueInput(answer);
    std::string to = out;
    EXPECT_EQ(reader.unpack(All(2), to), -1);
    EXPECT_EQ(Messages(prompts), std::vector<std::string>{"Password is incorrect"});
    EXPECT_FALSE(stdfs::exists(to));
  }
}

struct AesDamageCase {
  const char* label;
  std::uint16_t version;
  std::function<void(ZipMember&)> damage;
  std::int16_t result;
  std::vector<std::string> messages;
  bool prompted;
};

TEST_F(ZipFixture, WinZipAesDamageAndUnknownFields) {
  const std::string failed = "Authentication failed: the data of \"a.txt\" is damaged or was altered";
  const std::string not_extracted =
      "Not extracted: \"a.txt\" is encrypted with AES (method 99), but its AES extra field is missing or unknown";
  const auto flip = [](std::size_t from_end) {
    return [from_end](ZipMember& m) { m.data[m.data.size() - from_end] ^= 0x20; };
  };
  const AesDamageCase cases[] = {
      {"code altered, AE-1", 1, flip(1), 0, {failed}, true},
      {"code altered, AE-2", 2, flip(10), 0, {failed}, true},
      {"data altered, AE-1: the CRC fails too", 1, flip(11), 0, {failed, "CRC calculation failed"}, true},
      {"data altered, AE-2: only the code tells", 2, flip(11), 0, {failed}, true},
      {"cut short of the code", 2, [](ZipMember& m) { m.data.resize(20); }, 0,
       {"a.txt: the AES salt, password verifier and authentication code need 28 bytes, 20 left"}, true},
      {"no AES field", 2, [](ZipMember& m) { m.extra.clear(); }, -10, {not_extracted}, false},
      {"strength 4", 2, [](ZipMember& m) { m.extra[8] = 4; }, -10, {not_extracted}, false},
      {"vendor not AE", 2, [](ZipMember& m) { m.extra[6] = 'X'; }, -10, {not_extracted}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedUi prompts;
    Cls_Zip reader(state, prompts);
    ZipMember m = WinZipAesEncrypted(Stored("a.txt", "the plain text of a"), "pw", 3, c.version);
    c.damage(m);
    WriteBytes(dir / "aes.zip", BuildZip({m}));
    ASSERT_EQ(reader.Get_Contents(dir / "aes.zip"), 0);
    // Without a field that says what lies under the cipher, the method has no name.
    EXPECT_EQ(reader.Method(1), c.messages == std::vector<std::string>{not_extracted} ? "Unknown" : "No Compression");
    prompts.QueueInput("pw");
    std::string to = out;
    EXPECT_EQ(reader.unpack(All(1), to), c.result);
    EXPECT_EQ(Messages(prompts), c.messages);
    EXPECT_EQ(prompts.shown().size(), c.messages.size() + (c.prompted ? 1 : 0));
    stdfs::remove_all(out);
  }
}

TEST_F(ZipFixture, AFailedEntryLeavesTheExistingFileUntouched) {
  List(BuildZip({Stored("big.bin", std::string(20u << 20, 'b'))}));
  stdfs::create_directories(out);
  WriteBytes(out + "/big.bin", "the user's own file");
  HostUi host;
  host.on_pump = [](int n) {
    if (n == 2) throw std::runtime_error("the host closed");  // the first pump comes before the entry
  };
  Cls_Zip reader(state, host);
  ASSERT_EQ(reader.Get_Contents(dir / "a.zip"), 0);
  std::string to = out;
  EXPECT_THROW(reader.unpack(All(1), to), std::runtime_error);
  EXPECT_EQ(Tree(out), Digest({{"big.bin", "the user's own file"}}));
}

// A host may list another archive with the same reader while unpack pumps messages: the
// extraction goes on with the entries it was given.
TEST_F(ZipFixture, AListingWhileUnpackPumpsDoesNotDisturbIt) {
  WriteBytes(dir / "other.zip", BuildZip({Stored("x", "other")}));
  WriteBytes(dir / "a.zip", BuildZip({Stored("a", "first"), Stored("b", "second"), Stored("c", "third")}));
  HostUi host;
  Cls_Zip reader(state, host);
  ASSERT_EQ(reader.Get_Contents(dir / "a.zip"), 0);
  host.on_pump = [&](int n) {
    if (n == 1) reader.Get_Contents(dir / "other.zip");
  };
  std::string to = out;
  EXPECT_EQ(reader.unpack(All(3), to), 0);
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"a", "first"}, {"b", "second"}, {"c", "third"}}));
  EXPECT_EQ(reader.FileCount(), 1);  // the later listing stands
  EXPECT_EQ(reader.FileName(1), "x");
}

TEST_F(ZipFixture, FolderEntriesByTheirSlashAlone) {
  ZipMember deflated_folder = Stored("java/", "");
  deflated_folder.method = 8;
  deflated_folder.data = std::string("\x03\x00", 2);  // an empty fixed block, as Java writes folders
  List(BuildZip({deflated_folder, Stored("java/A.class", "cafe")}));
  EXPECT_TRUE(zip.IsDir(1));
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(2), to), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(stdfs::is_directory(out + "/java"));
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"java/A.class", "cafe"}}));
}

#ifndef _WIN32
// A link where a folder or a file is to be made is named and not followed; what it points
// to stays as it was.
TEST_F(ZipFixture, LinksInTheDestinationAreNotFollowed) {
  List(BuildZip({Stored("docs/readme.txt", "hello"), Stored("notes.txt", "new notes")}));
  stdfs::create_directories(out);
  stdfs::create_directories(dir / "elsewhere");
  WriteBytes(dir / "elsewhere/notes.txt", "outside");
  stdfs::create_directory_symlink(dir / "elsewhere", out + "/docs");
  stdfs::create_symlink(dir / "elsewhere/notes.txt", out + "/notes.txt");
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(2), to), 0);
  EXPECT_EQ(Messages(ui), (std::vector<std::string>{"Is a link, not followed: " + out + "/docs", "error writing file",
                                                    "Is a link, not replaced: " + out + "/notes.txt",
                                                    "error writing file"}));
  EXPECT_EQ(Tree(dir / "elsewhere"), (std::map<std::string, std::string>{{"notes.txt", "outside"}}));
}

#endif

// Bits least significant first, Huffman codes most significant bit first (RFC 1951).
struct Bits {
  std::string out;
  std::uint64_t buffer = 0;
  unsigned count = 0;
  void Put(std::uint32_t value, unsigned n) {
    buffer |= std::uint64_t{value} << count;
    count += n;
    while (count >= 8) {
      out += static_cast<char>(buffer & 0xFF);
      buffer >>= 8;
      count -= 8;
    }
  }
  void Code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Put(code >> i & 1, 1);
  }
};

void Put16(std::string& s, std::uint64_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF); }
void Put32(std::string& s, std::uint64_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16 & 0xFFFF); }
void Put64(std::string& s, std::uint64_t v) { Put32(s, v & 0xFFFFFFFF), Put32(s, v >> 32); }

// An archive of 4.5 GiB, nearly all of it a hole, whose one entry lies beyond 4 GiB (so its
// offset is in the ZIP64 extra field, and the directory's in the ZIP64 end record) and
// decodes to 512 MiB of zeros. Listing and extracting stay within a few MiB.
TEST_F(ZipFixture, MultiGigabyteArchiveInBoundedMemory) {
  const std::uint64_t hole = 4608ull << 20;
  const std::uint64_t matches = (512u << 20) / 258;
  const std::uint64_t plain = 1 + 258 * matches;
  Bits deflate;
  deflate.Put(1, 1);        // BFINAL
  deflate.Put(1, 2);        // BTYPE: fixed
  deflate.Code(0x30, 8);    // literal 0
  for (std::uint64_t i = 0; i < matches; ++i) {
    deflate.Code(0xC5, 8);  // length symbol 285: 258
    deflate.Code(0, 5);     // distance code 0: 1
  }
  deflate.Code(0, 7);       // end of block
  deflate.Put(0, 7);        // flush the last byte
  std::uint32_t crc = 0;
  const std::string zeros(1u << 20, '\0');
  for (std::uint64_t left = plain; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    crc = common::Crc32(crc, zeros.data(), n);
    left -= n;
  }

  const std::string path = dir / "big.zip";
  WriteBytes(path, "");
  std::error_code ec;
  stdfs::resize_file(path, hole, ec);
  if (ec) GTEST_SKIP() << "no room for a sparse file here";
  std::string tail;
  Put32(tail, 0x04034B50);
  Put16(tail, 20), Put16(tail, 0), Put16(tail, 8), Put16(tail, 0), Put16(tail, 0x21);
  Put32(tail, crc), Put32(tail, deflate.out.size()), Put32(tail, plain);
  Put16(tail, 5), Put16(tail, 0);
  tail += "zeros" + deflate.out;
  const std::uint64_t directory = hole + tail.size();
  std::string central;
  Put32(central, 0x02014B50);
  Put16(central, 0x032D), Put16(central, 45), Put16(central, 0), Put16(central, 8), Put16(central, 0), Put16(central, 0x21);
  Put32(central, crc), Put32(central, deflate.out.size()), Put32(central, plain);
  Put16(central, 5), Put16(central, 12), Put16(central, 0), Put16(central, 0), Put16(central, 0);
  Put32(central, 0), Put32(central, 0xFFFFFFFF);
  central += "zeros";
  Put16(central, 0x0001), Put16(central, 8), Put64(central, hole);  // ZIP64 extra: the offset
  tail += central;
  const std::uint64_t zip64_end = hole + tail.size();
  Put32(tail, 0x06064B50), Put64(tail, 44), Put16(tail, 45), Put16(tail, 45), Put32(tail, 0), Put32(tail, 0);
  Put64(tail, 1), Put64(tail, 1), Put64(tail, central.size()), Put64(tail, directory);
  Put32(tail, 0x07064B50), Put32(tail, 0), Put64(tail, zip64_end), Put32(tail, 1);
  Put32(tail, 0x06054B50), Put16(tail, 0), Put16(tail, 0), Put16(tail, 1), Put16(tail, 1);
  Put32(tail, central.size()), Put32(tail, 0xFFFFFFFF), Put16(tail, 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;

  ASSERT_EQ(zip.Get_Contents(path), 0);
  ASSERT_EQ(zip.FileCount(), 1);
  EXPECT_EQ(zip.entries()[0].LocalHeaderOffset, hole);
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(1), to), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(stdfs::file_size(out + "/zeros"), plain);
  if (const std::uint64_t peak = test_support::PeakKiB()) {
    EXPECT_LT(peak, 128u << 10);
  }
}

// Info-ZIP's Unicode Path (0x7075) or Unicode Comment (0x6375) field: version 1, the CRC-32
// of the header's text, the UTF-8 text.
std::string UnicodeField(std::uint16_t id, const std::string& header_text, const std::string& utf8) {
  std::string f;
  Put16(f, id), Put16(f, static_cast<std::uint32_t>(5 + utf8.size())), Put8(f, 1);
  Put32(f, Crc(header_text));
  return f + utf8;
}

// Names come into UTF-8 by what each entry says: flag bit 11, else a Unicode Path field whose
// CRC matches the stored name, else the host in the version-made-by word, as unzip reads them.
TEST_F(ZipFixture, NamesIntoUtf8ByFlagFieldAndHost) {
  struct Case {
    const char* what;
    std::uint16_t made_by, flags;
    std::string stored, extra, name;
  };
  const std::string cp866 = "\x8F\xE0\xA8\xA2\xA5\xE2";  // "Привет" in CP866: no rule can tell
  const Case cases[] = {
      {"FAT: code page 437", 0x0014, 0, "caf\x82 \x84\x94\x81", "", "café äöü"},
      {"HPFS: code page 437", 0x0614, 0, "\x99lf\x84sser", "", "Ölfässer"},
      {"NTFS of version 5.0: code page 437", 0x0B32, 0, "caf\x82", "", "café"},
      {"NTFS: the ANSI code page", 0x0B14, 0, "\x80 caf\xE9", "", platform::AnsiToUtf8("\x80 caf\xE9")},
      {"VFAT: the ANSI code page", 0x0E14, 0, "d\xE9j\xE0", "", platform::AnsiToUtf8("d\xE9j\xE0")},
      {"Unix: the bytes as stored", 0x0314, 0, cp866, "", cp866},
      {"flag bit 11, made on FAT", 0x0014, 0x0800, "Привет/表.txt", "", "Привет/表.txt"},
      {"a Unicode Path field", 0x0014, 0, "_party.txt", UnicodeField(0x7075, "_party.txt", "🎉party.txt"),
       "🎉party.txt"},
      {"a Unicode Path field of another name", 0x0014, 0, "\x84.txt", UnicodeField(0x7075, "x.txt", "x.txt"),
       "ä.txt"},
  };
  std::vector<ZipMember> members;
  for (const Case& c : cases) {
    ZipMember m = Stored(c.stored, "x");
    m.made_by = c.made_by, m.flags = c.flags, m.extra = c.extra;
    members.push_back(m);
  }
  // Comments follow the same rule, with the Unicode Comment field.
  members[0].comment = "\x82t\x82";
  members[1].comment = "?";
  members[1].extra = UnicodeField(0x6375, "?", "Привет");
  List(BuildZip(members));
  ASSERT_EQ(zip.FileCount(), static_cast<std::int32_t>(std::size(cases)));
  for (std::int32_t i = 1; i <= zip.FileCount(); ++i) {
    EXPECT_EQ(zip.FileName(i), cases[i - 1].name) << cases[i - 1].what;
  }
  EXPECT_EQ(zip.CommentsFile(1), "été");
  EXPECT_EQ(zip.CommentsFile(2), "Привет");
}

// --- archives from peer tools (Linux only; they are not there under Wine) ---

struct PeerZip : ZipFixture {
  std::map<std::string, std::string> files;
  void SetUp() override {
    if (!HaveTool("zip") || !HaveTool("7z")) GTEST_SKIP() << "zip and 7z are needed";
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    std::string binary;
    std::uint32_t x = 1;
    for (int i = 0; i < 150000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    files = {{"src/docs/readme.txt", "hello\n"}, {"src/text.txt", text}, {"src/random.bin", binary},
             {"src/empty.txt", ""}, {"src/long.txt", std::string(300000, 'a') + text}};
    for (auto& [name, bytes] : files) {
      stdfs::create_directories(stdfs::path(dir / name).parent_path());
      WriteBytes(dir / name, bytes);
    }
    stdfs::create_directories(dir / "src/emptydir");
  }
  // AES entries of vendor version 2 list a CRC of 0: crc_listed false skips that comparison.
  void ExpectSameTree(const std::string& archive, const std::string& password = "", bool crc_listed = true) {
    SCOPED_TRACE(archive);
    ScriptedUi prompts;
    Cls_GetFileType d(prompts);
    ASSERT_EQ(d.Get_Contents(dir / archive), 0);
    std::int32_t listed_files = 0;
    for (std::int32_t i = 1; i <= d.FileCount(); ++i) {
      auto it = files.find(d.FileName(i));
      if (it == files.end()) continue;
      ++listed_files;
      if (crc_listed) {
        EXPECT_EQ(static_cast<std::uint32_t>(d.CRC32(i)), Crc(it->second)) << it->first;
      }
      EXPECT_EQ(d.UnCompressed_Size(i), static_cast<std::int32_t>(it->second.size())) << it->first;
      EXPECT_EQ(d.Encrypted(i), !password.empty());
    }
    EXPECT_EQ(listed_files, static_cast<std::int32_t>(files.size()));
    if (!password.empty()) prompts.QueueInput(password);
    std::string to = dir / (archive + ".out");
    EXPECT_EQ(d.unpack(All(d.FileCount()), to), 0);
    EXPECT_EQ(Messages(prompts), std::vector<std::string>{});
    EXPECT_EQ(FoldedOnWindows(Tree(to)), FoldedOnWindows(Digest(files)));
    EXPECT_TRUE(stdfs::is_directory(to + "/src/emptydir"));
  }
};

// zip -r: Deflate and stored entries, folders.
TEST_F(PeerZip, InfoZip) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && zip -qr plain.zip src"), 0);
  ExpectSameTree("plain.zip");
}

// zip -P (the same cipher as zip -e): every entry has flag bit 3, so the check byte is the DOS time's.
TEST_F(PeerZip, InfoZipEncrypted) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && zip -qr -P 's3cret pw' enc.zip src"), 0);
  ExpectSameTree("enc.zip", "s3cret pw");
}

// zip -z: an archive comment, so the listing goes through the scan.
TEST_F(PeerZip, InfoZipWithComment) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && zip -qr c.zip src && echo 'the comment' | zip -qz c.zip"), 0);
  ExpectSameTree("c.zip");
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "c.zip"), 0);
  EXPECT_EQ(d.CommentsPack(), "the comment");
}

// 7z a -tzip -mm=Deflate64: "Enhanced Deflating" entries.
TEST_F(PeerZip, SevenZipDeflate64) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7z a -tzip -mm=Deflate64 d64.zip src"), 0);
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "d64.zip"), 0);
  bool seen = false;
  for (std::int32_t i = 1; i <= d.FileCount(); ++i) seen |= d.Method(i) == "Enhanced Deflating";
  EXPECT_TRUE(seen);
  ExpectSameTree("d64.zip");
}

// 7z a -tzip -mem=ZipCrypto -p: traditional encryption as 7-Zip writes it.
TEST_F(PeerZip, SevenZipZipCrypto) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7z a -tzip -mem=ZipCrypto -ppass7 zc.zip src"), 0);
  ExpectSameTree("zc.zip", "pass7");
}

// 7z a -tzip with BZip2 in 100k blocks and LZMA with a 64 KiB dictionary: the 300 KB
// files span several blocks and wrap the window. 7-Zip ends LZMA with the end marker.
TEST_F(PeerZip, SevenZipBzip2AndLzma) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7z a -tzip -mm=BZip2 -mx=1 bz.zip src"), 0);
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7z a -tzip -mm=LZMA:d=64k lz.zip src"), 0);
  for (const char* name : {"bz.zip", "lz.zip"}) {
    Cls_GetFileType d(ui);
    ASSERT_EQ(d.Get_Contents(dir / name), 0);
    EXPECT_EQ(d.Method(d.FileCount()), name[0] == 'b' ? "BZip2" : "LZMA");
    ExpectSameTree(name);
  }
}

// A byte changed inside the compressed data: the entry is named with what the decoder found
// or its CRC fails, the next entry still comes out, and the run goes on.
TEST_F(PeerZip, SevenZipDamagedBzip2AndLzma) {
  for (const char* method : {"BZip2", "LZMA"}) {
    SCOPED_TRACE(method);
    const std::string name = std::string(method) + ".zip";
    ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7z a -tzip -mm=" + method + " -mx=1 " + name +
                      " src/long.txt src/docs/readme.txt"),
              0);
    std::string bytes = ReadBytes(dir / name);
    const std::size_t name_at = bytes.find("src/long.txt");  // 7-Zip writes no extra field here
    const std::size_t packed = static_cast<std::uint8_t>(bytes[name_at - 12]) |
                               static_cast<std::uint8_t>(bytes[name_at - 11]) << 8;  // low half of its size
    bytes[name_at + 12 + packed / 2] ^= 0x55;
    WriteBytes(dir / name, bytes);
    ScriptedUi host;
    Cls_GetFileType d(host);
    ASSERT_EQ(d.Get_Contents(dir / name), 0);
    std::string to = dir / (name + ".out");
    EXPECT_EQ(d.unpack(All(d.FileCount()), to), 0);
    const auto said = Messages(host);
    ASSERT_FALSE(said.empty());
    bool crc_said = false;
    for (const auto& m : said) {
      EXPECT_TRUE(m.rfind("src/long.txt: ", 0) == 0 || m == "CRC calculation failed" || m == "CRC error" ||
                  m == "Error in decompressed size")
          << m;
      crc_said |= m == "CRC calculation failed" || m == "CRC error";
    }
    EXPECT_TRUE(crc_said);
    EXPECT_EQ(ReadBytes(to + "/src/docs/readme.txt"), "hello\n");
  }
}

// zip -fz: a ZIP64 end record and locator, and ZIP64 extra fields on every entry.
TEST_F(PeerZip, InfoZipForcedZip64) {
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && zip -qr -fz fz.zip src"), 0);
  ExpectSameTree("fz.zip");
}

// Python's zipfile writing to a pipe: a data descriptor after every entry, a folder entry
// deflated to 2 bytes, and an archive comment after the end record.
TEST_F(PeerZip, PythonWithDescriptorsAndAComment) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is needed";
  const std::string script =
      "import os, zipfile\n"
      "class Pipe:  # no tell() or seek(), as a pipe\n"
      "    def __init__(self, f): self.f = f\n"
      "    def write(self, b): return self.f.write(b)\n"
      "    def flush(self): self.f.flush()\n"
      "with open('py.zip', 'wb') as f, zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr(zipfile.ZipInfo('src/emptydir/'), b'', compress_type=zipfile.ZIP_DEFLATED)\n"
      "    for root, dirs, files in sorted(os.walk('src')):\n"
      "        for f in sorted(files): z.write(os.path.join(root, f))\n"
      "    z.comment = b'made by python'\n";
  WriteBytes(dir / "make.py", script);
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && python3 make.py"), 0);
  ExpectSameTree("py.zip");
  Cls_GetFileType d(ui);
  ASSERT_EQ(d.Get_Contents(dir / "py.zip"), 0);
  EXPECT_EQ(d.CommentsPack(), "made by python");
}

// Python's zipfile: no entries at all, only a comment; and 66,000 entries, which need the
// ZIP64 end record for their count.
TEST_F(ZipFixture, PythonEmptyWithACommentAndSixtySixThousandEntries) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is needed";
  WriteBytes(dir / "make.py",
             "import zipfile\n"
             "with zipfile.ZipFile('empty.zip', 'w') as z: z.comment = b'nothing here'\n"
             "with zipfile.ZipFile('many.zip', 'w') as z:\n"
             "    for i in range(66000): z.writestr('f%05d' % i, b'')\n");
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && python3 make.py"), 0);
  ASSERT_EQ(zip.Get_Contents(dir / "empty.zip"), 0);
  EXPECT_EQ(zip.FileCount(), 0);
  EXPECT_EQ(zip.CommentsPack(), "nothing here");
  ASSERT_EQ(zip.Get_Contents(dir / "many.zip"), 0);
  ASSERT_EQ(zip.FileCount(), 66000);
  EXPECT_EQ(zip.FileName(66000), "f65999");
  EXPECT_TRUE(ui.shown().empty());
}

// 7zz -mem=AES128/AES192/AES256: AE-2 entries, Deflate (text) and stored (random bytes).
TEST_F(PeerZip, SevenZipAes) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is needed";
  for (const char* mode : {"AES128", "AES192", "AES256"}) {
    const std::string name = std::string(mode) + ".zip";
    ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7zz a -tzip -mem=" + mode + " -p'pw 7' " + name + " src"), 0);
    ExpectSameTree(name, "pw 7", false);
  }
}

// The last byte of an entry's authentication code flipped: the entry is reported, 7-Zip
// refuses it too, and the other entries are not disturbed.
TEST_F(PeerZip, SevenZipAesWithADamagedCode) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is needed";
  ASSERT_EQ(RunTool("cd " + Quote(dir.path()) + " && 7zz a -tzip -mem=AES256 -ppw aes.zip src"), 0);
  ASSERT_EQ(zip.Get_Contents(dir / "aes.zip"), 0);
  std::string bytes = ReadBytes(dir / "aes.zip");
  for (const ZipEntry& e : zip.entries()) {
    if (e.Name != "src/text.txt") continue;
    const std::size_t local = static_cast<std::size_t>(e.LocalHeaderOffset);
    const std::size_t name_length = static_cast<std::uint8_t>(bytes[local + 26]) | static_cast<std::uint8_t>(bytes[local + 27]) << 8;
    const std::size_t extra_length = static_cast<std::uint8_t>(bytes[local + 28]) | static_cast<std::uint8_t>(bytes[local + 29]) << 8;
    bytes[local + 30 + name_length + extra_length + static_cast<std::size_t>(e.PackedSize) - 1] ^= 0x01;
  }
  WriteBytes(dir / "aes.zip", bytes);
  EXPECT_NE(RunTool("7zz t -ppw " + Quote(dir / "aes.zip")), 0);
  ASSERT_EQ(zip.Get_Contents(dir / "aes.zip"), 0);
  ui.QueueInput("pw");
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(zip.FileCount()), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{
                              "Authentication failed: the data of \"src/text.txt\" is damaged or was altered"});
  EXPECT_EQ(ReadBytes(out + "/src/long.txt"), files["src/long.txt"]);
}

// The AES fixtures built here are sound to 7-Zip, so the tests above rest on a peer.
TEST_F(PeerZip, SevenZipAcceptsTheAesFixtures) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is needed";
  const std::string text = AesPlainText();
  for (const AesCase& c : kAesCases) {
    SCOPED_TRACE(c.label);
    WriteBytes(dir / "ours.zip", BuildZip({AesMember(c, "empty", ""), AesMember(c, "text.txt", text)}));
    EXPECT_EQ(RunTool("7zz t -ppw " + Quote(dir / "ours.zip")), 0);
  }
}

// Names in four scripts and an emoji, zipped by Info-ZIP (the UTF-8 bytes of a Unix host, no
// flag) and by 7-Zip (flag bit 11): listed as unzip -Z1 lists them, and extracted.
TEST_F(ZipFixture, PeerUtf8NamesAsThePeersListThem) {
  if (!HaveTool("zip") || !HaveTool("unzip") || !HaveTool("7zz")) GTEST_SKIP() << "zip, unzip and 7zz are needed";
  for (const char* name : {"src/表だよ/漢字.txt", "src/Привет.txt", "src/café déjà.txt", "src/🎉party.txt"}) {
    stdfs::create_directories(stdfs::path(dir / name).parent_path());
    WriteBytes(dir / name, name);
  }
  const std::string in_dir = "cd " + Quote(dir.path()) + " && LANG=C.UTF-8 ";
  ASSERT_EQ(RunTool(in_dir + "zip -qr info.zip src"), 0);
  ASSERT_EQ(RunTool(in_dir + "7zz a -tzip seven.zip src"), 0);
  for (const std::string archive : {"info.zip", "seven.zip"}) {
    std::vector<std::string> peer;
    std::istringstream lines(Capture(dir.path(), "LANG=C.UTF-8 unzip -Z1 " + archive));
    for (std::string line; std::getline(lines, line);) peer.push_back(line);
    ASSERT_EQ(peer.size(), 6u) << archive;
    ExpectNames(dir / archive, peer, dir / (archive + ".out"));
  }
}

// --- the corpus, read in place ---

struct CorpusZip : ZipFixture {
  std::string corpus;
  void SetUp() override {
    corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  }
};

// PKZIP 0.80 archives, one per Reduce factor: every reduced entry passes its CRC check.
TEST_F(CorpusZip, ReduceFactorsOneToFour) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    ScriptedUi quiet;
    SharedState s;
    Cls_Zip reader(s, quiet);
    ASSERT_EQ(reader.Get_Contents(corpus + "/zip/defacto2/PKZ80B" + std::to_string(factor) + ".ZIP"), 0);
    Selection reduced(static_cast<std::size_t>(reader.FileCount()) + 1, false);
    int count = 0;
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
      if (reader.Method(i) == ZipMethodText(static_cast<std::int16_t>(factor + 1))) reduced[i] = true, ++count;
    }
    EXPECT_EQ(count, 7);
    std::string to = dir / ("r" + std::to_string(factor));
    EXPECT_EQ(reader.unpack(reduced, to), 0);
    EXPECT_EQ(Messages(quiet), std::vector<std::string>{});
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
      if (!reduced[i]) continue;
      const std::string bytes = ReadBytes(to + "/" + reader.FileName(i));
      EXPECT_EQ(Crc(bytes), static_cast<std::uint32_t>(reader.CRC32(i))) << reader.FileName(i);
      EXPECT_EQ(bytes.size(), static_cast<std::size_t>(reader.UnCompressed_Size(i)));
    }
  }
}

TEST_F(CorpusZip, HwzipReduceMatchesThePlainFiles) {
  List(ReadBytes(corpus + "/zip/defacto2/HWREDUCE.ZIP"));
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(zip.FileCount()), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  for (const char* name : {"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}) {
    EXPECT_EQ(ReadBytes(out + "/" + name), ReadBytes(corpus + "/expected_content/defacto2/" + name)) << name;
  }
}

// Shrink and Implode from hwzip (with the plain files beside them), zip2's test suite and
// PKZIP 1.10 (libarchive's), each extracted as unzip extracts it.
TEST_F(CorpusZip, ShrunkAndImplodedAsUnzipExtractsThem) {
  const struct {
    const char* archive;
    const char* plain_folder;  // "" when unzip is the judge
  } archives[] = {
      {"zip/defacto2/HWSHRINK.ZIP", "expected_content/defacto2"},
      {"zip/defacto2/HWIMPODE.ZIP", "expected_content/defacto2"},
      {"peers/zip2_shrink.zip", ""},
      {"peers/la_compat_zip_implode.zip", ""},
  };
  for (const auto& a : archives) {
    SCOPED_TRACE(a.archive);
    ScriptedUi quiet;
    SharedState s;
    Cls_Zip reader(s, quiet);
    ASSERT_EQ(reader.Get_Contents(corpus + "/" + a.archive), 0);
    const std::string to = dir / "x", by_unzip = dir / "u";
    std::string destination = to;
    EXPECT_EQ(reader.unpack(All(reader.FileCount()), destination), 0);
    EXPECT_EQ(Messages(quiet), std::vector<std::string>{});
    // Without unzip (always on Windows) the CRC check stands alone for the peers' archives.
    std::string judge;
    if (*a.plain_folder) {
      judge = corpus + "/" + a.plain_folder;
    } else if (HaveTool("unzip")) {
      ASSERT_EQ(RunTool("unzip -q -d " + Quote(by_unzip) + " " + Quote(corpus + "/" + a.archive)), 0);
      judge = by_unzip;
    }
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
      SCOPED_TRACE(reader.FileName(i));
      const std::string bytes = ReadBytes(to + "/" + reader.FileName(i));
      EXPECT_EQ(Crc(bytes), static_cast<std::uint32_t>(reader.CRC32(i)));
      if (!judge.empty()) {
        EXPECT_TRUE(bytes == ReadBytes(judge + "/" + reader.FileName(i)));
      }
    }
    stdfs::remove_all(to);
    stdfs::remove_all(by_unzip);
  }
}

// Deflate with ZipCrypto and data descriptors (flags 0x9), password 12345678.
TEST_F(CorpusZip, TraditionalEncryptionWithDescriptors) {
  List(ReadBytes(corpus + "/zip/test_read_format_zip_traditional_encryption_data.zip"));
  ASSERT_EQ(zip.FileCount(), 2);
  ui.QueueInput("12345678");
  std::string to = out;
  EXPECT_EQ(zip.unpack(All(2), to), 0);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
  EXPECT_EQ(stdfs::file_size(out + "/bar.txt"), 495u);
  EXPECT_EQ(stdfs::file_size(out + "/foo.txt"), 495u);
}

// libarchive's WinZip AES samples (AE-2, password "password"): stored and Deflate entries
// pass their authentication code and come out at their sizes.
TEST_F(CorpusZip, WinZipAesFromLibarchive) {
  const std::map<std::string, std::map<std::string, std::uint64_t>> archives = {
      {"test_read_format_zip_winzip_aes128.zip", {{"README", 6818}}},
      {"test_read_format_zip_winzip_aes256.zip", {{"README", 6818}}},
      {"test_read_format_zip_winzip_aes256_stored.zip", {{"README", 6818}}},
      {"test_read_format_zip_winzip_aes256_large.zip",
       {{"Makefile", 1456747}, {"NEWS", 29357}, {"README", 6818}, {"config.h", 32667}}},
  };
  std::string readme;
  for (const auto& [archive, sizes] : archives) {
    SCOPED_TRACE(archive);
    ScriptedUi prompts;
    Cls_Zip reader(state, prompts);
    ASSERT_EQ(reader.Get_Contents(corpus + "/zip/" + archive), 0);
    prompts.QueueInput("password");
    std::string to = dir / archive;
    EXPECT_EQ(reader.unpack(All(reader.FileCount()), to), 0);
    EXPECT_EQ(Messages(prompts), std::vector<std::string>{});
    for (const auto& [name, size] : sizes) {
      EXPECT_EQ(stdfs::file_size(to + "/" + name), size) << name;
    }
    if (readme.empty()) readme = ReadBytes(to + "/README");
    EXPECT_EQ(ReadBytes(to + "/README"), readme);  // the same text under every cipher
  }
}

// An AES entry lists the method under the cipher, as `7zz l -slt` names it after "AES-256".
TEST_F(CorpusZip, WinZipAesListsTheMethodUnderIt) {
  const std::pair<const char*, const char*> archives[] = {
      {"test_read_format_zip_winzip_aes256_stored.zip", "No Compression"},
      {"test_read_format_zip_winzip_aes128.zip", "Deflated"},
      {"test_read_format_zip_winzip_aes256_large_bzip2.zip", "BZip2"},
      {"test_read_format_zip_winzip_aes256_large_lzma.zip", "LZMA"},
      {"test_read_format_zip_winzip_aes256_large_ppmd.zip", "PPMd"},
      {"test_read_format_zip_winzip_aes256_large_xz.zip", "XZ"},
      {"test_read_format_zip_winzip_aes256_large_zstd.zip", "Zstandard"},
  };
  for (const auto& [archive, method] : archives) {
    SCOPED_TRACE(archive);
    ASSERT_EQ(zip.Get_Contents(corpus + "/zip/" + archive), 0);
    ASSERT_GT(zip.FileCount(), 0);
    for (std::int32_t i = 1; i <= zip.FileCount(); ++i) EXPECT_EQ(zip.Method(i), method) << zip.FileName(i);
  }
}

// libarchive's BZip2 and LZMA entries (LZMA with and without the end marker, 7-Zip's with
// folders and a link, whose target comes out as the file's text) come out as 7-Zip extracts
// them.
TEST_F(CorpusZip, Bzip2AndLzmaMatchSevenZip) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is needed";
  for (const char* name : {"test_read_format_zip_bzip2.zipx", "test_read_format_zip_bzip2_multi.zipx",
                           "test_read_format_zip_lzma.zipx", "test_read_format_zip_lzma_multi.zipx",
                           "test_read_format_zip_lzma_stream_end.zipx", "test_read_format_zip_7z_lzma.zip"}) {
    SCOPED_TRACE(name);
    const std::string archive = corpus + "/zip/" + name;
    ScriptedUi quiet;
    Cls_GetFileType d(quiet);
    ASSERT_EQ(d.Get_Contents(archive), 0);
    test_support::TempDir ours, peer;
    std::string to = ours.path();
    EXPECT_EQ(d.unpack(All(d.FileCount()), to), 0);
    EXPECT_EQ(Messages(quiet), std::vector<std::string>{});
    ASSERT_EQ(RunTool("7zz x -snld -y -o" + Quote(peer.path()) + " " + Quote(archive)), 0);
    std::map<std::string, std::string> expected;
    for (auto& e : stdfs::recursive_directory_iterator(peer.path())) {
      if (test_support::peer::IsLink(e.path().string())) {
        expected[e.path().lexically_relative(peer.path()).generic_string()] = test_support::peer::LinkTarget(e.path().string());
      } else if (e.is_regular_file()) {
        expected[e.path().lexically_relative(peer.path()).generic_string()] = ReadBytes(e.path().string());
      }
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Tree(to), Digest(expected));
  }
}

// Names in UTF-8, code page 437 and code pages no field names, as the peers show them
// (unzip -Z1 and 7zz l -slt under LANG=C.UTF-8), listed and extracted.
TEST_F(CorpusZip, NamesIntoUtf8) {
  const struct {
    const char* archive;
    std::vector<std::string> names;
  } cases[] = {
      {"zip/test_read_format_zip_filename_utf8_ru.zip", {"ПРИВЕТ", "привет"}},
      {"zip/test_read_format_zip_filename_utf8_jp.zip", {"表だよ/", "表だよ/一覧表.txt", "表だよ/漢字.txt"}},
      // Made on FAT: code page 437, or the Unicode Path field where its CRC matches (entry 4;
      // the fields of entries 2 and 3 belong to other names, which unzip warns about).
      {"zip/test_read_format_zip_7075_utf8_paths.zip",
       {"File 1.txt", "File 2 - ö.txt", "File 3 - ä.txt", "File 4 - å.txt"}},
      // WinZip: the euro sign in the ANSI code page of an NTFS entry, but each name also in a
      // Unicode Path field.
      {"peers/cc_utf8-winzip-test.zip", {"€_for_Dollar.txt", "Ölfässer.txt", "ascii.txt"}},
      // Made on Unix in CP866 and KOI8-R without the flag: unzip and 7zz show the bytes as
      // stored, and so do we.
      {"zip/test_read_format_zip_filename_cp866.zip", {"\x8F\x90\x88\x82\x85\x92", "\xAF\xE0\xA8\xA2\xA5\xE2"}},
      {"zip/test_read_format_zip_filename_koi8r.zip", {"\xD0\xD2\xC9\xD7\xC5\xD4", "\xF0\xF2\xE9\xF7\xE5\xF4"}},
      // The first name KOI8-R without the flag, the second UTF-8 with it.
      {"zip/test_read_format_zip_filename_utf8_ru2.zip", {"\xF0\xF2\xE9\xF7\xE5\xF4", "привет"}},
  };
  int n = 0;
  for (const auto& c : cases) ExpectNames(corpus + "/" + c.archive, c.names, dir / std::to_string(n++));
  // CP932 names made on NTFS: the ANSI code page, which reads them right on a Japanese Windows
  // (unzip and 7zz on Linux show the bytes; Windows-1252 makes them mojibake).
  const std::string cp932_dir = "\x95\x5C\x82\xBE\x82\xE6/";
  ExpectNames(corpus + "/zip/test_read_format_zip_filename_cp932.zip",
              {platform::AnsiToUtf8(cp932_dir + "\x88\xEA\x97\x97\x95\x5C.txt"),
               platform::AnsiToUtf8(cp932_dir + "\x8A\xBF\x8E\x9A.txt")},
              dir / "cp932");
}

// Every archive of the corpus, damaged ones included, lists and extracts without a crash
// and without writing outside the destination.
TEST_F(CorpusZip, EveryCorpusArchiveStaysInside) {
  for (const char* folder : {"zip", "zip/defacto2", "gzip", "tar"}) {
    for (auto& e : stdfs::directory_iterator(corpus + "/" + folder)) {
      if (!e.is_regular_file() || e.path().extension() == ".md" || e.path().extension() == ".TXT") continue;
      SCOPED_TRACE(e.path().string());
      ScriptedUi any;
      for (int i = 0; i < 4; ++i) any.QueueInput("wrong");
      Cls_GetFileType d(any);
      test_support::TempDir dest;
      std::string to = dest / "X";  // upper case: Windows upper-cases the folders it makes
      try {
        if (d.Get_Contents(e.path().string()) != 0 || d.FileCount() == 0) continue;
        for (std::int32_t i = 1; i <= d.FileCount(); ++i) d.FileName(i), d.FileDateTime(i), d.Method(i);
        d.unpack(All(d.FileCount()), to);
      } catch (const common::Error&) {
      }
      for (auto& f : stdfs::directory_iterator(dest.path())) EXPECT_EQ(f.path().filename(), "X");
    }
  }
}

}  // namespace
}  // namespace veklib
