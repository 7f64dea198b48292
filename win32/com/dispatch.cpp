/*
 * Unpacks the arguments a host hands to Invoke, and makes late-bound calls on a host's own
 * objects. Arguments reads rgvarg back to front, follows one level of by-reference variant, then
 * converts with VariantChangeType, so a number, string or object arrives in any form the host
 * chose; a failed conversion throws common::Error. Automation turns a name into a DISPID, trying
 * IDispatchEx when plain lookup fails. It reverses the call-order arguments into Invoke's order,
 * and ErrorFromCall turns a failed Invoke into common::Error. Text borrows the caller's BSTR, so
 * the VARIANT it builds must not be cleared.
 */
#include "win32/com/dispatch.h"

#include <dispex.h>

#include <algorithm>
#include <vector>

namespace win32::com {
namespace {

using common::Error;
using common::ErrorKind;

const VARIANT& Follow(const VARIANT& v) {
  // Only a VT_BYREF|VT_VARIANT with a non-null pointer is followed, and only one level; a
  // by-reference string or object comes back unchanged, for the typed readers to unwrap.
  if (V_VT(&v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&v)) return *V_VARIANTREF(&v);
  return v;
}

}  // namespace

const VARIANT& Arguments::operator[](UINT i) const {
  // rgvarg holds the arguments last to first: with cArgs = 3, argument 0 is rgvarg[2] and argument
  // 2 is rgvarg[0]. i must be below count(), since nothing here checks it.
  return Follow(params_->rgvarg[params_->cArgs - 1 - i]);
}

bool Arguments::Missing(UINT i) const {
  // An index past the end counts as missing, as does the VT_ERROR/DISP_E_PARAMNOTFOUND marker a
  // host sends for an omitted optional argument.
  if (i >= count()) return true;
  const VARIANT& v = (*this)[i];
  return V_VT(&v) == VT_ERROR && V_ERROR(&v) == DISP_E_PARAMNOTFOUND;
}

std::string Arguments::Text(UINT i) const {
  const VARIANT& v = (*this)[i];
  if (V_VT(&v) == VT_BSTR) return FromBstr(V_BSTR(&v));
  // A by-reference string with a null pointer reads as empty text, the same as a null BSTR does
  // through FromBstr.
  if (V_VT(&v) == (VT_BYREF | VT_BSTR)) return FromBstr(V_BSTRREF(&v) ? *V_BSTRREF(&v) : nullptr);
  // Numbers and the like read as Basic would turn them into text.
  Variant text;
  // The converted BSTR lives in the self-clearing Variant and is freed when text goes out of
  // scope; an object, array or other variant that cannot become text throws TypeMismatch.
  if (FAILED(VariantChangeType(text.get(), const_cast<VARIANT*>(&v), 0, VT_BSTR))) throw Error(ErrorKind::TypeMismatch);
  return FromBstr(V_BSTR(&*text));
}

LONG Arguments::Long(UINT i) const {
  const VARIANT& v = (*this)[i];
  Variant n;
  HRESULT hr = VariantChangeType(n.get(), const_cast<VARIANT*>(&v), 0, VT_I4);
  // Overflow is told apart from other failures: a value such as 3000000000, too large for 32 bits,
  // raises Overflow, while text such as "abc" raises TypeMismatch.
  if (hr == DISP_E_OVERFLOW) throw Error(ErrorKind::Overflow);
  if (FAILED(hr)) throw Error(ErrorKind::TypeMismatch);
  return V_I4(&*n);
}

ComPtr<IDispatch> Arguments::Object(UINT i, bool nothing_ok) const {
  const VARIANT& v = (*this)[i];
  ComPtr<IDispatch> object;
  switch (V_VT(&v)) {
    // Share adds a reference, so the returned ComPtr owns one of its own and the host's variant
    // keeps its own.
    case VT_DISPATCH: object = ComPtr<IDispatch>::Share(V_DISPATCH(&v)); break;
    case VT_BYREF | VT_DISPATCH:
      object = ComPtr<IDispatch>::Share(V_DISPATCHREF(&v) ? *V_DISPATCHREF(&v) : nullptr);
      break;
    case VT_UNKNOWN:
    case VT_BYREF | VT_UNKNOWN: {
      IUnknown* u = V_VT(&v) == VT_UNKNOWN ? V_UNKNOWN(&v) : (V_UNKNOWNREF(&v) ? *V_UNKNOWNREF(&v) : nullptr);
      // An IUnknown that does not answer IDispatch is a type mismatch; a null IUnknown leaves
      // object empty and falls through to the Nothing check below.
      if (u && FAILED(u->QueryInterface(IID_IDispatch, object.put_void()))) throw Error(ErrorKind::TypeMismatch);
      break;
    }
    default: throw Error(ErrorKind::TypeMismatch);
  }
  // A null pointer in any of the forms above is Nothing, and it passes only when nothing_ok is
  // set.
  if (!object && !nothing_ok) throw Error(ErrorKind::TypeMismatch);
  return object;
}

namespace {

// Some script engines answer names only through IDispatchEx.
HRESULT FindId(IDispatch* object, const char* name, DISPID* id) {
  std::wstring wide = Wide(name);
  LPOLESTR names[] = {wide.data()};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
  if (SUCCEEDED(hr)) return hr;
  ComPtr<IDispatchEx> ex;
  // Without IDispatchEx, the GetIDsOfNames result is returned, so the caller sees the first
  // failure; the IDispatchEx lookup ignores case.
  if (FAILED(object->QueryInterface(__uuidof(IDispatchEx), ex.put_void()))) return hr;
  Bstr text(name);
  return ex->GetDispID(text.get(), fdexNameCaseInsensitive, id);
}

}  // namespace

DISPID Automation::Id(IDispatch* object, const char* name) {
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(FindId(object, name, &id))) {
    // Every lookup failure becomes InvalidArgument with the member's name in the text; Has makes
    // the same lookup without throwing.
    throw Error(ErrorKind::InvalidArgument,
                std::string("Object doesn't support this property or method: ") + name);
  }
  return id;
}

bool Automation::Has(IDispatch* object, const char* name) {
  DISPID id = DISPID_UNKNOWN;
  return SUCCEEDED(FindId(object, name, &id));
}

void Automation::Call(IDispatch* object, const char* name, WORD flags,
                      std::initializer_list<VARIANT> args, VARIANT* result) {
  DISPID id = Id(object, name);
  // Invoke wants the arguments last to first, so the call-order list is copied and reversed. These
  // are shallow VARIANT copies, so the caller keeps ownership of what they hold.
  std::vector<VARIANT> reversed(args.begin(), args.end());
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  DISPID put = DISPID_PROPERTYPUT;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // A property put passes its value as the single named argument DISPID_PROPERTYPUT. After the
    // reversal that value sits at rgvarg[0], which is where Invoke looks for the named one.
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;  // the value, which comes last in call order
  }
  EXCEPINFO excep{};
  UINT arg_err = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, &arg_err);
  // ErrorFromCall frees the strings the callee left in excep and maps its code to a Basic error
  // number.
  if (FAILED(hr)) throw ErrorFromCall(hr, excep);
}

ComPtr<IDispatch> Automation::GetObject(IDispatch* object, const char* name) {
  Variant v;
  // Both flags are set, so a member that hosts expose either as a property or as a method still
  // returns its object.
  Call(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, v.get());
  Variant d;
  // A result that cannot become an object, or one that is Nothing, is refused as a type mismatch.
  if (FAILED(VariantChangeType(d.get(), v.get(), 0, VT_DISPATCH)) || !V_DISPATCH(&*d)) {
    throw Error(ErrorKind::TypeMismatch);
  }
  // Share takes a reference of its own before d clears its reference at the end of the scope.
  return ComPtr<IDispatch>::Share(V_DISPATCH(&*d));
}

// Stands in for an omitted optional argument; it is the same marker that Arguments::Missing
// recognises.
VARIANT Automation::MissingArgument() {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ERROR;
  V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
  return v;
}

VARIANT Automation::Text(const Bstr& text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = text.get();  // borrowed: the caller's Bstr outlives the call
  return v;
}

VARIANT Automation::Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

}  // namespace win32::com
