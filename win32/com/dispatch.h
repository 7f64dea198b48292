// Dual automation objects and automation calls. Objects take their names and type
// information from the embedded type library but unpack Invoke's arguments by hand, so a
// method accepts what every kind of host passes: by-reference strings from compiled Basic,
// variants by value or by reference from script hosts, plain by-value strings.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#undef MessageBox  // platform::Ui has a member of this name

#include <initializer_list>
#include <string>

#include "common/error.h"
#include "win32/com/com_ptr.h"
#include "win32/com/server.h"


namespace win32::com {

// A VARIANT that clears itself.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

// Arguments as Invoke receives them: the first argument is the last in rgvarg.
class Arguments {
 public:
  explicit Arguments(const DISPPARAMS* params) : params_(params) {}
  UINT count() const { return params_ ? params_->cArgs : 0; }
  // Argument i (0 = first), with a by-reference variant followed to what it holds.
  const VARIANT& operator[](UINT i) const;
  bool Missing(UINT i) const;
  // Throw common::Error(TypeMismatch) for arguments of the wrong kind.
  std::string Text(UINT i) const;
  LONG Long(UINT i) const;
  // An object; a null one ("Nothing") only when nothing_ok.
  ComPtr<IDispatch> Object(UINT i, bool nothing_ok) const;

 private:
  const DISPPARAMS* params_;
};

template <class Interface>
class DualObject : public Interface, public ISupportErrorInfo {
 public:
  DualObject(const IID& iid, const char* source) : iid_(iid), source_(source) { ObjectCreated(); }
  virtual ~DualObject() { ObjectDestroyed(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return GetTypeInfoOf(iid_, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    ComPtr<ITypeInfo> info;
    HRESULT hr = GetTypeInfoOf(iid_, info.put());
    if (FAILED(hr)) return hr;
    return DispGetIDsOfNames(info.get(), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* arg_err) override {
    if (params && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    if (result) VariantInit(result);
    try {
      ThrowIfTestAsks();
      return InvokeMember(id, Arguments(params), result, arg_err);
    } catch (...) {
      // Anything escaping here would reach the host's stack and end its process.
      return FailInvoke(excep, source_);
    }
  }

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return IsEqualIID(riid, iid_) ? S_OK : S_FALSE;
  }

 protected:
  // Late-bound calls; whatever they throw becomes DISP_E_EXCEPTION with EXCEPINFO filled.
  virtual HRESULT InvokeMember(DISPID id, const Arguments& args, VARIANT* result, UINT* arg_err) = 0;

  // Runs a vtable method's body; whatever it throws becomes its code and error object.
  template <class Body>
  HRESULT Guard(Body body) {
    try {
      ThrowIfTestAsks();
      body();
      return S_OK;
    } catch (...) {
      return FailCall(iid_, source_);
    }
  }

 private:
  LONG refs_ = 1;
  const IID& iid_;
  const char* source_;
};

// Late-bound calls on a host's objects. Failures throw common::Error with the callee's
// number and description.
class Automation {
 public:
  static DISPID Id(IDispatch* object, const char* name);
  static bool Has(IDispatch* object, const char* name);
  // args in call order; a VT_ERROR/DISP_E_PARAMNOTFOUND variant stands for a missing one.
  static void Call(IDispatch* object, const char* name, WORD flags, std::initializer_list<VARIANT> args,
                   VARIANT* result);
  static ComPtr<IDispatch> GetObject(IDispatch* object, const char* name);
  static VARIANT MissingArgument();
  static VARIANT Text(const Bstr& text);
  static VARIANT Long(LONG value);
};

}  // namespace win32::com
