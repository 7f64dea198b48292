// Extraction through the scripted Ui: every message of both variants, the overwrite
// question, the password step, and members that must not be written.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/unvek/fixtures.h"
#include "unvek/unvek.h"
#include "vekcore/container.h"

namespace {

namespace fs = platform::fs;
using platform::Answer;
using platform::Buttons;
using platform::Icon;
using platform::testing::ScriptedUi;
using platform::testing::Shown;
using unvek::ArchiveKind;
using unvek::Outcome;
using vekcore::ContainerKind;
using vekcore::MemberToWrite;

Shown Box(const std::string& text, const std::string& title, Icon icon,
          Buttons buttons = Buttons::Ok) {
  return {Shown::Kind::Message, text, title, icon, buttons};
}
MemberToWrite M(const std::string& name, const std::string& data, std::int16_t attributes = 32) {
  return {name, data, "", attributes};
}
Shown PasswordPrompt() {
  return {Shown::Kind::Password, unvek::kPasswordPrompt, unvek::kPasswordTitle, Icon::None,
          Buttons::Ok};
}

struct Variant {
  ArchiveKind kind;
  ContainerKind writer;
  const char* read_only;
  const char* wrong_password;
  const char* success;
};
const Variant kVariants[] = {
    {ArchiveKind::Vek, ContainerKind::Vek, " : is Read Only , Please Change Folder!",
     "Password Invalid", "All files sucess extract!!"},
    {ArchiveKind::Zem, ContainerKind::Zem, " : Is Read Only!!! Please Change Folder!!!",
     "Invalid Password", "All files sucess extract!!!"},
};

class ExtractVariant : public ::testing::TestWithParam<Variant> {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir / name;
    fs::WriteFile(path, bytes);
    return path;
  }
  std::string Read(const std::string& relative) {
    return fs::ReadFile(dir.path() + "/out/" + relative).value_or("<missing>");
  }
  // Runs the variant; a VEK failure comes back as the error the host would receive.
  Outcome Extract(const std::string& archive, std::string* error = nullptr) {
    try {
      return unvek::ExtractArchive(ui, GetParam().kind, archive, out, true);
    } catch (const common::Error& e) {
      EXPECT_EQ(GetParam().kind, ArchiveKind::Vek) << "only VEK failures reach the host";
      if (error) *error = std::to_string(e.number()) + " " + e.description();
      return Outcome::Failed;
    }
  }
  // The failure as the user sees it in either variant.
  std::string FailureText(const std::string& error) {
    if (GetParam().kind == ArchiveKind::Vek) return error.substr(error.find(' ') + 1);
    EXPECT_FALSE(ui.shown().empty());
    const Shown& last = ui.shown().back();
    EXPECT_EQ(last.title, "Arkelon");
    EXPECT_EQ(last.icon, Icon::Critical);
    const std::string lead = "Fail to extract -> \r\n";
    EXPECT_EQ(last.text.substr(0, lead.size()), lead);
    return last.text.substr(lead.size());
  }

  test_support::TempDir dir;
  std::string out = [this] {
    fs::MakeDirectory(dir / "out");
    return dir / "out";
  }();
  ScriptedUi ui;
};

TEST_P(ExtractVariant, WritesMembersBelowTheBaseNameWithAttributes) {
  const auto& v = GetParam();
  std::string archive = Write("photos.2012.vek",
                              unvek_test::Pack(v.writer, {M("a\\b.txt", "hello\n"), M("empty.bin", ""), M("ro.txt", std::string(5000, 'r'), 1)}));
  EXPECT_EQ(Extract(archive), Outcome::Done);
  EXPECT_EQ(Read("photos/a/b.txt"), "hello\n");
  EXPECT_EQ(Read("photos/empty.bin"), "");
  EXPECT_EQ(Read("photos/ro.txt"), std::string(5000, 'r'));
  EXPECT_TRUE(fs::GetAttributes(dir.path() + "/out/photos/ro.txt") & fs::kReadOnly);
  EXPECT_FALSE(fs::GetAttributes(dir.path() + "/out/photos/a/b.txt") & fs::kReadOnly);
  EXPECT_EQ(ui.shown(), (std::vector<Shown>{Box(v.success, "Arkelon", Icon::Information)}));
  ASSERT_FALSE(ui.progress().empty());
  EXPECT_EQ(ui.progress().back().what, "hide");
  // Each member opens the window with its file name and "Extracting"; an empty one stops at 20.
  EXPECT_EQ(ui.progress_values(), (std::vector<int>{0, 20, 40, 60, 80, 100, 0, 20, 0, 20, 40, 60, 80, 100}));
  bool saw_name = false;
  for (const auto& e : ui.progress()) saw_name |= e.what == "file" && e.text == "b.txt";
  EXPECT_TRUE(saw_name);

  // Extracting again asks before replacing the read-only member, and can replace it; a
  // destination with a trailing "\" reaches the same targets.
  ScriptedUi again;
  again.QueueAnswer(Answer::No);   // a\b.txt
  again.QueueAnswer(Answer::Yes);  // empty.bin
  again.QueueAnswer(Answer::Yes);  // ro.txt
  fs::WriteFile(dir.path() + "/out/photos/a/b.txt", "mine");
  try {
    EXPECT_EQ(unvek::ExtractArchive(again, v.kind, archive, out + "\\", true), Outcome::Done);
  } catch (const common::Error& e) {
    FAIL() << e.description();
  }
  EXPECT_EQ(Read("photos/a/b.txt"), "mine");
  EXPECT_EQ(Read("photos/ro.txt"), std::string(5000, 'r'));
  ASSERT_EQ(again.shown().size(), 4u);
  EXPECT_EQ(again.shown()[0],
            Box("File [" + out + "\\photos\\a\\b.txt] is already exist !. Do you want to overwrite ?\r\n"
                "Old file size : 4 bytes\r\nNew file size : 6 bytes",
                "", Icon::Critical, Buttons::YesNo));
  EXPECT_EQ(again.shown()[2].text.substr(again.shown()[2].text.find("\r\n")),
            "\r\nOld file size : 5000 bytes\r\nNew file size : 5000 bytes");
  EXPECT_EQ(again.shown()[3], Box(v.success, "Arkelon", Icon::Information));
}

// The container keeps its names in the ANSI code page, as a western Windows writes them
// (Windows-1252); they reach the file system as the system's own names, and the writer
// stores the same bytes for the same names.
TEST_P(ExtractVariant, AnsiNamesReachTheFileSystemUnchanged) {
  const auto& v = GetParam();
  const std::string block = unvek_test::StoredBlock("abc");
  const std::string s = std::to_string(block.size());
  const std::string names = "caf\xE9.txt?\xDCn\xEF" "code\\\x80.txt";  // café.txt, Ünïcode\€.txt
  const std::string file =
      unvek_test::RawContainer(v.writer == ContainerKind::Zem ? "ZEM!" : "VEK!",
                               "Pass:*Count:2*Names:" + names + "*Sizes:3?3*Packed:" + s + "?" + s +
                                   "*Notes:?*Attr:32?32*Num:0*Dec:*HDREND",
                               block + block);
  EXPECT_EQ(unvek_test::Pack(v.writer, {M("caf\u00e9.txt", "abc"), M("\u00dcn\u00efcode\\\u20ac.txt", "abc")}), file);
  EXPECT_EQ(Extract(Write("m.vek", file)), Outcome::Done);
  EXPECT_EQ(Read("m/caf\u00e9.txt"), "abc");
  EXPECT_EQ(Read("m/\u00dcn\u00efcode/\u20ac.txt"), "abc");
}

TEST_P(ExtractVariant, SkippedMemberKeepsTheFollowingOffsetsRight) {
  const auto& v = GetParam();
  std::string archive = Write("set.vek", unvek_test::Pack(v.writer, {M("one.txt", std::string(300, '1')),
                                                                   M("two.txt", "second"),
                                                                   M("three.txt", "third member")}));
  fs::MakeDirectory(out + "/set");
  fs::WriteFile(out + "/set/two.txt", "keep");
  ui.QueueAnswer(Answer::No);
  EXPECT_EQ(Extract(archive), Outcome::Done);
  EXPECT_EQ(Read("set/one.txt"), std::string(300, '1'));
  EXPECT_EQ(Read("set/two.txt"), "keep");
  EXPECT_EQ(Read("set/three.txt"), "third member");
}

TEST_P(ExtractVariant, UnwritableDestinationIsReportedAndNothingIsCreated) {
  const auto& v = GetParam();
  std::string archive = Write("a.vek", unvek_test::Pack(v.writer, {M("x.txt", "x")}));
  for (std::string dest : {dir / "missing", dir / "plain-file"}) {
    fs::WriteFile(dir / "plain-file", "not a folder");
    ScriptedUi fresh;
    EXPECT_EQ(unvek::ExtractArchive(fresh, v.kind, archive, dest, true), Outcome::ReadOnly);
    EXPECT_EQ(fresh.shown(), (std::vector<Shown>{Box(dest + v.read_only, "Error", Icon::Critical)}));
    EXPECT_FALSE(fs::Exists(dest + "/a"));
  }
}

TEST_P(ExtractVariant, PasswordIsAskedOnlyWhenLongerThanOneCharacter) {
  const auto& v = GetParam();
  std::string locked = Write("locked.vek", unvek_test::Pack(v.writer, {M("s.txt", "secret")}, "Pw"));
  for (std::optional<std::string> typed : {std::optional<std::string>("pw"), std::optional<std::string>()}) {
    ScriptedUi fresh;
    fresh.QueuePassword(typed);  // wrong case, then Cancel
    EXPECT_EQ(unvek::ExtractArchive(fresh, v.kind, locked, out, true), Outcome::WrongPassword);
    EXPECT_EQ(fresh.shown(), (std::vector<Shown>{PasswordPrompt(),
                                                 Box(v.wrong_password, "Caution", Icon::Critical)}));
    EXPECT_FALSE(fs::Exists(out + "/locked/s.txt"));
  }
  ui.QueuePassword("Pw");
  EXPECT_EQ(Extract(locked), Outcome::Done);
  EXPECT_EQ(Read("locked/s.txt"), "secret");

  // One character in the password field is no password.
  std::string one = Write("one.vek",
                          unvek_test::RawContainer("VEK!", "P:x*C:1*N:m.txt*U:2*S:" +
                                                               std::to_string(unvek_test::StoredBlock("hi").size()) +
                                                               "*T:*A:32*X:0*Dec:d*1234567",
                                                   unvek_test::StoredBlock("hi")));
  ScriptedUi quiet;
  EXPECT_EQ(unvek::ExtractArchive(quiet, v.kind, one, out, true), Outcome::Done);
  EXPECT_EQ(Read("one/m.txt"), "hi");
  EXPECT_EQ(quiet.shown().size(), 1u);  // the success message only
}

TEST_P(ExtractVariant, EmptyArchiveAndDamagedTrailerStillSucceed) {
  const auto& v = GetParam();
  std::string empty = Write("nothing.vek", unvek_test::Pack(v.writer, {}));
  EXPECT_EQ(Extract(empty), Outcome::Done);
  EXPECT_TRUE(fs::IsDirectory(out + "/nothing"));
  EXPECT_TRUE(fs::ListDirectory(out + "/nothing").empty());

  std::string file = unvek_test::Pack(v.writer, {M("t.txt", "trailer is not checked")});
  file.replace(file.size() - 8, 8, "00000000");
  std::string damaged = Write("trailer.vek", file);
  EXPECT_EQ(Extract(damaged), Outcome::Done);
  EXPECT_EQ(Read("trailer/t.txt"), "trailer is not checked");
}

TEST_P(ExtractVariant, UnsafeNamesAreRefusedAndTheRestIsExtracted) {
  const auto& v = GetParam();
  std::string archive = Write("evil.vek", unvek_test::Pack(v.writer, {M("..\\..\\escape.txt", "bad"),
                                                                     M("good.txt", "good"),
                                                                     M("a\\..\\..\\up.txt", "bad"),
                                                                     M("\\root.txt", "bad")}));
  std::string error;
  EXPECT_EQ(Extract(archive, &error), Outcome::Failed);
  EXPECT_EQ(Read("evil/good.txt"), "good");
  EXPECT_FALSE(fs::Exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::Exists(out + "/up.txt"));
  EXPECT_FALSE(fs::Exists("/root.txt"));
  const std::string text = FailureText(error);
  for (const char* name : {"..\\..\\escape.txt", "a\\..\\..\\up.txt", "\\root.txt"}) {
    EXPECT_NE(text.find(std::string(": ") + name), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("good.txt"), std::string::npos);
  if (v.kind == ArchiveKind::Vek) {
    EXPECT_EQ(error.substr(0, 3), "52 ");
  }
  for (const auto& shown : ui.shown()) EXPECT_NE(shown.text, v.success);
}

TEST_P(ExtractVariant, MemberThatDoesNotExpandIsRemovedAndReported) {
  const auto& v = GetParam();
  std::string file = unvek_test::Pack(v.writer, {M("bad.txt", std::string(4000, 'b') + "tail"),
                                                 M("ok.txt", "fine")});
  // Damage the first member's zlib stream just after its 4-byte length and zlib header.
  const std::size_t data = file.find(vekcore::kSeparator) + vekcore::kSeparatorLength;
  file[data + 8] = static_cast<char>(file[data + 8] ^ 0x55);
  file[data + 9] = static_cast<char>(file[data + 9] ^ 0x55);
  std::string archive = Write("dmg.vek", file);
  std::string error;
  EXPECT_EQ(Extract(archive, &error), Outcome::Failed);
  EXPECT_FALSE(fs::Exists(out + "/dmg/bad.txt"));
  EXPECT_EQ(Read("dmg/ok.txt"), "fine");
  const std::string text = FailureText(error);
  EXPECT_NE(text.find("damaged"), std::string::npos) << text;
  EXPECT_NE(text.find("bad.txt"), std::string::npos) << text;
}

TEST_P(ExtractVariant, FormatErrorsEndTheRun) {
  const auto& v = GetParam();
  struct Case {
    std::string file;
    std::string expected;  // number and description of the error
  };
  const std::string block = unvek_test::StoredBlock("abc");
  const std::string s = std::to_string(block.size());
  const Case cases[] = {
      {"VEK!no separator here", "5 Invalid procedure call or argument"},
      {unvek_test::RawContainer("VEK!", "P:*C:1*N:m*U:3", block), "9 Subscript out of range"},
      {unvek_test::RawContainer("VEK!", "P:*C:two*N:m*U:3*S:1*T:*A:0*X:0*Dec:", block), "13 Type mismatch"},
      {unvek_test::RawContainer("VEK!", "P:*C:40000*N:m*U:3*S:1*T:*A:0*X:0*Dec:", block), "6 Overflow"},
      {unvek_test::RawContainer("VEK!", "P:*C:2*N:m*U:3*S:" + s + "*T:*A:0*X:0*Dec:", block),
       "9 Subscript out of range"},
      // A stored block that claims more bytes than the archive holds.
      {unvek_test::RawContainer("VEK!", "P:*C:1*N:m*U:3*S:99999*T:*A:32*X:0*Dec:", block),
       "5 Member not extracted, its data is damaged (its stored block runs past the end of the archive): m"},
  };
  for (const auto& c : cases) {
    ScriptedUi fresh;
    std::string path = Write("bad.vek", c.file);
    std::string got;
    try {
      EXPECT_EQ(unvek::ExtractArchive(fresh, v.kind, path, out, true), Outcome::Failed);
      ASSERT_EQ(fresh.shown().size(), 1u);
      EXPECT_EQ(fresh.shown()[0], Box("Fail to extract -> \r\n" + c.expected.substr(c.expected.find(' ') + 1),
                                      "Arkelon", Icon::Critical));
      got = c.expected;
    } catch (const common::Error& e) {
      got = std::to_string(e.number()) + " " + e.description();
      EXPECT_TRUE(fresh.shown().empty());
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_P(ExtractVariant, TargetThatCannotBeWrittenShowsTheErrorThenFails) {
  const auto& v = GetParam();
  std::string archive = Write("w.vek", unvek_test::Pack(v.writer, {M("dir", "data")}));
  fs::MakeDirectory(out + "/w");
  fs::MakeDirectory(out + "/w/dir");  // the target is a folder
  std::string error;
  EXPECT_EQ(Extract(archive, &error), Outcome::Failed);
  ASSERT_FALSE(ui.shown().empty());
  EXPECT_EQ(ui.shown()[0].title, "");
  EXPECT_EQ(ui.shown()[0].icon, Icon::None);
  EXPECT_EQ(FailureText(error), ui.shown()[0].text);
  EXPECT_TRUE(fs::IsDirectory(out + "/w/dir"));
}

TEST_P(ExtractVariant, AMemberIsExpandedBeforeTheQuestionAndTheOldFileKeptWhenItDoesNot) {
  const auto& v = GetParam();
  std::string file = unvek_test::Pack(v.writer, {M("bad.txt", std::string(4000, 'b')), M("ok.txt", "new")});
  const std::size_t data = file.find(vekcore::kSeparator) + vekcore::kSeparatorLength;
  file[data + 8] = static_cast<char>(file[data + 8] ^ 0x55);
  file[data + 9] = static_cast<char>(file[data + 9] ^ 0x55);
  std::string archive = Write("keep.vek", file);
  fs::MakeDirectory(out + "/keep");
  fs::WriteFile(out + "/keep/bad.txt", "my old version");
  fs::WriteFile(out + "/keep/ok.txt", "old");
  ui.QueueAnswer(Answer::Yes);  // ok.txt only: bad.txt does not expand, so it is not asked about
  std::string error;
  EXPECT_EQ(Extract(archive, &error), Outcome::Failed);
  EXPECT_EQ(Read("keep/bad.txt"), "my old version");
  EXPECT_EQ(Read("keep/ok.txt"), "new");
  EXPECT_EQ(ui.shown()[0].text.find("File [" + out + "\\keep\\ok.txt]"), 0u) << ui.shown()[0].text;
  EXPECT_EQ(fs::ListDirectory(out + "/keep").size(), 2u);  // no temporary file left
}

// Members several output windows long: one expands byte for byte; one whose stream is damaged
// well after the first window is reported as before, and neither it nor a file beside it is
// left, while the user's old version stays.
TEST_P(ExtractVariant, LargeMembersStreamAndLateDamageLeavesNoPartialFile) {
  const auto& v = GetParam();
  std::string big;
  for (unsigned i = 0; big.size() < (3u << 20); ++i) big += "row " + std::to_string(i * 7919u % 100003) + ";\n";
  const std::string block = unvek_test::StoredBlock(big);
  std::string file = unvek_test::Pack(v.writer, {M("big.txt", big), M("bad.txt", big), M("ok.txt", "fine")});
  const std::size_t bad = file.find(vekcore::kSeparator) + vekcore::kSeparatorLength + block.size();
  const std::size_t late = bad + 4 + (block.size() - 4) * 3 / 4;
  file[late] = static_cast<char>(file[late] ^ 0x55);
  file[late + 1] = static_cast<char>(file[late + 1] ^ 0x55);
  std::string archive = Write("large.vek", file);
  fs::MakeDirectory(out + "/large");
  fs::WriteFile(out + "/large/bad.txt", "my old version");
  std::string error;
  EXPECT_EQ(Extract(archive, &error), Outcome::Failed);
  EXPECT_TRUE(Read("large/big.txt") == big);
  EXPECT_EQ(Read("large/bad.txt"), "my old version");
  EXPECT_EQ(Read("large/ok.txt"), "fine");
  EXPECT_EQ(fs::ListDirectory(out + "/large").size(), 3u);  // nothing beside them
  EXPECT_EQ(FailureText(error), "Member not extracted, its data is damaged (zlib error -3): bad.txt");
}

#ifndef _WIN32
TEST_P(ExtractVariant, LinksBelowTheDestinationAreRefusedAndNothingOutsideChanges) {
  namespace sfs = std::filesystem;
  const auto& v = GetParam();
  const std::string outside = dir / "outside";
  sfs::create_directories(outside + "/folder");
  fs::WriteFile(outside + "/victim.txt", "theirs");
  struct Case {
    const char* link;  // below the extraction folder
    std::string points_to;
    const char* member;
  };
  const Case cases[] = {{"readme.txt", outside + "/victim.txt", "readme.txt"},
                        {"sub", outside + "/folder", "sub\\x.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    sfs::remove_all(out + "/l");
    sfs::create_directories(out + "/l");
    sfs::create_symlink(c.points_to, out + "/l/" + c.link);
    ScriptedUi fresh;
    fresh.QueueAnswer(Answer::Yes);
    std::string archive = Write("l.vek", unvek_test::Pack(v.writer, {M(c.member, "installed", 1)}));
    std::string error;
    try {
      unvek::ExtractArchive(fresh, v.kind, archive, out, true);
    } catch (const common::Error& e) {
      error = e.description();
    }
    std::string said = error;
    for (const auto& shown : fresh.shown()) said += "|" + shown.text;
    EXPECT_NE(said.find("link"), std::string::npos) << said;
    EXPECT_NE(said.find(c.link), std::string::npos) << said;
    for (const auto& shown : fresh.shown()) EXPECT_NE(shown.text, v.success);
    EXPECT_EQ(*fs::ReadFile(outside + "/victim.txt"), "theirs");
    EXPECT_FALSE(fs::GetAttributes(outside + "/victim.txt") & fs::kReadOnly);
    EXPECT_TRUE(sfs::is_empty(outside + "/folder"));
  }
}

TEST_P(ExtractVariant, ProgramsAndScriptsAreExtractedExecutable) {
  const auto& v = GetParam();
  std::string archive = Write("x.vek", unvek_test::Pack(v.writer, {M("run.sh", "#!/bin/sh\n"),
                                                                   M("tool", std::string("\x7f" "ELF\x02", 5)),
                                                                   M("plain.txt", "text")}));
  EXPECT_EQ(Extract(archive), Outcome::Done);
  auto exec = [&](const char* name) {
    return (std::filesystem::status(out + "/x/" + name).permissions() & std::filesystem::perms::owner_exec) !=
           std::filesystem::perms::none;
  };
  EXPECT_TRUE(exec("run.sh"));
  EXPECT_TRUE(exec("tool"));
  EXPECT_FALSE(exec("plain.txt"));
}
#endif

INSTANTIATE_TEST_SUITE_P(Variants, ExtractVariant, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return unvek::ArchiveKindText(info.param.kind); });

TEST(MemberNames, UnsafeNamesAreRecognised) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"a.txt", true},       {"a\\b\\c.txt", true},   {"..a\\b..", true},    {"a\\.\\b", true},
      {"x\\...txt", true},   {"", false},             {"..", false},         {"..\\x", false},
      {"a\\..\\b", false},   {"a/../b", false},       {"\\abs", false},      {"/abs", false},
      {"\\\\server\\s", false}, {"C:\\x", false},     {"C:x", false},        {"a\\... \\b", false},
      {"a\\. .\\b", false},
      {"CON", false},        {"nul.txt", false},      {"a\\com1\\b", false}, {"LPT9 .log", false},
      {"prn.", false},       {"console", true},       {"COM0", true},        {"lpt10", true},
  };
  for (const auto& c : cases) EXPECT_EQ(unvek::IsSafeMemberName(c.name), c.safe) << c.name;
}

}  // namespace
