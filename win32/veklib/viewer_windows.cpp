/*
 * Builds the viewer's two Win32 windows from the control specs veklib provides, and runs each as a
 * modal window with its own message loop. FrmMainWindow creates the main form's controls, owns the
 * veklib::FrmMain model and serves as its BusyIndicator. User actions go to the model, and
 * RenderState, FillList and FillChoosers copy the model's state back onto the controls. Form1 is a
 * fixed box that the main form opens over itself. Both window procedures find their object through
 * the creation parameter stored at WM_NCCREATE, and they count live windows in g_open_windows,
 * which UnregisterWindowClasses checks before removing the classes.
 */
#include "win32/veklib/viewer_windows.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/win32/wide_text.h"
#include "win32/com/server.h"

#undef MessageBox

namespace veklib_win32 {
namespace {

using veklib::ControlKind;
using veklib::ControlSpec;
using platform::win32::Utf8ToWide;
using platform::win32::WideToUtf8;

constexpr const wchar_t* kFrmMainClass = L"VeklibFrmMain";
constexpr const wchar_t* kForm1Class = L"VeklibForm1";
constexpr int kIconResource = 1;
// Rows measured for the column widths: enough to size a column, few enough to stay quick.
constexpr int kMeasuredRows = 500;
// A private message posted to the main window so that a button's work runs after the click has
// been handled; wparam carries the button's id.
constexpr UINT kRunClicked = WM_APP + 1;
constexpr COLORREF kLinkBlue = RGB(0, 0, 255);

// The number of windows of both classes now alive: raised at WM_CREATE, lowered at WM_DESTROY, and
// read by UnregisterWindowClasses.
int g_open_windows = 0;

// Vertical pixels per logical inch of the screen, falling back to 96 when the device reports zero
// or less.
int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

// 1440 twips make an inch, so at 96 DPI 1440 twips give 96 px and 120 twips give 8 px; MulDiv
// rounds rather than truncates.
int Px(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// Owns one GDI font and is move-only, so exactly one object deletes each handle.
class Font {
 public:
  Font() = default;
  // A negative height asks for the character height rather than the cell height. Points are 1/72
  // inch, so hundredths of a point scale by dpi/7200: 825 at 96 DPI gives -11 px.
  Font(const wchar_t* face, int hundredths_of_point, bool bold, bool underline, int dpi)
      : font_(CreateFontW(-MulDiv(hundredths_of_point, dpi, 7200), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                          underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face)) {}
  Font(Font&& o) noexcept : font_(std::exchange(o.font_, nullptr)) {}
  Font& operator=(Font&& o) noexcept {
    // Swapping hands the previous font to the moved-from object, whose destructor deletes it.
    std::swap(font_, o.font_);
    return *this;
  }
  ~Font() {
    if (font_) DeleteObject(font_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  HFONT get() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

// An icon loaded from this module at one size, destroyed with its owner.
class Icon {
 public:
  // Loads resource 1 at size x size pixels; a failed load leaves a null handle, which the
  // destructor skips.
  explicit Icon(int size)
      : icon_(static_cast<HICON>(LoadImageA(win32::com::ThisModule(), MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                                            size, size, 0))) {}
  ~Icon() {
    if (icon_) DestroyIcon(icon_);
  }
  Icon(const Icon&) = delete;
  Icon& operator=(const Icon&) = delete;
  HICON get() const { return icon_; }

 private:
  HICON icon_;
};

// A top-level window whose inner area is width x height twips, centred on the screen.
HWND CreateFixedWindow(const wchar_t* cls, const std::string& caption, DWORD style, DWORD ex_style, int width, int height,
                       HWND owner, void* self) {
  const int dpi = ScreenDpi();
  RECT r{0, 0, Px(width, dpi), Px(height, dpi)};
  // Grows the rectangle by the frame and caption the style adds, so the client area, not the outer
  // window, matches the twip size.
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Centres the window on the primary screen; a window larger than the screen gets negative
  // coordinates.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  // self arrives as lpCreateParams at WM_NCCREATE, where Self stores it.
  return CreateWindowExW(ex_style, cls, Utf8ToWide(caption).c_str(), style, x, y, w, h, owner, nullptr,
                         win32::com::ThisModule(), self);
}

// Creates a visible child whose control id is id, with its twip rectangle converted at the screen
// DPI. The font, when one is given, is set without a repaint.
HWND Child(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, DWORD ex_style, int id, const veklib::TwipRect& at,
           HFONT font) {
  const int dpi = ScreenDpi();
  HWND c = CreateWindowExW(ex_style, cls, Utf8ToWide(text).c_str(), WS_CHILD | WS_VISIBLE | style, Px(at.left, dpi), Px(at.top, dpi),
                           Px(at.width, dpi), Px(at.height, dpi), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), win32::com::ThisModule(), nullptr);
  if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return c;
}

// Links a window to its C++ object. At WM_NCCREATE the creation parameter is stored in
// GWLP_USERDATA, and every later message reads it back. Messages sent before WM_NCCREATE, such as
// WM_GETMINMAXINFO, find zero, so callers must handle a null result.
template <class T>
T* Self(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Returns the item's text as UTF-8. It returns empty when the index is LB_ERR or out of range,
// since LB_GETTEXTLEN then reports LB_ERR.
std::string ListBoxText(HWND list, LRESULT index) {
  LRESULT n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n == LB_ERR) return "";
  // One extra character holds the terminator LB_GETTEXT writes, and the result is cut to the
  // length the call returns.
  std::wstring s(static_cast<std::size_t>(n) + 1, L'\0');
  n = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  return n == LB_ERR ? std::string() : WideToUtf8(s.data(), static_cast<int>(n));
}

// Appends a backslash unless the path already ends with one; an empty path stays empty.
std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// Filled by DisableOne: keep is the window to leave enabled, and disabled lists the windows it
// turned off, so that ShowModal can re-enable exactly those.
struct ThreadWindows {
  HWND keep;
  std::vector<HWND> disabled;
};

BOOL CALLBACK DisableOne(HWND w, LPARAM lparam) {
  auto* t = reinterpret_cast<ThreadWindows*>(lparam);
  // Only visible, enabled windows are touched, so a window that was already disabled stays
  // disabled afterwards.
  if (w != t->keep && IsWindowVisible(w) && IsWindowEnabled(w)) {
    EnableWindow(w, FALSE);
    t->disabled.push_back(w);
  }
  // TRUE keeps the enumeration going over every top-level window of the thread.
  return TRUE;
}

// Runs the window's messages until it is destroyed; a quit message ends it too and is
// posted again for the host's own loop.
void RunModal(HWND window) {
  MSG msg;
  // IsWindow ends the loop once the window procedure has destroyed the window.
  while (IsWindow(window)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessage returns 0 for WM_QUIT, whose exit code is carried in wParam.
    if (got == 0) {
      DestroyWindow(window);
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // -1 means GetMessage failed; the loop stops rather than spinning on the error.
    if (got < 0) break;
    // IsDialogMessage provides Tab navigation between WS_TABSTOP controls and turns Enter and
    // Escape into WM_COMMAND messages that the window procedures handle.
    if (IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Runs a window event; nothing escapes into the system's window code.
template <class Body>
void Safely(platform::Ui& ui, Body body) {
  try {
    body();
  } catch (...) {
    // Showing the error may throw as well. That second failure is swallowed too, so that no
    // exception unwinds through the window procedure.
    try {
      ui.MessageBox(common::CurrentExceptionAsError().description(), "", platform::Icon::Critical,
                    platform::Buttons::Ok);
    } catch (...) {
    }
  }
}

// ---- Form1 -------------------------------------------------------------------------------

class Form1 {
 public:
  // owner_ is the main window; picture_ loads the module icon at 32 px for Image1.
  explicit Form1(HWND owner) : owner_(owner), picture_(32) {}

  // Disables the owner while the form runs, then re-enables and activates it. RunModal returns
  // once the close box or Escape has destroyed the window.
  void ShowModal() {
    Load();
    EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    RunModal(window_);
    EnableWindow(owner_, TRUE);
    SetActiveWindow(owner_);
  }

 private:
  // Registers the class on first use and creates the fonts before the window so the children can
  // take them. It then builds each child from veklib's Form1 control list.
  void Load() {
    win32::com::RegisterWindowClassOnce(kForm1Class, Proc);
    const int dpi = ScreenDpi();
    // 975 hundredths of a point is 9.75 pt for the title; the other fonts are 8.25 pt.
    title_ = Font(L"MS Sans Serif", 975, true, false, dpi);
    plain_ = Font(L"MS Sans Serif", 825, false, false, dpi);
    bold_ = Font(L"MS Sans Serif", 825, true, false, dpi);
    link_ = Font(L"MS Sans Serif", 825, true, true, dpi);
    window_ = CreateFixedWindow(kForm1Class, veklib::kForm1Caption, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                WS_EX_CONTROLPARENT, veklib::kForm1Width,
                                veklib::kForm1Height, owner_, this);
    // On load it takes frmMain's icon as its own.
    SendMessageW(window_, WM_SETICON, ICON_BIG, SendMessageW(owner_, WM_GETICON, ICON_BIG, 0));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, SendMessageW(owner_, WM_GETICON, ICON_SMALL, 0));

    // Frame1's place is looked up once so that each Label3 entry can be offset by the frame's
    // top-left corner.
    const ControlSpec& frame = veklib::Form1Control("Frame1");
    // Counts the Label3 entries met so far. Each entry gets id kLabel3_0 plus that count, and the
    // sixth (count 5) is right-aligned, underlined and painted blue.
    int label3 = 0;
    for (const ControlSpec& c : veklib::Form1Controls()) {
      const std::string name = c.name;
      // Controls are told apart by name; any name not matched here is treated as a Label3 entry.
      if (name == "Image1") {
        HWND image = Child(window_, L"STATIC", "", SS_ICON | SS_CENTERIMAGE, 0, kImage1, c.place, nullptr);
        SendMessageW(image, STM_SETICON, reinterpret_cast<WPARAM>(picture_.get()), 0);
        // The picture keeps its own size in pixels, whatever the DPI.
        SetWindowPos(image, nullptr, 0, 0, 32, 32, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else if (name == "Label1") {
        Child(window_, L"STATIC", c.text, SS_LEFT | SS_NOPREFIX, 0, kLabel1, c.place, title_.get());
      } else if (name == "Label2") {
        Child(window_, L"STATIC", c.text, SS_LEFT | SS_NOPREFIX, 0, kLabel2, c.place, plain_.get());
      } else if (name == "Frame1") {
        Child(window_, L"BUTTON", c.text, BS_GROUPBOX, 0, kFrame1, c.place, bold_.get());
      } else {
        // Label3(i) is placed inside Frame1; it is a child of the form so that it paints over it.
        veklib::TwipRect at = c.place;
        // Label3 places are relative to the frame: a label at 120,240 in a frame at 1000,500 lands
        // at 1120,740 on the form.
        at.left += frame.place.left;
        at.top += frame.place.top;
        const bool last = label3 == 5;
        Child(window_, L"STATIC", c.text, (last ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX, 0, kLabel3_0 + label3, at,
              last ? link_.get() : bold_.get());
        ++label3;
      }
    }
  }

  // Handles only the window count, the blue label and closing. Everything else, including messages
  // before WM_NCCREATE where self is null, goes to DefWindowProc.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = Self<Form1>(window, message, lparam);
    if (self) {
      switch (message) {
        case WM_CREATE:
          ++g_open_windows;
          break;
        case WM_DESTROY:
          --g_open_windows;
          // Clearing window_ records that the window is gone.
          self->window_ = nullptr;
          break;
        case WM_CTLCOLORSTATIC:
          // The sixth Label3 gets blue text on the button-face colour. Returning the system brush
          // paints its background, and a system brush is never deleted.
          if (GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) == kLabel3_0 + 5) {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetTextColor(dc, kLinkBlue);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
          }
          break;
        case WM_COMMAND:
          if (LOWORD(wparam) != IDCANCEL) break;  // Escape closes it, as the close box does
          [[fallthrough]];
        case WM_CLOSE:
          // The owner is enabled first, so that it, not another program, becomes active.
          EnableWindow(self->owner_, TRUE);
          // Destroying the window ends RunModal's loop, since IsWindow then fails.
          DestroyWindow(window);
          return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND owner_;
  HWND window_ = nullptr;
  Icon picture_;
  Font title_, plain_, bold_, link_;
};

// ---- frmMain -----------------------------------------------------------------------------

class FrmMainWindow : public veklib::BusyIndicator {
 public:
  // Icons at the system's large and small icon sizes, set on the window in Load.
  FrmMainWindow() : big_icon_(GetSystemMetrics(SM_CXICON)), small_icon_(GetSystemMetrics(SM_CXSMICON)) {}
  // Destroys the window if it still exists when the object goes, for example when an exception
  // leaves ShowModal after the window was created.
  ~FrmMainWindow() override {
    if (window_) DestroyWindow(window_);
  }
  FrmMainWindow(const FrmMainWindow&) = delete;
  FrmMainWindow& operator=(const FrmMainWindow&) = delete;

  void ShowModal() {
    Load();
    // Modal as a form is: every other window of this thread waits.
    ThreadWindows others{window_, {}};
    // EnumThreadWindows visits the top-level windows of this thread only.
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&others));
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    // buttons_[0] is Open Archive..., the default button.
    SetFocus(buttons_[0]);
    RunModal(window_);
    // Only the windows disabled above are enabled again. RunModal has returned by then because the
    // window was destroyed or a quit message arrived.
    for (HWND w : others.disabled) EnableWindow(w, TRUE);
  }

  // Called by the model around long work. While busy_ is set, the buttons and the list are
  // disabled, WM_SETCURSOR shows the wait cursor, WM_CLOSE is ignored and RunClicked does nothing.
  void SetBusy(bool busy) override {
    busy_ = busy;
    // The state is still recorded when the window is gone, so a later render uses it, but nothing
    // is drawn now.
    if (!window_) return;
    // Disabling the focused control takes the focus away; it comes back when the work ends.
    HWND focus = GetFocus();
    if (busy && focus && IsChild(window_, focus)) busy_focus_ = focus;
    RenderState();
    // Focus is given back only when this window is active, no other control holds the focus, and
    // the saved control can take it again.
    if (!busy && busy_focus_ && GetActiveWindow() == window_ && (!GetFocus() || GetFocus() == window_) &&
        IsWindowEnabled(busy_focus_)) {
      SetFocus(busy_focus_);
    }
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(busy ? IDC_WAIT : IDC_ARROW)));
  }

 private:
  // Creates the window and its controls from FrmMainControls, then lets the model load. It fills
  // the drive, folder and file choosers starting from the current directory, and renders the
  // model's state.
  void Load() {
    win32::com::RegisterWindowClassOnce(kFrmMainClass, Proc);
    // The list-view classes must be registered before a WC_LISTVIEW control can be created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    const int dpi = ScreenDpi();
    sans_ = Font(L"MS Sans Serif", 825, false, false, dpi);
    sans_bold_ = Font(L"MS Sans Serif", 825, true, false, dpi);
    // It opens at the size it was designed at, and can grow from there.
    window_ = CreateFixedWindow(kFrmMainClass, veklib::kFrmMainCaption,
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME |
                                    WS_CLIPCHILDREN,
                                WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, veklib::kFrmMainWidth,
                                veklib::kFrmMainHeight, nullptr, this);
    // Nothing below can work without the window, so the error goes to the caller of ShowModal.
    if (!window_) throw common::Error(common::ErrorKind::OutOfMemory, "The viewer window could not be created");
    RECT opening;
    GetWindowRect(window_, &opening);
    // The opening size becomes the smallest size the user can drag to, through WM_GETMINMAXINFO.
    smallest_ = {opening.right - opening.left, opening.bottom - opening.top};
    ui_.SetProgressOwner(window_, veklib::kFrmMainCaption);
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_.get()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));

    // Buttons take their ids and slots in the order FrmMainControls lists them: the first is Open
    // Archive..., and the fourth, kept to the right in Layout, opens Form1.
    int button = 0;
    for (const ControlSpec& c : veklib::FrmMainControls()) {
      const std::string name = c.name;
      switch (c.kind) {
        case ControlKind::Label:
          lblHeadLine_ = Child(window_, L"STATIC", c.text, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0, klblHeadLine,
                               c.place, sans_bold_.get());
          break;
        case ControlKind::ListView:
          lstInZip_ = Child(window_, WC_LISTVIEWW, "", LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP,
                            WS_EX_CLIENTEDGE, klstInZip, c.place, nullptr);
          // Columns are added as soon as the list exists, sized for an empty list.
          PrepareList();
          break;
        case ControlKind::Button: {
          static constexpr int kIds[] = {kchameleonButton1, kbtnUnzip, kselected, kchameleonButton2};
          // Open Archive... is what Enter presses when no other button has the focus.
          buttons_[button] = Child(window_, L"BUTTON", c.text, (button == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                                   0, kIds[button], c.place, sans_.get());
          ++button;
          break;
        }
        case ControlKind::TextBox:
          Child(window_, L"EDIT", c.text, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, klokasi, c.place, sans_.get());
          break;
        case ControlKind::DriveList:
          DriveList_ = Child(window_, L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, kDriveList, c.place, sans_.get());
          break;
        case ControlKind::FolderList:
          DirList_ = Child(window_, L"LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, WS_EX_CLIENTEDGE, kDirList, c.place,
                           sans_.get());
          break;
        case ControlKind::FileList:
          FileList_ = Child(window_, L"LISTBOX", "", LBS_NOTIFY | LBS_SORT | WS_VSCROLL, WS_EX_CLIENTEDGE, kFileList,
                            c.place, sans_.get());
          break;
        default:
          break;  // cd is opened on demand
      }
    }
    // The model loads first. Its folder is then set to the current directory with a trailing
    // backslash, in the same form the folder list's changes use.
    model_.Form_Load();
    FillDrives();
    wchar_t current[MAX_PATH] = {};
    // A failed call leaves current empty, so the model gets an empty folder.
    GetCurrentDirectoryW(MAX_PATH, current);
    model_.DirList_Change(WithBackslash(WideToUtf8(current)));
    FillChoosers();
    RenderState();
  }

  // The six columns and check boxes of the list.
  void PrepareList() {
    ListView_SetExtendedListViewStyle(lstInZip_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int i = 0; i < 6; ++i) {
      std::wstring title = Utf8ToWide(veklib::kColumnTitles[i]);
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
      column.fmt = i >= 3 && i <= 4 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      // 80 px is only a start; FitColumns sets the real widths at once.
      column.cx = 80;
      column.pszText = title.data();
      column.iSubItem = i;
      SendMessageW(lstInZip_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    FitColumns();
  }

  // Columns fitted as Explorer does: numbers and dates at their text width, the name taking
  // what remains of the list as it will be once filled (with or without its vertical bar).
  void FitColumns() {
    // LVM_GETSTRINGWIDTH measures in the list's own font.
    auto width = [&](const std::string& text) {
      const std::wstring wide = Utf8ToWide(text);
      return static_cast<int>(SendMessageW(lstInZip_, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())));
    };
    const auto& rows = model_.lstInZip();
    const std::size_t measured = std::min<std::size_t>(rows.size(), kMeasuredRows);
    std::array<int, 6> wanted{};
    for (int i = 0; i < 6; ++i) {
      // A title needs a wider margin than a cell, or the header cuts it short.
      int w = width(veklib::kColumnTitles[i]) + 14;
      // Each column takes the wider of its padded title and its padded cells: a 40 px title gives
      // 54 and a 70 px cell gives 80, so 80 is wanted.
      for (std::size_t r = 0; r < measured; ++r) w = std::max(w, width(rows[r].cells[static_cast<std::size_t>(i)]) + 10);
      wanted[static_cast<std::size_t>(i)] = w;
    }
    // With check boxes shown, the name column also needs room for the box, the small icon width
    // plus 2.
    const int check_box = model_.Checkable() ? GetSystemMetrics(SM_CXSMICON) + 2 : 0;
    wanted[0] += check_box;
    // At the least the check box and an ellipsis, so that the other columns fit the window
    // at the size it opens at.
    const int name_floor = width("...") + 10 + check_box;

    // The inner size without scroll bars, whichever the previous list had.
    RECT inner;
    GetClientRect(lstInZip_, &inner);
    const LONG_PTR style = GetWindowLongPtrW(lstInZip_, GWL_STYLE);
    // Adds back any scroll bar the list shows now, so the size is as if none were shown.
    const int full_width = inner.right + (style & WS_VSCROLL ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    const int full_height = inner.bottom + (style & WS_HSCROLL ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    RECT header;
    GetWindowRect(ListView_GetHeader(lstInZip_), &header);
    RECT item{};
    int row_height = 0;
    if (!rows.empty() && ListView_GetItemRect(lstInZip_, 0, &item, LVIR_BOUNDS)) row_height = item.bottom - item.top;
    // Rows that fit below the header: a 300 px list with a 24 px header and 17 px rows fits 16.
    const int rows_fitting = row_height > 0 ? (full_height - (header.bottom - header.top)) / row_height : 0;
    // With no rows, or no measurable row height, the list is taken not to scroll.
    const bool scrolls = row_height > 0 && static_cast<int>(rows.size()) > rows_fitting;
    const int list_width = full_width - (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0);

    const auto widths = veklib::FitColumnWidths(wanted, name_floor, list_width);
    for (int i = 0; i < 6; ++i) ListView_SetColumnWidth(lstInZip_, i, widths[static_cast<std::size_t>(i)]);
  }

  // Back to the first row and the left edge.
  void ScrollToOrigin() {
    const int x = GetScrollPos(lstInZip_, SB_HORZ);
    // Scrolls left by the current horizontal offset.
    if (x > 0) ListView_Scroll(lstInZip_, -x, 0);
    if (ListView_GetItemCount(lstInZip_) > 0) ListView_EnsureVisible(lstInZip_, 0, FALSE);
  }

  // Rebuilds every row from the model with redraw turned off. filling_ stays set throughout, so
  // the LVN_ITEMCHANGED notifications that insertions and check states raise are not taken as user
  // clicks.
  void FillList() {
    filling_ = true;
    SendMessageW(lstInZip_, WM_SETREDRAW, FALSE, 0);
    ScrollToOrigin();
    ListView_DeleteAllItems(lstInZip_);
    // Check boxes only where the entries can be extracted.
    const DWORD checks = model_.Checkable() ? LVS_EX_CHECKBOXES : 0;
    // The style is changed only when checkability differs from what the list shows now.
    if ((ListView_GetExtendedListViewStyle(lstInZip_) & LVS_EX_CHECKBOXES) != checks) {
      ListView_SetExtendedListViewStyleEx(lstInZip_, LVS_EX_CHECKBOXES, checks);
    }
    const auto& rows = model_.lstInZip();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::wstring text = Utf8ToWide(rows[i].cells[0]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(i);
      item.pszText = text.data();
      // The subitems go to the index the insertion returns.
      const int at = static_cast<int>(SendMessageW(lstInZip_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
      for (int s = 1; s < 6; ++s) {
        text = Utf8ToWide(rows[i].cells[static_cast<std::size_t>(s)]);
        LVITEMW sub{};
        sub.iSubItem = s;
        sub.pszText = text.data();
        SendMessageW(lstInZip_, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
      }
    }
    // Check states are set after all rows exist. FitColumns follows so that row height and
    // scrolling are measured from the real rows.
    SyncChecks();
    FitColumns();
    ScrollToOrigin();
    SendMessageW(lstInZip_, WM_SETREDRAW, TRUE, 0);
    // Redraw was off during the rebuild, so the whole list is invalidated to paint it.
    InvalidateRect(lstInZip_, nullptr, TRUE);
    filling_ = false;
  }

  // The list grows with the window; the buttons keep to the bottom, About to the right.
  void Layout() {
    RECT client;
    GetClientRect(window_, &client);
    if (client.right == 0 || client.bottom == 0) return;  // minimised
    const int dpi = ScreenDpi();
    // How far the client area exceeds its designed size. Designed at 600 px and now 800 px wide,
    // grow_x is 200: the list and headline widen by 200, and the right-hand button moves 200.
    const int grow_x = client.right - Px(veklib::kFrmMainWidth, dpi);
    const int grow_y = client.bottom - Px(veklib::kFrmMainHeight, dpi);
    // Moves a control to its designed place shifted down by grow_y, and right by grow_x when right
    // is set; its size is kept.
    auto place = [&](HWND button, const char* name, bool right) {
      const veklib::TwipRect& at = veklib::FrmMainControl(name).place;
      SetWindowPos(button, nullptr, Px(at.left, dpi) + (right ? grow_x : 0), Px(at.top, dpi) + grow_y, 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOCOPYBITS);
    };
    const veklib::TwipRect& head = veklib::FrmMainControl("lblHeadLine").place;
    SetWindowPos(lblHeadLine_, nullptr, Px(head.left, dpi), Px(head.top, dpi), Px(head.width, dpi) + grow_x,
                 Px(head.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    const veklib::TwipRect& list = veklib::FrmMainControl("lstInZip").place;
    SetWindowPos(lstInZip_, nullptr, Px(list.left, dpi), Px(list.top, dpi), Px(list.width, dpi) + grow_x,
                 Px(list.height, dpi) + grow_y, SWP_NOZORDER | SWP_NOACTIVATE);
    place(buttons_[0], "chameleonButton1", false);
    place(buttons_[1], "btnUnzip", false);
    place(buttons_[2], "selected", false);
    place(buttons_[3], "chameleonButton2", true);
    // The box and lists the window was designed with below its bottom edge stay out of sight.
    const std::pair<int, const char*> below[] = {
        {klokasi, "lokasi"}, {kDriveList, "DriveList"}, {kDirList, "DirList"}, {kFileList, "FileList"}};
    for (const auto& [id, name] : below) place(GetDlgItem(window_, id), name, false);
    // The list's new size changes the room the name column gets.
    FitColumns();
    // Moved children repaint too: under Wine a moved button otherwise stays blank.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  // Enter: the focused push button, else the default one (Open Archive...).
  void PressEnter() {
    HWND focus = GetFocus();
    HWND target = buttons_[0];
    for (HWND b : buttons_) {
      // The focus is matched only against the four buttons; with the list or a chooser focused,
      // the default button is pressed.
      if (b == focus) target = b;
    }
    // BM_CLICK sends BN_CLICKED as a real click does, so it takes the same path through OnCommand.
    if (IsWindowEnabled(target)) SendMessageW(target, BM_CLICK, 0, 0);
  }

  // Copies each row's checked flag into the list. filling_ is raised so the resulting
  // notifications do not go back to the model. It is restored rather than cleared because FillList
  // calls this with the flag already set.
  void SyncChecks() {
    const bool was = std::exchange(filling_, true);
    const auto& rows = model_.lstInZip();
    for (std::size_t i = 0; i < rows.size(); ++i) ListView_SetCheckState(lstInZip_, static_cast<int>(i), rows[i].checked);
    filling_ = was;
  }

  // Copies the model's headline, button states and selection caption onto the controls; busy_
  // disables everything the user could start work with.
  void RenderState() {
    SetWindowTextW(lblHeadLine_, Utf8ToWide(model_.lblHeadLine()).c_str());
    EnableWindow(buttons_[0], !busy_);
    EnableWindow(buttons_[1], !busy_ && model_.btnUnzip_Enabled());
    EnableWindow(buttons_[2], !busy_ && model_.selected_Enabled());
    SetWindowTextW(buttons_[2], Utf8ToWide(model_.selected_Caption()).c_str());
    EnableWindow(buttons_[3], !busy_);
    EnableWindow(lstInZip_, !busy_);
  }

  // GetLogicalDriveStrings writes root strings one after another, each ending in a null, with an
  // empty string at the end. Each root, such as "C:\", is cut to "C:" and lower-cased to "c:" for
  // the combo box.
  void FillDrives() {
    wchar_t drives[512] = {};
    // 511 leaves the last element as a terminator; a zero return leaves the list empty.
    DWORD n = GetLogicalDriveStringsW(511, drives);
    for (const wchar_t* d = drives; n > 0 && *d; d += std::char_traits<wchar_t>::length(d) + 1) {
      std::wstring item = std::wstring(d).substr(0, 2);
      CharLowerW(item.data());
      SendMessageW(DriveList_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
  }

  // Shows the model's folder. It selects the folder's drive in the combo box, lists the subfolders
  // in DirList and lists the files of FileListPath in FileList. LB_DIR writes folder names in
  // square brackets, which the double-click handler strips.
  void FillChoosers() {
    const std::string dir = model_.DirListPath();
    if (dir.size() >= 2) {
      std::wstring drive = Utf8ToWide(dir.substr(0, 2));
      CharLowerW(drive.data());
      // -1 searches the whole list, and matching is by prefix and ignores case.
      SendMessageW(DriveList_, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(drive.c_str()));
    }
    std::wstring pattern = Utf8ToWide(WithBackslash(dir) + "*.*");
    SendMessageW(DirList_, LB_RESETCONTENT, 0, 0);
    SendMessageW(DirList_, LB_DIR, DDL_DIRECTORY | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>(pattern.c_str()));
    pattern = Utf8ToWide(WithBackslash(model_.FileListPath()) + "*.*");
    SendMessageW(FileList_, LB_RESETCONTENT, 0, 0);
    SendMessageW(FileList_, LB_DIR, DDL_READWRITE | DDL_READONLY | DDL_ARCHIVE, reinterpret_cast<LPARAM>(pattern.c_str()));
  }

  // The file dialog cd; empty when cancelled.
  std::string ChooseArchive() {
    // The filter separates its parts with '|'. The dialog wants nulls instead and a double null at
    // the end: the one pushed below plus the string's own terminator.
    std::wstring filter = Utf8ToWide(veklib::kCdFilter);
    for (wchar_t& ch : filter) {
      if (ch == L'|') ch = L'\0';
    }
    filter.push_back(L'\0');
    const std::wstring title = Utf8ToWide(veklib::kCdTitle);
    // 32768 characters leave room for long paths.
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title.c_str();
    // OFN_NOCHANGEDIR keeps the process's current directory as it was.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return "";
    return WideToUtf8(file.data());
  }

  // On initialisation, selects last_folder_, which ChooseFolder passes as data; an empty one
  // leaves the picker at its default.
  static int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
    const auto* start = reinterpret_cast<const std::string*>(data);
    if (message == BFFM_INITIALIZED && start && !start->empty()) {
      const std::wstring wide = Utf8ToWide(*start);
      // TRUE says lParam is a path string, not an item list.
      SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    return 0;
  }

  // The folder picker: nullopt when cancelled; "" for a place that is no folder.
  std::optional<std::string> ChooseFolder() {
    const std::wstring prompt = Utf8ToWide(veklib::kFolderPrompt);
    BROWSEINFOW info{};
    info.hwndOwner = window_;
    info.lpszTitle = prompt.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&last_folder_);
    LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
    if (!chosen) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    std::string folder;
    // A place without a file-system path leaves folder empty, and the caller passes that on as "".
    if (SHGetPathFromIDListW(chosen, path)) folder = WideToUtf8(path);
    // The item list is freed with the shell's allocator in either case.
    CoTaskMemFree(chosen);
    return folder;
  }

  // The buttons that open a window of their own run once the click has been handled in
  // full, so that the button no longer holds the mouse while that window is up.
  void RunClicked(int id) {
    // A click that was posted earlier but arrives during work is dropped.
    if (busy_) return;
    switch (id) {
      case kchameleonButton1: {
        const std::string path = ChooseArchive();
        if (!path.empty()) Open(path);
        break;
      }
      case kbtnUnzip: {
        if (!model_.btnUnzip_Enabled()) break;
        const auto folder = ChooseFolder();
        if (!folder) break;
        // Only a real folder is remembered as the next starting point; the model still receives an
        // empty one.
        if (!folder->empty()) last_folder_ = *folder;
        model_.ExtractTo(*folder);
        RenderState();
        break;
      }
      case kchameleonButton2:
        // Form1 lives on this stack frame only while its own loop runs.
        Form1(window_).ShowModal();
        break;
    }
  }

  // Routes control notifications to the model, then redraws what the change touched.
  void OnCommand(int id, int code) {
    switch (id) {
      case kchameleonButton1:
      case kbtnUnzip:
      case kchameleonButton2:
        // Posted rather than run here; see RunClicked.
        if (code == BN_CLICKED) PostMessageW(window_, kRunClicked, static_cast<WPARAM>(id), 0);
        break;
      case kselected:
        if (code == BN_CLICKED) {
          model_.selected_Click();
          SyncChecks();
          RenderState();
        }
        break;
      case kDriveList:
        if (code == CBN_SELCHANGE) {
          const LRESULT i = SendMessageW(DriveList_, CB_GETCURSEL, 0, 0);
          wchar_t drive[64] = {};
          // A text of 60 characters or more is not read, so drive stays empty and the model gets
          // an empty name.
          if (i != CB_ERR && SendMessageW(DriveList_, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 60) {
            SendMessageW(DriveList_, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(drive));
          }
          model_.DriveList_Change(WideToUtf8(drive));
          FillChoosers();
        }
        break;
      case kDirList:
        if (code == LBN_DBLCLK) {
          std::string name = ListBoxText(DirList_, SendMessageW(DirList_, LB_GETCURSEL, 0, 0));
          // Only bracketed names are folders: "[docs]" becomes docs, and "[..]" goes up one level.
          if (name.size() < 3 || name.front() != '[' || name.back() != ']') break;
          name = name.substr(1, name.size() - 2);
          std::string dir = WithBackslash(model_.DirListPath());
          if (name == "..") {
            // Going up, "c:\a\b\" loses its backslash and is cut after the last remaining one,
            // giving "c:\a\". At "c:\" the result is "c:", which has no backslash, so it becomes
            // "c:\" again.
            dir.pop_back();
            const std::size_t cut = dir.find_last_of('\\');
            dir = cut == std::string::npos ? dir + "\\" : dir.substr(0, cut + 1);
          } else {
            dir += name + "\\";
          }
          model_.DirList_Change(dir);
          FillChoosers();
        }
        break;
      case kFileList:
        // Ignored while busy; otherwise the clicked file name goes to the model.
        if (code == LBN_SELCHANGE && !busy_) {
          const std::string name = ListBoxText(FileList_, SendMessageW(FileList_, LB_GETCURSEL, 0, 0));
          model_.FileList_Click(name);
          RenderState();
        }
        break;
    }
  }

  void Open(const std::string& path) {
    model_.OpenArchive(path);
    RenderState();
  }

  // The rows changed: on screen now, before any box about them comes up.
  void Listed() override {
    // The model may report rows after the window is gone, and then there is nothing to fill.
    if (!window_) return;
    FillList();
    RenderState();
    // UpdateWindow paints at once instead of waiting for the message loop.
    UpdateWindow(window_);
  }

  // A column click sorts the model by that column and refills the list, and a check-box change
  // goes to the model one row at a time. Notifications raised while filling_ is set come from the
  // code itself and are dropped.
  void OnNotify(NMHDR* header) {
    if (header->idFrom != static_cast<UINT_PTR>(klstInZip) || filling_) return;
    if (header->code == LVN_COLUMNCLICK) {
      if (busy_) return;
      model_.SortBy(static_cast<std::size_t>(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem));
      FillList();
      return;
    }
    if (header->code != LVN_ITEMCHANGED) return;
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Only state changes on a real row matter; iItem is -1 for a change to all items.
    if (!(change->uChanged & LVIF_STATE) || change->iItem < 0) return;
    if (!((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK)) return;
    // The state image index sits in bits 12 to 15, where 1 is unchecked and 2 checked: 0x2000
    // shifts to 2, which means checked.
    const bool checked = ((change->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
    model_.SetChecked(static_cast<std::size_t>(change->iItem), checked);
    // Only the caption is updated here, not the enabled states.
    SetWindowTextW(buttons_[2], Utf8ToWide(model_.selected_Caption()).c_str());
  }

  // The main window's procedure. Commands, notifications and posted clicks run inside Safely, so a
  // model error shows as a message box instead of leaving the procedure.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = Self<FrmMainWindow>(window, message, lparam);
    if (self) {
      switch (message) {
        case WM_CREATE:
          ++g_open_windows;
          break;
        case WM_DESTROY:
          --g_open_windows;
          self->window_ = nullptr;
          break;
        case WM_COMMAND:
          // The keyboard's Enter and Escape, as the dialog manager reports them.
          if (LOWORD(wparam) == IDOK && !lparam) {
            self->PressEnter();
            return 0;
          }
          if (LOWORD(wparam) == IDCANCEL) {
            // Posting WM_CLOSE lets the busy check there decide whether the window closes.
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
          }
          Safely(self->ui_, [&] { self->OnCommand(LOWORD(wparam), HIWORD(wparam)); });
          return 0;
        case WM_ACTIVATE:
          // As a dialog does: the control that had the focus gets it back after a box.
          if (LOWORD(wparam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            // The focus is saved as the window loses activation, for example when a message box or
            // Form1 comes up.
            if (focus && IsChild(window, focus)) self->focus_ = focus;
          } else if (self->focus_ && IsWindow(self->focus_) && IsChild(window, self->focus_) &&
                     IsWindowEnabled(self->focus_)) {
            // Returning 0 keeps DefWindowProc from moving the focus itself.
            SetFocus(self->focus_);
            return 0;
          }
          break;
        case WM_SIZE:
          // buttons_[3] is set only once Load has made all four buttons, so WM_SIZE sent during
          // creation is ignored until then.
          if (wparam != SIZE_MINIMIZED && self->buttons_[3]) self->Layout();
          break;
        case WM_GETMINMAXINFO:
          // smallest_ stays zero until Load measures the window, so earlier calls leave the limits
          // alone.
          if (self->smallest_.cx > 0) {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {self->smallest_.cx, self->smallest_.cy};
          }
          return 0;
        case kRunClicked:
          Safely(self->ui_, [&] { self->RunClicked(static_cast<int>(wparam)); });
          return 0;
        case WM_NOTIFY:
          Safely(self->ui_, [&] { self->OnNotify(reinterpret_cast<NMHDR*>(lparam)); });
          return 0;
        case WM_SETCURSOR:
          if (self->busy_) {
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
            // TRUE stops DefWindowProc from putting the class cursor back.
            return TRUE;
          }
          break;
        case WM_CLOSE:
          // An operation under way keeps its window; it yields to messages, not to closing.
          if (!self->busy_) DestroyWindow(window);
          return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // ui_ is declared before model_, which is built from it and from this window as its
  // BusyIndicator.
  LibraryUi ui_;
  veklib::FrmMain model_{ui_, *this};
  Icon big_icon_, small_icon_;
  Font sans_, sans_bold_;
  HWND window_ = nullptr;
  HWND lblHeadLine_ = nullptr, lstInZip_ = nullptr, DriveList_ = nullptr, DirList_ = nullptr, FileList_ = nullptr;
  // In list order: Open Archive..., btnUnzip, selected, and the button that opens Form1.
  HWND buttons_[4] = {};
  bool busy_ = false;
  // Set while the code itself changes the list, so OnNotify ignores the notifications that result.
  bool filling_ = false;
  // The starting folder for the next folder picker.
  std::string last_folder_;
  HWND focus_ = nullptr;  // the control to return to when the window is active again
  HWND busy_focus_ = nullptr;  // the control that had the focus when the work began
  SIZE smallest_{};
};

}  // namespace

// Runs the main form on the caller's thread and returns when the form is closed. The object lives
// on the stack, so its destructor destroys a window that is still open.
void ShowViewerModal() {
  FrmMainWindow window;
  window.ShowModal();
}

// Refuses while any window of either class exists, since a class that still has windows cannot be
// unregistered.
bool UnregisterWindowClasses() {
  if (g_open_windows > 0) return false;
  UnregisterClassW(kFrmMainClass, win32::com::ThisModule());
  UnregisterClassW(kForm1Class, win32::com::ThisModule());
  return true;
}

}  // namespace veklib_win32
