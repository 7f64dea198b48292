// Start-up: the package check, the library write and the settings read from the program.
#include "Engine/start_up.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "platform/testing/scripted_shell.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"

namespace {

namespace fs = platform::fs;
using platform::Icon;
using platform::testing::ScriptedShell;
using platform::testing::ScriptedUi;

class StartUpTest : public ::testing::Test {
 protected:
  // Each test starts with a program file carrying no settings block, a windir inside the temp
  // folder and the library bytes as resource 101.
  StartUpTest() {
    shell.program_path = dir / "setup.exe";
    shell.environment["windir"] = dir / "WINDOWS";
    shell.resources[101] = "zlib library bytes";
    fs::WriteFile(shell.program_path, "program");
  }
  // Where the start-up is expected to write the library below the fixture's windir.
  std::string library() const { return dir / "WINDOWS" + "/System32/zav5.dll"; }

  test_support::TempDir dir;
  ScriptedShell shell;
  ScriptedUi ui;
};

TEST_F(StartUpTest, FindsThePackageAndRewritesTheLibraryAtEveryStart) {
  // Data.dat beside the program is the package the start-up looks for.
  fs::WriteFile(dir / "Data.dat", "package");
  auto r = setup::StartUp(ui, shell);
  ASSERT_TRUE(r);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(fs::ReadFile(library()), "zlib library bytes");
  // The program carries no block, so the template values are used.
  EXPECT_EQ(r->settings.Text2, "Vek Installer");
  EXPECT_EQ(fs::ReadFile(r->package_path), "package");

  // An identical or read-only old copy is replaced too.
  fs::WriteFile(library(), "zlib library bytes and an older tail");
  // The old copy is longer and read-only. Afterwards the file holds exactly the resource bytes, so
  // the old tail is gone and the read-only mark did not stop the write.
  fs::SetAttributes(library(), fs::kReadOnly);
  ASSERT_TRUE(setup::StartUp(ui, shell));
  EXPECT_EQ(fs::ReadFile(library()), "zlib library bytes");
}

TEST_F(StartUpTest, AMissingPackageEndsWithItsMessageAndWritesNoLibrary) {
  // A folder with that name counts as missing too. In both cases the message comes before any
  // library write, so no library exists afterwards.
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder named Data.dat" : "no Data.dat");
    if (folder) std::filesystem::create_directory(dir / "Data.dat");
    ScriptedUi fresh;
    EXPECT_FALSE(setup::StartUp(fresh, shell));
    ASSERT_EQ(fresh.shown().size(), 1u);
    EXPECT_EQ(fresh.shown()[0].text, "File Data.dat Not Found!!!");
    EXPECT_EQ(fresh.shown()[0].title, "ERROR");
    EXPECT_EQ(fresh.shown()[0].icon, Icon::Critical);
    EXPECT_FALSE(fs::Exists(library()));
  }
}

TEST_F(StartUpTest, ALibraryThatCannotBeWrittenIsNoReasonToStop) {
  fs::WriteFile(dir / "Data.dat", "package");
  // A file where the windir folder should be makes the library write fail, yet the start-up
  // succeeds and shows nothing.
  fs::WriteFile(dir / "WINDOWS", "a file where the folder should be");
  EXPECT_TRUE(setup::StartUp(ui, shell));
  EXPECT_TRUE(ui.shown().empty());

  // Without the resource (the Linux build) nothing is deleted or written.
  shell.environment["windir"] = dir / "W2";
  // With no resource, the existing library stays as it was instead of being deleted or emptied.
  shell.resources.clear();
  fs::MakeDirectory(dir / "W2");
  fs::MakeDirectory(dir / "W2" + "/System32");
  fs::WriteFile(dir / "W2" + "/System32/zav5.dll", "old");
  EXPECT_TRUE(setup::StartUp(ui, shell));
  EXPECT_EQ(fs::ReadFile(dir / "W2" + "/System32/zav5.dll"), "old");
}

TEST_F(StartUpTest, LibraryPathFollowsWindirOrTheSystemDirectory) {
  ScriptedShell s;
  s.environment["windir"] = "D:\\WIN";
  EXPECT_EQ(setup::ZlibLibraryPath(s), "D:\\WIN\\System32\\zav5.dll");
  s.environment.clear();  // never a path relative to the current drive
  // Without windir, the shell's system directory gives this absolute path.
  EXPECT_EQ(setup::ZlibLibraryPath(s), "C:\\WINDOWS\\system32\\zav5.dll");
  s.system_directory.reset();
  // With neither windir nor a system directory, there is no path at all.
  EXPECT_EQ(setup::ZlibLibraryPath(s), std::nullopt);
}

TEST_F(StartUpTest, SettingsComeFromTheProgramAndADamagedBlockEndsTheInstaller) {
  fs::WriteFile(dir / "Data.dat", "package");
  setup::InstallerSettings s;
  s.Text2 = "Carried Name";
  std::string program = "program" + setup::EncodeSettings(s);
  fs::WriteFile(shell.program_path, program);
  auto r = setup::StartUp(ui, shell);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->settings.Text2, "Carried Name");

  // The program text is 7 bytes, so byte 10 lies inside the appended block and breaks its
  // checksum. The reason from ReadSettings is shown after an "Error : " prefix, and the start-up
  // ends.
  program[10] ^= 1;
  fs::WriteFile(shell.program_path, program);
  EXPECT_FALSE(setup::StartUp(ui, shell));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Error : The installer's settings block is damaged: its checksum does not match");
  EXPECT_EQ(ui.shown()[0].title, "ERROR");
  EXPECT_EQ(ui.shown()[0].icon, Icon::Critical);
}

}  // namespace
