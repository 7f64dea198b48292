/*
 * Builds the Win32 windows for the wizard's pages and keeps them in step with the model. Sync,
 * entered through Changed, works page by page. It creates a window when a page loads, and hides
 * and later destroys one when it unloads. It then updates control text, state and timers, shows
 * newly visible pages, forces a repaint, and only then hides the pages no longer visible. Standard
 * controls are real child windows. Pictures, lines and progress bars are painted by the page
 * itself from the model. Clicks, closes, timer ticks and mouse moves are passed back to the
 * wizard.
 */
#include "setup_windows.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "platform/win32/dialog_template.h"
#include "platform/win32/wide_text.h"

namespace setup_win32 {
namespace {

using setup::Control;
using setup::ControlKind;
using setup::Page;
using setup::PageId;
using platform::win32::Utf8ToWide;

constexpr const wchar_t* kPageClass = L"VekSetupPage";
constexpr const wchar_t* kOwnerClass = L"VekSetupSettings";
// Posted to the owner window with the doomed page HWND in lparam, so that OwnerProc destroys it
// later.
constexpr UINT kDestroyLater = WM_APP + 1;
// Model controls get this plus their index as their id, and HandlePage subtracts it to find the
// model control again.
constexpr int kFirstControlId = 1000;

// Model colours are 0xRRGGBB, while COLORREF keeps red in the low byte. For example, 0x336699
// gives RGB(0x33, 0x66, 0x99).
COLORREF Colour(std::uint32_t rgb) { return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

// Edit kinds get a sunken edge and a white background, and their text changes need no repaint of
// the page under them.
bool IsEdit(ControlKind kind) {
  return kind == ControlKind::TextBox || kind == ControlKind::LicenceBox || kind == ControlKind::PasswordBox;
}

// Edit controls break lines only at CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a\nb" becomes "a\r\nb", while an existing "\r\n" is copied unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// On a page, cmdOK and cmdCancel clicks arrive with ids below kFirstControlId and HandlePage's
// index check drops them. Only PassProc acts on IDOK and IDCANCEL as buttons.
int ControlId(const Control& c, std::size_t index) {
  if (c.name == "cmdOK") return IDOK;
  if (c.name == "cmdCancel") return IDCANCEL;
  return kFirstControlId + static_cast<int>(index);
}

// This is a key of everything that decides how a painted control looks, and SyncControls repaints
// its area only when the key changes. For example, a visible picture of kind 2 at 120,240 sized
// 600 by 300 gives "2/120/240/600/300/v".
std::string PaintedState(const Control& c) {
  return std::to_string(static_cast<int>(c.picture)) + "/" + std::to_string(c.rect.left) + "/" +
         std::to_string(c.rect.top) + "/" + std::to_string(c.rect.width) + "/" + std::to_string(c.rect.height) +
         "/" + (c.visible ? "v" : "h");
}

// PassProc receives this through the dialog's init parameter. It lives on AskPass's stack, which
// outlasts the modal dialog.
struct PassState {
  SetupWindows* view;
  const Page* page;
  HWND owner;
  SetupWindows::Shown shown;
  std::string typed;
};

INT_PTR CALLBACK PassProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer is null until WM_INITDIALOG stores it.
  auto* state = reinterpret_cast<PassState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<PassState*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetWindowLongPtrW(dialog, GWL_EXSTYLE, GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
      // The dialog is sized from the model's twip constants and centred over the owning page, or
      // over the screen when there is no owner.
      const int w = state->view->Px(setup::kPassWidth), h = state->view->Px(setup::kPassHeight);
      RECT owner{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      if (state->owner) GetWindowRect(state->owner, &owner);
      SetWindowPos(dialog, nullptr, (owner.left + owner.right - w) / 2, (owner.top + owner.bottom - h) / 2, w, h,
                   SWP_NOZORDER | SWP_FRAMECHANGED);
      state->view->CreateControls(dialog, *state->page, state->shown);
      for (std::size_t i = 0; i < state->page->controls.size(); ++i) {
        if (state->page->controls[i].name == "txtPass") SetFocus(state->shown.controls[i]);
      }
      // FALSE keeps the focus already set on txtPass, because TRUE would let the dialog manager
      // pick a control.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        for (std::size_t i = 0; i < state->page->controls.size(); ++i) {
          // The text is read here, while the edit control still exists.
          if (state->page->controls[i].name == "txtPass") state->typed = platform::win32::WindowText(state->shown.controls[i]);
        }
        EndDialog(dialog, IDOK);  // the window goes; the typed text stays
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return static_cast<INT_PTR>(state->view->ColourStatic(reinterpret_cast<HWND>(lparam),
                                                            reinterpret_cast<HDC>(wparam), *state->page,
                                                            state->shown));
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      // Painted straight onto the dialog, without the off-screen copy the pages use.
      state->view->Paint(dc, *state->page);
      EndPaint(dialog, &ps);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

SetupWindows::SetupWindows(setup::Wizard& wizard, const Pictures& pictures) : wizard_(wizard), pictures_(pictures) {
  HDC screen = GetDC(nullptr);
  // The screen dpi is read once, and every twip conversion uses it. At 96 dpi, Px(1440) is 96.
  dpi_ = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  white_ = CreateSolidBrush(RGB(255, 255, 255));

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW page{};
  page.cbSize = sizeof page;
  page.lpfnWndProc = PageProc;
  page.hInstance = instance;
  page.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The same brush serves as the class background and the edit background, so it is deleted only
  // after all windows are gone.
  page.hbrBackground = white_;
  page.hIcon = pictures_.big_icon();
  page.hIconSm = pictures_.small_icon();
  page.lpszClassName = kPageClass;
  RegisterClassExW(&page);
  WNDCLASSEXW owner{};
  owner.cbSize = sizeof owner;
  owner.lpfnWndProc = OwnerProc;
  owner.hInstance = instance;
  owner.lpszClassName = kOwnerClass;
  // The owner window class only needs OwnerProc, to handle deferred destruction.
  RegisterClassExW(&owner);
  // frmElm: never shown, 90 by 90 twips at the top left corner.
  owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, Utf8ToWide(wizard_.settings().Text2).c_str(), WS_POPUP, 0, 0, Px(90),
                           Px(90), nullptr, nullptr, instance, this);
}

SetupWindows::~SetupWindows() {
  // Page windows go before their owner, fonts and the brush only after every window that uses
  // them.
  for (auto& p : pages_) {
    if (p.hwnd) DestroyWindow(p.hwnd);
  }
  if (owner_) DestroyWindow(owner_);
  for (auto& [key, font] : fonts_) DeleteObject(font);
  DeleteObject(white_);
}

RECT SetupWindows::PxRect(const setup::Twips& t) const {
  // The right and bottom edges come from converting the far edge, not from adding converted sizes,
  // so touching rectangles stay touching after rounding.
  return RECT{Px(t.left), Px(t.top), Px(t.left + t.width), Px(t.top + t.height)};
}

HFONT SetupWindows::FontFor(const setup::Font& font) {
  // For example, a face "X" at 8 points in bold gives "X/8/b".
  const std::string key = font.face + "/" + std::to_string(font.points) + (font.bold ? "/b" : "");
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  // A negative height asks for the character height. At 96 dpi, 8 points gives lround(10.67) = 11,
  // so the height is -11.
  const int height = -static_cast<int>(std::lround(font.points * dpi_ / 72.0));
  HFONT f = CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        Utf8ToWide(font.face).c_str());
  // Cached fonts last as long as the view and are deleted in the destructor, not by the controls.
  fonts_[key] = f;
  return f;
}

void SetupWindows::CreateControls(HWND parent, const Page& page, Shown& shown) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // All three vectors match the model's control count, so an index means the same control
  // everywhere. Painted controls keep a null handle.
  shown.controls.assign(page.controls.size(), nullptr);
  shown.texts.assign(page.controls.size(), "");
  shown.painted.assign(page.controls.size(), "");
  for (std::size_t i = 0; i < page.controls.size(); ++i) {
    const Control& c = page.controls[i];
    shown.texts[i] = c.text;
    // The current look is recorded so that the first SyncControls repaints nothing that has not
    // changed.
    shown.painted[i] = PaintedState(c);
    const wchar_t* cls = nullptr;
    DWORD style = 0, ex = 0;
    switch (c.kind) {
      case ControlKind::Label: cls = L"STATIC"; style = SS_NOPREFIX | (c.centred ? SS_CENTER : SS_LEFT); break;
      case ControlKind::PushButton:
        cls = L"BUTTON";
        // OK and Next are what Enter presses when no other button has the focus.
        style = (c.name == "cmdOK" || c.name == setup::kNext ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
        break;
      case ControlKind::CheckBox: cls = L"BUTTON"; style = BS_CHECKBOX | WS_TABSTOP; break;
      case ControlKind::Option: cls = L"BUTTON"; style = BS_RADIOBUTTON | WS_TABSTOP; break;
      case ControlKind::TextBox: cls = L"EDIT"; style = ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP; break;
      case ControlKind::LicenceBox: cls = L"EDIT"; style = ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP; break;
      case ControlKind::PasswordBox: cls = L"EDIT"; style = ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP; break;
      case ControlKind::Frame: cls = L"BUTTON"; style = BS_GROUPBOX; break;
      // Kinds without a window class stay null in shown.controls, and Paint draws the ones it
      // knows.
      default: break;  // painted by the window itself
    }
    if (!cls) continue;
    if (IsEdit(c.kind)) ex = WS_EX_CLIENTEDGE;
    style |= WS_CHILD | (c.visible ? WS_VISIBLE : 0) | (c.enabled ? 0 : WS_DISABLED);
    const RECT r = PxRect(c.rect);
    // The same text conversion is repeated in SyncControls, so a licence's line breaks survive
    // updates.
    const std::wstring text = Utf8ToWide(c.kind == ControlKind::LicenceBox ? WithCrLf(c.text) : c.text);
    HWND h = CreateWindowExW(ex, cls, text.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c, i))), instance, nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.font)), FALSE);
    if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::Option) {
      SendMessageW(h, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (c.kind == ControlKind::PasswordBox) SendMessageW(h, EM_SETPASSWORDCHAR, '*', 0);
    shown.controls[i] = h;
  }
}

void SetupWindows::SyncControls(HWND parent, const Page& page, Shown& shown) {
  // The vectors would not line up by index, so nothing is synced.
  if (shown.controls.size() != page.controls.size()) return;
  // The dirty rectangle starts empty, and UnionRect with an empty rectangle simply yields the
  // other one.
  RECT dirty{};
  auto add_dirty = [&](const RECT& r) {
    RECT u;
    UnionRect(&u, &dirty, &r);
    dirty = u;
  };
  for (std::size_t i = 0; i < page.controls.size(); ++i) {
    const Control& c = page.controls[i];
    HWND h = shown.controls[i];
    if (!h) {
      const std::string state = PaintedState(c);
      if (state != shown.painted[i]) {
        add_dirty(PxRect(c.rect));
        // The fill shrinks as well as grows, so the whole back width from its left edge is
        // repainted. For example, a fill going from 3000 to 1000 twips wide also clears the old
        // 1000 to 3000 part.
        if (c.kind == ControlKind::ProgressFill) add_dirty(PxRect({c.rect.left, c.rect.top, setup::kLoadBackWidth, c.rect.height}));
        shown.painted[i] = state;
      }
      continue;
    }
    // The text is compared with what was last set, not with the window text, so an unchanged model
    // costs no window calls.
    if (c.text != shown.texts[i]) {
      SetWindowTextW(h, Utf8ToWide(c.kind == ControlKind::LicenceBox ? WithCrLf(c.text) : c.text).c_str());
      shown.texts[i] = c.text;
      // Transparent controls leave their old text behind unless the page repaints under them.
      if (!IsEdit(c.kind)) add_dirty(PxRect(c.rect));
    }
    // Each property is touched only when it differs, to avoid needless repaints.
    if ((IsWindowEnabled(h) != FALSE) != c.enabled) EnableWindow(h, c.enabled);
    const bool visible = (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) != 0;
    // SW_SHOWNA shows the control without activating it.
    if (visible != c.visible) ShowWindow(h, c.visible ? SW_SHOWNA : SW_HIDE);
    if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::Option) {
      const bool checked = SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (checked != c.checked) SendMessageW(h, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  // All changes repaint in one call. RDW_ERASE redraws the page's painted items, and
  // RDW_ALLCHILDREN redraws the controls above them.
  if (!IsRectEmpty(&dirty)) RedrawWindow(parent, &dirty, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void SetupWindows::Paint(HDC dc, const Page& page) {
  // Controls are drawn in model order, so later ones cover earlier ones.
  for (const Control& c : page.controls) {
    if (!c.visible) continue;
    RECT r = PxRect(c.rect);
    switch (c.kind) {
      case ControlKind::Picture: pictures_.Draw(dc, c.picture, r); break;
      case ControlKind::Line: {
        // An etched line, as the old line controls drew it.
        HPEN dark = CreatePen(PS_SOLID, 1, RGB(160, 160, 160));
        HPEN light = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, dark);
        // A dark line along the top edge with a white line one pixel below it.
        MoveToEx(dc, r.left, r.top, nullptr);
        LineTo(dc, r.right, r.top);
        SelectObject(dc, light);
        MoveToEx(dc, r.left, r.top + 1, nullptr);
        LineTo(dc, r.right, r.top + 1);
        SelectObject(dc, old);
        DeleteObject(dark);
        DeleteObject(light);
        break;
      }
      case ControlKind::ProgressTrack:
      case ControlKind::ProgressFill: {
        // Track and fill share the same drawing, and each uses its own model colour.
        HBRUSH b = CreateSolidBrush(Colour(c.colour));
        FillRect(dc, &r, b);
        DeleteObject(b);
        break;
      }
      default: break;
    }
  }
}

// The whole page is drawn off screen and the asked part copied, so that a stretched picture
// looks the same whichever part of it is repainted.
void SetupWindows::PaintWhole(HWND window, HDC dc, const Page& page, const RECT& part) {
  RECT client;
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(dc);
  // The bitmap matches the target DC, because one made from the fresh memory DC would be
  // monochrome. It covers the whole client area whatever part was asked for.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The memory bitmap starts undefined, so it gets the page's white before anything is painted.
  FillRect(memory, &client, white_);
  Paint(memory, page);
  BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, memory, part.left, part.top,
         SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

LRESULT SetupWindows::ColourStatic(HWND control, HDC dc, const Page& page, const Shown& shown) {
  // The asking control is found by its handle to get its model colour and kind.
  for (std::size_t i = 0; i < shown.controls.size() && i < page.controls.size(); ++i) {
    if (shown.controls[i] != control) continue;
    const Control& c = page.controls[i];
    SetTextColor(dc, Colour(c.colour));
    if (IsEdit(c.kind)) {
      SetBkColor(dc, RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(white_);
    }
    // Labels, check boxes and option buttons draw with a transparent background, so the painted
    // page shows through.
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
  }
  // Controls not in this page's list get plain white.
  SetBkColor(dc, RGB(255, 255, 255));
  return reinterpret_cast<LRESULT>(white_);
}

void SetupWindows::CreatePage(PageId id) {
  const Page& page = wizard_.page(id);
  PageWindow& pw = pages_[static_cast<std::size_t>(id)];
  const int w = Px(setup::kPageWidth), h = Px(setup::kPageHeight);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  // Owned by owner_, which keeps the page off the task bar. WS_EX_CONTROLPARENT lets the dialog
  // manager move into nested controls.
  pw.hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kPageClass, Utf8ToWide(page.caption).c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS, x, y, w, h, owner_, nullptr,
                            GetModuleHandleW(nullptr), this);
  SendMessageW(pw.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(pictures_.big_icon()));
  SendMessageW(pw.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(pictures_.small_icon()));
  CreateControls(pw.hwnd, page, pw.shown);
  for (std::size_t i = 0; i < page.controls.size(); ++i) {
    if (page.controls[i].kind == ControlKind::PushButton && pw.shown.controls[i]) {
      // Push buttons are subclassed with their model index as the subclass id and the view as
      // data, which ButtonProc needs to report mouse-over by name.
      SetWindowSubclass(pw.shown.controls[i], ButtonProc, i, reinterpret_cast<DWORD_PTR>(this));
    }
  }
  // All timers start off, and Sync starts the enabled ones.
  pw.timers.assign(page.timers.size(), false);
}

HWND SetupWindows::InitialFocus(PageId id) const {
  const Page& page = wizard_.page(id);
  const PageWindow& pw = pages_[static_cast<std::size_t>(id)];
  const Control* c = page.initial_focus();
  // Pointer subtraction gives the model index. A missing focus control maps to an out-of-range
  // index and so to no window.
  const std::size_t index = c ? static_cast<std::size_t>(c - page.controls.data()) : pw.shown.controls.size();
  return index < pw.shown.controls.size() ? pw.shown.controls[index] : nullptr;
}

void SetupWindows::Detach(PageId id) {
  PageWindow& pw = pages_[static_cast<std::size_t>(id)];
  for (std::size_t t = 0; t < pw.timers.size(); ++t) {
    // Timer ids are the model index plus one, as in Sync and WM_TIMER.
    if (pw.timers[t]) KillTimer(pw.hwnd, t + 1);
  }
  ShowWindow(pw.hwnd, SW_HIDE);
  // Its own handler may be running; the owner destroys it once that has returned.
  PostMessageW(owner_, kDestroyLater, 0, reinterpret_cast<LPARAM>(pw.hwnd));
  // Clearing the slot makes Sync and PageProc treat the window as gone, even though it still
  // exists until the posted message arrives.
  pw = PageWindow{};
}

void SetupWindows::Changed() {
  // A Changed call made while Sync runs is dropped, so Sync never runs nested.
  if (syncing_) return;
  syncing_ = true;
  Sync();
  syncing_ = false;
}

void SetupWindows::Sync() {
  if (wizard_.ended()) {
    for (auto& pw : pages_) {
      if (pw.hwnd) ShowWindow(pw.hwnd, SW_HIDE);
    }
    // The quit is posted once only, and its code matches the status main computes from the wizard.
    if (!quit_posted_) PostQuitMessage(wizard_.completed() ? 0 : 1);
    quit_posted_ = true;
    return;
  }
  for (int i = 0; i < setup::kPageCount; ++i) {
    const PageId id = static_cast<PageId>(i);
    const Page& page = wizard_.page(id);
    PageWindow& pw = pages_[static_cast<std::size_t>(i)];
    // A page that is loaded and unloaded in the same pass gets no window.
    if (page.loaded && !pw.hwnd) CreatePage(id);
    if (!page.loaded && pw.hwnd) Detach(id);
    if (!pw.hwnd) continue;
    SyncControls(pw.hwnd, page, pw.shown);
    // The loop is bounded by both sizes, since pw.timers was sized when the page was created.
    for (std::size_t t = 0; t < page.timers.size() && t < pw.timers.size(); ++t) {
      if (page.timers[t].enabled == pw.timers[t]) continue;
      if (page.timers[t].enabled) {
        // The model's millisecond interval is used directly, and timer id t+1 keeps id 0 unused.
        SetTimer(pw.hwnd, t + 1, static_cast<UINT>(page.timers[t].interval_ms), nullptr);
      } else {
        KillTimer(pw.hwnd, t + 1);
      }
      pw.timers[t] = page.timers[t].enabled;
    }
  }
  // The next page shows before the current one hides.
  for (int i = 0; i < setup::kPageCount; ++i) {
    PageWindow& pw = pages_[static_cast<std::size_t>(i)];
    const Page& page = wizard_.page(static_cast<PageId>(i));
    // Only pages that should be visible and are not yet shown are handled here.
    if (!pw.hwnd || !page.visible || IsWindowVisible(pw.hwnd)) continue;
    // The activation may arrive after SetFocus; it then gives the focus to the same control.
    pw.focus = InitialFocus(static_cast<PageId>(i));
    ShowWindow(pw.hwnd, SW_SHOW);
    // The page is brought to the foreground so that it takes the keyboard.
    SetForegroundWindow(pw.hwnd);
    if (pw.focus) SetFocus(pw.focus);
  }
  // Whatever changed is on screen before the model goes on: the installing page shows whole,
  // buttons and all, before the first member is written.
  for (auto& pw : pages_) {
    // RDW_UPDATENOW paints now rather than waiting for the message loop.
    if (pw.hwnd && IsWindowVisible(pw.hwnd)) RedrawWindow(pw.hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  for (int i = 0; i < setup::kPageCount; ++i) {
    PageWindow& pw = pages_[static_cast<std::size_t>(i)];
    // These pages are hidden last, so there is never a moment without a visible page.
    if (pw.hwnd && !wizard_.page(static_cast<PageId>(i)).visible && IsWindowVisible(pw.hwnd)) {
      ShowWindow(pw.hwnd, SW_HIDE);
    }
  }
}

std::optional<std::string> SetupWindows::AskPass(const Page& pass) {
  HWND owner = nullptr;
  // The dialog is owned by the visible page, so that page is disabled while it is open. With no
  // visible page it is centred on the screen.
  if (auto v = wizard_.visible_page()) owner = pages_[static_cast<std::size_t>(*v)].hwnd;
  // PassProc moves and resizes the dialog anyway.
  platform::win32::DialogTemplate t("", 100, 50, WS_POPUP | WS_DLGFRAME | DS_MODALFRAME);
  PassState state{this, &pass, owner, {}, {}};
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, PassProc,
                                            reinterpret_cast<LPARAM>(&state));
  // Cancel and a failed dialog both give no password.
  if (r != IDOK) return std::nullopt;
  return state.typed;
}

bool SetupWindows::IsPageMessage(MSG& msg) {
  for (auto& pw : pages_) {
    // The first visible page that owns the window gets the message. A true result means the dialog
    // manager used it.
    if (pw.hwnd && IsWindowVisible(pw.hwnd) && (msg.hwnd == pw.hwnd || IsChild(pw.hwnd, msg.hwnd))) {
      return IsDialogMessageW(pw.hwnd, &msg) != FALSE;
    }
  }
  return false;
}

LRESULT CALLBACK SetupWindows::OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDestroyLater) {
    // By now the page's handler that asked for Detach has returned.
    DestroyWindow(reinterpret_cast<HWND>(lparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK SetupWindows::PageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // The view pointer comes from CreateWindowExW's last argument. Messages before WM_NCCREATE
    // find no view and go to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<SetupWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view) {
    // The page is found by its handle. During CreateWindowExW the slot is not yet set, and after
    // Detach it is cleared, so those messages get default handling.
    for (int i = 0; i < setup::kPageCount; ++i) {
      if (view->pages_[static_cast<std::size_t>(i)].hwnd == window) {
        return view->HandlePage(static_cast<PageId>(i), window, message, wparam, lparam);
      }
    }
  }
  if (message == WM_CLOSE) return 0;  // a page on its way out
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK SetupWindows::ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR index,
                                          DWORD_PTR data) {
  if (message == WM_MOUSEMOVE) {
    auto* view = reinterpret_cast<SetupWindows*>(data);
    // A button's parent is its page window, which identifies the model page.
    HWND page = GetParent(button);
    for (int i = 0; i < setup::kPageCount; ++i) {
      const PageWindow& pw = view->pages_[static_cast<std::size_t>(i)];
      if (pw.hwnd != page) continue;
      const Page& model = view->wizard_.page(static_cast<PageId>(i));
      if (index < model.controls.size()) view->wizard_.MouseOver(static_cast<PageId>(i), model.controls[index].name);
      break;
    }
  } else if (message == WM_NCDESTROY) {
    // The subclass is removed with the same index it was added with.
    RemoveWindowSubclass(button, ButtonProc, index);
  }
  return DefSubclassProc(button, message, wparam, lparam);
}

LRESULT SetupWindows::HandlePage(PageId id, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const Page& page = wizard_.page(id);
  PageWindow& pw = pages_[static_cast<std::size_t>(id)];
  switch (message) {
    case WM_COMMAND: {
      // Enter and Escape, as the dialog manager reports them: Enter presses the focused push
      // button, else Next; Escape is Exit.
      if ((LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) && !lparam) {
        const bool enter = LOWORD(wparam) == IDOK;
        HWND target = nullptr;
        for (std::size_t i = 0; i < page.controls.size() && i < pw.shown.controls.size(); ++i) {
          const Control& c = page.controls[i];
          if (c.kind != ControlKind::PushButton) continue;
          HWND h = pw.shown.controls[i];
          // A focused push button wins at once. Otherwise the last button named for the key is
          // used.
          if (enter && h == GetFocus()) {
            target = h;
            break;
          }
          if (c.name == (enter ? setup::kNext : setup::kExit)) target = h;
        }
        // BM_CLICK comes back as a real BN_CLICKED with lparam set, so it follows the click path
        // below.
        if (target && IsWindowEnabled(target) && IsWindowVisible(target)) SendMessageW(target, BM_CLICK, 0, 0);
        return 0;
      }
      const int index = LOWORD(wparam) - kFirstControlId;
      if (HIWORD(wparam) == BN_CLICKED && lparam && index >= 0 && static_cast<std::size_t>(index) < page.controls.size()) {
        // The name is copied before Click runs, so the argument does not refer into the page model
        // Click may change.
        const std::string name = page.controls[static_cast<std::size_t>(index)].name;
        wizard_.Click(id, name);  // may hide or detach this window
      }
      return 0;
    }
    case WM_CLOSE:
      // The wizard decides what closing means. Returning without DefWindowProcW keeps the window
      // from being destroyed here.
      wizard_.Close(id);
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back after a box.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // The focused control is remembered only if it belongs to this page.
        if (focus && IsChild(window, focus)) pw.focus = focus;
        return 0;
      }
      // The remembered control is replaced when it is gone, moved, disabled or hidden.
      if (!pw.focus || !IsWindow(pw.focus) || !IsChild(window, pw.focus) || !IsWindowEnabled(pw.focus) ||
          !IsWindowVisible(pw.focus)) {
        pw.focus = InitialFocus(id);
      }
      if (pw.focus) {
        SetFocus(pw.focus);
        return 0;
      }
      break;
    case WM_TIMER: {
      // This undoes the +1 of the timer ids.
      const std::size_t t = wparam - 1;
      if (t < page.timers.size()) {
        const std::string name = page.timers[t].name;
        wizard_.Tick(id, name);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      const Control* band = page.find("Image2");
      // Coordinates go through short because they can be negative.
      POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (band) {
        RECT r = PxRect(band->rect);
        if (PtInRect(&r, p)) wizard_.MouseOver(id, "Image2");
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      // Only the invalid part is copied from the whole-page drawing.
      PaintWhole(window, dc, page, ps.rcPaint);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT r;
      GetClientRect(window, &r);
      // The whole client area is drawn into the given DC.
      PaintWhole(window, reinterpret_cast<HDC>(wparam), page, r);
      return 0;
    }
    case WM_CTLCOLORBTN: {
      // Check boxes and option buttons ask with this too; push buttons keep their face.
      const LONG_PTR type = GetWindowLongPtrW(reinterpret_cast<HWND>(lparam), GWL_STYLE) & BS_TYPEMASK;
      // Push buttons go to DefWindowProcW for the system face.
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) break;
      return ColourStatic(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam), page, pw.shown);
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return ColourStatic(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam), page, pw.shown);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace setup_win32
