/*
 * Builds the plug-in's two Win32 windows from twip layouts: a password prompt run through a local
 * modal message loop, and a modeless progress window. It also defines the PluginUi that owns both
 * of them under one hidden owner window. Each window is created on first use. Its procedure finds
 * the C++ object through GWLP_USERDATA, which is set at WM_NCCREATE from the pointer passed to
 * CreateWindowExW. The window classes are registered once, and UnregisterWindowClasses removes
 * them only after every window of those classes has been destroyed.
 */
#include "win32/unvek/plugin_ui.h"

#include <commctrl.h>

#include <vector>

#include "platform/win32/wide_text.h"
#include "win32/com/server.h"

#undef MessageBox

namespace unvek_win32 {
namespace {

using platform::win32::Utf8ToWide;

// The same names are given to UnregisterWindowClasses, so they must stay in step with it.
constexpr const wchar_t* kProcessClass = L"UnvekFrProcess";
constexpr const wchar_t* kBusyClass = L"UnvekFrBusy";

// Control ids. OK and Cancel carry the dialog manager's ids, so Enter and Escape reach them.
enum : int {
  kcmdOK = IDOK,
  kcmdCancel = IDCANCEL,
  ktxtPass = 101,
  kLabel3 = 102,
  kCheck1 = 103,
  kCommand1 = 104,
  kLabel1 = 105,
  kLabel1_0 = 201,
  klblFile = 202,
  kLabel1_1 = 203,
  kpb1 = 204,
  klblStat = 205,
  kLabel2 = 206,
};

// Falls back to 96 if the device reports no vertical DPI.
int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

// 1440 twips make one inch. For example, 5145 twips at 96 dpi give MulDiv(5145, 96, 1440) = 343
// pixels.
int Px(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// A top-level window whose inner area is width x height twips, centred on the screen.
HWND CreateFixedWindow(const wchar_t* cls, const std::string& caption, DWORD style, DWORD ex_style, int width,
                       int height, HWND owner, void* self) {
  const int dpi = ScreenDpi();
  RECT r{0, 0, Px(width, dpi), Px(height, dpi)};
  // The rectangle is grown by caption and border, so the twip size applies to the client area
  // rather than the outer frame.
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  // self travels as lpCreateParams, and Self stores it at WM_NCCREATE.
  return CreateWindowExW(ex_style, cls, Utf8ToWide(caption).c_str(), style, x, y, w, h, owner, nullptr,
                         win32::com::ThisModule(), self);
}

HWND Child(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, DWORD ex_style, int id,
           int left, int top, int width, int height, const Font& font) {
  const int dpi = ScreenDpi();
  HWND c = CreateWindowExW(ex_style, cls, Utf8ToWide(text).c_str(), WS_CHILD | WS_VISIBLE | style, Px(left, dpi), Px(top, dpi),
                           Px(width, dpi), Px(height, dpi), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), win32::com::ThisModule(), nullptr);
  // An empty Font has no handle, so the control keeps the system font, as the progress bar does.
  if (font.get()) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  return c;
}

template <class T>
T* Self(HWND window, UINT message, LPARAM lparam) {
  // Messages that arrive before WM_NCCREATE find user data 0, so the procedures get null and fall
  // through to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// keep1 and keep2 are the prompt and its owner. disabled records exactly the windows turned off,
// so only those are turned back on.
struct ThreadWindows {
  HWND keep1, keep2;
  std::vector<HWND> disabled;
};

BOOL CALLBACK DisableOne(HWND w, LPARAM lparam) {
  auto* t = reinterpret_cast<ThreadWindows*>(lparam);
  // Windows already disabled or hidden are left alone, so a host window that was disabled
  // beforehand stays disabled afterwards.
  if (w != t->keep1 && w != t->keep2 && IsWindowVisible(w) && IsWindowEnabled(w)) {
    EnableWindow(w, FALSE);
    t->disabled.push_back(w);
  }
  return TRUE;
}

}  // namespace

// A negative height asks for character height. For example, 825 hundredths (8.25 pt) at 96 dpi
// gives -MulDiv(825, 96, 7200) = -11 pixels.
Font::Font(const wchar_t* face, int hundredths_of_point, bool bold, int dpi)
    : font_(CreateFontW(-MulDiv(hundredths_of_point, dpi, 7200), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                        FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face)) {}

Font::~Font() {
  if (font_) DeleteObject(font_);
}

// ---- frProcess ---------------------------------------------------------------------------

void FrProcess::Load() {
  win32::com::RegisterWindowClassOnce(kProcessClass, Proc);
  const int dpi = ScreenDpi();
  // Move assignment swaps handles, so a font left from an earlier Load is deleted when the
  // temporary is destroyed.
  tahoma_ = Font(L"Tahoma", 825, true, dpi);
  sans_bold_ = Font(L"MS Sans Serif", 825, true, dpi);
  sans_ = Font(L"MS Sans Serif", 825, false, dpi);
  serif_ = Font(L"MS Serif", 1350, true, dpi);
  // WS_EX_CONTROLPARENT together with IsDialogMessageW in AskModal gives Tab, Enter and Escape
  // their dialog behaviour.
  window_ = CreateFixedWindow(kProcessClass, "Enter Password", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS,
                              WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT, 5145, 1785, owner_, this);
  Child(window_, L"STATIC", "Archive has been passworded . Please enter valid password to open archive",
        SS_CENTER | SS_NOPREFIX, 0, kLabel3, 120, 120, 4935, 495, tahoma_);
  txtPass_ = Child(window_, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE,
                   ktxtPass, 360, 720, 4575, 375, sans_);
  SendMessageW(txtPass_, EM_SETPASSWORDCHAR, '*', 0);
  // The edit control is subclassed so Enter can be caught. Its original procedure is kept for
  // EditProc to forward everything else to.
  edit_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(txtPass_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
  Check1_ = Child(window_, L"BUTTON", "Show Password", WS_TABSTOP | BS_AUTOCHECKBOX, 0, kCheck1, 120, 1320,
                  2175, 255, tahoma_);
  Child(window_, L"BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0, kcmdCancel, 2400, 1200, 1215, 495, sans_bold_);
  Child(window_, L"BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kcmdOK, 3720, 1200, 1215, 495, sans_bold_);
  Child(window_, L"BUTTON", "Help", WS_TABSTOP | BS_PUSHBUTTON, 0, kCommand1, 3240, 2400, 1215, 375, sans_);
  Child(window_, L"STATIC", "Archive is Passworded ", SS_CENTER | SS_NOPREFIX, 0, kLabel1, 4560, 1800, 2415,
        255, serif_);
}

void FrProcess::Unload() {
  // running_ is cleared first so a running AskModal loop ends. window_ is cleared before
  // DestroyWindow, so AskModal then sees the window as gone and returns nullopt.
  running_ = false;
  if (!window_) return;
  HWND w = window_;
  window_ = txtPass_ = Check1_ = nullptr;
  DestroyWindow(w);
}

void FrProcess::Ok() {
  // OK counts only while a modal loop is running.
  if (!running_ || !window_) return;
  accepted_ = true;
  running_ = false;
  // The window is hidden rather than destroyed, so AskModal can still read txtPass_ after the
  // loop.
  ShowWindow(window_, SW_HIDE);
}

void FrProcess::OnCommand(int id) {
  switch (id) {
    case kcmdOK: Ok(); break;
    case kcmdCancel: Unload(); break;
    case kCheck1: {
      const bool shown = SendMessageW(Check1_, BM_GETCHECK, 0, 0) == BST_CHECKED;
      // Password character 0 shows the plain text. The edit is invalidated so the characters
      // already typed are redrawn with the new character.
      SendMessageW(txtPass_, EM_SETPASSWORDCHAR, shown ? 0 : '*', 0);
      InvalidateRect(txtPass_, nullptr, TRUE);
      SetFocus(txtPass_);
      break;
    }
    case kCommand1:
      // Help goes through the Win32 Ui's message box, not through its own window.
      ui_.MessageBox("Unable For Help", "", platform::Icon::Critical, platform::Buttons::Ok);
      break;
  }
}

std::optional<std::string> FrProcess::AskModal(const std::string& prompt, const std::string& caption) {
  // After a Cancel the window was destroyed, so it is rebuilt here from the design layout.
  if (!window_) Load();
  SetWindowTextW(window_, Utf8ToWide(caption).c_str());
  SetDlgItemTextW(window_, kLabel3, Utf8ToWide(prompt).c_str());
  SetWindowTextW(txtPass_, L"");

  // Modal as a form is: every other window of this thread waits.
  ThreadWindows others{window_, owner_, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&others));
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetFocus(txtPass_);
  running_ = true;
  // Cleared on every call, so an OK from an earlier call cannot count.
  accepted_ = false;
  MSG msg;
  while (running_) {
    // A null window filter pumps every window of the thread, so the host's windows keep painting
    // while their input is disabled.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageW has removed WM_QUIT, so it is posted again for the host's own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));  // the host's loop must see it too
      break;
    }
    if (got < 0) break;
    // window_ is checked again because Cancel or WM_CLOSE can null it partway through the loop.
    if (window_ && IsDialogMessageW(window_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  running_ = false;
  // Re-enabled on every way out of the loop, before any of the three returns.
  for (HWND w : others.disabled) EnableWindow(w, TRUE);
  if (!window_) return std::nullopt;
  // Reached when the loop ended through WM_QUIT or a GetMessageW error without OK.
  if (!accepted_) {
    ShowWindow(window_, SW_HIDE);
    return std::nullopt;
  }
  return platform::win32::WindowText(txtPass_);
}

LRESULT CALLBACK FrProcess::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = Self<FrProcess>(window, message, lparam);
  if (self) {
    switch (message) {
      case WM_COMMAND:
        // Only button clicks are handled; other WM_COMMAND notifications go to the default
        // procedure.
        if (HIWORD(wparam) == BN_CLICKED) {
          self->OnCommand(LOWORD(wparam));
          return 0;
        }
        break;
      // The close box acts like Cancel and unloads the window.
      case WM_CLOSE:
        self->Unload();
        return 0;
      case WM_CTLCOLORSTATIC:
        // Only kLabel1 is drawn transparent; the other labels keep the default background.
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) == kLabel1) {
          SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
          return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK FrProcess::EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The edit's parent is the prompt window, whose user data holds the FrProcess.
  auto* self = reinterpret_cast<FrProcess*>(GetWindowLongPtrW(GetParent(window), GWLP_USERDATA));
  if (message == WM_CHAR && wparam == 13) {  // Enter in the text box is OK
    if (self) self->Ok();
    return 0;
  }
  // With no FrProcess found, the default procedure is used in place of the saved edit procedure.
  return CallWindowProcW(self ? self->edit_proc_ : DefWindowProcW, window, message, wparam, lparam);
}

// ---- frBusy ------------------------------------------------------------------------------

void FrBusy::Load() {
  win32::com::RegisterWindowClassOnce(kBusyClass, Proc);
  // The progress bar's window class must be registered through the common controls before
  // PROGRESS_CLASSW can be created.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  const int dpi = ScreenDpi();
  tahoma_ = Font(L"Tahoma", 825, true, dpi);
  sans_ = Font(L"MS Sans Serif", 975, true, dpi);
  arial_ = Font(L"Arial", 1200, true, dpi);
  window_ = CreateFixedWindow(kBusyClass, "Please Wait...", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME,
                              4950, 2475, owner_, this);
  // The two frames are kept in client pixels, as left, top, right and bottom, and outlined in
  // WM_PAINT.
  Shape1_ = {Px(0, dpi), Px(120, dpi), Px(0 + 4935, dpi), Px(120 + 1095, dpi)};
  Shape2_ = {Px(0, dpi), Px(1320, dpi), Px(0 + 4935, dpi), Px(1320 + 1095, dpi)};
  Child(window_, L"STATIC", "File Name :", SS_NOPREFIX, 0, kLabel1_0, 2160, 120, 1815, 255, tahoma_);
  lblFile_ = Child(window_, L"STATIC", "", SS_NOPREFIX, 0, klblFile, 120, 480, 4695, 615, tahoma_);
  Child(window_, L"STATIC", "Progress", SS_NOPREFIX, 0, kLabel1_1, 2160, 1440, 1815, 255, tahoma_);
  pb1_ = Child(window_, PROGRESS_CLASSW, "", 0, 0, kpb1, 120, 1800, 4695, 495, Font());
  lblStat_ = Child(window_, L"STATIC", "Status", SS_CENTER | SS_NOPREFIX, 0, klblStat, 4560, 2760, 4575, 255, sans_);
  Child(window_, L"STATIC", "Please wait . . .", SS_NOPREFIX, 0, kLabel2, 6120, 2880, 2175, 375, arial_);
}

void FrBusy::Destroy() {
  if (!window_) return;
  HWND w = window_;
  // Handles are cleared before destruction, so any later Set* call sees no window and calls Load
  // again.
  window_ = lblFile_ = lblStat_ = pb1_ = nullptr;
  DestroyWindow(w);
}

void FrBusy::Show() {
  if (!window_) Load();
  // SW_SHOWNA leaves activation where it is. UpdateWindow paints at once instead of waiting for
  // the message loop to deliver WM_PAINT.
  ShowWindow(window_, SW_SHOWNA);
  UpdateWindow(window_);
}

void FrBusy::Hide() {
  if (window_) ShowWindow(window_, SW_HIDE);
}

// Transparent labels do not erase their old text: the form under them is repainted.
void FrBusy::SetLabel(HWND label, const std::string& text) {
  SetWindowTextW(label, Utf8ToWide(text).c_str());
  RECT r;
  GetWindowRect(label, &r);
  // The label's screen rectangle is mapped into window_'s client coordinates, which is what
  // RedrawWindow expects.
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
  RedrawWindow(window_, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void FrBusy::SetFile(const std::string& text) {
  if (!window_) Load();
  SetLabel(lblFile_, text);
}

void FrBusy::SetStatus(const std::string& text) {
  if (!window_) Load();
  SetLabel(lblStat_, text);
}

void FrBusy::SetBar(int value, int maximum) {
  if (!window_) Load();
  // PBM_SETRANGE32 sets the range from 0 to maximum; the position is then set within it.
  SendMessageW(pb1_, PBM_SETRANGE32, 0, maximum);
  SendMessageW(pb1_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

LRESULT CALLBACK FrBusy::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = Self<FrBusy>(window, message, lparam);
  if (self) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // The null brush makes Rectangle draw outlines only, so the labels inside stay visible.
        HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
        for (const RECT& r : {self->Shape1_, self->Shape2_}) Rectangle(dc, r.left, r.top, r.right, r.bottom);
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        EndPaint(window, &ps);
        return 0;
      }
      case WM_CTLCOLORSTATIC:
        // All static controls on this window are transparent, which is why SetLabel has to repaint
        // the area under them.
        SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      case WM_CLOSE:
        return 0;  // no close box; only its callers hide it
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---- the Ui ------------------------------------------------------------------------------

namespace {
HWND MakeOwner() {
  // A zero-size popup that is never shown; it serves only as the owner of both forms.
  return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         win32::com::ThisModule(), nullptr);
}
}  // namespace

PluginUi::PluginUi()
    : platform::win32::Win32Ui("Arkelon"), thread_(GetCurrentThreadId()), owner_(MakeOwner()),
      frProcess_(owner_, *this), frBusy_(owner_) {}

PluginUi::~PluginUi() {
  // The forms destroy their windows and clear their handles before the owner goes; destroying the
  // owner would otherwise take its owned windows down underneath them.
  frBusy_.Destroy();
  frProcess_.Unload();
  DestroyWindow(owner_);
}

std::optional<std::string> PluginUi::AskPassword(const std::string& prompt, const std::string& title) {
  return frProcess_.AskModal(prompt, title);
}
void PluginUi::ShowProgress() { frBusy_.Show(); }
void PluginUi::SetProgressFile(const std::string& text) { frBusy_.SetFile(text); }
void PluginUi::SetProgressStatus(const std::string& text) { frBusy_.SetStatus(text); }
void PluginUi::SetProgressValue(int value, int maximum) { frBusy_.SetBar(value, maximum); }
void PluginUi::HideProgress() { frBusy_.Hide(); }

void UnregisterWindowClasses() {
  // UnregisterClassW fails while any window of the class still exists, so this must follow the
  // destruction of every PluginUi.
  UnregisterClassW(kProcessClass, win32::com::ThisModule());
  UnregisterClassW(kBusyClass, win32::com::ThisModule());
}

}  // namespace unvek_win32
