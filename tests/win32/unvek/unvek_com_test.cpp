// unvek.dll as hosts use it: registered by regsvr32 (a CTest fixture), created by ProgID and
// called late-bound through IDispatch, with the real message boxes and windows answered by
// the robot. Script hosts are covered by running VBScript and JScript under cscript.
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"
#include "tests/win32/support/robot.h"
#include "tests/win32/support/window_checks.h"
#include "tests/win32/unvek/fake_host.h"
#include "unvek/unvek.h"
#include "vekcore/container_writer.h"

namespace {

using test_support::ChildRect;
using test_support::Dpi;
using test_support::ExpectTwips;
using test_support::FontOf;
using test_support::N;
using test_support::Px;
using test_support::W;

namespace fs = platform::fs;
using test_support::BoxIcon;
using test_support::Robot;
using test_support::SeenBox;

// ---- fixtures ----------------------------------------------------------------------------

std::string Pack(vekcore::ContainerKind kind, std::vector<vekcore::MemberToWrite> members,
                 const std::string& password = "", const std::string& description = "") {
  // Builds container bytes in memory through the core writer, with a scripted UI handling prompts.
  platform::testing::ScriptedUi ui;
  vekcore::ContainerToWrite c;
  c.kind = kind;
  c.members = std::move(members);
  c.password = password;
  c.description = description;
  return vekcore::BuildContainer(ui, c);
}

vekcore::MemberToWrite M(const std::string& name, const std::string& data) { return {name, data, "", 32}; }


// Arguments for a late-bound call: each kept alive by the list, passed in call order.
class Args {
 public:
  // VariantClear frees by-value BSTRs and releases objects, but by-reference entries own nothing.
  // The strings they point at are therefore freed separately.
  ~Args() {
    for (auto& v : values_) VariantClear(&v);
    for (BSTR b : strings_) SysFreeString(b);
  }
  Args& ByValue(const std::string& text) {
    VARIANT v;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(W(text).c_str());
    values_.push_back(v);
    return *this;
  }
  // As compiled Basic passes a String variable: VT_BYREF | VT_BSTR.
  Args& ByRef(const std::string& text) {
    // strings_ is a deque, so push_back never moves earlier BSTRs and the pointers handed out stay
    // valid.
    strings_.push_back(SysAllocString(W(text).c_str()));
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&v) = &strings_.back();
    values_.push_back(v);
    return *this;
  }
  // As VBScript passes a variable: a reference to a variant.
  Args& VariantRef(const std::string& text) {
    // Each referenced VARIANT has its own heap block, so its address survives growth of holders_.
    holders_.push_back(std::make_unique<VARIANT>());
    V_VT(holders_.back().get()) = VT_BSTR;
    V_BSTR(holders_.back().get()) = SysAllocString(W(text).c_str());
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = holders_.back().get();
    values_.push_back(v);
    return *this;
  }
  Args& Object(IDispatch* object) {
    VARIANT v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = object;
    // The argument holds its own reference, which VariantClear in the destructor releases.
    if (object) object->AddRef();
    values_.push_back(v);
    return *this;
  }
  Args& Long(LONG n) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = n;
    values_.push_back(v);
    return *this;
  }
  // As Basic passes an array variable: by reference; the caller keeps the array.
  Args& Array(SAFEARRAY* a, VARTYPE element) {
    // The deque keeps the address of each stored array pointer stable for the VT_BYREF argument.
    arrays_.push_back(a);
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_ARRAY | element;
    V_ARRAYREF(&v) = &arrays_.back();
    values_.push_back(v);
    return *this;
  }
  DISPPARAMS Params() {
    // DISPPARAMS wants the last argument first, so the values are copied reversed. The copy shares
    // the BSTRs and objects, and the pointer holds until the next Params call.
    reversed_.assign(values_.rbegin(), values_.rend());
    return {reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()), 0};
  }

 private:
  std::vector<VARIANT> values_, reversed_;
  std::deque<BSTR> strings_;
  std::deque<SAFEARRAY*> arrays_;
  std::vector<std::unique_ptr<VARIANT>> holders_;
};

// hr is Invoke's return value; scode, source and description come from EXCEPINFO. The result is
// kept only as its type and, for VT_I4, its value.
struct CallResult {
  HRESULT hr = S_OK;
  HRESULT scode = S_OK;
  std::string source, description;
  VARTYPE result_type = VT_EMPTY;
  LONG result_long = 0;
};

class UnvekCom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }

  // EXPECT rather than ASSERT, so a failure returns null and each test's own ASSERT_NE stops it.
  IDispatch* Create(const char* prog_id) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(W(prog_id).c_str(), &clsid), S_OK) << prog_id << " is not registered";
    IDispatch* d = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&d)),
              S_OK);
    return d;
  }

  CallResult Call(IDispatch* object, const char* name, Args& args) {
    std::wstring wide = W(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = 0;
    CallResult r;
    r.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    // When the name does not resolve, hr holds GetIDsOfNames' result and nothing is invoked.
    if (FAILED(r.hr)) return r;
    DISPPARAMS params = args.Params();
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    UINT arg_err = 0;
    r.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &excep, &arg_err);
    r.result_type = V_VT(&result);
    if (V_VT(&result) == VT_I4) r.result_long = V_I4(&result);
    r.scode = excep.scode;
    r.source = N(excep.bstrSource);
    r.description = N(excep.bstrDescription);
    // The caller owns the EXCEPINFO strings; they are null when nothing was raised, and
    // SysFreeString of null does nothing.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    VariantClear(&result);
    return r;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir / name;
    fs::WriteFile(path, bytes);
    return path;
  }
  std::string Folder(const std::string& name) {
    std::string path = dir / name;
    fs::MakeDirectory(path);
    return path;
  }

  test_support::TempDir dir;
};

void ExpectBox(const SeenBox& box, const std::string& title, const std::string& text, BoxIcon icon) {
  EXPECT_EQ(box.title, title);
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.icon, icon);
}

// ---- registration and the type library ---------------------------------------------------

TEST_F(UnvekCom, RegisteredWithApartmentThreadingAndDualInterfacesInSlotOrder) {
  // Both ProgIDs must lead to an InprocServer32 key whose ThreadingModel value reads Apartment.
  for (const char* prog_id : {"Arkelon.Class1", "Arkelon.clsCRC"}) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(W(prog_id).c_str(), &clsid), S_OK) << prog_id;
    wchar_t guid[64];
    StringFromGUID2(clsid, guid, 64);
    std::string key = "CLSID\\" + N(guid) + "\\InprocServer32";
    char model[32] = {};
    LONG size = sizeof model;
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0, bytes = sizeof model;
    RegQueryValueExA(k, "ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(model), &bytes);
    RegCloseKey(k);
    (void)size;
    EXPECT_STREQ(model, "Apartment");
  }

  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(c->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
  ITypeLib* lib = nullptr;
  UINT index = 0;
  ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
  BSTR lib_name = nullptr;
  lib->GetDocumentation(-1, &lib_name, nullptr, nullptr, nullptr);
  EXPECT_EQ(N(lib_name), "Arkelon");
  SysFreeString(lib_name);
  // The registered library is the one inside the DLL.
  TLIBATTR* attr = nullptr;
  lib->GetLibAttr(&attr);
  ITypeLib* registered = nullptr;
  // The embedded library's GUID, looked up as version 1.0 in the registry.
  EXPECT_EQ(LoadRegTypeLib(attr->guid, 1, 0, LOCALE_NEUTRAL, &registered), S_OK);
  if (registered) registered->Release();
  lib->ReleaseTLibAttr(attr);

  TYPEATTR* type = nullptr;
  info->GetTypeAttr(&type);
  EXPECT_EQ(type->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDUAL);
  info->ReleaseTypeAttr(type);
  // The vtable side, slot by slot after IDispatch's seven.
  HREFTYPE href;
  ITypeInfo* vtable = nullptr;
  ASSERT_EQ(info->GetRefTypeOfImplType(-1, &href), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(href, &vtable), S_OK);
  const char* names[] = {"about", "Extract_VEKZEM", "vekviewer"};
  for (UINT i = 0; i < 3; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(i, &f), S_OK);
    BSTR name = nullptr;
    vtable->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(N(name), names[i]);
    // oVft is a byte offset: slot 7 + i times the pointer size, so Extract_VEKZEM (i = 1) sits at
    // 8 × 8 = 64 bytes in a 64-bit build.
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
    if (i == 1) {
      // Three parameters, the first a pointer to BSTR, the form Args::ByRef mimics.
      ASSERT_EQ(f->cParams, 3);
      EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_PTR);
      EXPECT_EQ(f->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_BSTR);
    }
    SysFreeString(name);
    vtable->ReleaseFuncDesc(f);
  }
  vtable->Release();
  info->Release();
  lib->Release();
  c->Release();
}

TEST_F(UnvekCom, VersionInformation) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(UNVEK_DLL_PATH, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(UNVEK_DLL_PATH, 0, size, data.data()));
  auto value = [&](const char* name) {
    char* text = nullptr;
    UINT n = 0;
    std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    return VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &n) ? std::string(text) : "";
  };
  EXPECT_EQ(value("FileDescription"), "UnVek 1.01");
  EXPECT_EQ(value("Comments"), "Plugin for Extract Archive VEK and ZEM");
  EXPECT_EQ(value("CompanyName"), "Tavimor Technologies");
  EXPECT_EQ(value("ProductName"), "UNVEK");
  EXPECT_EQ(value("FileVersion"), "1.00.0001");
  EXPECT_EQ(value("ProductVersion"), "1.00.0001");
  HMODULE dll = LoadLibraryA(UNVEK_DLL_PATH);
  ASSERT_NE(dll, nullptr);
  // The four exports regsvr32 and COM look up in an in-process server.
  for (const char* e : {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow"}) {
    EXPECT_NE(GetProcAddress(dll, e), nullptr) << e;
  }
  FreeLibrary(dll);
}

// ---- Class1 ------------------------------------------------------------------------------

TEST_F(UnvekCom, ExtractAcceptsEveryWayHostsPassText) {
  // Two members: one in a subfolder, and one 70000 bytes long. Output goes to a folder named for
  // the archive up to its first dot, "photos".
  std::string archive = Write("photos.2012.vek", Pack(vekcore::ContainerKind::Vek,
                                                      {M("a\\b.txt", "hello"), M("c.bin", std::string(70000, 'c'))}));
  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);
  Robot robot;
  // Each of the three calls raises one success box, answered OK.
  for (int i = 0; i < 3; ++i) robot.AnswerBox("OK");
  const std::string outs[] = {Folder("byref"), Folder("byvalue"), Folder("variantref")};
  Args by_ref, by_value, variant_ref;
  by_ref.ByRef(archive).ByRef(outs[0]);
  // The by-value destination ends in a backslash, so a trailing separator must also be accepted.
  by_value.ByValue(archive).ByValue(outs[1] + "\\");
  variant_ref.VariantRef(archive).VariantRef(outs[2]);
  for (Args* a : {&by_ref, &by_value, &variant_ref}) {
    CallResult r = Call(c, "Extract_VEKZEM", *a);
    EXPECT_EQ(r.hr, S_OK) << r.description;
    EXPECT_EQ(r.result_type, VT_EMPTY);
  }
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  for (const auto& out : outs) {
    EXPECT_EQ(fs::ReadFile(out + "\\photos\\a\\b.txt"), "hello") << out;
    EXPECT_EQ(fs::ReadFile(out + "\\photos\\c.bin"), std::string(70000, 'c')) << out;
  }
  for (const auto& box : robot.seen()) ExpectBox(box, "Arkelon", "All files sucess extract!!", BoxIcon::Information);

  // frBusy stays loaded, hidden, with what the last member left in it.
  HWND busy = FindWindowA("UnvekFrBusy", nullptr);
  ASSERT_NE(busy, nullptr);
  EXPECT_FALSE(IsWindowVisible(busy));
  EXPECT_EQ(test_support::WindowText(busy), "Please Wait...");
  LONG style = GetWindowLongA(busy, GWL_STYLE);
  EXPECT_FALSE(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  EXPECT_TRUE(GetWindowLongA(busy, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  EXPECT_NE(GetWindow(busy, GW_OWNER), nullptr);  // owned by a hidden window: no taskbar button
  RECT inner;
  GetClientRect(busy, &inner);
  // Client size in twips at the display DPI; at 96 DPI, 4950 twips is 330 pixels.
  EXPECT_EQ(inner.right, Px(4950));
  EXPECT_EQ(inner.bottom, Px(2475));
  HWND name_label = test_support::FindChild(busy, "Static", "File Name :");
  ExpectTwips(name_label, 2160, 120, 1815, 255);
  EXPECT_EQ(FontOf(name_label), "Tahoma bold 825");
  ExpectTwips(test_support::FindChild(busy, "Static", "Progress"), 2160, 1440, 1815, 255);
  // The static that shows the last member's name.
  ExpectTwips(test_support::FindChild(busy, "Static", "c.bin"), 120, 480, 4695, 615);
  HWND status = test_support::FindChild(busy, "Static", "Extracting");
  // These two lie outside the 4950 × 2475 twip client area; their positions are checked as laid
  // out.
  ExpectTwips(status, 4560, 2760, 4575, 255);
  EXPECT_EQ(FontOf(status), "MS Sans Serif bold 975");
  ExpectTwips(test_support::FindChild(busy, "Static", "Please wait . . ."), 6120, 2880, 2175, 375);
  HWND bar = test_support::ChildrenOfClass(busy, PROGRESS_CLASSA).at(0);
  ExpectTwips(bar, 120, 1800, 4695, 495);
  // The bar is left at 100 after the last member.
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 100);
  c->Release();
}

// Paths and names in any script: an archive in a Cyrillic and CJK folder, passed as a BSTR
// and to the library as UTF-8, lists and writes its ANSI member names as the same characters.
TEST_F(UnvekCom, ArchivePathsAndMemberNamesInAnyScript) {
  const std::string folder = Folder("\u0410\u0440\u0445\u0438\u0432 \u6863\u6848");  // Архив 档案
  const std::string archive = folder + "\\\u043f\u0430\u043a\u0435\u0442.vek";     // пакет.vek
  fs::WriteFile(archive, Pack(vekcore::ContainerKind::Vek, {M("caf\u00e9.txt", "latin"), M("\u00dcn\u00efcode\\\u20ac.txt", "euro")},
                              "", "\u00c0 propos"));
  // The expected listing is sorted bytewise, as NamesIn returns it.
  const std::vector<std::string> top = {"caf\u00e9.txt", "\u00dcn\u00efcode"};
  const std::vector<std::string> below = {"\u20ac.txt"};
  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);

  const std::string by_com = Folder("\u51fa\u529b");  // 出力
  Robot robot;
  robot.AnswerBox("OK");
  Args a;
  a.ByRef(archive).ByRef(by_com);
  CallResult r = Call(c, "Extract_VEKZEM", a);
  EXPECT_EQ(r.hr, S_OK) << r.description;
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  const std::string written = by_com + "\\\u043f\u0430\u043a\u0435\u0442";
  EXPECT_EQ(test_support::NamesIn(written), top);
  EXPECT_EQ(test_support::NamesIn(written + "\\\u00dcn\u00efcode"), below);
  EXPECT_EQ(fs::ReadFile(written + "\\caf\u00e9.txt"), "latin");

  const std::string by_library = Folder("\u0432\u044b\u0445\u043e\u0434");  // выход
  platform::testing::ScriptedUi ui;
  // The same archive through the library call directly must give the same names.
  EXPECT_EQ(unvek::ExtractArchive(ui, unvek::ArchiveKind::Vek, archive, by_library, false), unvek::Outcome::Done);
  EXPECT_EQ(test_support::NamesIn(by_library + "\\\u043f\u0430\u043a\u0435\u0442"), top);

  auto state = std::make_shared<unvek_test::ListViewState>();
  auto text = std::make_shared<std::string>();
  IDispatch* lv = unvek_test::MakeListView(state);
  IDispatch* des = unvek_test::MakeTextBox(text);
  Args list;
  // Six arguments: the archive path second, the list view third, the description box fourth, the
  // rest null.
  list.Object(nullptr).ByRef(archive).Object(lv).Object(des).Object(nullptr).Object(nullptr);
  r = Call(c, "vekviewer", list);
  EXPECT_EQ(r.hr, S_OK) << r.description;
  ASSERT_EQ(state->rows.size(), 2u);
  EXPECT_EQ(state->rows[0][0], "caf\u00e9.txt");
  EXPECT_EQ(state->rows[1][0], "\u00dcn\u00efcode\\\u20ac.txt");
  EXPECT_EQ(*text, "\u00c0 propos");
  lv->Release();
  des->Release();
  c->Release();
}

TEST_F(UnvekCom, PasswordWindowBehavesAsTheFormDid) {
  std::string archive = Write("locked.zem", Pack(vekcore::ContainerKind::Zem, {M("s.txt", "secret data")}, "Secret"));
  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);
  Robot robot;
  std::string geometry_errors;
  // First prompt: checks the layout, toggles masking, then presses Help, which raises a box
  // instead of closing the prompt.
  robot.OnWindow("Enter Password", [&](HWND w) {
    EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & (WS_SYSMENU | WS_THICKFRAME));
    RECT inner;
    GetClientRect(w, &inner);
    EXPECT_EQ(inner.right, Px(5145));
    EXPECT_EQ(inner.bottom, Px(1785));
    HWND label = test_support::FindChild(w, "Static",
                                         "Archive has been passworded . Please enter valid password to open archive");
    ExpectTwips(label, 120, 120, 4935, 495);
    EXPECT_EQ(FontOf(label), "Tahoma bold 825");
    HWND edit = test_support::ChildrenOfClass(w, "Edit").at(0);
    ExpectTwips(edit, 360, 720, 4575, 375);
    HWND ok = test_support::FindChild(w, "Button", "OK");
    ExpectTwips(ok, 3720, 1200, 1215, 495);
    EXPECT_EQ(FontOf(ok), "MS Sans Serif bold 825");
    ExpectTwips(test_support::FindChild(w, "Button", "Cancel"), 2400, 1200, 1215, 495);
    ExpectTwips(test_support::FindChild(w, "Button", "Help"), 3240, 2400, 1215, 375);
    ExpectTwips(test_support::FindChild(w, "Static", "Archive is Passworded "), 4560, 1800, 2415, 255);
    HWND check = test_support::FindChild(w, "Button", "Show Password");
    ExpectTwips(check, 120, 1320, 2175, 255);
    EXPECT_EQ(SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0), '*');

    test_support::SetText(edit, "Secret");
    SendMessageA(check, BM_CLICK, 0, 0);  // shown in clear
    EXPECT_EQ(SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0), 0);
    SendMessageA(check, BM_CLICK, 0, 0);  // masked again, text unchanged
    EXPECT_EQ(SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_EQ(test_support::WindowText(edit), "Secret");
    // A third click leaves the box checked; the later step checks that it stays so.
    SendMessageA(check, BM_CLICK, 0, 0);  // left checked for the next prompt
    test_support::ClickButton(w, "Help");
  });
  robot.AnswerBox("OK");  // "Unable For Help"
  // The same prompt after the Help box: Enter in the edit accepts the typed password, and
  // extraction goes to "first".
  robot.OnWindow("Enter Password", [](HWND w) {
    // Enter in the text box is OK.
    PostMessageA(test_support::ChildrenOfClass(w, "Edit").at(0), WM_KEYDOWN, VK_RETURN, 0);
  });
  robot.AnswerBox("OK");  // success
  // Hidden after OK, the window keeps its check box; Cancel unloads it.
  robot.OnWindow("Enter Password", [](HWND w) {
    HWND check = test_support::FindChild(w, "Button", "Show Password");
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(test_support::ChildrenOfClass(w, "Edit").at(0), EM_GETPASSWORDCHAR, 0, 0), 0);
    EXPECT_EQ(test_support::WindowText(test_support::ChildrenOfClass(w, "Edit").at(0)), "");
    test_support::ClickButton(w, "Cancel");
  });
  // Cancel is reported as a wrong password.
  robot.AnswerBox("OK");  // wrong password
  // Third call: the check box is unchecked again. A password differing in case is submitted as a
  // carriage-return character.
  robot.OnWindow("Enter Password", [](HWND w) {
    EXPECT_EQ(SendMessageA(test_support::FindChild(w, "Button", "Show Password"), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    HWND edit = test_support::ChildrenOfClass(w, "Edit").at(0);
    test_support::SetText(edit, "secret");
    PostMessageA(edit, WM_CHAR, 13, 0);
  });
  robot.AnswerBox("OK");  // wrong password

  // Three calls take the queued steps in order: right password, Cancel, wrong case.
  for (const char* out : {"first", "second", "third"}) {
    Args a;
    a.ByRef(archive).ByRef(Folder(out));
    EXPECT_EQ(Call(c, "Extract_VEKZEM", a).hr, S_OK);
  }
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  EXPECT_EQ(fs::ReadFile(dir / "first\\locked\\s.txt"), "secret data");
  EXPECT_FALSE(fs::Exists(dir / "second\\locked\\s.txt"));
  EXPECT_FALSE(fs::Exists(dir / "third\\locked\\s.txt"));
  auto seen = robot.seen();
  ASSERT_EQ(seen.size(), 4u);
  ExpectBox(seen[0], "Arkelon", "Unable For Help", BoxIcon::Critical);
  ExpectBox(seen[1], "Arkelon", "All files sucess extract!!!", BoxIcon::Information);
  ExpectBox(seen[2], "Caution", "Invalid Password", BoxIcon::Critical);
  ExpectBox(seen[3], "Caution", "Invalid Password", BoxIcon::Critical);
  c->Release();
}

TEST_F(UnvekCom, FailedVekExtractionCarriesNumberAndDescription) {
  // Bytes that start like a container but cannot be read as one.
  std::string broken = Write("broken.vek", "VEK!no separator");
  // A member whose name climbs two folders up, next to an ordinary one.
  std::string evil = Write("evil.vek", Pack(vekcore::ContainerKind::Vek, {M("..\\..\\up.txt", "x"), M("ok.txt", "y")}));
  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);
  std::string out = Folder("out");
  Args a, b;
  a.ByRef(broken).ByRef(out);
  CallResult r = Call(c, "Extract_VEKZEM", a);
  // Late-bound failures come back as DISP_E_EXCEPTION, with the code and text in EXCEPINFO.
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, static_cast<HRESULT>(0x800A0005));
  EXPECT_EQ(r.description, "Invalid procedure call or argument");
  EXPECT_EQ(r.source, "Arkelon");

  b.ByValue(evil).ByValue(out);
  r = Call(c, "Extract_VEKZEM", b);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, static_cast<HRESULT>(0x800A0034));
  // The call fails naming the climbing member, yet the ordinary member is written and nothing
  // lands outside out.
  EXPECT_NE(r.description.find("..\\..\\up.txt"), std::string::npos) << r.description;
  EXPECT_EQ(fs::ReadFile(out + "\\evil\\ok.txt"), "y");
  EXPECT_FALSE(fs::Exists(dir / "up.txt"));

  // Early-bound callers get the code and an error object.
  IUnknown* early = nullptr;
  IID iid;
  {
    ITypeInfo* info = nullptr;
    c->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    // The dual interface's own IID, taken from the type info.
    iid = attr->guid;
    info->ReleaseTypeAttr(attr);
    info->Release();
  }
  ASSERT_EQ(c->QueryInterface(iid, reinterpret_cast<void**>(&early)), S_OK);
  // Slot 8 after IDispatch's seven: Extract_VEKZEM(BSTR*, BSTR*, VARIANT*).
  using ExtractFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, BSTR*, BSTR*, VARIANT*);
  // The object's first word points at its vtable; index 8 is the second method after IDispatch's
  // seven.
  auto extract = reinterpret_cast<ExtractFn>((*reinterpret_cast<void***>(early))[8]);
  BSTR path = SysAllocString(W(broken).c_str()), dest = SysAllocString(W(out).c_str());
  VARIANT result;
  VariantInit(&result);
  // Called directly, the method returns the failure code itself and leaves an error object on the
  // thread.
  EXPECT_EQ(extract(early, &path, &dest, &result), static_cast<HRESULT>(0x800A0005));
  IErrorInfo* error = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
  BSTR description = nullptr;
  error->GetDescription(&description);
  EXPECT_EQ(N(description), "Invalid procedure call or argument");
  SysFreeString(description);
  error->Release();
  SysFreeString(path);
  SysFreeString(dest);
  early->Release();
  c->Release();
}

// The 32-bit build's length_error (a string past 1 GiB) cannot be reached by a 64-bit test
// run: an exception injected at the boundary stands for it and for anything else thrown.
TEST_F(UnvekCom, EveryExceptionAtTheBoundaryBecomesAFailedCall) {
  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);
  IUnknown* early = nullptr;
  {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(c->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    ASSERT_EQ(c->QueryInterface(attr->guid, reinterpret_cast<void**>(&early)), S_OK);
    info->ReleaseTypeAttr(attr);
    info->Release();
  }
  using ExtractFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, BSTR*, BSTR*, VARIANT*);
  auto extract = reinterpret_cast<ExtractFn>((*reinterpret_cast<void***>(early))[8]);
  CLSID crc_class;
  ASSERT_EQ(CLSIDFromProgID(L"Arkelon.clsCRC", &crc_class), S_OK);
  struct Case {
    const char* inject;
    HRESULT code;
    std::string description;
  };
  // Each kind injected through VEK_COM_TEST_THROW must map to a fixed code and description, alike
  // for late-bound, vtable and class-factory calls.
  const Case cases[] = {
      {"length_error", static_cast<HRESULT>(0x800A0007), "Out of memory"},
      {"bad_alloc", static_cast<HRESULT>(0x800A0007), "Out of memory"},
      {"runtime_error", static_cast<HRESULT>(0x800A0005),
       "Invalid procedure call or argument (injected by VEK_COM_TEST_THROW)"},
      {"int", static_cast<HRESULT>(0x800A0005), "Invalid procedure call or argument (an unknown exception)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.inject);
    // The DLL runs in this process, so it sees the variable set here.
    SetEnvironmentVariableA("VEK_COM_TEST_THROW", k.inject);
    Args a;
    a.ByRef(dir / "any.vek").ByRef(dir.path());
    CallResult r = Call(c, "Extract_VEKZEM", a);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, k.code);
    EXPECT_EQ(r.description, k.description);
    EXPECT_EQ(r.source, "Arkelon");

    BSTR path = SysAllocString(L"any.vek"), dest = SysAllocString(L"C:\\");
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(extract(early, &path, &dest, &result), k.code);
    IErrorInfo* error = nullptr;
    if (GetErrorInfo(0, &error) == S_OK) {
      BSTR description = nullptr;
      error->GetDescription(&description);
      EXPECT_EQ(N(description), k.description);
      SysFreeString(description);
      error->Release();
    } else {
      ADD_FAILURE() << "no error object";
    }
    SysFreeString(path);
    SysFreeString(dest);

    IDispatch* crc = nullptr;
    // Creation through the class factory fails with the same code and hands back no object.
    EXPECT_EQ(CoCreateInstance(crc_class, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&crc)),
              k.code);
    EXPECT_EQ(crc, nullptr);
    if (crc) crc->Release();
  }
  // Clearing the variable turns injection off, so a missing file must then fail with some other
  // code.
  SetEnvironmentVariableA("VEK_COM_TEST_THROW", nullptr);
  Args after;
  after.ByRef(dir / "missing.vek").ByRef(dir.path());
  EXPECT_NE(Call(c, "Extract_VEKZEM", after).scode, static_cast<HRESULT>(0x800A0005)) << "the hook is off again";
  early->Release();
  c->Release();
}

// DllMain runs under the loader lock, perhaps on another thread: the windows are destroyed
// by DllCanUnloadNow on their own thread, and only there.
TEST_F(UnvekCom, WindowsAreTornDownByDllCanUnloadNowOnTheirThread) {
  std::string archive = Write("t.vek", Pack(vekcore::ContainerKind::Vek, {M("a.txt", "a")}));
  // Takes its own reference to the DLL to fetch DllCanUnloadNow from it.
  HMODULE module = LoadLibraryA(UNVEK_DLL_PATH);
  ASSERT_NE(module, nullptr);
  using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
  auto can_unload = reinterpret_cast<CanUnloadFn>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(can_unload, nullptr);
  {
    IDispatch* c = Create("Arkelon.Class1");
    ASSERT_NE(c, nullptr);
    Robot robot;
    robot.AnswerBox("OK");
    Args a;
    a.ByRef(archive).ByRef(Folder("torn"));
    EXPECT_EQ(Call(c, "Extract_VEKZEM", a).hr, S_OK);
    ASSERT_TRUE(robot.WaitDone()) << robot.pending();
    // The object is still alive here, so unloading is refused.
    EXPECT_EQ(can_unload(), S_FALSE);  // an object is alive
    c->Release();
  }
  HWND busy = FindWindowA("UnvekFrBusy", nullptr);
  ASSERT_NE(busy, nullptr);
  HRESULT elsewhere = S_OK;
  // Asked from another thread with no objects alive, it still declines and leaves the busy window
  // in place.
  std::thread other([&] { elsewhere = can_unload(); });
  other.join();
  EXPECT_EQ(elsewhere, S_FALSE);
  EXPECT_TRUE(IsWindow(busy));
  // On this thread, the one that made the window, it agrees, destroys the window and unregisters
  // its class.
  EXPECT_EQ(can_unload(), S_OK);
  EXPECT_FALSE(IsWindow(busy));
  WNDCLASSA wc{};
  EXPECT_FALSE(GetClassInfoA(module, "UnvekFrBusy", &wc));
  FreeLibrary(module);
}

TEST_F(UnvekCom, ViewerFillsTheHostsListViewAndTextBox) {
  std::string archive = Write("view.vek", Pack(vekcore::ContainerKind::Vek,
                                               {M("docs\\readme.txt", std::string(1000, 'a')), M("empty", "")},
                                               "Pw", "All about it"));
  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);
  auto state = std::make_shared<unvek_test::ListViewState>();
  auto text = std::make_shared<std::string>("before");
  IDispatch* lv = unvek_test::MakeListView(state);
  IDispatch* des = unvek_test::MakeTextBox(text);
  Robot robot;
  robot.OnWindow("Enter Password", [](HWND w) {
    test_support::SetText(test_support::ChildrenOfClass(w, "Edit").at(0), "Pw");
    test_support::ClickButton(w, "OK");
  });
  Args a;
  a.Object(nullptr).ByRef(archive).Object(lv).Object(des).Object(nullptr).Object(nullptr);
  CallResult r = Call(c, "vekviewer", a);
  EXPECT_EQ(r.hr, S_OK) << r.description;
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  ASSERT_EQ(state->rows.size(), 2u);
  EXPECT_EQ(state->rows[0][0], "docs\\readme.txt");
  // Sizes are shown with thousands separators.
  EXPECT_EQ(state->rows[0][1], "1,000");
  EXPECT_EQ(state->rows[0][5], "txt file");
  // The empty member fills all seven columns.
  EXPECT_EQ(state->rows[1], (std::vector<std::string>{"empty", "0", "0", "0 %", "A", "folder file", ""}));
  EXPECT_EQ(*text, "All about it");
  EXPECT_EQ(FindWindowA("UnvekFrProcess", nullptr), nullptr) << "a listing unloads the password window";

  // An argument of the wrong kind fails before anything is listed...
  state->clears = 0;
  Args wrong;
  // The text box is passed where the list view belongs.
  wrong.Object(nullptr).ByRef(archive).Object(des).Object(des).Object(nullptr).Object(nullptr);
  r = Call(c, "vekviewer", wrong);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, static_cast<HRESULT>(0x800A000D));
  EXPECT_EQ(r.description, "Type mismatch");
  Args text_for_object;
  text_for_object.Object(nullptr).ByRef(archive).ByValue("lv").Object(des).Object(nullptr).Object(nullptr);
  EXPECT_EQ(Call(c, "vekviewer", text_for_object).scode, static_cast<HRESULT>(0x800A000D));
  // Still zero, so neither failing call cleared the list.
  EXPECT_EQ(state->clears, 0);
  // ...but a file of another kind returns before the arguments are looked at.
  Args other;
  // Text that does not start like a container: the call returns S_OK, although the third argument
  // is text and the fourth a number.
  other.Object(nullptr).ByRef(Write("x.txt", "EAE!")).ByValue("lv").Long(1).Object(nullptr).Object(nullptr);
  EXPECT_EQ(Call(c, "vekviewer", other).hr, S_OK);
  lv->Release();
  des->Release();
  c->Release();
}

TEST_F(UnvekCom, AboutBox) {
  IDispatch* c = Create("Arkelon.Class1");
  ASSERT_NE(c, nullptr);
  Robot robot;
  robot.AnswerBox("OK");
  Args none;
  EXPECT_EQ(Call(c, "about", none).hr, S_OK);
  ASSERT_TRUE(robot.WaitDone()) << robot.pending();
  ASSERT_EQ(robot.seen().size(), 1u);
  EXPECT_EQ(robot.seen()[0].title, "ABOUT");
  EXPECT_EQ(robot.seen()[0].icon, BoxIcon::Information);
  // The text starts with the name and version, then CRLF.
  EXPECT_EQ(robot.seen()[0].text.substr(0, 12), "UnVek 1.01\r\n");
  c->Release();
}

// ---- clsCRC ------------------------------------------------------------------------------

TEST_F(UnvekCom, Crc32OverByteAndVariantArrays) {
  IDispatch* crc = Create("Arkelon.clsCRC");
  ASSERT_NE(crc, nullptr);
  // The nine ASCII digits as a zero-based byte array.
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 9);
  std::memcpy(bytes->pvData, "123456789", 9);
  {
    Args a;
    a.Array(bytes, VT_UI1).Long(8);
    CallResult r = Call(crc, "CRC32", a);
    EXPECT_EQ(r.hr, S_OK);
    // The well-known CRC-32 check value of "123456789".
    EXPECT_EQ(r.result_long, static_cast<LONG>(0xCBF43926));
  }
  {
    // Continuing from the CRC of "1234" over the whole array equals CRC-32 of "1234123456789".
    Args first, more;
    first.Array(bytes, VT_UI1).Long(3);
    LONG partial = Call(crc, "CRC32", first).result_long;
    // The third argument carries the running value from the first call.
    more.Array(bytes, VT_UI1).Long(8).Long(partial);
    SAFEARRAY* joined = SafeArrayCreateVector(VT_UI1, 0, 13);
    std::memcpy(joined->pvData, "1234123456789", 13);
    Args whole;
    whole.Array(joined, VT_UI1).Long(12);
    EXPECT_EQ(Call(crc, "CRC32", more).result_long, Call(crc, "CRC32", whole).result_long);
    SafeArrayDestroy(joined);
  }
  // The same digits as VT_I4 character codes in a VARIANT array must give the same result.
  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 9);
  for (LONG i = 0; i < 9; ++i) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = '1' + i;
    SafeArrayPutElement(variants, &i, &v);
  }
  {
    Args a;
    a.Array(variants, VT_VARIANT).Long(8);
    EXPECT_EQ(Call(crc, "CRC32", a).result_long, static_cast<LONG>(0xCBF43926));
    Args zero;
    zero.Array(variants, VT_VARIANT).Long(0);
    EXPECT_EQ(Call(crc, "CRC32", zero).result_long, 0);
    // Dim b() As Byte never sized is a null array: L = 0 gives 0 without looking at it.
    Args unsized, unsized_read;
    unsized.Array(nullptr, VT_UI1).Long(0);
    CallResult r = Call(crc, "CRC32", unsized);
    EXPECT_EQ(r.hr, S_OK) << r.description;
    EXPECT_EQ(r.result_long, 0);
    unsized_read.Array(nullptr, VT_UI1).Long(3);
    // Reading from the null array with a non-zero count raises an error, as does text passed where
    // an array belongs.
    EXPECT_EQ(Call(crc, "CRC32", unsized_read).scode, static_cast<HRESULT>(0x800A0009));
    Args text;
    text.ByValue("123456789").Long(8);
    EXPECT_EQ(Call(crc, "CRC32", text).scode, static_cast<HRESULT>(0x800A000D));
  }
  SafeArrayDestroy(variants);
  SafeArrayDestroy(bytes);
  crc->Release();
}

// ---- script hosts ------------------------------------------------------------------------

// Runs a script under cscript with the robot answering its message boxes; its echoes.
std::string RunScript(const std::string& script, const std::string& folder, int expected_boxes,
                      std::vector<SeenBox>* seen, DWORD* exit_code) {
  // The pipe is inheritable so the child can write stdout and stderr into it. The read end is then
  // made non-inheritable, so the child holds only the write end.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  CreatePipe(&read, &write, &sa, 0);
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  char system_dir[MAX_PATH];
  GetSystemDirectoryA(system_dir, MAX_PATH);
  std::string command = std::string("\"") + system_dir + "\\cscript.exe\" //nologo \"" + script + "\" \"" + folder + "\"";
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << command;
    return {};
  }
  // With the parent's write end closed, ReadFile sees end of file once the script exits.
  CloseHandle(write);
  std::string output;
  {
    // The robot watches the script's process, not this one.
    Robot robot(pi.dwProcessId);
    for (int i = 0; i < expected_boxes; ++i) robot.AnswerBox("OK");
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read, buf, sizeof buf, &n, nullptr) && n > 0) output.append(buf, n);
    // Only 5 s: the output has already ended, so the boxes should have been answered.
    EXPECT_TRUE(robot.WaitDone(std::chrono::seconds(5))) << robot.pending();
    *seen = robot.seen();
  }
  WaitForSingleObject(pi.hProcess, 60000);
  GetExitCodeProcess(pi.hProcess, exit_code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(read);
  // Carriage returns are removed so the expected text can use plain "\n".
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return output;
}

TEST_F(UnvekCom, VBScriptAndJScriptHosts) {
  Write("script.vek", Pack(vekcore::ContainerKind::Vek, {M("a.txt", "alpha"), M("sub\\b.txt", "beta")},
                           "", "Script description"));
  Write("broken.vek", "VEK!no separator");
  Folder("vbs");
  Folder("js");
  struct Script {
    const char* file;
    const char* expected;
    int boxes;
  };
  const Script scripts[] = {
      {UNVEK_SCRIPT_DIR "/unvek_test.vbs",
       "extract ok\n"
       "broken 5 Invalid procedure call or argument\n"
       "rows 2\na.txt|5|A|txt file\nsub\\b.txt|4|A|txt file\n"
       "description Script description\n"
       "mismatch 13\n"
       "crc -873187034\n",
       1},
      {UNVEK_SCRIPT_DIR "/unvek_test.js",
       "extract ok\n"
       "broken 5 Invalid procedure call or argument\n",
       1},
  };
  for (const auto& s : scripts) {
    std::vector<SeenBox> seen;
    // Starts at 99, so an exit code that was never read cannot pass as 0.
    DWORD code = 99;
    std::string out = RunScript(s.file, dir.path(), s.boxes, &seen, &code);
    EXPECT_EQ(out, s.expected) << s.file;
    EXPECT_EQ(code, 0u) << s.file;
    ASSERT_EQ(seen.size(), 1u) << s.file;
    // Icons are read only within the robot's own process.
    EXPECT_EQ(seen[0].title, "Arkelon");
    EXPECT_EQ(seen[0].text, "All files sucess extract!!");
  }
  // Each script extracts into the folder named for its language.
  EXPECT_EQ(fs::ReadFile(dir / "vbs\\script\\sub\\b.txt"), "beta");
  EXPECT_EQ(fs::ReadFile(dir / "js\\script\\a.txt"), "alpha");
}

}  // namespace
