// The installation engine on packages made by our writer, and on raw packages that the
// writer refuses to make.
#include "Engine/install_package.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/Engine/engine_fixtures.h"
#include "tests/test_support/temp_dir.h"
#include "common/crc32.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"
#include "vekcore/file_utils.h"

namespace {

namespace fs = platform::fs;
using engine_test::FakeHost;
using engine_test::FilesBelow;
using engine_test::Member;
using engine_test::Package;
using engine_test::RawContainer;
using platform::Icon;
using platform::testing::ScriptedUi;
using setup::InstallResult;
using Files = std::vector<std::pair<std::string, std::string>>;

// A package of count empty members named f0, f1, ...
std::string EmptyMembers(int count, const std::string& password = "") {
  // Header lists are joined by "?": for count 3 the names are f0?f1?f2 and S, Z and A are 0?0?0,
  // while O holds count-1 separators so each member has an empty note; with every stored size zero
  // the data part is empty.
  std::string names, zeros, notes;
  for (int i = 0; i < count; ++i) {
    names += (i ? "?f" : "f") + std::to_string(i);
    zeros += i ? "?0" : "0";
    notes += i ? "?" : "";
  }
  return RawContainer("P:" + password + "*N:" + std::to_string(count) + "*F:" + names + "*S:" + zeros +
                          "*Z:" + zeros + "*O:" + notes + "*A:" + zeros + "*H:0*Dec:*HDREND",
                      "");
}

// The widths a complete run sets on the host, in order; the failing cases below record a shorter
// sequence, which shows the step where they stopped.
const std::vector<int> kAllWidths = {10, 20, 100, 200, 250, 400, 450, 500, 520, 580, 600, 6255};

class InstallPackageTest : public ::testing::Test {
 protected:
  void WritePackage(const std::string& bytes) { fs::WriteFile(package(), bytes); }
  std::string package() const { return dir / "Data.dat"; }
  // InstallDir always ends with a separator.
  std::string install_dir() const { return dir / "target" + "\\"; }
  std::string installed() const { return dir / "target" + "/Data"; }
  // Every call shares the fixture's ui and host, so shown messages and widths add up across
  // installs within one test.
  InstallResult Install() { return setup::InstallPackage(ui, host, package(), install_dir()); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& s : ui.shown()) out.push_back(s.text);
    return out;
  }

  test_support::TempDir dir;
  ScriptedUi ui;
  FakeHost host;
};

TEST_F(InstallPackageTest, InstallsEveryMemberWithFoldersAttributesAndAllProgressWidths) {
  WritePackage(Package({Member("readme.txt", "Read me\r\n"), Member("bin\\tool.dat", std::string(5000, 'x')),
                        Member("docs\\deep\\empty.txt", ""), Member("locked.txt", "fixed", 33)}));
  EXPECT_EQ(Install(), InstallResult::Done);
  // The full width sequence and no shown message mean the run went through every stage.
  EXPECT_EQ(host.widths, kAllWidths);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(FilesBelow(installed()), (Files{{"bin/tool.dat", std::string(5000, 'x')},
                                            {"docs/deep/empty.txt", ""},
                                            {"locked.txt", "fixed"},
                                            {"readme.txt", "Read me\r\n"}}));
  // Attribute 33 carries the read-only bit onto the installed file, while the default 32 leaves it
  // writable.
  EXPECT_TRUE(fs::GetAttributes(installed() + "/locked.txt") & fs::kReadOnly);
  EXPECT_FALSE(fs::GetAttributes(installed() + "/readme.txt") & fs::kReadOnly);
  EXPECT_GE(ui.pumps(), 4);  // before the read and before each member
  // The check runs in memory: nothing is written beside the package.
  EXPECT_EQ(FilesBelow(dir.path()).size(), 5u);
}

TEST_F(InstallPackageTest, DamagedOrUnreadablePackagesSayWhyAndWriteNothing) {
  std::string good = Package({Member("a.txt", "alpha")});
  // The last eight bytes are the hex trailer; lowering their case keeps the same CRC value, so
  // this package is rejected on the spelling of its trailer alone.
  std::string lower_trailer = good.substr(0, good.size() - 8);
  for (char& c : std::string(good.substr(good.size() - 8))) lower_trailer += static_cast<char>(std::tolower(c));
  std::string flipped = good;
  // Flipping the low bit of byte 20 keeps the length but no longer matches the trailer.
  flipped[20] ^= 1;
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no package file at all
    std::vector<int> widths;
    std::string message;
  };
  const std::string damaged = "The package Data.dat is damaged or incomplete.";
  // A missing file stops after widths 10 and 20; a trailer mismatch goes back to 10 after 200; a
  // missing separator stops at 250; header faults only show up after 400 and 450.
  const Case cases[] = {
      {"lower-case trailer", lower_trailer, {10, 20, 100, 200, 10}, damaged},
      {"flipped header byte", flipped, {10, 20, 100, 200, 10}, damaged},
      {"shorter than a trailer", std::string("VEK"), {10, 20, 100, 200}, damaged},
      {"no separator", engine_test::WithTrailer("VEK!nothing here"), {10, 20, 100, 200, 250}, damaged},
      {"1002 members", EmptyMembers(1002), {10, 20, 100, 200, 250, 400, 450}, damaged},
      {"negative count", RawContainer("P:*N:-1*F:*S:*Z:*O:*A:*H:0*Dec:*HDREND", ""),
       {10, 20, 100, 200, 250, 400, 450}, damaged},
      {"stored sizes beyond the data",
       RawContainer("P:*N:1*F:a.txt*S:5*Z:100*O:*A:32*H:0*Dec:*HDREND", "short"),
       {10, 20, 100, 200, 250, 400, 450}, damaged},
      {"missing file", std::nullopt, {10, 20}, "The package Data.dat cannot be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUi fresh_ui;
    FakeHost fresh_host;
    // The previous case's package is removed first, so the missing-file case really finds none.
    vekcore::ForceDeleteFile(package());
    if (c.bytes) WritePackage(*c.bytes);
    EXPECT_EQ(setup::InstallPackage(fresh_ui, fresh_host, package(), install_dir()), InstallResult::Damaged);
    EXPECT_EQ(fresh_host.widths, c.widths);
    ASSERT_EQ(fresh_ui.shown().size(), 1u);
    EXPECT_EQ(fresh_ui.shown()[0].text, c.message);
    EXPECT_EQ(fresh_ui.shown()[0].title, "ERROR");
    EXPECT_EQ(fresh_ui.shown()[0].icon, Icon::Critical);
    // No damaged case creates the Data folder, and none ends the installer.
    EXPECT_FALSE(fs::Exists(installed()));
    EXPECT_FALSE(fresh_host.ended);
  }
}

// The package keeps its password in Windows-1252; what is typed is UTF-8 and must be the same
// characters.
TEST_F(InstallPackageTest, AskedPasswordMustMatchExactly) {
  const std::string pkg = Package({Member("a.txt", "alpha")}, "Se cr\u00e9t");
  struct Case {
    std::optional<std::string> typed;
    bool installs;
  };
  int run = 0;
  // Only the exact UTF-8 spelling installs; a change of case, a missing space, the single
  // Windows-1252 byte 0xE9 typed as it is, and a cancel all fail.
  for (const Case& c : {Case{"Se cr\u00e9t", true}, Case{"se cr\u00e9t", false}, Case{"Secr\u00e9t", false},
                        Case{"Se cr\xE9t", false}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.typed.value_or("(cancelled)"));
    // Each run gets its own target folder, so a file from an earlier run cannot satisfy a later
    // check.
    const std::string target = dir / ("t" + std::to_string(run++));
    ScriptedUi fresh_ui;
    FakeHost fresh_host;
    fresh_host.passwords.push_back(c.typed);
    WritePackage(pkg);
    const InstallResult r = setup::InstallPackage(fresh_ui, fresh_host, package(), target + "\\");
    // The password is asked exactly once per run: a wrong answer ends the installer instead of
    // asking again.
    EXPECT_EQ(fresh_host.pass_asked, 1);
    if (c.installs) {
      EXPECT_EQ(r, InstallResult::Done);
      EXPECT_TRUE(fresh_ui.shown().empty());
    } else {
      EXPECT_EQ(r, InstallResult::WrongPassword);
      EXPECT_TRUE(fresh_host.ended);
      // After a wrong password, the last width set goes back to 10.
      EXPECT_EQ(fresh_host.widths.back(), 10);
      ASSERT_EQ(fresh_ui.shown().size(), 1u);
      EXPECT_EQ(fresh_ui.shown()[0], (platform::testing::Shown{platform::testing::Shown::Kind::Message,
                                                               "Wrong Password !", "Caution", Icon::Critical,
                                                               platform::Buttons::Ok}));
      EXPECT_FALSE(fs::Exists(target + "/Data/a.txt"));
    }
  }
}

// A one-character password counts as none, so nothing is asked; 1001 members install, where 1002
// were refused above as damaged.
TEST_F(InstallPackageTest, OneCharacterPasswordIsNoPasswordAnd1001MembersInstall) {
  WritePackage(EmptyMembers(1001, "x"));
  EXPECT_EQ(Install(), InstallResult::Done);
  EXPECT_EQ(host.pass_asked, 0);
  EXPECT_EQ(FilesBelow(installed()).size(), 1001u);
}

TEST_F(InstallPackageTest, UnsafeNamesAreSkippedAndTheInstallationFailsNamingThem) {
  // The header cuts values at ":", so drive letters and streams are checked by name only.
  for (const char* name : {"C:\\escape.txt", "file.txt:stream", "", "NUL", "sub\\com1.txt", "LPT9 .log\\x",
                           "Aux.c", "con"}) {
    // Refused: a drive prefix, a stream suffix, an empty name, and a device name in any case, with
    // or without an extension or trailing space, in any path component.
    EXPECT_FALSE(setup::IsSafeMemberName(name)) << name;
  }
  // Allowed: dots inside or at the start of a name, device names as the start of longer words,
  // COM10, and a lone "." component.
  for (const char* name : {"a\\b.c\\.hidden", "..name", "console.txt", "COM10", "lpt", "nul_file", "a\\.\\b"}) {
    EXPECT_TRUE(setup::IsSafeMemberName(name)) << name;
  }
  // These pass the header's ":" cut but leave the folder through "..", a leading separator,
  // forward slashes, components made only of dots and spaces, or a device name inside a subfolder.
  const char* unsafe[] = {"..\\escape.txt", "sub\\..\\..\\escape.txt", "\\escape.txt", "/escape.txt",
                          "sub/../../escape.txt", "sub\\... \\escape.txt", ". .\\escape.txt", "dev\\COM1"};
  std::string names = "good.txt", sizes = "4", stored, attrs = "32";
  platform::testing::ScriptedUi quiet;
  vekcore::Codec codec(quiet);
  std::string block;
  // Every member gets the same compressed block of the 4-byte "good", so each size is 4 and each
  // stored size is the block length.
  codec.CompressToBlock("good", 6, block);
  std::string data = block;
  stored = std::to_string(block.size());
  for (const char* name : unsafe) {
    names += std::string("?") + name;
    sizes += "?4";
    stored += "?" + std::to_string(block.size());
    attrs += "?32";
    data += block;
  }
  // A safe member placed after the unsafe ones shows that skipping goes on through the list rather
  // than stopping.
  names += "?last.txt";
  sizes += "?4";
  stored += "?" + std::to_string(block.size());
  attrs += "?32";
  data += block;
  const int count = static_cast<int>(std::size(unsafe)) + 2;
  // O gets count-1 separators, which is one empty note per member.
  WritePackage(RawContainer("P:*N:" + std::to_string(count) + "*F:" + names + "*S:" + sizes + "*Z:" + stored +
                                "*O:" + std::string(static_cast<std::size_t>(count - 1), '?') + "*A:" + attrs + "*H:0*Dec:*HDREND",
                            data));
  // Every safe member is installed, and then the run fails: no finish page.
  EXPECT_EQ(Install(), InstallResult::Incomplete);
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The message counts the skipped names and then lists each one in package order, each after a
  // CRLF.
  std::string expected = "8 members were not installed: their names lead outside the install folder or name a device.";
  for (const char* name : unsafe) expected += std::string("\r\n") + name;
  EXPECT_EQ(messages[0], expected);
  EXPECT_EQ(ui.shown()[0].icon, Icon::Critical);
  // Not ending on kLoadBackWidth is how the test sees the run stop short of the finish page.
  EXPECT_NE(host.widths.back(), setup::kLoadBackWidth);
  // Only the two safe members exist anywhere under the temp folder, so no unsafe name wrote a file
  // outside the target.
  EXPECT_EQ(FilesBelow(dir.path()), (Files{{"Data.dat", *fs::ReadFile(package())},
                                           {"target/Data/good.txt", "good"},
                                           {"target/Data/last.txt", "good"}}));
}

// The second package shrinks files (1000 bytes to 5, 4 to 0) and rewrites both a read-only and a
// hidden member, all without a question.
TEST_F(InstallPackageTest, ReinstallingReplacesReadOnlyAndShorterFilesWithoutAQuestion) {
  WritePackage(Package({Member("a.txt", std::string(1000, 'a')), Member("locked.txt", "old", 33),
                        Member("b.txt", "bbbb"), Member("hidden.txt", "h1", 2)}));
  ASSERT_EQ(Install(), InstallResult::Done);
  WritePackage(Package({Member("a.txt", "short"), Member("locked.txt", "new", 33), Member("b.txt", ""),
                        Member("hidden.txt", "h2", 2)}));
  // If the reinstall fails, the first shown message is printed to explain why.
  ASSERT_EQ(Install(), InstallResult::Done) << Messages().at(0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(FilesBelow(installed()),
            (Files{{"a.txt", "short"}, {"b.txt", ""}, {"hidden.txt", "h2"}, {"locked.txt", "new"}}));
  EXPECT_TRUE(fs::GetAttributes(installed() + "/locked.txt") & fs::kReadOnly);
}

TEST_F(InstallPackageTest, AMemberIsReplacedByRenameNotWrittenThroughTheOldFile) {
  // A second name for the old file shows whether it was overwritten in place.
  WritePackage(Package({Member("a.txt", "first version")}));
  ASSERT_EQ(Install(), InstallResult::Done);
  std::filesystem::create_hard_link(installed() + "/a.txt", dir / "kept.txt");
  WritePackage(Package({Member("a.txt", "second")}));
  ASSERT_EQ(Install(), InstallResult::Done);
  EXPECT_EQ(*fs::ReadFile(installed() + "/a.txt"), "second");
  // The extra link still holds the old bytes, so the new content went to another file that took
  // a.txt's name.
  EXPECT_EQ(*fs::ReadFile(dir / "kept.txt"), "first version");
  // No temporary file is left beside the members.
  EXPECT_EQ(FilesBelow(installed()), (Files{{"a.txt", "second"}}));
}

TEST_F(InstallPackageTest, AMemberThatCannotBeWrittenOrExpandedStopsAndEarlierMembersStay) {
  // A folder where the second member's file belongs.
  std::filesystem::create_directories(installed() + "/blocked.txt");
  WritePackage(Package({Member("first.txt", "one"), Member("blocked.txt", "two"), Member("third.txt", "three")}));
  EXPECT_EQ(Install(), InstallResult::Incomplete);
  ASSERT_EQ(Messages().size(), 1u);
  // The message starts with the member name and then gives the reason the write failed.
  EXPECT_EQ(Messages()[0].rfind("Could not install blocked.txt: ", 0), 0u) << Messages()[0];
  // first.txt stays, and neither blocked.txt nor third.txt is written: the run stops at the first
  // failing member.
  EXPECT_EQ(FilesBelow(installed()), (Files{{"first.txt", "one"}}));
  // The run stops at width 580, short of the 600 and 6255 that a complete run reaches.
  EXPECT_EQ(host.widths.back(), 580);

  // A stored block whose zlib stream is damaged.
  ScriptedUi ui2;
  FakeHost host2;
  platform::testing::ScriptedUi quiet;
  vekcore::Codec codec(quiet);
  std::string good, bad;
  codec.CompressToBlock("fine", 6, good);
  codec.CompressToBlock(std::string(100, 'z'), 6, bad);
  // XOR 0x55 at byte 7 damages the compressed stream inside the block; RawContainer computes the
  // trailer afterwards, so only expansion can detect it.
  bad[7] ^= 0x55;
  WritePackage(RawContainer("P:*N:2*F:ok.txt?bad.txt*S:4?100*Z:" + std::to_string(good.size()) + "?" +
                                std::to_string(bad.size()) + "*O:?*A:32?32*H:0*Dec:*HDREND",
                            good + bad));
  EXPECT_EQ(setup::InstallPackage(ui2, host2, package(), dir / "t2" + "\\"), InstallResult::Incomplete);
  ASSERT_EQ(ui2.shown().size(), 1u);
  EXPECT_EQ(ui2.shown()[0].text, "Could not install bad.txt: its data in Data.dat is damaged.");
  // ok.txt, written before the damaged member, is kept.
  EXPECT_EQ(FilesBelow(dir / "t2" + "/Data"), (Files{{"ok.txt", "fine"}}));
}

// A member several output windows long installs byte for byte; the same member damaged well
// after the first window is reported as damaged and the installed version stays, alone.
TEST_F(InstallPackageTest, LargeMembersStreamAndLateDamageKeepsTheInstalledVersion) {
  std::string big;
  // Lines from a simple formula build at least 3 MiB (3 << 20 bytes), enough to span several
  // output windows, with the numbers varying from line to line.
  for (unsigned i = 0; big.size() < (3u << 20); ++i) big += "entry " + std::to_string(i * 40503u % 65521) + "\n";
  WritePackage(Package({Member("big.txt", big)}));
  ASSERT_EQ(Install(), InstallResult::Done);
  EXPECT_TRUE(*fs::ReadFile(installed() + "/big.txt") == big);

  std::string package = Package({Member("big.txt", big + "changed")});
  // The data part starts right after the eight-byte separator text.
  const std::size_t data = package.find("*&%#@6&8") + 8;
  // This is three quarters into the data part, counted before the eight trailer bytes: for data
  // starting at 100 in a 1108-byte package, 100 + 1000 * 3 / 4 = 850.
  const std::size_t late = data + (package.size() - 8 - data) * 3 / 4;
  package[late] = static_cast<char>(package[late] ^ 0x55);
  // The trailer is made to match again, so only the stream itself is damaged.
  package.replace(package.size() - 8, 8, vekcore::CrcHex(common::Crc32(0, package.data(), package.size() - 8)));
  WritePackage(package);
  ScriptedUi ui2;
  FakeHost host2;
  EXPECT_EQ(setup::InstallPackage(ui2, host2, this->package(), install_dir()), InstallResult::Incomplete);
  EXPECT_EQ(ui2.shown().at(0).text, "Could not install big.txt: its data in Data.dat is damaged.");
  ASSERT_EQ(FilesBelow(installed()).size(), 1u);
  // The earlier big.txt is still the only file and is unchanged, because the damaged member never
  // replaces it.
  EXPECT_TRUE(*fs::ReadFile(installed() + "/big.txt") == big);
}

// Exit answered Yes while members are written: the engine stops at its next yield.
class EndingUi : public ScriptedUi {
 public:
  FakeHost* host = nullptr;
  int end_after_pumps = 0;
  // It sets the host's ended flag exactly when the pump count reaches end_after_pumps, and the
  // engine sees it at its next yield.
  void Pump() override {
    ScriptedUi::Pump();
    if (pumps() == end_after_pumps) host->ended = true;
  }
};

TEST_F(InstallPackageTest, EndingTheInstallerWritesNothingMore) {
  WritePackage(Package({Member("1.txt", "1"), Member("2.txt", "2"), Member("3.txt", "3")}));
  // Three pumps end during 1.txt's expansion, so nothing is kept; four end at 2.txt's yield with
  // 1.txt complete; five end during 2.txt's expansion, so 2.txt is not kept.
  struct Case {
    int end_after_pumps;
    Files left;
  };
  // Pumps: the read, then per member its yield and its expansion.
  for (const Case& c : {Case{3, {}}, Case{4, {{"1.txt", "1"}}}, Case{5, {{"1.txt", "1"}}}}) {
    SCOPED_TRACE(c.end_after_pumps);
    // Clearing the Data folder each time keeps an earlier case's files out of the comparison.
    std::filesystem::remove_all(installed());
    FakeHost fresh_host;
    EndingUi ending;
    ending.host = &fresh_host;
    ending.end_after_pumps = c.end_after_pumps;
    EXPECT_EQ(setup::InstallPackage(ending, fresh_host, package(), install_dir()), InstallResult::Ended);
    EXPECT_EQ(FilesBelow(installed()), c.left);
  }
}

#ifndef _WIN32
// Each case puts a symbolic link where the engine would write (a member file, a member's folder,
// or the Data folder itself) pointing outside; the run must stop naming the link, leave the
// outside file's content and mode and the outside folder untouched, and leave the link in place.
TEST_F(InstallPackageTest, LinksInTheTargetAreRefusedNamingThemAndNothingOutsideChanges) {
  namespace sfs = std::filesystem;
  const std::string outside = dir / "outside";
  sfs::create_directories(outside + "/folder");
  fs::WriteFile(outside + "/victim.txt", "theirs");
  sfs::permissions(outside + "/victim.txt", sfs::perms::owner_read | sfs::perms::owner_write);
  struct Case {
    const char* what;
    const char* link;    // below the package folder, "" for the package folder itself
    std::string points_to;
    const char* member;
  };
  const Case cases[] = {
      {"file link", "readme.txt", outside + "/victim.txt", "readme.txt"},
      {"folder link", "sub", outside + "/folder", "sub\\x.txt"},
      {"package folder link", "", outside + "/folder", "x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sfs::remove_all(dir / "target");
    sfs::create_directories(installed());
    const std::string link = std::string(c.link).empty() ? installed() : installed() + "/" + c.link;
    // In the Data folder case the real folder is removed so that the link can take its name.
    if (std::string(c.link).empty()) sfs::remove(installed());
    sfs::create_symlink(c.points_to, link);
    ScriptedUi fresh_ui;
    FakeHost fresh_host;
    // Attribute 1 is read-only, so a write through the link would also change the outside file's
    // permissions, which the mode check below would catch.
    WritePackage(Package({Member(c.member, "installed", 1)}));
    EXPECT_EQ(setup::InstallPackage(fresh_ui, fresh_host, package(), install_dir()), InstallResult::Incomplete);
    ASSERT_EQ(fresh_ui.shown().size(), 1u);
    EXPECT_NE(fresh_ui.shown()[0].text.find("link"), std::string::npos) << fresh_ui.shown()[0].text;
    EXPECT_NE(fresh_ui.shown()[0].text.find(std::string(c.link).empty() ? "Data" : c.link), std::string::npos);
    EXPECT_EQ(*fs::ReadFile(outside + "/victim.txt"), "theirs");
    EXPECT_EQ(sfs::status(outside + "/victim.txt").permissions() & sfs::perms::all,
              sfs::perms::owner_read | sfs::perms::owner_write);
    EXPECT_TRUE(sfs::is_empty(outside + "/folder"));
    EXPECT_TRUE(sfs::is_symlink(link));
  }
}

TEST_F(InstallPackageTest, ProgramsAndScriptsAreWrittenExecutable) {
  // The owner-execute bit follows the content: a "#!" line or the ELF magic bytes get it and other
  // text does not; the read-only ro.sh still gets it but has no owner write.
  WritePackage(Package({Member("run.sh", "#!/bin/sh\necho hi\n"), Member("tool", std::string("\x7f" "ELF\x01\x01", 6)),
                        Member("notes.txt", "#not a script"), Member("ro.sh", "#!/bin/sh\n", 1)}));
  ASSERT_EQ(Install(), InstallResult::Done);
  const auto exec = std::filesystem::perms::owner_exec;
  auto mode = [&](const char* name) { return std::filesystem::status(installed() + "/" + name).permissions(); };
  EXPECT_NE(mode("run.sh") & exec, std::filesystem::perms::none);
  EXPECT_NE(mode("tool") & exec, std::filesystem::perms::none);
  EXPECT_EQ(mode("notes.txt") & exec, std::filesystem::perms::none);
  EXPECT_NE(mode("ro.sh") & exec, std::filesystem::perms::none);
  EXPECT_EQ(mode("ro.sh") & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}
#endif

}  // namespace
