// The Win32 backend of the seam, driven through real windows by the robot.
#include "platform/win32/win32_ui.h"

#include <gtest/gtest.h>

#include "tests/win32/support/robot.h"

#undef MessageBox

namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;
using test_support::BoxIcon;
using test_support::Robot;

TEST(Win32Ui, MessageBoxesShowTextTitleIconAndAnswer) {
  platform::win32::Win32Ui ui("Default Title");
  Robot robot;
  // The robot consumes queued answers in order, so the three boxes below get OK, No and Yes
  // respectively.
  robot.AnswerBox("OK");
  robot.AnswerBox("&No");
  robot.AnswerBox("&Yes");
  // An empty title makes the box use the title given to the Win32Ui constructor, as seen[0].title
  // checks.
  EXPECT_EQ(ui.MessageBox("All files sucess extract!!", "", Icon::Information, Buttons::Ok), Answer::Ok);
  EXPECT_EQ(ui.MessageBox("Overwrite?", "Confirm", Icon::Question, Buttons::YesNo), Answer::No);
  EXPECT_EQ(ui.MessageBox("Sure?", "Confirm", Icon::Critical, Buttons::YesNo), Answer::Yes);
  // WaitDone is true only once every queued step has run; pending() says which steps are left or
  // failed.
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  auto seen = robot.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].title, "Default Title");
  EXPECT_EQ(seen[0].text, "All files sucess extract!!");
  EXPECT_EQ(seen[0].icon, BoxIcon::Information);
  EXPECT_EQ(seen[1].title, "Confirm");
  EXPECT_EQ(seen[1].icon, BoxIcon::Question);
  EXPECT_EQ(seen[2].icon, BoxIcon::Critical);
}

// The robot reads pixels as a person does: a window that shows one flat colour fails the step
// that acts on it, whatever its texts say.
TEST(Robot, FailsAStepOnAWindowThatShowsOneFlatColour) {
  WNDCLASSA flat_class{};
  flat_class.lpfnWndProc = DefWindowProcA;
  flat_class.hInstance = GetModuleHandleA(nullptr);
  // The stock black brush paints the whole client area one colour, which is the case the robot
  // must reject.
  flat_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  flat_class.lpszClassName = "VekFlatWindow";
  RegisterClassA(&flat_class);
  HWND flat = CreateWindowExA(0, "VekFlatWindow", "Flat", WS_POPUP | WS_VISIBLE, 100, 100, 240, 120, nullptr,
                              nullptr, flat_class.hInstance, nullptr);
  ASSERT_TRUE(flat);
  Robot robot;
  bool acted = false;
  robot.OnWindow("Flat", [&](HWND) { acted = true; });
  // The window belongs to this thread, so it paints only while messages are dispatched here; the
  // loop pumps for at most 400 × 25 ms, about ten seconds, or until the robot reports the flat
  // window.
  for (int i = 0; i < 400 && robot.pending().find("not drawn") == std::string::npos; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(25);
  }
  // The flat window fails its step, so WaitDone returns false even within the short one-second
  // wait.
  EXPECT_FALSE(robot.WaitDone(std::chrono::seconds(1)));
  EXPECT_NE(robot.pending().find("not drawn, one flat colour: window \"Flat\""), std::string::npos)
      << robot.pending();
  // The handler still runs; the flat colour marks the step failed rather than skipping it.
  EXPECT_TRUE(acted);
  DestroyWindow(flat);
}

TEST(Win32Ui, InputAndPasswordBoxes) {
  platform::win32::Win32Ui ui("Title");
  Robot robot;
  // Two handlers share the title "Password" and are used in the order queued: the first answers OK
  // with text, the second cancels.
  robot.OnWindow("Password", [](HWND w) {
    test_support::SetText(test_support::ChildrenOfClass(w, "Edit").at(0), "typed text");
    test_support::ClickButton(w, "OK");
  });
  robot.OnWindow("Password", [](HWND w) { test_support::ClickButton(w, "Cancel"); });
  robot.OnWindow("Name", [](HWND w) {
    test_support::SetText(test_support::ChildrenOfClass(w, "Edit").at(0), "x");
    test_support::ClickButton(w, "Cancel");
  });
  EXPECT_EQ(ui.AskPassword("Enter the password", "Password"), "typed text");
  // Cancelling a password box yields std::nullopt, unlike InputBox below.
  EXPECT_EQ(ui.AskPassword("Enter the password", "Password"), std::nullopt);
  // Cancel discards the typed "x" and returns an empty string, not std::nullopt.
  EXPECT_EQ(ui.InputBox("Your name", "Name"), "");  // cancel gives the empty text
  EXPECT_TRUE(robot.WaitDone()) << robot.pending();
}

TEST(Win32Ui, ProgressWindowShowsAndHides) {
  platform::win32::Win32Ui ui("Working");
  ui.ShowProgress();
  ui.SetProgressFile("member.txt");
  ui.SetProgressStatus("Extracting");
  ui.SetProgressValue(40, 100);
  // Pump dispatches pending messages so the progress window and its labels exist before
  // FindWindowA searches by class name.
  ui.Pump();
  HWND w = FindWindowA("VekProgressWindow", nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_NE(test_support::FindChild(w, "Static", "member.txt"), nullptr);
  EXPECT_NE(test_support::FindChild(w, "Static", "Extracting"), nullptr);
  ui.HideProgress();
  // HideProgress only hides the window; the same handle stays valid for IsWindowVisible.
  EXPECT_FALSE(IsWindowVisible(w));
}

}  // namespace

#include "common/error.h"
#include "platform/zlib_library.h"

namespace {

TEST(ZlibLoader, LoadsFromTheSystemDirectoryOnlyAndNamesAMissingLibrary) {
  char system_dir[MAX_PATH] = {};
  GetSystemDirectoryA(system_dir, MAX_PATH);
  EXPECT_NE(platform::LoadZlib(system_dir).compress2, nullptr);
  try {
    // A folder without the library throws common::Error number 53, naming zav5.dll; FAIL is
    // reached only if nothing throws.
    platform::LoadZlib("C:\\no such folder");
    FAIL() << "loaded";
  } catch (const common::Error& e) {
    EXPECT_EQ(e.number(), 53);
    EXPECT_EQ(e.description(), "File not found: zav5.dll");
  }
}

}  // namespace
