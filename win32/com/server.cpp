/*
 * Implements the in-process server kit. A fresh class factory is built from the CreatableClass
 * table for each request. Each class and its ProgID get registry entries, and the type library is
 * registered from the module's own file. Module-wide counts of live objects and of server locks
 * are kept: factories and dual objects call ObjectCreated when built and ObjectDestroyed when
 * destroyed, and LockServer moves g_locks, so ServerInUse can tell when the DLL may unload. Errors
 * cross the COM boundary two ways: FailInvoke fills EXCEPINFO for late-bound calls, while FailCall
 * sets the thread's error object for vtable calls. ErrorFromCall converts the errors that called
 * objects return.
 */
#include "win32/com/server.h"

#include <olectl.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "platform/win32/wide_text.h"

namespace win32::com {

// Declared ahead so that RegisterServer and UnregisterServer can wrap them in their catch-all
// handlers before the definitions appear.
HRESULT RegisterServerOrThrow(const ServerInfo& server);
HRESULT UnregisterServerOrThrow(const ServerInfo& server);

namespace {

// Module-wide counts, changed only through Interlocked calls and read by ServerInUse.
LONG g_objects = 0;
LONG g_locks = 0;

class ClassFactory : public IClassFactory {
 public:
  // The factory counts as a live object, so the module stays loaded while a client holds one.
  explicit ClassFactory(const CreatableClass& c) : class_(c) { ObjectCreated(); }
  virtual ~ClassFactory() { ObjectDestroyed(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and IClassFactory are answered; a successful query adds a reference for the
    // caller.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused. A throw from the class's create function, or from the test hook, is
    // turned into a code and an error object for riid instead of escaping to the client.
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      ThrowIfTestAsks();
      return class_.create(riid, out);
    } catch (...) {
      return FailCall(riid, "CreateInstance");
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // Each lock adds one to g_locks until a matching unlock, which keeps ServerInUse true even
    // with no live object.
    if (lock) InterlockedIncrement(&g_locks);
    else InterlockedDecrement(&g_locks);
    return S_OK;
  }

 private:
  // Starts at one for the creator's reference, which GetClassObject drops after its query.
  LONG refs_ = 1;
  // A reference into the caller's class table, which must outlive the factory.
  const CreatableClass& class_;
};

std::string GuidText(const GUID& guid) {
  wchar_t text[64] = {};
  // The braced GUID text is 38 characters plus the terminator, well within the 64-character
  // buffer.
  StringFromGUID2(guid, text, 64);
  return Narrow(text, -1);
}

class Key {
 public:
  Key(HKEY parent, const std::string& path) {
    // If the key cannot be created or opened, key_ is left null, and every later Set on it then
    // reports false without writing.
    if (RegCreateKeyExW(parent, Wide(path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // The module's path may hold any character: values are written wide.
  bool Set(const char* name, const std::string& value) {
    // A null name writes the key's default value. The size in bytes counts the terminating null:
    // "abc" takes (3 + 1) * 2 = 8 bytes.
    const std::wstring wide_name = name ? Wide(name) : std::wstring();
    const std::wstring wide = Wide(value);
    return key_ && RegSetValueExW(key_, name ? wide_name.c_str() : nullptr, 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(wide.c_str()),
                                  static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

// Picks the registration kind that matches the pointer size this module was built with.
SYSKIND ThisSysKind() { return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32; }

}  // namespace

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // Asks for the module that contains this function's own code, so a DLL gets its own handle and
  // not the host executable's. UNCHANGED_REFCOUNT takes no reference, so nothing has to free the
  // handle.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

void RegisterWindowClassOnce(const wchar_t* name, WNDPROC proc) {
  WNDCLASSW wc{};
  HINSTANCE instance = ThisModule();
  // If GetClassInfoW succeeds, the class is already registered and the call does nothing.
  if (GetClassInfoW(instance, name, &wc)) return;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour index plus one stands for that colour's brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

std::string ModulePath(HMODULE module) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    // GetModuleFileNameW returns the full buffer size when it had to cut the path short, so the
    // buffer doubles (260, 520, 1040, ...) until the returned length is smaller than the buffer.
    DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) return Narrow(path.data(), static_cast<int>(n));
    path.resize(path.size() * 2);
  }
}

void ObjectCreated() { InterlockedIncrement(&g_objects); }
void ObjectDestroyed() { InterlockedDecrement(&g_objects); }
// Both counts must reach zero before the DLL may unload.
bool ServerInUse() { return g_objects > 0 || g_locks > 0; }

HRESULT GetClassObject(const ServerInfo& server, REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (std::size_t i = 0; i < server.class_count; ++i) {
    if (!IsEqualCLSID(clsid, *server.classes[i].clsid)) continue;
    auto* factory = new (std::nothrow) ClassFactory(server.classes[i]);
    if (!factory) return E_OUTOFMEMORY;
    // The query adds the caller's reference and Release drops the creation reference. On success
    // the caller holds the only reference; on failure the factory is deleted here.
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterServer(const ServerInfo& server) {
  try {
    return RegisterServerOrThrow(server);
  } catch (...) {
    // Any exception, such as a failed allocation while building the key strings, is reported as a
    // class registration failure.
    return SELFREG_E_CLASS;
  }
}

HRESULT RegisterServerOrThrow(const ServerInfo& server) {
  // Every class's InprocServer32 value points at this path, and the same file is loaded as the
  // type library below.
  const std::string path = ModulePath(ThisModule());
  const std::string libid = GuidText(*server.type_library);
  // Major 1 and minor 0, for example, give "1.0".
  const std::string version = std::to_string(server.major) + "." + std::to_string(server.minor);
  for (std::size_t i = 0; i < server.class_count; ++i) {
    const CreatableClass& c = server.classes[i];
    const std::string clsid_key = "CLSID\\" + GuidText(*c.clsid);
    // The && chain short-circuits: once any value fails, no later value of that class is set, and
    // SELFREG_E_CLASS is returned. Values already written stay in place.
    bool ok = Key(HKEY_CLASSES_ROOT, clsid_key).Set(nullptr, c.description);
    Key inproc(HKEY_CLASSES_ROOT, clsid_key + "\\InprocServer32");
    ok = ok && inproc.Set(nullptr, path) && inproc.Set("ThreadingModel", "Apartment");
    ok = ok && Key(HKEY_CLASSES_ROOT, clsid_key + "\\ProgID").Set(nullptr, c.prog_id);
    ok = ok && Key(HKEY_CLASSES_ROOT, clsid_key + "\\TypeLib").Set(nullptr, libid);
    ok = ok && Key(HKEY_CLASSES_ROOT, clsid_key + "\\Version").Set(nullptr, version);
    ok = ok && Key(HKEY_CLASSES_ROOT, clsid_key + "\\Programmable").Set(nullptr, "");
    ok = ok && Key(HKEY_CLASSES_ROOT, c.prog_id).Set(nullptr, c.prog_id);
    ok = ok && Key(HKEY_CLASSES_ROOT, std::string(c.prog_id) + "\\CLSID").Set(nullptr, GuidText(*c.clsid));
    if (!ok) return SELFREG_E_CLASS;
  }
  ComPtr<ITypeLib> library;
  std::wstring wide = Wide(path);
  // REGKIND_REGISTER loads the TYPELIB resource from the module file and registers it; the ComPtr
  // then releases the loaded library.
  if (FAILED(LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, library.put()))) return SELFREG_E_TYPELIB;
  return S_OK;
}

HRESULT UnregisterServer(const ServerInfo& server) {
  try {
    return UnregisterServerOrThrow(server);
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

HRESULT UnregisterServerOrThrow(const ServerInfo& server) {
  for (std::size_t i = 0; i < server.class_count; ++i) {
    const CreatableClass& c = server.classes[i];
    // Deleting the whole CLSID and ProgID trees removes every subkey the registration wrote; the
    // results are not checked.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidText(*c.clsid)).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, c.prog_id);
  }
  // Missing keys are no failure: unregistering twice is harmless.
  UnRegisterTypeLib(*server.type_library, server.major, server.minor, LOCALE_NEUTRAL, ThisSysKind());
  return S_OK;
}

HRESULT GetTypeInfoOf(REFGUID iid, ITypeInfo** info) {
  static ITypeLib* library = nullptr;  // kept for the module's life
  if (!library) {
    std::wstring path;
    try {
      // Only the path conversion can throw here; because this function returns codes rather than
      // throwing, the throw is reported as out of memory.
      path = Wide(ModulePath(ThisModule()));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    // REGKIND_NONE loads without touching the registry, so type information is available even when
    // the server was never registered.
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
  }
  // An interface that is not in the library yields the library's error code, which GetIDsOfNames
  // and GetTypeInfo pass on to their callers.
  return library->GetTypeInfoOfGuid(iid, info);
}

std::wstring Wide(const std::string& text) { return platform::win32::Utf8ToWide(text); }

std::string Narrow(const wchar_t* text, int length) { return platform::win32::WideToUtf8(text, length); }

std::string FromBstr(BSTR text) {
  // SysStringLen gives the length in characters, so embedded nulls survive the conversion; a null
  // BSTR reads as empty text.
  return text ? Narrow(text, static_cast<int>(SysStringLen(text))) : std::string();
}

Bstr::Bstr(const std::string& text) {
  std::wstring wide = Wide(text);
  // The BSTR is allocated with an explicit length, so any embedded nulls in the text are kept.
  b_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

HRESULT ErrorCode(const common::Error& e) {
  // The mask keeps only the low 16 bits of the number.
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, e.number() & 0xFFFF);
}

void FillExcepInfo(EXCEPINFO* info, const common::Error& e, const char* source) {
  if (!info) return;
  *info = EXCEPINFO{};
  info->bstrSource = Bstr(source).detach();
  info->bstrDescription = Bstr(e.description()).detach();
  info->scode = ErrorCode(e);
}

HRESULT ReportError(const common::Error& e, REFIID iid, const char* source) {
  ComPtr<ICreateErrorInfo> create;
  // When no error object can be created, only the code is returned. The GUID is the interface that
  // was called, which InterfaceSupportsErrorInfo answers for.
  if (SUCCEEDED(CreateErrorInfo(create.put()))) {
    create->SetGUID(iid);
    std::wstring s = Wide(source), d = Wide(e.description());
    create->SetSource(s.data());
    create->SetDescription(d.data());
    ComPtr<IErrorInfo> info = create.As<IErrorInfo>(IID_IErrorInfo);
    // SetErrorInfo keeps its own reference, so the local ComPtrs can release theirs.
    SetErrorInfo(0, info.get());
  }
  return ErrorCode(e);
}

common::Error ErrorFromCall(HRESULT hr, const EXCEPINFO& given) {
  EXCEPINFO info = given;
  // A callee may defer filling EXCEPINFO, so its callback runs before any field is read.
  if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  // With DISP_E_EXCEPTION, the callee's scode is the real error, or its wCode when scode is zero;
  // any other failure code is used as it is.
  HRESULT code = hr == DISP_E_EXCEPTION ? (info.scode ? info.scode : static_cast<HRESULT>(info.wCode)) : hr;
  std::string description = FromBstr(info.bstrDescription);
  // The callee's strings belong to the caller, so all three are freed once the description has
  // been copied.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  // Only FACILITY_CONTROL codes carry a Basic number: 0x800A0035 gives 53, while a code from any
  // other facility gives 0.
  int number = HRESULT_FACILITY(code) == FACILITY_CONTROL ? HRESULT_CODE(code) : 0;
  // A type mismatch that Invoke itself reports maps to the library's TypeMismatch number.
  if (hr == DISP_E_TYPEMISMATCH) number = static_cast<int>(common::ErrorKind::TypeMismatch);
  if (description.empty()) {
    char text[64];
    // Prints the code as eight hex digits. This text is used only when no number was found;
    // otherwise the description is the standard one for that number.
    wsprintfA(text, "Automation error %08lX", static_cast<unsigned long>(code));
    description = number ? common::StandardDescription(static_cast<common::ErrorKind>(number)) : text;
  }
  // Numbers outside the Basic set keep their text; the kind says only that a call failed.
  return common::Error(number ? static_cast<common::ErrorKind>(number) : common::ErrorKind::InvalidArgument,
                       description);
}

HRESULT FailInvoke(EXCEPINFO* info, const char* source) noexcept {
  try {
    FillExcepInfo(info, common::CurrentExceptionAsError(), source);
    // DISP_E_EXCEPTION tells the host to read the error from the EXCEPINFO just filled.
    return DISP_E_EXCEPTION;
  } catch (...) {
    return E_OUTOFMEMORY;  // not even the description could be made
  }
}

HRESULT FailCall(REFIID iid, const char* source) noexcept {
  try {
    // The returned code carries the Basic number, and the error object carries the description.
    return ReportError(common::CurrentExceptionAsError(), iid, source);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void ThrowIfTestAsks() {
  char name[32] = {};
  // The result is 0 when the variable is unset, and at least the buffer size when the value does
  // not fit; both cases leave the hook off.
  const DWORD n = GetEnvironmentVariableA("VEK_COM_TEST_THROW", name, sizeof name);
  if (n == 0 || n >= sizeof name) return;
  const std::string what(name, n);
  // Resizing past max_size makes the library itself throw std::length_error; a name that matches
  // none of these throws nothing.
  if (what == "length_error") std::string().resize(std::string().max_size() + 1);
  if (what == "bad_alloc") throw std::bad_alloc();
  if (what == "runtime_error") throw std::runtime_error("injected by VEK_COM_TEST_THROW");
  if (what == "int") throw 42;
}

}  // namespace win32::com
