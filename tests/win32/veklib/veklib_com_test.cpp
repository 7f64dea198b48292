// veklib.dll as a host uses it: registered by regsvr32 (a CTest fixture), RAVe.Class1 created
// by ProgID and called late-bound, and a robot that drives the real viewer window: it opens a
// ZIP of the shared corpus with the file dialog, reads the list, extracts two checked entries
// through the folder picker and opens the About window.
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>
#include <shlobj.h>
#undef MessageBox  // platform::Ui has a member of this name

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"
#include "tests/win32/support/robot.h"
#include "tests/win32/support/window_checks.h"
#include "win32/veklib/viewer_windows.h"

namespace {

using test_support::ChildRect;
using test_support::Dpi;
using test_support::ExpectTwips;
using test_support::FontOf;
using test_support::N;
using test_support::Px;
using test_support::W;

using test_support::BoxIcon;
using test_support::FindChildById;
using test_support::Robot;
using test_support::WindowText;
namespace ids = veklib_win32;


// Turns every forward slash into a backslash, so paths built from VEK_CORPUS_DIR or TempDir
// compare equal to the paths the viewer shows in its heading and boxes; for example
// "C:/corpus/zip/a.zip" becomes "C:\corpus\zip\a.zip".
std::string Backslashes(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Reads the whole file in binary mode. A file that cannot be opened gives the text "(missing)"
// rather than an empty string, so a failed comparison names the side that could not be read.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares the midpoint of the window rectangle with the midpoint of the primary screen on each
// axis, allowing one pixel for the integer halving. For example, a window 1000 wide at left 460 on
// a 1920-wide screen has midpoint 960 against 960.
void ExpectCentred(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_LE(std::abs((r.left + r.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
  EXPECT_LE(std::abs((r.top + r.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1);
}
// Checks the client area, which excludes caption and borders, against the designed width and
// height. Both pass through Px, so callers give the same figures they pass to ExpectTwips.
void ExpectInner(HWND window, int width, int height) {
  RECT inner;
  GetClientRect(window, &inner);
  EXPECT_EQ(inner.right, Px(width));
  EXPECT_EQ(inner.bottom, Px(height));
}

// Reads one cell through the ANSI list-view message. sub 0 is the item's own label and higher
// values are its subitem columns. The buffer starts zeroed, so a request that fills nothing
// returns "". Text is capped at 511 characters plus the terminator.
std::string ItemText(HWND list, int item, int sub) {
  char buf[512] = {};
  LVITEMA lv{};
  lv.iSubItem = sub;
  lv.pszText = buf;
  lv.cchTextMax = sizeof buf;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
  return buf;
}
// Reads a header title with only LVCF_TEXT set. The zeroed buffer gives "" when the request fills
// nothing.
std::string ColumnTitle(HWND list, int column) {
  char buf[128] = {};
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT;
  c.pszText = buf;
  c.cchTextMax = sizeof buf;
  SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
  return buf;
}
// Polls ready() up to 500 times with 20 ms sleeps, about ten seconds in all, and returns true as
// soon as it holds. false means the time ran out.
bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 500; ++i) {
    if (ready()) return true;
    Sleep(20);
  }
  return false;
}

// The picker's tree, walked as a person clicks it: the drive somewhere below the desktop,
// then each folder by name. trace tells what was seen when the walk fails.
std::string TreeText(HWND tree, HTREEITEM item) {
  // TVIF_HANDLE tells the tree that hItem names the item. The label is capped at MAX_PATH - 1
  // characters, and the zeroed buffer gives "" if nothing is filled.
  char buf[MAX_PATH] = {};
  TVITEMA it{};
  it.mask = TVIF_TEXT | TVIF_HANDLE;
  it.hItem = item;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  return buf;
}
std::vector<HTREEITEM> TreeChildren(HWND tree, HTREEITEM parent) {
  // The parent is expanded before its children are read, as a click on its plus sign would do.
  // Reading a child list therefore also leaves that branch open in the picker.
  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
  std::vector<HTREEITEM> out;
  // Takes the first child, then each following sibling, until the tree returns a null handle.
  for (auto h = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
       h; h = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(h)))) {
    out.push_back(h);
  }
  return out;
}
// Splits the path on backslashes and drops empty parts, so "C:\Users\me\AppData\x" gives ["C:",
// "Users", "me", "AppData", "x"]. The first part names the drive. Every label looked at while
// searching for it is appended to trace.
bool SelectInTree(HWND tree, const std::string& path, std::string& trace) {
  std::vector<std::string> parts;
  std::stringstream split(path);
  for (std::string part; std::getline(split, part, '\\');) {
    if (!part.empty()) parts.push_back(part);
  }
  // An empty path, or one made only of backslashes, selects nothing.
  if (parts.empty()) return false;
  std::string drive = parts[0];
  // The drive part is upper-cased and later searched for as a substring of each label, so "c:"
  // matches a label such as "Disk (C:)" whatever words surround the letter.
  CharUpperA(drive.data());
  std::vector<HTREEITEM> level;
  // Gathers the top-level items, usually only the desktop, as the first level of the search.
  for (auto h = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); h;
       h = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(h)))) {
    level.push_back(h);
  }
  HTREEITEM at = nullptr;
  // Breadth-first search over at most three levels: the roots, their children and their
  // grandchildren. Only levels 0 and 1 are expanded for the next round, so level-2 items are
  // compared but never opened. The first label containing the drive ends the search at that level.
  for (int depth = 0; depth < 3 && !at; ++depth) {
    std::vector<HTREEITEM> next;
    for (HTREEITEM h : level) {
      std::string text = TreeText(tree, h);
      trace += text + "; ";
      CharUpperA(text.data());
      if (text.find(drive) != std::string::npos) {
        at = h;
        break;
      }
      if (depth < 2) {
        for (HTREEITEM c : TreeChildren(tree, h)) next.push_back(c);
      }
    }
    level = std::move(next);
  }
  // Each later part must equal a child's label exactly, ignoring case. If several children match,
  // the last one wins. A missing part adds "| no <part>" to trace and leaves at null, which ends
  // the walk.
  for (std::size_t i = 1; at && i < parts.size(); ++i) {
    HTREEITEM found = nullptr;
    for (HTREEITEM c : TreeChildren(tree, at)) {
      if (_stricmp(TreeText(tree, c).c_str(), parts[i].c_str()) == 0) found = c;
    }
    if (!found) trace += "| no " + parts[i];
    at = found;
  }
  if (!at) return false;
  // Selects through the caret and then reads the caret back. The result is true only if the tree
  // really moved its selection to the found item.
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(at));
  const auto caret = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  return caret == at;
}

// Suite fixture. COM is entered once for the whole suite on the test thread; CoInitialize makes
// that thread a single-threaded apartment. Create makes the object and Call invokes it by name.
class VeklibCom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }

  // Maps the ProgID to a CLSID and asks the in-process server for IDispatch. Failures are recorded
  // as non-fatal expectations and d stays null, so every caller asserts it is non-null before use.
  IDispatch* Create() {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(L"RAVe.Class1", &clsid), S_OK) << "RAVe.Class1 is not registered";
    IDispatch* d = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
              S_OK);
    return d;
  }

  // A late-bound call; args are in Invoke's order (last argument first).
  HRESULT Call(IDispatch* object, const char* name, std::vector<VARIANT> args, VARIANT* result) {
    // The name is turned into a wide string by W so GetIDsOfNames can take it.
    std::wstring wide = W(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = 0;
    // A name the object does not know makes this lookup fail, and its HRESULT is returned
    // unchanged without calling Invoke.
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // No named arguments are passed. args is a copy of the caller's vector, but BYREF variants
    // point at the caller's own variables, so anything the callee writes through them lands there.
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    EXCEPINFO excep{};
    UINT arg_err = 0;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &excep, &arg_err);
    // Invoke may fill these strings on an exception, and they are freed whatever the outcome.
    // SysFreeString ignores null. result may be nullptr, as in the call with no arguments.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return hr;
  }
};

TEST_F(VeklibCom, RegisteredAsRAVeClass1WithApartmentThreadingAndVersionInformation) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(L"RAVe.Class1", &clsid), S_OK);
  wchar_t guid[64];
  StringFromGUID2(clsid, guid, 64);
  // The key has the form "CLSID\{guid}\InprocServer32", the place where regsvr32 records the
  // threading model.
  const std::string key = "CLSID\\" + N(guid) + "\\InprocServer32";
  char model[32] = {};
  HKEY k;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD type = 0, bytes = sizeof model;
  // The value goes into a zeroed 32-byte buffer. If it is absent, model stays "" and the STREQ
  // check below fails.
  RegQueryValueExA(k, "ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(model), &bytes);
  RegCloseKey(k);
  EXPECT_STREQ(model, "Apartment");

  IDispatch* c = Create();
  ASSERT_NE(c, nullptr);
  ITypeInfo* info = nullptr;
  // Index 0 is the type information of the dispatch interface itself.
  ASSERT_EQ(c->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
  ITypeLib* lib = nullptr;
  UINT index = 0;
  ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
  BSTR lib_name = nullptr, if_name = nullptr;
  // Index -1 asks for the documentation of the library rather than of one of its types.
  lib->GetDocumentation(-1, &lib_name, nullptr, nullptr, nullptr);
  info->GetDocumentation(MEMBERID_NIL, &if_name, nullptr, nullptr, nullptr);
  EXPECT_EQ(N(lib_name), "RAVe");
  EXPECT_EQ(N(if_name), "_Class1");
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  // A dual interface can be called through the vtable as well as through Invoke.
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  // Every parameter of openZIP is by reference.
  FUNCDESC* f = nullptr;
  // Finds openZIP among the interface's functions. It must take exactly three parameters, and each
  // must be typed VT_PTR, which is how by-reference parameters appear in type information.
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    info->GetFuncDesc(i, &f);
    BSTR name = nullptr;
    info->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
    if (N(name) == "openZIP") {
      EXPECT_EQ(f->cParams, 3);
      for (SHORT p = 0; p < f->cParams; ++p) EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, VT_PTR);
    }
    SysFreeString(name);
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  SysFreeString(lib_name);
  SysFreeString(if_name);
  lib->Release();
  info->Release();
  c->Release();

  // VEKLIB_DLL_PATH names the same DLL the fixture registered. Its version resource must exist and
  // carry the product name.
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(VEKLIB_DLL_PATH, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(VEKLIB_DLL_PATH, 0, size, data.data()));
  char* text = nullptr;
  UINT n = 0;
  // Reads ProductName from the string table block named in the query path.
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\ProductName", reinterpret_cast<void**>(&text), &n));
  EXPECT_STREQ(text, "RAVe");
}

TEST_F(VeklibCom, OpenZipShowsHahahaOnceAndReturnsAnEmptyVariant) {
  IDispatch* c = Create();
  ASSERT_NE(c, nullptr);
  Robot robot;
  // Exactly one message box is expected, and it is answered with OK.
  robot.AnswerBox("OK");
  // As compiled Basic passes them: a String variable and two object variables, by reference.
  BSTR lokasi = SysAllocString(L"C:\\any.zip");
  IDispatch* nothing = nullptr;
  // Any non-null object does for the third argument, so the object itself is passed.
  IDispatch* label = c;
  // Invoke takes arguments last first. args[2] is therefore openZIP's first argument, the path,
  // args[1] is its second, Nothing, and args[0] is its third, the object.
  std::vector<VARIANT> args(3);
  V_VT(&args[0]) = VT_BYREF | VT_DISPATCH;
  V_DISPATCHREF(&args[0]) = &label;
  V_VT(&args[1]) = VT_BYREF | VT_DISPATCH;
  V_DISPATCHREF(&args[1]) = &nothing;
  V_VT(&args[2]) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&args[2]) = &lokasi;
  VARIANT result;
  VariantInit(&result);
  // result is preset to VT_I4, so the VT_EMPTY check below passes only if Invoke actually
  // overwrote it.
  V_VT(&result) = VT_I4;
  EXPECT_EQ(Call(c, "openZIP", args, &result), S_OK);
  EXPECT_EQ(V_VT(&result), VT_EMPTY);
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  ASSERT_EQ(robot.seen().size(), 1u);
  EXPECT_EQ(robot.seen()[0].text, "Hahaha !!!");
  EXPECT_EQ(robot.seen()[0].title, "RAVe");
  EXPECT_EQ(robot.seen()[0].icon, BoxIcon::None);
  // The by-reference path comes back unchanged.
  EXPECT_EQ(N(lokasi), "C:\\any.zip");
  SysFreeString(lokasi);
  // The wrong number of arguments is the caller's error, not a box.
  EXPECT_EQ(Call(c, "openZIP", {}, nullptr), DISP_E_BADPARAMCOUNT);
  c->Release();
}

TEST_F(VeklibCom, ViewerListsAZipExtractsTwoCheckedEntriesAndShowsAbout) {
  const std::string archive = Backslashes(VEK_CORPUS_DIR "/zip/defacto2/HWREDUCE.ZIP");
  const std::string expected = Backslashes(VEK_CORPUS_DIR "/expected_content/defacto2/");
  // The test is skipped, not failed, when the shared corpus is absent.
  if (GetFileAttributesA(archive.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no corpus at " << archive;
  test_support::TempDir dir;
  const std::string out = Backslashes(dir.path());

  IDispatch* c = Create();
  ASSERT_NE(c, nullptr);
  Robot robot;
  // Written inside a robot step and read on this thread after ShowForm returns, hence atomic.
  std::atomic<bool> closed{false};
  // The main window's big icon, kept to check that the About window shows the very same handle.
  HICON main_icon = nullptr;

  // The steps below follow the order in which the run reaches them: the viewer, the open dialog,
  // the listed viewer, the folder picker, the result box, the viewer again, About and the viewer
  // once more.
  robot.OnWindow("Arkelon Archive Extractor", [&](HWND w) {
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    // It opens at its designed size and can be resized and maximised.
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_SYSMENU);
    // 9405 by 4665 is the designed client size, and the child positions below are checked against
    // the same design figures.
    ExpectInner(w, 9405, 4665);
    ExpectCentred(w);
    main_icon = reinterpret_cast<HICON>(SendMessageA(w, WM_GETICON, ICON_BIG, 0));
    EXPECT_NE(main_icon, nullptr);

    HWND head = FindChildById(w, ids::klblHeadLine);
    ExpectTwips(head, 120, 120, 9015, 255);
    EXPECT_EQ(WindowText(head), "");
    HWND list = FindChildById(w, ids::klstInZip);
    ExpectTwips(list, 120, 480, 9135, 3615);
    // Before any archive is opened, the list is empty but already has its six titled columns and
    // check boxes.
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
    const char* titles[] = {"File Name", "Compression Method", "CRC-32", "Compressed Size", "Decompressed Size", "File date"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ColumnTitle(list, i), titles[i]);
    EXPECT_TRUE(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES);

    struct ButtonCase {
      int id;
      int left, width;
      const char* caption;
      bool enabled;
    };
    // Only Open and About are enabled at the start. Extract and Check All become enabled once an
    // archive is listed, as checked in the next viewer step.
    const ButtonCase buttons[] = {{ids::kchameleonButton1, 120, 1935, "Open Archive...", true},
                                  {ids::kbtnUnzip, 2160, 1935, "Extract...", false},
                                  {ids::kselected, 4200, 2055, "Check All", false},
                                  {ids::kchameleonButton2, 7440, 1815, "About...", true}};
    for (const auto& b : buttons) {
      HWND button = FindChildById(w, b.id);
      ExpectTwips(button, b.left, 4200, b.width, 375);
      EXPECT_EQ(WindowText(button), b.caption);
      EXPECT_EQ(IsWindowEnabled(button) != FALSE, b.enabled) << b.caption;
    }
    // The choosers and lokasi lie below the visible area, where the window was designed with them.
    ExpectTwips(FindChildById(w, ids::klokasi), 1320, 5880, 0, 0);
    EXPECT_EQ(WindowText(FindChildById(w, ids::klokasi)), "Text1");
    ExpectTwips(FindChildById(w, ids::kDriveList), 1440, 8400, 0, 0);
    ExpectTwips(FindChildById(w, ids::kDirList), 1200, 7200, 0, 0);
    ExpectTwips(FindChildById(w, ids::kFileList), 3000, 7080, 0, 0);
    // Posted, not sent, so this step returns at once instead of blocking in the file dialog that
    // the click opens.
    PostMessageA(FindChildById(w, ids::kchameleonButton1), BM_CLICK, 0, 0);
  });
  robot.OnWindow("Select Archive:", [&](HWND w) {
    // The explorer dialog's file name box (cmb13), or the old one's edit (edt1).
    HWND name = FindChildById(w, 0x47c);
    if (!name) name = FindChildById(w, 0x480);
    ASSERT_NE(name, nullptr);
    // Typing the full path into the name box and sending IDOK picks the file without browsing.
    test_support::SetText(name, archive);
    PostMessageA(w, WM_COMMAND, IDOK, 0);
  });
  robot.OnWindow("Arkelon Archive Extractor", [&](HWND w) {
    HWND list = FindChildById(w, ids::klstInZip);
    // Waits until all three entries are in the list before reading any of them.
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    // The heading gives the kind, the entry count and the backslashed path, exactly as written
    // here.
    EXPECT_EQ(WindowText(FindChildById(w, ids::klblHeadLine)), "ZIP archive, 3 entries: " + archive);
    // One row per entry, in column order: name, method, CRC, compressed size, decompressed size
    // and date. The date is given only as a prefix.
    const char* rows[3][6] = {
        {"TESTDAT1.TXT", "Reduce Factor 4", "C71A6911", "1324", "2009", "2025-02-14 13:4"},
        {"TESTDAT2.TXT", "No Compression", "C8DDC359", "469", "469", "2025-02-14 13:4"},
        {"TESTDAT3.TXT", "Reduce Factor 4", "C065E9C4", "27088", "81410", "2025-02-14 13:4"},
    };
    for (int i = 0; i < 3; ++i) {
      for (int s = 0; s < 5; ++s) EXPECT_EQ(ItemText(list, i, s), rows[i][s]) << i << ' ' << s;
      // rfind(prefix, 0) == 0 means the cell starts with the prefix, so the end of the date is
      // ignored.
      EXPECT_EQ(ItemText(list, i, 5).rfind(rows[i][5], 0), 0u) << ItemText(list, i, 5);
    }
    EXPECT_TRUE(IsWindowEnabled(FindChildById(w, ids::kbtnUnzip)));
    EXPECT_TRUE(IsWindowEnabled(FindChildById(w, ids::kselected)));
    // Only the first two entries are checked. The third is later required to be absent from the
    // output folder.
    ListView_SetCheckState(list, 0, TRUE);
    ListView_SetCheckState(list, 1, TRUE);
    test_support::PauseForShot("frmMain", w);
    // Extract opens the folder picker, which the next step handles.
    PostMessageA(FindChildById(w, ids::kbtnUnzip), BM_CLICK, 0, 0);
  });
  std::string picker_trace;
  // The picker is recognised by having a tree-view child, not by its title.
  robot.Add({"folder picker", [](HWND w) { return FindWindowExA(w, nullptr, "SysTreeView32", nullptr) != nullptr; },
             [&](HWND w) {
               HWND tree = FindWindowExA(w, nullptr, "SysTreeView32", nullptr);
               // Never OK on anything but the temporary folder: the picker's default is the desktop.
               if (SelectInTree(tree, out, picker_trace)) {
                 test_support::ClickButton(w, "OK");
               } else {
                 test_support::ClickButton(w, "Cancel");
               }
             }});
  robot.AnswerBox("OK");  // what was extracted
  // This step runs after the result box. The progress window of the extraction must still exist,
  // owned by the viewer and not topmost.
  robot.OnWindow("Arkelon Archive Extractor", [&](HWND w) {
    // The extraction's progress window belongs to the viewer and ends just below its bar.
    HWND progress = FindWindowA("VekProgressWindow", nullptr);
    EXPECT_NE(progress, nullptr);
    if (progress) {
      EXPECT_EQ(GetWindow(progress, GW_OWNER), w);
      EXPECT_EQ(WindowText(progress), "Arkelon Archive Extractor");
      EXPECT_FALSE(GetWindowLongA(progress, GWL_EXSTYLE) & WS_EX_TOPMOST);
      // The bottom of the bar must lie within 12 pixels of the progress window's client bottom.
      RECT inner, bar = ChildRect(GetDlgItem(progress, 202));
      GetClientRect(progress, &inner);
      EXPECT_LE(inner.bottom - bar.bottom, 12);
    }
    // Posted for the same reason as Open: About is modal.
    PostMessageA(FindChildById(w, ids::kchameleonButton2), BM_CLICK, 0, 0);
  });
  robot.OnWindow("About", [&](HWND w) {
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    // The About window has a fixed size, with no maximise box, minimise box or sizing frame.
    EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_THICKFRAME));
    ExpectInner(w, 4425, 3135);
    ExpectCentred(w);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(w, WM_GETICON, ICON_BIG, 0)), main_icon);
    HWND image = FindChildById(w, ids::kImage1);
    ASSERT_NE(image, nullptr);
    RECT r = ChildRect(image);
    EXPECT_EQ(r.left, Px(120));
    // The picture is 32 by 32 pixels and starts at the designed left edge.
    EXPECT_EQ(r.right - r.left, 32);
    EXPECT_EQ(r.bottom - r.top, 32);
    HWND label1 = FindChildById(w, ids::kLabel1);
    EXPECT_EQ(WindowText(label1), "Arkelon Archive Extractor");
    EXPECT_EQ(FontOf(label1), "MS Sans Serif bold 975");
    EXPECT_GT(ChildRect(label1).left, r.right);  // beside the picture
    HWND label2 = FindChildById(w, ids::kLabel2);
    EXPECT_GT(ChildRect(label2).top, ChildRect(label1).top);  // below it
    HWND frame = FindChildById(w, ids::kFrame1);
    EXPECT_EQ(WindowText(frame), "Thnks To :");
    const RECT inside = ChildRect(frame);
    // The six labels use consecutive ids from kLabel3_0. Each must lie strictly inside the frame's
    // rectangle, use a bold font and have text.
    for (int i = 0; i < 6; ++i) {
      HWND l = FindChildById(w, ids::kLabel3_0 + i);
      ASSERT_NE(l, nullptr);
      const RECT lr = ChildRect(l);
      EXPECT_TRUE(lr.left > inside.left && lr.right < inside.right && lr.top > inside.top && lr.bottom < inside.bottom) << i;
      EXPECT_NE(FontOf(l).find(" bold "), std::string::npos) << i;
      EXPECT_FALSE(WindowText(l).empty());
    }
    // The last of the six is right-aligned, with a smaller, underlined bold font.
    HWND link = FindChildById(w, ids::kLabel3_0 + 5);
    EXPECT_EQ(GetWindowLongA(link, GWL_STYLE) & SS_TYPEMASK, SS_RIGHT);
    EXPECT_EQ(FontOf(link), "MS Sans Serif bold 825 underlined");
    test_support::PauseForShot("Form1", w);
    PostMessageA(w, WM_CLOSE, 0, 0);
  });
  // Last step: the list still holds three rows after About. closed is set before WM_CLOSE, so it
  // is already true when ShowForm returns.
  robot.OnWindow("Arkelon Archive Extractor", [&](HWND w) {
    EXPECT_EQ(SendMessageA(FindChildById(w, ids::klstInZip), LVM_GETITEMCOUNT, 0, 0), 3);
    closed = true;
    PostMessageA(w, WM_CLOSE, 0, 0);
  });

  VARIANT result;
  VariantInit(&result);
  // This call blocks while the robot drives every window registered above.
  EXPECT_EQ(Call(c, "ShowForm", {}, &result), S_OK);
  // Modal: the call returns only once the robot has closed the window.
  EXPECT_TRUE(closed);
  ASSERT_TRUE(robot.WaitDone(std::chrono::seconds(5))) << robot.pending();
  const auto seen = robot.seen();
  // Exactly one box is expected, the extraction result. On failure, the picker trace shows which
  // tree labels were seen.
  ASSERT_EQ(seen.size(), 1u) << "folder picker: " << picker_trace;
  EXPECT_EQ(seen[0].text, "2 entries extracted to " + out);
  EXPECT_EQ(seen[0].icon, BoxIcon::Information);

  // The extracted bytes must match the expected content files.
  EXPECT_EQ(ReadAll(out + "\\TESTDAT1.TXT"), ReadAll(expected + "TESTDAT1.TXT"));
  EXPECT_EQ(ReadAll(out + "\\TESTDAT2.TXT"), ReadAll(expected + "TESTDAT2.TXT"));
  // 2009 is the decompressed size shown in the list. This check keeps two unreadable files, both
  // reading "(missing)", from passing the comparison above.
  EXPECT_EQ(ReadAll(out + "\\TESTDAT1.TXT").size(), 2009u);
  // The unchecked third entry is not written.
  EXPECT_EQ(GetFileAttributesA((out + "\\TESTDAT3.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
  c->Release();
}

int ColumnWidth(HWND list, int column) { return static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, column, 0)); }

// The pixel width of the text in the list's font, used to check that a column is wide enough for
// its cells.
int StringWidth(HWND list, const std::string& text) {
  return static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

// A click on a column title, as the mouse makes it.
void ClickColumnTitle(HWND list, int column) {
  // Finds the header's rectangle for the column and posts a button down and up at its centre, in
  // header client coordinates. Because both messages are posted, the sort happens later, and
  // callers poll with WaitFor.
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  RECT r{};
  SendMessageA(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&r));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  PostMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(header, WM_LBUTTONUP, 0, at);
}

// Types a path into the open dialog and presses its OK.
void ChooseInOpenDialog(HWND dialog, const std::string& path) {
  // The same two name-box ids as in the first viewer test. The ASSERT returns early from this
  // function on failure, so OK is then never sent.
  HWND name = FindChildById(dialog, 0x47c);
  if (!name) name = FindChildById(dialog, 0x480);
  ASSERT_NE(name, nullptr);
  test_support::SetText(name, path);
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

// A step on the viewer window, named so that a failure says which one.
Robot::Step Viewer(const std::string& name, std::function<void(HWND)> act) {
  // Matches only a visible window with exactly the viewer's title. The name given becomes the
  // step's name in failure messages.
  return {name, [](HWND w) { return WindowText(w) == "Arkelon Archive Extractor" && IsWindowVisible(w); }, std::move(act)};
}

// A ZIP with UTF-8 names (flag bit 11) in a folder named in Cyrillic and CJK: the viewer opens
// it by its path, shows the names as they are in its list, and writes them.
TEST_F(VeklibCom, ViewerOpensListsAndExtractsNamesInAnyScript) {
  using namespace veklib_test;
  test_support::TempDir dir;
  const std::string folder = Backslashes(dir / "\u0410\u0440\u0445\u0438\u0432 \u6863\u6848");  // Архив 档案
  const std::string archive = folder + "\\\u540d\u524d.zip";                                // 名前.zip
  const std::string out = Backslashes(dir / "out");
  // Both folders must exist before the archive is written and before extraction.
  platform::fs::MakeDirectory(folder);
  platform::fs::MakeDirectory(out);
  ZipMember cjk = Stored("\u540d\u524d.txt", "cjk"), cyrillic = Stored("\u0414\u043e\u043a.txt", "cyrillic");
  cjk.flags |= 0x0800;  // names are UTF-8
  cyrillic.flags |= 0x0800;
  // Two stored members, CJK then Cyrillic, are built into one archive, in that order.
  platform::fs::WriteFile(archive, BuildZip({cjk, cyrillic}));

  IDispatch* c = Create();
  ASSERT_NE(c, nullptr);
  Robot robot;
  // Clicks Open and lets the file dialog step choose the archive by its full non-ASCII path.
  robot.Add(Viewer("open", [](HWND w) { PostMessageA(FindChildById(w, ids::kchameleonButton1), BM_CLICK, 0, 0); }));
  robot.OnWindow("Select Archive:", [&](HWND w) { ChooseInOpenDialog(w, archive); });
  robot.Add(Viewer("listed", [&](HWND w) {
    HWND list = FindChildById(w, ids::klstInZip);
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
    EXPECT_EQ(WindowText(FindChildById(w, ids::klblHeadLine)), "ZIP archive, 2 entries: " + archive);
    // The rows follow the order of the archive and are read with test_support::ListItemText rather
    // than the local ANSI ItemText.
    EXPECT_EQ(test_support::ListItemText(list, 0, 0), "\u540d\u524d.txt");
    EXPECT_EQ(test_support::ListItemText(list, 1, 0), "\u0414\u043e\u043a.txt");
    ListView_SetCheckState(list, 0, TRUE);
    ListView_SetCheckState(list, 1, TRUE);
    test_support::PauseForShot("frmMain-unicode", w);
    PostMessageA(FindChildById(w, ids::kbtnUnzip), BM_CLICK, 0, 0);
  }));
  std::string picker_trace;
  robot.Add({"folder picker", [](HWND w) { return FindWindowExA(w, nullptr, "SysTreeView32", nullptr) != nullptr; },
             [&](HWND w) {
               HWND tree = FindWindowExA(w, nullptr, "SysTreeView32", nullptr);
               // OK is clicked only when the temporary output folder was found and selected;
               // otherwise the picker is cancelled, which the box count below then reveals.
               test_support::ClickButton(w, SelectInTree(tree, out, picker_trace) ? "OK" : "Cancel");
             }});
  robot.AnswerBox("OK");  // what was extracted
  robot.Add(Viewer("close", [](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); }));

  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(c, "ShowForm", {}, &result), S_OK);
  ASSERT_TRUE(robot.WaitDone(std::chrono::seconds(5))) << robot.pending();
  const auto seen = robot.seen();
  ASSERT_EQ(seen.size(), 1u) << "folder picker: " << picker_trace;
  EXPECT_EQ(seen[0].text, "2 entries extracted to " + out);
  // Both names must be written to disk as they appear in the list, and one file's content is
  // checked too.
  EXPECT_EQ(test_support::NamesIn(out), (std::vector<std::string>{"\u0414\u043e\u043a.txt", "\u540d\u524d.txt"}));
  EXPECT_EQ(platform::fs::ReadFile(out + "\\\u540d\u524d.txt"), "cjk");
  c->Release();
}

TEST_F(VeklibCom, ViewerFitsItsColumnsSortsResizesAndAnswersTheKeyboard) {
  using namespace veklib_test;
  test_support::TempDir dir;
  // Thirty entries deep in folders: more rows than the list shows, names longer than it is wide.
  std::vector<ZipMember> deep;
  // Thirty stored files, named file100.txt to file129.txt, three folders deep. File i holds i * 37
  // bytes: 0, 37 and so on up to 1073.
  for (int i = 0; i < 30; ++i) {
    deep.push_back(Stored("a rather long folder name\\and another folder below it\\yet one more level\\file" +
                              std::to_string(100 + i) + ".txt",
                          std::string(static_cast<std::size_t>(i * 37), 'x')));
  }
  const std::string long_zip = Backslashes(dir / "long.zip");
  WriteBytes(long_zip, BuildZip(deep));
  const std::string short_zip = Backslashes(dir / "short.zip");
  // Three stored entries in the order c, a, b, with sizes 300, 5 and 40. Opening this archive must
  // bring up a box reading "second comment", the first entry in seen.
  WriteBytes(short_zip, BuildZip({Stored("c.txt", std::string(300, 'c')), Stored("a.txt", std::string(5, 'a')),
                                  Stored("b.txt", std::string(40, 'b'))},
                                 {"second comment", ""}));
  const std::string bad_zip = Backslashes(dir / "bad.zip");
  // Plain text with a .zip name, used as the damaged archive.
  WriteBytes(bad_zip, "just some words");

  IDispatch* c = Create();
  ASSERT_NE(c, nullptr);
  Robot robot;
  std::atomic<bool> closed{false};
  // Set in the first step and used later to check that focus returns to Open after each dialog.
  HWND open_button = nullptr;
  // Records the row count and first name at the moment the comment box appears. "3 c.txt" means
  // the list was already filled, in archive order, before the box showed.
  std::string rows_at_comment;

  robot.Add(Viewer("viewer step 1", [&](HWND w) {
    open_button = FindChildById(w, ids::kchameleonButton1);
    // Open is the default push button, so Enter while it has focus presses it.
    EXPECT_EQ(GetWindowLongA(open_button, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    ASSERT_TRUE(WaitFor([&] { return test_support::FocusIn(w) == open_button; }));
    test_support::PressKey(w, VK_RETURN);
  }));
  robot.OnWindow("Select Archive:", [&](HWND w) {
    // Every kind the library reads, and all files.
    HWND kinds = FindChildById(w, 0x470);
    ASSERT_NE(kinds, nullptr);
    // Searching from index -1 covers the whole list of file kinds.
    EXPECT_NE(SendMessageA(kinds, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>("All files (*.*)")), CB_ERR);
    ChooseInOpenDialog(w, long_zip);
  });
  robot.Add(Viewer("viewer step 2", [&](HWND w) {
    HWND list = FindChildById(w, ids::klstInZip);
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 30; }));
    RECT inner;
    GetClientRect(list, &inner);
    // Sizes, CRC, method and date at their text width; the name takes the rest and no more.
    int others = 0;
    for (int col = 1; col < 6; ++col) {
      // Each column other than the name must be at least as wide as its widest cell over all
      // thirty rows.
      for (int row = 0; row < 30; ++row) EXPECT_GE(ColumnWidth(list, col), StringWidth(list, ItemText(list, row, col))) << col;
      others += ColumnWidth(list, col);
    }
    // The name column takes exactly the width that is left, and it is narrower than the first long
    // path, so that path is cut short.
    EXPECT_EQ(ColumnWidth(list, 0), inner.right - others);
    EXPECT_LT(ColumnWidth(list, 0), StringWidth(list, ItemText(list, 0, 0)));
    // There is no horizontal scroll bar because the widths sum to the client width. There is a
    // vertical one because thirty rows do not fit.
    EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & WS_HSCROLL);
    EXPECT_TRUE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
    test_support::PauseForShot("viewer-long-paths", w);
    // A person widens the names and scrolls right and down.
    ListView_SetColumnWidth(list, 0, 1500);
    ListView_Scroll(list, 400, 0);
    ListView_EnsureVisible(list, 29, FALSE);
    EXPECT_GT(GetScrollPos(list, SB_HORZ), 0);
    EXPECT_EQ(test_support::FocusIn(w), open_button);  // back where it was before the dialog
    test_support::PressKey(w, VK_RETURN);
  }));
  robot.OnWindow("Select Archive:", [&](HWND w) { ChooseInOpenDialog(w, short_zip); });
  // Any message box counts. The viewer is found by its title, and its list is read before OK is
  // clicked.
  robot.Add({"comment box", [](HWND w) { return test_support::IsMessageBox(w); }, [&](HWND box) {
               HWND list = FindChildById(FindWindowA(nullptr, "Arkelon Archive Extractor"), ids::klstInZip);
               const int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
               // Gives "<count>" or "<count> <first name>", for example "3 c.txt".
               rows_at_comment = std::to_string(n) + (n > 0 ? " " + ItemText(list, 0, 0) : "");
               test_support::ClickButton(box, "OK");
             }});
  robot.Add(Viewer("viewer step 3", [&](HWND w) {
    HWND list = FindChildById(w, ids::klstInZip);
    // The new list starts at the origin, its widths measured without the old scroll bars.
    EXPECT_EQ(GetScrollPos(list, SB_HORZ), 0);
    EXPECT_EQ(ListView_GetTopIndex(list), 0);
    EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
    RECT inner;
    GetClientRect(list, &inner);
    int total = 0;
    for (int col = 0; col < 6; ++col) total += ColumnWidth(list, col);
    EXPECT_EQ(total, inner.right);
    ASSERT_TRUE(WaitFor([&] { return test_support::FocusIn(w) == open_button; }));

    // Sorting by size: the check mark stays with c.txt; the same title again reverses.
    ListView_SetCheckState(list, 0, TRUE);
    // Gives each row's first letter, followed by "*" if it is checked. Before sorting, that is "c*
    // a b ".
    auto order = [&] {
      std::string out;
      for (int i = 0; i < 3; ++i) out += ItemText(list, i, 0).substr(0, 1) + (ListView_GetCheckState(list, i) ? "*" : "") + " ";
      return out;
    };
    // Column 4 is the decompressed size. The first click sorts ascending, 5, 40, 300, giving "a b
    // c* ". The second click on the same title reverses the order to "c* b a ", and the check mark
    // moves with c.txt.
    ClickColumnTitle(list, 4);
    EXPECT_TRUE(WaitFor([&] { return order() == "a b c* "; })) << order();
    ClickColumnTitle(list, 4);
    EXPECT_TRUE(WaitFor([&] { return order() == "c* b a "; })) << order();
    test_support::PauseForShot("viewer-sorted", w);

    // Resized, the list grows and the buttons keep to the bottom.
    RECT before;
    GetWindowRect(w, &before);
    // Kept on the screen, where the robot reads its pixels.
    SetWindowPos(w, nullptr, 0, 0, before.right - before.left + 120, before.bottom - before.top + 90, SWP_NOZORDER);
    RECT client;
    GetClientRect(w, &client);
    const RECT list_at = ChildRect(list);
    // The list grows by exactly as much as the client area exceeds the designed 9405 by 4665. A
    // client 120 pixels wider than designed gives a list 120 pixels wider than Px(9135).
    EXPECT_EQ(list_at.right - list_at.left, Px(9135) + client.right - Px(9405));
    EXPECT_EQ(list_at.bottom - list_at.top, Px(3615) + client.bottom - Px(4665));
    for (int id : {ids::kchameleonButton1, ids::kbtnUnzip, ids::kselected, ids::kchameleonButton2}) {
      // All four buttons move down by the client's extra height, and About also moves right by the
      // extra width.
      EXPECT_EQ(ChildRect(FindChildById(w, id)).top, Px(4200) + client.bottom - Px(4665)) << id;
    }
    EXPECT_EQ(ChildRect(FindChildById(w, ids::kchameleonButton2)).left, Px(7440) + client.right - Px(9405));
    // What was designed below the bottom edge stays there.
    for (int id : {ids::klokasi, ids::kDriveList, ids::kDirList, ids::kFileList}) {
      EXPECT_GE(ChildRect(FindChildById(w, id)).top, client.bottom) << id;
    }
    for (int id : {ids::kchameleonButton1, ids::kbtnUnzip, ids::kselected, ids::kchameleonButton2}) {
      // Each button must come to show dark text after the resize; if not, it is reported as a
      // blank button.
      EXPECT_TRUE(WaitFor([&] { return test_support::ShowsDarkText(FindChildById(w, id)); })) << "blank button " << id;
    }
    test_support::PauseForShot("viewer-resized", w);
    test_support::PressKey(w, VK_RETURN);
  }));
  robot.OnWindow("Select Archive:", [&](HWND w) { ChooseInOpenDialog(w, bad_zip); });
  // The damaged archive brings up one box, answered with OK.
  robot.AnswerBox("OK");
  robot.Add(Viewer("viewer step 4", [&](HWND w) {
    HWND list = FindChildById(w, ids::klstInZip);
    // After the failed open the list is empty and focus is back on Open.
    EXPECT_TRUE(WaitFor([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 0; }));
    EXPECT_TRUE(WaitFor([&] { return test_support::FocusIn(w) == open_button; }));
    test_support::PauseForShot("viewer-after-damaged", w);
    // Set before Escape, which closes the viewer and lets ShowForm return.
    closed = true;
    test_support::PressKey(w, VK_ESCAPE);
  }));

  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(c, "ShowForm", {}, &result), S_OK);
  EXPECT_TRUE(closed);
  ASSERT_TRUE(robot.WaitDone(std::chrono::seconds(5))) << robot.pending();
  EXPECT_EQ(rows_at_comment, "3 c.txt");
  const auto seen = robot.seen();
  // Two boxes are expected: the comment, then the error for the damaged file.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "second comment");
  // One message for the damaged file: the icon, the path and the reason.
  EXPECT_EQ(seen[1].icon, BoxIcon::Critical);
  // The error text starts with the damaged file's path.
  EXPECT_EQ(seen[1].text.rfind(bad_zip, 0), 0u) << seen[1].text;
  EXPECT_NE(seen[1].text.find("not an archive"), std::string::npos) << seen[1].text;
  c->Release();
}

}  // namespace
