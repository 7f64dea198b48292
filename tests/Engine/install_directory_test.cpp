// The directory page's rules: the proposal, the picked folder and the free-space line.
#include "Engine/install_directory.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_shell.h"

namespace {

using platform::testing::ScriptedShell;

TEST(ProposeDirectory, TakesTheFirstFolderHoldingProgramInCaseBlindOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> system_directory;
    std::vector<std::string> folders;  // under the system drive's root
    std::string base;
  };
  // In case-blind order "apps-program" comes before "Program Files" and "PROGRAMS", and
  // "MyPrograms" before "Program Files", so each of those wins its case; with no match, or no
  // system directory at all, the base falls back to lower-case "c:\".
  const Case cases[] = {
      {"Program Files", "C:\\WINDOWS\\system32", {"Windows", "Program Files", "Users"}, "C:\\Program Files\\"},
      {"a name holding the word sorts first", "C:\\WINDOWS\\system32",
       {"Program Files", "MyPrograms", "Windows"}, "C:\\MyPrograms\\"},
      {"order ignores case", "C:\\WINDOWS\\system32", {"PROGRAMS", "apps-program", "Program Files"},
       "C:\\apps-program\\"},
      {"another system drive", "D:\\WINNT\\system32", {"Programme"}, "D:\\Programme\\"},
      {"nothing matches, also on drive D", "D:\\WINNT\\system32", {"Apps", "WINNT"}, "c:\\"},
      {"no system directory", std::nullopt, {"Program Files"}, "c:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedShell shell;
    shell.system_directory = c.system_directory;
    // Only the root of the drive named by the system directory's first character is scripted, so
    // case four is looked up under "D:\" and the no-directory case has no folders at all.
    if (c.system_directory) shell.folders[c.system_directory->substr(0, 1) + ":\\"] = c.folders;
    setup::Proposal p = setup::ProposeDirectory(shell);
    EXPECT_EQ(p.ProgramsBase, c.base);
    // Whatever base is chosen, the proposed directory is that base plus "Install\".
    EXPECT_EQ(p.directory, c.base + "Install\\");
  }
  ScriptedShell failing;
  // An empty system directory yields no drive letter, and SystemDriveLetter then answers with the
  // text "ERR".
  failing.system_directory = "";
  EXPECT_EQ(setup::SystemDriveLetter(failing), "ERR");
}

// A separator is added only when the picked folder lacks one, even after a forward-slash path, and
// an empty pick gives an empty directory rather than "\App\".
TEST(InstallDirectory, DefaultAndBrowsedDirectoriesEndWithOneSeparator) {
  EXPECT_EQ(setup::DefaultDirectory("C:\\Program Files\\", "App"), "C:\\Program Files\\App\\");
  EXPECT_EQ(setup::BrowsedDirectory("D:\\", "App"), "D:\\App\\");
  EXPECT_EQ(setup::BrowsedDirectory("D:\\Tools", "App"), "D:\\Tools\\App\\");
  EXPECT_EQ(setup::BrowsedDirectory("/srv/tools", "App"), "/srv/tools\\App\\");
  EXPECT_EQ(setup::BrowsedDirectory("", "App"), "");
}

TEST(FreeSpaceLine, ShowsWholeMegabytesGroupedOrAMark) {
  struct Case {
    std::string directory;
    std::optional<std::uint64_t> free_bytes;
    std::string separator;
    std::string line;
  };
  // Bytes are divided by 1,000,000 and rounded: 12345678901 gives 12346, grouped with the shell's
  // separator; 499999 gives 0 and 1500000 gives 2, so halves round up; an unknown amount shows 0,
  // and a directory under three characters shows "!".
  const Case cases[] = {
      {"E:\\Not\\There\\Yet\\", 12345678901ull, ",", "Space available on the disk : 12,346 Mb"},
      {"E:\\", 12345678901ull, ".", "Space available on the disk : 12.346 Mb"},
      {"C:\\x", 499999, ",", "Space available on the disk : 0 Mb"},
      {"C:\\x", 1500000, ",", "Space available on the disk : 2 Mb"},
      {"C:\\x", std::nullopt, ",", "Space available on the disk : 0 Mb"},
      {"C:", 5000000, ",", "Space available on the disk : !"},
      {"", 5000000, ",", "Space available on the disk : !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    ScriptedShell shell;
    shell.free_bytes = c.free_bytes;
    shell.thousands_separator = c.separator;
    EXPECT_EQ(setup::FreeSpaceLine(shell, c.directory), c.line);
    // Only directories of three or more characters reach the shell's free-space query, passed
    // unchanged, even one that does not exist yet.
    if (c.directory.size() >= 3) {
      EXPECT_EQ(shell.free_space_paths, std::vector<std::string>{c.directory});
    }
  }
}

}  // namespace
