// A small in-process COM server kit: one generic class factory fed by a table of creatable
// classes, self-registration of classes, ProgIDs and the type library embedded in the
// module, module lifetime counting, and the conversions every automation method needs.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#undef MessageBox  // platform::Ui has a member of this name

#include <string>

#include "common/error.h"
#include "win32/com/com_ptr.h"


namespace win32::com {

struct CreatableClass {
  const CLSID* clsid;
  const char* prog_id;      // "Library.Class"
  const char* description;  // default value of the CLSID key
  // Creates an object and asks it for iid.
  HRESULT (*create)(REFIID iid, void** out);
};

struct ServerInfo {
  const CreatableClass* classes;
  std::size_t class_count;
  const GUID* type_library;  // embedded as resource TYPELIB 1
  WORD major;
  WORD minor;
};

// The module this code is linked into, and its full path.
HMODULE ThisModule();
std::string ModulePath(HMODULE module);
// Registers a window class of this module (arrow cursor, button-face background) unless it
// is registered already, so each window of a server may ask before it is made.
void RegisterWindowClassOnce(const wchar_t* name, WNDPROC proc);

// Live objects and server locks; the DLL may unload when both are zero.
void ObjectCreated();
void ObjectDestroyed();
bool ServerInUse();

HRESULT GetClassObject(const ServerInfo& server, REFCLSID clsid, REFIID iid, void** out);
// Classes under HKCR\CLSID with ThreadingModel Apartment, their ProgIDs, and the type library.
HRESULT RegisterServer(const ServerInfo& server);
HRESULT UnregisterServer(const ServerInfo& server);

// Type information of an interface, from the type library inside this module.
HRESULT GetTypeInfoOf(REFGUID iid, ITypeInfo** info);

// The core's UTF-8 <-> COM strings, without loss. A host that passes plain ASCII or Latin
// text in a BSTR gets the same characters back.
std::wstring Wide(const std::string& text);
std::string Narrow(const wchar_t* text, int length = -1);
std::string FromBstr(BSTR text);

class Bstr {
 public:
  explicit Bstr(const std::string& text);
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR detach() { return std::exchange(b_, nullptr); }

 private:
  BSTR b_;
};

// Basic run-time errors travel as FACILITY_CONTROL codes: 0x800A0000 + the number.
HRESULT ErrorCode(const common::Error& e);
void FillExcepInfo(EXCEPINFO* info, const common::Error& e, const char* source);
// For calls through the vtable: the error object that the caller reads back.
HRESULT ReportError(const common::Error& e, REFIID iid, const char* source);
// An error a called automation object reported, as the one error type.
common::Error ErrorFromCall(HRESULT hr, const EXCEPINFO& info);

// Called inside catch (...) at an entry point: whatever is being handled becomes the failed
// call (common::CurrentExceptionAsError: length_error and bad_alloc are error 7, anything
// else error 5 with a description). Neither lets an exception out.
HRESULT FailInvoke(EXCEPINFO* info, const char* source) noexcept;
HRESULT FailCall(REFIID iid, const char* source) noexcept;
// Test hook: while the environment variable VEK_COM_TEST_THROW names an exception
// ("length_error", "bad_alloc", "runtime_error" or "int"), every guarded entry point throws
// it inside its guard, so a test shows that nothing escapes to the host.
void ThrowIfTestAsks();

}  // namespace win32::com
