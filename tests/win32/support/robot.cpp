/*
 * Drives real windows the way a person would. Helpers find children by class, text or id, read
 * text across processes, read message boxes, sample screen pixels, and post clicks and keys. Robot
 * runs a worker thread that takes the front step of a queue under mutex_. It polls the visible
 * top-level windows of pid_ until the step's predicate matches, checks that the window drew more
 * than one colour, and records a message box before acting. It then pops the step and signals
 * changed_. WaitDone waits on that signal until the queue empties. Destruction sets stop_ and
 * joins the worker, so any steps still queued are dropped.
 */
#include "tests/win32/support/robot.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace test_support {
namespace {

// Context passed through EnumWindows' LPARAM: the process to keep, and the windows gathered for
// it.
struct Collect {
  DWORD pid;
  std::vector<HWND> windows;
};

// Keeps visible top-level windows owned by c->pid. Returning TRUE every time lets the enumeration
// visit all windows.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM lparam) {
  auto* c = reinterpret_cast<Collect*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == c->pid && IsWindowVisible(window)) c->windows.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM lparam) {
  reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(window);
  return TRUE;
}

// EnumChildWindows also reaches grandchildren, so every helper built on this searches the whole
// subtree, not only direct children.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&all));
  return all;
}

// Texts are UTF-8 in the tests, as in the core.
std::string Utf8(const wchar_t* text) {
  // With length -1 the count includes the terminating null. So n of 1 means an empty input and 0 a
  // failed conversion, and both give an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
  // Drops the null that the converter wrote into the last byte.
  s.pop_back();
  return s;
}

std::wstring Wide(const std::string& text) {
  // With an explicit length no terminator is counted, so the result has exactly n characters and
  // needs no trimming. An empty input gives n = 0 and an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

// Captions carry '&' for accelerators, and removing every one lets "&Yes" match "Yes". A doubled
// "&&" is removed too, so "A&&B" compares as "AB".
std::string WithoutAmpersands(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
  return s;
}

}  // namespace

std::string WindowText(HWND window) {
  // The buffer stays null-terminated, so text longer than 4095 characters is cut. If the target is
  // hung, the call gives up after 2 s and the zeroed buffer yields an empty string.
  wchar_t buf[4096] = {};
  // WM_GETTEXT also reads controls of another process.
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
  return Utf8(buf);
}

std::string ClassName(HWND window) {
  char buf[256] = {};
  GetClassNameA(window, buf, sizeof buf);
  return buf;
}

// Returns the first match in enumeration order. The class compares case-insensitively; the text
// compares exactly once ampersands are stripped from both sides.
HWND FindChild(HWND parent, const std::string& class_name, const std::string& text) {
  for (HWND c : Children(parent)) {
    if (_stricmp(ClassName(c).c_str(), class_name.c_str()) == 0 &&
        WithoutAmpersands(WindowText(c)) == WithoutAmpersands(text)) {
      return c;
    }
  }
  return nullptr;
}

// First child, at any depth, whose control id equals id; null when none does.
HWND FindChildById(HWND parent, int id) {
  for (HWND c : Children(parent)) {
    if (GetDlgCtrlID(c) == id) return c;
  }
  return nullptr;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const std::string& class_name) {
  std::vector<HWND> out;
  for (HWND c : Children(parent)) {
    if (_stricmp(ClassName(c).c_str(), class_name.c_str()) == 0) out.push_back(c);
  }
  return out;
}

// A heuristic: the dialog class "#32770" with no child other than buttons and statics. A dialog
// with no children at all also passes.
bool IsMessageBox(HWND window) {
  if (ClassName(window) != "#32770") return false;
  // Message boxes have buttons and statics only, and one static holds an icon or the text.
  for (HWND c : Children(window)) {
    std::string cls = ClassName(c);
    if (_stricmp(cls.c_str(), "Button") != 0 && _stricmp(cls.c_str(), "Static") != 0) return false;
  }
  return true;
}

namespace {

// Icon handles are not shared between processes, so a box of another process is read by
// comparing what the screen shows with each standard icon drawn on the same background.
BoxIcon IconOnScreen(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  const int size = GetSystemMetrics(SM_CXICON);
  HDC screen = GetDC(nullptr);
  HDC shot = CreateCompatibleDC(screen);
  HBITMAP shot_bitmap = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old_shot = SelectObject(shot, shot_bitmap);
  // Copies only the icon-sized square at the control's top-left corner. Pixel (0,0) of that copy
  // is taken as the background the icon was drawn on.
  BitBlt(shot, 0, 0, size, size, screen, r.left, r.top, SRCCOPY);
  const COLORREF background = GetPixel(shot, 0, 0);
  struct Candidate {
    LPCSTR id;
    BoxIcon icon;
  };
  const Candidate candidates[] = {{IDI_HAND, BoxIcon::Critical}, {IDI_QUESTION, BoxIcon::Question},
                                  {IDI_ASTERISK, BoxIcon::Information}, {IDI_EXCLAMATION, BoxIcon::Warning}};
  BoxIcon best = BoxIcon::None;
  // With 32-pixel icons the limit starts at 1024 / 10 = 102, so a candidate must differ in fewer
  // than 102 pixels to win. Each win lowers the limit, and ties keep the earlier candidate.
  int best_differences = size * size / 10;  // more than a tenth differing is no match
  HDC drawn = CreateCompatibleDC(screen);
  HBITMAP drawn_bitmap = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old_drawn = SelectObject(drawn, drawn_bitmap);
  HBRUSH fill = CreateSolidBrush(background);
  // Each candidate is drawn over the same background colour, so only the icon's own pixels can
  // differ from the shot.
  for (const auto& c : candidates) {
    RECT all{0, 0, size, size};
    FillRect(drawn, &all, fill);
    DrawIconEx(drawn, 0, 0, LoadIconA(nullptr, c.id), size, size, 0, nullptr, DI_NORMAL);
    int differences = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) differences += GetPixel(drawn, x, y) != GetPixel(shot, x, y);
    }
    if (differences < best_differences) {
      best_differences = differences;
      best = c.icon;
    }
  }
  // Restores the original bitmaps into both DCs before deleting them, then releases the screen DC.
  DeleteObject(fill);
  SelectObject(drawn, old_drawn);
  DeleteObject(drawn_bitmap);
  DeleteDC(drawn);
  SelectObject(shot, old_shot);
  DeleteObject(shot_bitmap);
  DeleteDC(shot);
  ReleaseDC(nullptr, screen);
  return best;
}

}  // namespace

// The screen DC reads what the display shows (under Wine, the X server's root window), so
// other processes' windows and anything covering them count as a person would see them.
namespace {

// The window's client area as the screen shows it, 0x00RRGGBB row by row; empty when it has
// no area.
std::vector<std::uint32_t> ScreenPixels(HWND window) {
  // The client rectangle gives width and height. ClientToScreen of (0,0) gives where that area
  // starts on the screen.
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int width = client.right, height = client.bottom;
  std::vector<std::uint32_t> out;
  if (width <= 0 || height <= 0) return out;
  HDC screen = GetDC(nullptr);
  HDC copy = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so index 0 of out is the top-left pixel.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP pixels = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (pixels && bits) {
    HGDIOBJ old = SelectObject(copy, pixels);
    BitBlt(copy, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // Flushes pending GDI work so the copy is complete before it is read through the raw pointer.
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    out.assign(p, p + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The top byte of each 32-bit pixel is not part of the colour, so it is cleared before pixels
    // are compared.
    for (auto& px : out) px &= 0xFFFFFF;
    SelectObject(copy, old);
    DeleteObject(pixels);
  }
  DeleteDC(copy);
  ReleaseDC(nullptr, screen);
  return out;
}

}  // namespace

// An empty vector (no client area) yields false. Otherwise any pixel that differs from the first
// counts as drawn.
bool ShowsMoreThanOneColour(HWND window) {
  const std::vector<std::uint32_t> p = ScreenPixels(window);
  for (std::uint32_t px : p) {
    if (px != p[0]) return true;
  }
  return false;
}

// Counts pixels whose red, green and blue are each below 96. Twenty or more such pixels count as
// drawn text.
bool ShowsDarkText(HWND window) {
  int dark = 0;
  for (std::uint32_t px : ScreenPixels(window)) {
    if ((px & 0xFF) < 96 && ((px >> 8) & 0xFF) < 96 && ((px >> 16) & 0xFF) < 96) ++dark;
  }
  return dark >= 20;
}

// The title comes from the box itself. The Static with SS_ICON gives the icon, and the longest
// text among the other statics is taken as the message.
SeenBox ReadMessageBox(HWND box) {
  SeenBox seen;
  seen.title = WindowText(box);
  for (HWND c : Children(box)) {
    if (_stricmp(ClassName(c).c_str(), "Static") != 0) continue;
    LONG style = GetWindowLongA(c, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      HICON icon = reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0));
      // The handle is compared with this process's own LoadIcon results. A non-null handle that
      // matches none falls back to comparing what the screen shows.
      if (icon == LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND))) seen.icon = BoxIcon::Critical;
      else if (icon == LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_QUESTION))) seen.icon = BoxIcon::Question;
      else if (icon == LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_ASTERISK))) seen.icon = BoxIcon::Information;
      else if (icon == LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_EXCLAMATION))) seen.icon = BoxIcon::Warning;
      else if (icon) seen.icon = IconOnScreen(c);
      continue;
    }
    std::string t = WindowText(c);
    if (t.size() > seen.text.size()) seen.text = t;
  }
  return seen;
}

bool ClickButton(HWND parent, const std::string& caption) {
  HWND button = FindChild(parent, "Button", caption);
  if (!button) return false;
  // Posted, not sent, so a click that opens a modal window does not block the caller. The result
  // only says the button was found.
  PostMessageA(button, BM_CLICK, 0, 0);
  return true;
}

void SetText(HWND control, const std::string& text) {
  // Sends wide text so characters outside the ANSI code page survive. Gives up after 2 s if the
  // owner hangs.
  const std::wstring wide = Wide(text);
  SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
}

HWND FocusIn(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Focus is kept per thread, so it is read from the GUI thread that owns window. Null when that
  // thread's GUI info cannot be read.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void FocusOn(HWND control) {
  const DWORD mine = GetCurrentThreadId(), theirs = GetWindowThreadProcessId(control, nullptr);
  // SetFocus acts only within the calling thread's input queue. Attaching the two threads' input
  // for the one call lets it move focus in another thread; they are detached right after.
  AttachThreadInput(mine, theirs, TRUE);
  SetFocus(control);
  AttachThreadInput(mine, theirs, FALSE);
}

void PressKey(HWND window, UINT virtual_key) {
  // Keys go to the focused control of the window's thread, or to the window itself when nothing
  // there has focus.
  HWND target = FocusIn(window);
  if (!target) target = window;
  // lParam packs a repeat count of 1 and the scan code in bits 16-23. The key-up also sets bits 30
  // and 31 (previously down, now being released).
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(virtual_key, 0)) << 16;
  PostMessageA(target, WM_KEYDOWN, virtual_key, 1 | scan);
  PostMessageA(target, WM_KEYUP, virtual_key, 1 | scan | 0xC0000000);
}

// pid 0 means this process. thread_ is declared last, so every other member is constructed before
// Run starts on the new thread.
Robot::Robot(DWORD pid) : pid_(pid ? pid : GetCurrentProcessId()), thread_([this] { Run(); }) {}

Robot::~Robot() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop_ is set under the lock, and Run checks it with the lock held, so the flag cannot be
    // missed. The notify wakes a worker waiting on an empty queue.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Robot::Add(Step step) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.push_back(std::move(step));
}

// Matches any window that looks like a message box. The caption is captured by value because the
// step runs later, on the worker thread.
void Robot::AnswerBox(const std::string& button) {
  Add({"message box answered with " + button, IsMessageBox,
       [button](HWND box) { ClickButton(box, button); }});
}

// The title must match exactly, case and ampersands included.
void Robot::OnWindow(const std::string& title, std::function<void(HWND)> act) {
  Add({"window \"" + title + "\"", [title](HWND w) { return WindowText(w) == title; },
       std::move(act)});
}

HWND Robot::FindMatch(const Step& step) {
  // Windows are collected afresh on every call, and the first one that passes every filter wins.
  Collect c{pid_, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&c));
  for (HWND w : c.windows) {
    if (!IsWindowEnabled(w)) continue;  // a window behind a modal box waits its turn
    if (IsMessageBox(w) &&
        std::find(done_boxes_.begin(), done_boxes_.end(), w) != done_boxes_.end()) {
      continue;  // already answered, still closing
    }
    if (step.matches(w)) return w;
  }
  return nullptr;
}

void Robot::Run() {
  for (;;) {
    Step step;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) return;
      if (steps_.empty()) {
        // Waits at most 20 ms, so stop_ is rechecked even when no notify comes.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
        continue;
      }
      // Copies the front step rather than popping it, so WaitDone and pending() still count it as
      // outstanding until it has acted.
      step = steps_.front();
    }
    // The search runs without the lock, so Add and WaitDone are not blocked while windows are
    // enumerated.
    HWND w = FindMatch(step);
    if (!w) {
      Sleep(20);
      continue;
    }
    Sleep(50);  // let the window finish drawing, as a person would
    // A person reads pixels: a window whose client area stays one flat colour shows nothing.
    bool drawn = ShowsMoreThanOneColour(w);

    // Up to 60 more checks, 50 ms apart (about 3 s), before the window is recorded as undrawn. The
    // step acts on it either way.
    for (int i = 0; i < 60 && !drawn; ++i) {
      Sleep(50);
      drawn = ShowsMoreThanOneColour(w);
    }
    if (!drawn) {
      std::lock_guard<std::mutex> lock(mutex_);
      undrawn_.push_back(step.description + " (\"" + WindowText(w) + "\")");
    }
    // The box is read before act posts its click, while it is still on screen. Its handle is
    // recorded so FindMatch skips it while it closes.
    if (IsMessageBox(w)) {
      SeenBox seen = ReadMessageBox(w);
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(seen);
      done_boxes_.push_back(w);
    }
    step.act(w);
    // A window closing on a posted click stays visible a moment; the next step must not
    // take it for the next window of the same title.
    for (int i = 0; i < 20 && IsWindow(w) && IsWindowVisible(w); ++i) Sleep(25);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The step is removed only now, so WaitDone returns after the window has been acted on and,
      // usually, has gone.
      steps_.pop_front();
    }
    changed_.notify_all();
  }
}

bool Robot::WaitDone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // False on timeout. Also false when every step ran but some window never drew, so an undrawn
  // window fails the test even though the script finished.
  return changed_.wait_for(lock, timeout, [this] { return steps_.empty(); }) && undrawn_.empty();
}

std::vector<SeenBox> Robot::seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

std::string Robot::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const auto& s : steps_) out += s.description + "; ";
  for (const auto& u : undrawn_) out += "not drawn, one flat colour: " + u + "; ";
  return out;
}

void SaveWindowPicture(HWND window, const std::string& path) {
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // GetWindowDC covers the whole window, frame included, unlike the client-area screen reads
  // above.
  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
  // The bitmap is deselected before GetDIBits, which requires that it is not selected into a DC.
  SelectObject(memory, old);
  // A positive height gives bottom-up rows, the order BMP files store; 24 bits per pixel.
  BITMAPINFOHEADER info{sizeof info, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // Rows are padded to 4 bytes: a 10-pixel row of 30 bytes is stored as 32.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<std::size_t>(stride) * h);
  GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  // The file header records the total size, and states that pixels start right after the two
  // headers.
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof info + pixels.size()), 0, 0,
                        sizeof(BITMAPFILEHEADER) + sizeof info};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
}

void PauseForShot(const char* name, HWND window) {
  char dir[MAX_PATH] = {};
  // Without the variable set, the test goes on at once.
  if (!GetEnvironmentVariableA("VEK_TEST_SHOTS", dir, MAX_PATH)) return;
  const std::string base = std::string(dir) + "\\" + name;
  Sleep(1000);  // what a person sees once the window has settled, not the paint in flight
  SaveWindowPicture(window, base + ".bmp");
  // The marker is written only after the picture's stream has closed, so whoever sees it finds a
  // complete file.
  std::ofstream(base + ".ready").put('\n');
  // Polls for the .done file every 100 ms, up to 600 times.
  for (int i = 0; i < 600 && GetFileAttributesA((base + ".done").c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
}

}  // namespace test_support
