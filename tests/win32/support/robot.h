// A robot for Windows tests: it watches the top-level windows of a process (this one or a
// child) and plays a script against them, so real message boxes, dialogs and wizard pages
// are answered the way a person would, and records what every message box said.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

enum class BoxIcon { None, Critical, Question, Information, Warning };

struct SeenBox {
  std::string title;
  std::string text;
  BoxIcon icon = BoxIcon::None;
};

// Pieces of a window that scripts read and press.
std::string WindowText(HWND window);
std::string ClassName(HWND window);
HWND FindChild(HWND parent, const std::string& class_name, const std::string& text);
HWND FindChildById(HWND parent, int id);
// Every child of a class, in creation (Z) order.
std::vector<HWND> ChildrenOfClass(HWND parent, const std::string& class_name);
bool IsMessageBox(HWND window);
// What a person sees: false when the window's client area on screen is one flat colour.
bool ShowsMoreThanOneColour(HWND window);
// A caption or text is drawn: some dark pixels, where a blank button has only its light frame.
bool ShowsDarkText(HWND window);
SeenBox ReadMessageBox(HWND box);
// Presses a button by its caption ("&" accelerators are ignored).
bool ClickButton(HWND parent, const std::string& caption);
void SetText(HWND control, const std::string& text);
// The keyboard as a person uses it, in the window's own thread: which control has the focus
// there, moving it, and a key pressed on it.
HWND FocusIn(HWND window);
void FocusOn(HWND control);
void PressKey(HWND window, UINT virtual_key);

// The window as it paints itself, saved as a 24-bit BMP.
void SaveWindowPicture(HWND window, const std::string& path);
// For screenshots taken from outside: with VEK_TEST_SHOTS naming a folder, saves the window
// as NAME.bmp once it has settled, leaves NAME.ready there and waits (a minute at most) for
// NAME.done before the test goes on.
void PauseForShot(const char* name, HWND window);

class Robot {
 public:
  // A step: a window of the process that it waits for, and what it does with it.
  struct Step {
    std::string description;
    std::function<bool(HWND)> matches;
    std::function<void(HWND)> act;
  };

  // pid 0: this process.
  explicit Robot(DWORD pid = 0);
  ~Robot();
  Robot(const Robot&) = delete;
  Robot& operator=(const Robot&) = delete;

  void Add(Step step);
  // Answers the next message box with the button of this caption ("OK", "&Yes", "No").
  void AnswerBox(const std::string& button);
  // Waits for a window with this title, then runs act on it.
  void OnWindow(const std::string& title, std::function<void(HWND)> act);

  // Blocks until every step ran, or the timeout passed; false on timeout, and false when a
  // window a step acted on was never drawn (its client area stayed one flat colour).
  bool WaitDone(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::vector<SeenBox> seen() const;
  // Steps still waiting and windows not drawn, for failure messages.
  std::string pending() const;

 private:
  void Run();
  HWND FindMatch(const Step& step);

  DWORD pid_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  std::vector<SeenBox> seen_;
  std::vector<HWND> done_boxes_;
  std::vector<std::string> undrawn_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace test_support
