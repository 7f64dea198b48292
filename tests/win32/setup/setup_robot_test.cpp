// setup.exe driven through its real pages by the robot: an installer folder made by
// vekpack.exe, every page in turn, the password window, and the installed files with their
// attributes; and the message of an installer without its package.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/test_support/temp_dir.h"
#include "tests/win32/support/robot.h"

namespace {

using test_support::BoxIcon;
using test_support::ClickButton;
using test_support::FindChild;
using test_support::Robot;
using test_support::WindowText;

// Returns the folder of the running test executable: its path cut at the last backslash.
// vekpack.exe and setup.exe are taken from there.
std::string BinFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s = path;
  return s.substr(0, s.find_last_of('\\'));
}

void WriteText(const std::string& path, const std::string& text) {
  // Writes in binary mode so that "\r\n" reaches the file unchanged.
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Read-only files must not stop the clean-up.
void RemoveTree(const std::string& path) {
  // With the error_code overloads, a missing or partly removable tree is not reported as a
  // failure.
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(path, ec)) {
    SetFileAttributesA(e.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path, ec);
}

// Owns a started child process. If the child is still running when the object is destroyed, it is
// terminated with exit code 99. Both handles are closed either way.
class Process {
 public:
  Process(const std::string& command_line, const std::string& folder) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // CreateProcessA may write into its command-line buffer, so it gets a mutable copy.
    std::string cmd = command_line;
    started_ = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi_);
  }
  ~Process() {
    if (!started_) return;
    // A zero timeout only checks whether the child has ended; it does not wait.
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  DWORD pid() const { return pi_.dwProcessId; }
  // The exit code, or STILL_ACTIVE after the timeout.
  DWORD Wait(DWORD milliseconds = 30000) {
    WaitForSingleObject(pi_.hProcess, milliseconds);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

// A page is told apart by one of its texts; all share the caption.
Robot::Step OnPage(const std::string& text, std::function<void(HWND)> act) {
  // A step has a description, a predicate that matches a window with a Static child carrying the
  // text, and the action to run on that window.
  return {"page showing \"" + text + "\"",
          [text](HWND w) { return FindChild(w, "Static", text) != nullptr; }, std::move(act)};
}

// The zlib file in the real system directory, used as the reference for what setup.exe writes.
std::string SystemLibrary() {
  char dir[MAX_PATH] = {};
  GetSystemDirectoryA(dir, MAX_PATH);
  return std::string(dir) + "\\zav5.dll";
}

// setup.exe writes zav5.dll below "windir"; pointed at a folder of the test, it leaves the
// prefix's system directory, which other tests load zlib from meanwhile, alone.
class TestWindir {
 public:
  // Saves the old value and whether it existed. The destructor restores it, or removes the
  // variable if it was unset. The child inherits this environment, so this object must be built
  // before the setup process starts.
  explicit TestWindir(const std::string& folder) : folder_(folder) {
    char old[MAX_PATH] = {};
    had_ = GetEnvironmentVariableA("windir", old, MAX_PATH) > 0;
    old_ = old;
    SetEnvironmentVariableA("windir", folder.c_str());
  }
  ~TestWindir() { SetEnvironmentVariableA("windir", had_ ? old_.c_str() : nullptr); }
  // Where setup.exe is expected to write the library under the test's windir.
  std::string library() const { return folder_ + "\\System32\\zav5.dll"; }

 private:
  std::string folder_, old_;
  bool had_ = false;
};

bool Enabled(HWND page, const std::string& button) {
  HWND b = FindChild(page, "Button", button);
  return b && IsWindowEnabled(b);
}

// The page's own thread moves the focus; give it a moment.
bool Focused(HWND page, const std::string& button) {
  HWND b = FindChild(page, "Button", button);
  // Polls for up to 100 × 20 ms, about two seconds, until the button reports focus.
  for (int i = 0; i < 100 && b && !(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_FOCUS); ++i) Sleep(20);
  return b && (SendMessageA(b, BM_GETSTATE, 0, 0) & BST_FOCUS);
}

// Text of the page's first Edit child, or empty when it has none.
std::string EditText(HWND page) {
  HWND edit = FindWindowExA(page, nullptr, "Edit", nullptr);
  return edit ? WindowText(edit) : "";
}

TEST(SetupExe, InstallsThroughEveryPage) {
  test_support::TempDir work;
  const std::string src = work / "src";
  std::filesystem::create_directories(src + "\\bin");
  WriteText(src + "\\readme.txt", "Read me\r\n");
  WriteText(src + "\\bin\\tool.dat", std::string(20000, 'T'));
  WriteText(src + "\\empty.txt", "");
  WriteText(src + "\\locked.txt", "read only");
  WriteText(src + "\\hidden.txt", "hidden");
  // The archive bit is set alongside each attribute; the checks below mask it out.
  SetFileAttributesA((src + "\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  SetFileAttributesA((src + "\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  WriteText(work / "licence.txt", "Robot licence terms.\nSecond line.\n");

  const std::string out = work / "out";
  // Builds the installer folder "out" from src, with the name, licence, password and maker page
  // that the pages below must show.
  Process pack("\"" + BinFolder() + "\\vekpack.exe\" setup --windows --name \"Robot App\" --licence licence.txt"
               " --password \"robot pw\" --maker-page http://localhost:9/ out src\\",
               work.path());
  ASSERT_TRUE(pack.started());
  ASSERT_EQ(pack.Wait(), 0u);

  char program_files[MAX_PATH] = {};
  ExpandEnvironmentStringsA("%ProgramFiles%", program_files, MAX_PATH);
  // Removes any earlier install so the folder page proposes and fills in fresh paths.
  RemoveTree(std::string(program_files) + "\\Robot App");

  TestWindir windir(work / "WINDOWS");
  Process setup("\"" + out + "\\setup.exe\"", out);
  ASSERT_TRUE(setup.started());
  Robot robot(setup.pid());
  std::string caption, proposed, defaulted, free_space, confirmed;
  // exit_focused starts true and every other flag starts false, so each later assertion fails if
  // its step never ran.
  bool next_focused = false, exit_refocused = false, agreement_focused = false, exit_focused = true;
  bool browse_refocused = false;
  bool back_disabled = false, licence_next_disabled = false, licence_next_enabled = false;
  // The keyboard as a person uses it: Escape asks to quit; after a box or the folder picker the
  // focus is where it was; Enter presses the focused button (Exit, so the box again), else the
  // page's default (Next, Setup, FINISH).
  robot.Add(OnPage("Welcome to Robot App", [&](HWND w) {
    caption = WindowText(w);
    back_disabled = !Enabled(w, "<  Back");
    next_focused = Focused(w, "Next  >");
    test_support::PauseForShot("setup-welcome", w);
    test_support::FocusOn(FindChild(w, "Button", "Exit"));
    test_support::PressKey(w, VK_ESCAPE);
  }));
  // Each "&No" answers one quit box. Escape, Enter on Exit and Escape on the folder page make the
  // three boxes checked at the end.
  robot.AnswerBox("&No");
  robot.Add(OnPage("Welcome to Robot App", [&](HWND w) {
    exit_refocused = Focused(w, "Exit");
    test_support::PressKey(w, VK_RETURN);
  }));
  robot.AnswerBox("&No");
  robot.Add(OnPage("Welcome to Robot App", [](HWND w) { ClickButton(w, "Next  >"); }));
  robot.Add(OnPage("Please read license or description below.", [&](HWND w) {
    licence_next_disabled = !Enabled(w, "Next  >");
    // Enter must not ask to quit: the keyboard starts on the agreement, not on Exit.
    agreement_focused = Focused(w, "I Agree with the above terms and conditions.");
    exit_focused = (SendMessageA(FindChild(w, "Button", "Exit"), BM_GETSTATE, 0, 0) & BST_FOCUS) != 0;
    ClickButton(w, "I Agree with the above terms and conditions.");
  }));
  robot.Add(OnPage("Please read license or description below.", [&](HWND w) {
    // The agreement click enables Next on the page's own thread, so this polls for up to about two
    // seconds.
    for (int i = 0; i < 100 && !Enabled(w, "Next  >"); ++i) Sleep(20);
    licence_next_enabled = Enabled(w, "Next  >");
    test_support::PauseForShot("setup-licence", w);
    test_support::PressKey(w, VK_RETURN);  // on the agreement: Next is the default
  }));
  robot.Add(OnPage("or choose different directory :", [&](HWND w) {
    proposed = EditText(w);
    ClickButton(w, "Browse..");
  }));
  // The folder picker is recognised by its tree view. Cancelling it still changes the proposed
  // folder, which the next step waits for.
  robot.Add({"folder picker", [](HWND w) { return FindWindowExA(w, nullptr, "SysTreeView32", nullptr) != nullptr; },
             [](HWND w) { ClickButton(w, "Cancel"); }});
  robot.Add(OnPage("or choose different directory :", [&](HWND w) {
    for (int i = 0; i < 100 && EditText(w) == proposed; ++i) Sleep(20);
    defaulted = EditText(w);
    for (HWND c = FindWindowExA(w, nullptr, "Static", nullptr); c; c = FindWindowExA(w, c, "Static", nullptr)) {
      // Keeps the Static whose text starts with the free-space label.
      if (WindowText(c).rfind("Space available on the disk : ", 0) == 0) free_space = WindowText(c);
    }
    browse_refocused = Focused(w, "Browse..");
    test_support::PressKey(w, VK_ESCAPE);
  }));
  robot.AnswerBox("&No");
  robot.Add(OnPage("or choose different directory :", [](HWND w) { ClickButton(w, "Next  >"); }));
  robot.Add(OnPage("You are now ready to install Robot App.", [&](HWND w) {
    // The confirm page must show the folder chosen on the previous page.
    confirmed = FindChild(w, "Static", defaulted) ? defaulted : "(not shown)";
    test_support::PressKey(w, VK_RETURN);  // Setup, the page's default
  }));
  robot.Add(OnPage("Archive is Passworded ", [](HWND w) {
    // Types the password given to vekpack.
    test_support::SetText(FindWindowExA(w, nullptr, "Edit", nullptr), "robot pw");
    ClickButton(w, "OK");
  }));
  robot.Add(OnPage("Robot App is ready for use.", [](HWND w) { test_support::PressKey(w, VK_RETURN); }));

  ASSERT_TRUE(robot.WaitDone(std::chrono::seconds(60))) << robot.pending();
  EXPECT_EQ(setup.Wait(), 0u);
  // Written at start, the same zlib that the prefix's system directory holds.
  const std::string library = ReadText(windir.library());
  // The written library must be more than 50000 bytes and identical to the system directory's
  // copy.
  EXPECT_GT(library.size(), 50000u);
  EXPECT_EQ(library, ReadText(SystemLibrary()));

  EXPECT_EQ(caption, "Robot App - Install");
  EXPECT_TRUE(back_disabled);
  EXPECT_TRUE(licence_next_disabled);
  EXPECT_TRUE(next_focused);
  EXPECT_TRUE(exit_refocused);
  EXPECT_TRUE(agreement_focused);
  EXPECT_FALSE(exit_focused);
  EXPECT_TRUE(licence_next_enabled);
  EXPECT_TRUE(browse_refocused);  // after the folder picker
  // The folder first proposed is Install; after the picker is cancelled it becomes the
  // application's name.
  EXPECT_EQ(proposed, std::string(program_files) + "\\Install\\");
  EXPECT_EQ(defaulted, std::string(program_files) + "\\Robot App\\");
  // The free-space text must end in " Mb".
  EXPECT_EQ(free_space.find(" Mb"), free_space.size() - 3) << free_space;
  EXPECT_EQ(confirmed, defaulted);
  auto seen = robot.seen();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& box : seen) {
    EXPECT_EQ(box.title, " Cancel install");
    EXPECT_EQ(box.text, "          Install has not completed, Do you like to Exit ?       \r\n");
    EXPECT_EQ(box.icon, BoxIcon::Question);
  }

  const std::string data = defaulted + "Data\\";
  EXPECT_EQ(ReadText(data + "readme.txt"), "Read me\r\n");
  EXPECT_EQ(ReadText(data + "bin\\tool.dat"), std::string(20000, 'T'));
  EXPECT_EQ(GetFileAttributesA((data + "empty.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(ReadText(data + "empty.txt"), "");
  EXPECT_EQ(ReadText(data + "locked.txt"), "read only");
  // Masking with read-only and hidden leaves the archive bit out of the comparison.
  EXPECT_EQ(GetFileAttributesA((data + "locked.txt").c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA((data + "hidden.txt").c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesA((data + "readme.txt").c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  // Removes the install, clearing read-only first so the locked file goes too.
  RemoveTree(std::string(program_files) + "\\Robot App");
}

// A Data.dat that is a folder must produce the critical ERROR box, exit code 1, and no library
// written under windir.
TEST(SetupExe, SaysSoWhenThePackageIsMissing) {
  test_support::TempDir work;
  ASSERT_TRUE(CopyFileA((BinFolder() + "\\setup.exe").c_str(), (work / "setup.exe").c_str(), FALSE));
  std::filesystem::create_directory(work / "Data.dat");  // a folder is no package
  TestWindir windir(work / "WINDOWS");
  Process setup("\"" + work / "setup.exe" + "\"", work.path());
  ASSERT_TRUE(setup.started());
  Robot robot(setup.pid());
  robot.AnswerBox("OK");
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  EXPECT_EQ(setup.Wait(), 1u);
  auto seen = robot.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "ERROR");
  EXPECT_EQ(seen[0].text, "File Data.dat Not Found!!!");
  EXPECT_EQ(seen[0].icon, BoxIcon::Critical);
  EXPECT_FALSE(std::filesystem::exists(windir.library()));
}

}  // namespace
