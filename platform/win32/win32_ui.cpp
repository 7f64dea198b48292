/*
 * Implements the user-interface calls on plain Win32. Message boxes map icons and buttons onto
 * MessageBoxW. Text prompts run a modal dialog built in memory with DialogTemplate and return the
 * entry through an AskState kept in the dialog's user data. Progress appears in one lazily created
 * popup holding two labels and a bar; every setter creates that window first if it doesn't exist
 * yet. Pump drains the thread's message queue, so the window repaints during long work.
 */
#include "platform/win32/win32_ui.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/dialog_template.h"
#include "platform/win32/wide_text.h"

#undef MessageBox

namespace platform::win32 {
namespace {

constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
constexpr WORD kPromptId = 100;
constexpr WORD kEditId = 101;

// Child ids inside the progress window, looked up again through SetDlgItemTextW and GetDlgItem.
constexpr int kFileLabelId = 200;
constexpr int kStatusLabelId = 201;
constexpr int kBarId = 202;

struct AskState {
  std::string text;
};

INT_PTR CALLBACK AskProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // lparam is the AskState passed to DialogBoxIndirectParamW. Returning FALSE after SetFocus
      // keeps the focus on the edit box rather than on the default control.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetFocus(GetDlgItem(dialog, kEditId));
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        auto* state = reinterpret_cast<AskState*>(GetWindowLongPtrW(dialog, DWLP_USER));
        // The text is read before EndDialog, while the edit control still exists.
        state->text = WindowText(GetDlgItem(dialog, kEditId));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) return 0;  // closed by its owner, not by the user
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Win32Ui::Win32Ui(std::string default_title) : default_title_(std::move(default_title)) {}

Win32Ui::~Win32Ui() {
  // An owned window goes with its owner; the handle may be gone already.
  if (progress_window_ && IsWindow(static_cast<HWND>(progress_window_))) DestroyWindow(static_cast<HWND>(progress_window_));
}

void Win32Ui::SetProgressOwner(void* owner, std::string title) {
  progress_owner_ = owner;
  progress_title_ = std::move(title);
}

Answer Win32Ui::MessageBox(const std::string& text, const std::string& title, Icon icon,
                           Buttons buttons) {
  // MB_TASKMODAL disables the thread's top-level windows even when there is no active window to
  // own the box.
  UINT flags = MB_TASKMODAL | MB_SETFOREGROUND;
  switch (icon) {
    case Icon::Critical: flags |= MB_ICONHAND; break;
    case Icon::Question: flags |= MB_ICONQUESTION; break;
    case Icon::Information: flags |= MB_ICONASTERISK; break;
    case Icon::Warning: flags |= MB_ICONEXCLAMATION; break;
    case Icon::None: break;
  }
  flags |= buttons == Buttons::YesNo ? MB_YESNO : MB_OK;
  const std::string& shown_title = title.empty() ? default_title_ : title;
  int r = MessageBoxW(GetActiveWindow(), Utf8ToWide(text).c_str(), Utf8ToWide(shown_title).c_str(), flags);
  switch (r) {
    case IDYES: return Answer::Yes;
    case IDNO: return Answer::No;
    case IDCANCEL: return Answer::Cancel;
    // Any other result, such as IDOK, counts as Ok.
    default: return Answer::Ok;
  }
}

std::optional<std::string> Win32Ui::AskText(const std::string& prompt, const std::string& title,
                                            bool hidden) {
  // Sizes are in dialog units: 240 by 86 holds the prompt on the left, the buttons on the right
  // and the edit box across the bottom.
  DialogTemplate t(title.empty() ? default_title_ : title, 240, 86,
                   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
  t.AddControl(kStatic, prompt, kPromptId, 7, 7, 170, 50, SS_LEFT);
  t.AddControl(kButton, "OK", IDOK, 184, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP);
  t.AddControl(kButton, "Cancel", IDCANCEL, 184, 25, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
  t.AddControl(kEdit, "", kEditId, 7, 64, 226, 14,
               WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | (hidden ? ES_PASSWORD : 0));
  AskState state;
  // The dialog uses state only while this call runs, so an AskState on the stack lives long
  // enough. get is called after the last AddControl, so the count it writes is final.
  INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), GetActiveWindow(),
                                      AskProc, reinterpret_cast<LPARAM>(&state));
  if (r != IDOK) return std::nullopt;
  return state.text;
}

std::string Win32Ui::InputBox(const std::string& prompt, const std::string& title) {
  // Cancel and an empty entry both give an empty string here; AskPassword keeps them apart.
  return AskText(prompt, title, false).value_or("");
}

std::optional<std::string> Win32Ui::AskPassword(const std::string& prompt,
                                                const std::string& title) {
  return AskText(prompt, title, true);
}

void Win32Ui::EnsureProgressWindow() {
  // Created once and then reused; later calls only change its texts.
  if (progress_window_) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  static const wchar_t* kClass = L"VekProgressWindow";
  WNDCLASSW wc{};
  wc.lpfnWndProc = ProgressProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClass;
  // A second registration fails because the class already exists, and window creation still finds
  // it.
  RegisterClassW(&wc);
  // The inner area ends just below the bar.
  const DWORD style = WS_POPUP | WS_CAPTION;
  // Without an owner the window stays above all others; with one it stays above that owner.
  const DWORD ex_style = WS_EX_TOOLWINDOW | (progress_owner_ ? 0 : WS_EX_TOPMOST);
  // This is the client size in pixels. AdjustWindowRectEx adds the caption and borders so the
  // children fit exactly.
  RECT frame{0, 0, 415, 82};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  HWND owner = static_cast<HWND>(progress_owner_);
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &over);
  // Centred over the owner or the screen: on a 1920-wide screen, a window 431 wide gets x = (0 +
  // 1920 - 431) / 2 = 744.
  const int x = (over.left + over.right - width) / 2, y = (over.top + over.bottom - height) / 2;
  const std::string& title = progress_title_.empty() ? default_title_ : progress_title_;
  HWND w = CreateWindowExW(ex_style, kClass, Utf8ToWide(title).c_str(), style, x, y, width, height, owner, nullptr,
                           wc.hInstance, nullptr);
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  auto child = [&](const wchar_t* cls, int id, int cx, int cy, int cw, int ch) {
    HWND c = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE, cx, cy, cw, ch, w,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), wc.hInstance, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  };
  child(L"STATIC", kFileLabelId, 10, 8, 395, 18);
  child(L"STATIC", kStatusLabelId, 10, 28, 395, 18);
  child(PROGRESS_CLASSW, kBarId, 10, 52, 395, 20);
  progress_window_ = w;
}

void Win32Ui::ShowProgress() {
  EnsureProgressWindow();
  HWND w = static_cast<HWND>(progress_window_);
  // SW_SHOWNOACTIVATE leaves the focus where it was, and UpdateWindow paints at once without
  // waiting for Pump.
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
}

void Win32Ui::SetProgressFile(const std::string& text) {
  EnsureProgressWindow();
  SetDlgItemTextW(static_cast<HWND>(progress_window_), kFileLabelId, Utf8ToWide(text).c_str());
}

void Win32Ui::SetProgressStatus(const std::string& text) {
  EnsureProgressWindow();
  SetDlgItemTextW(static_cast<HWND>(progress_window_), kStatusLabelId, Utf8ToWide(text).c_str());
}

void Win32Ui::SetProgressValue(int value, int maximum) {
  EnsureProgressWindow();
  HWND bar = GetDlgItem(static_cast<HWND>(progress_window_), kBarId);
  // PBM_SETRANGE32 takes a full int range, so maximum may go above 65535.
  SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
  SendMessageW(bar, PBM_SETPOS, value, 0);
}

void Win32Ui::HideProgress() {
  if (progress_window_) ShowWindow(static_cast<HWND>(progress_window_), SW_HIDE);
}

void Win32Ui::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // WM_QUIT is posted again rather than dispatched, so the main loop still sees it and ends.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace platform::win32
