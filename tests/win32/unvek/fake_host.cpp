/*
 * Builds IDispatch objects out of handler lambdas, so a test can stand in for a late-bound host.
 * Member gives each lowercased name the next DISPID from 1. GetIDsOfNames looks names up, and
 * Invoke calls the handler at DISPID − 1. MakeListView and MakeTextBox wire handlers that write
 * into state the test shares. Child objects are created on each access and either handed out
 * through the result or released when no result is wanted.
 */
#include "tests/win32/unvek/fake_host.h"

#include <algorithm>
#include <cwctype>

namespace unvek_test {
namespace {

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Uses the BSTR's stored length rather than a terminator, so no null is appended to the result.
std::string Narrow(BSTR b) {
  if (!b) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, b, static_cast<int>(SysStringLen(b)), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, b, static_cast<int>(SysStringLen(b)), s.data(), n, nullptr, nullptr);
  return s;
}

// Argument i in call order, as text or a number.
std::string TextArg(DISPPARAMS* p, UINT i) {
  VARIANT v;
  VariantInit(&v);
  VariantChangeType(&v, &p->rgvarg[p->cArgs - 1 - i], 0, VT_BSTR);
  std::string s = Narrow(V_BSTR(&v));
  VariantClear(&v);
  return s;
}

LONG LongArg(DISPPARAMS* p, UINT i) {
  VARIANT v;
  VariantInit(&v);
  VariantChangeType(&v, &p->rgvarg[p->cArgs - 1 - i], 0, VT_I4);
  return V_I4(&v);
}

// The new object's single reference passes into the result. When the caller wants no result, it is
// released instead, which deletes it.
void ReturnObject(VARIANT* result, IDispatch* object) {
  if (!result) {
    object->Release();
    return;
  }
  V_VT(result) = VT_DISPATCH;
  V_DISPATCH(result) = object;
}

}  // namespace

void FakeObject::Member(const std::wstring& name, Handler handler) {
  // DISPIDs start at 1, so 0 and negative ids are never handed out. Registering a name again
  // points it at the new handler.
  ids_[Lower(name)] = static_cast<DISPID>(handlers_.size() + 1);
  handlers_.push_back(std::move(handler));
}

HRESULT FakeObject::QueryInterface(REFIID riid, void** out) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeObject::Release() {
  // The count starts at 1, so the creator's one Release deletes the object.
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

// Every name is resolved even after one fails. Unknown names get DISPID_UNKNOWN, and the whole
// call reports DISP_E_UNKNOWNNAME.
HRESULT FakeObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    auto it = ids_.find(Lower(names[i]));
    ids[i] = it == ids_.end() ? DISPID_UNKNOWN : it->second;
    if (it == ids_.end()) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT FakeObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO*, UINT*) {
  // Ids outside 1..handlers_.size() are rejected before indexing.
  if (id < 1 || static_cast<std::size_t>(id) > handlers_.size()) return DISP_E_MEMBERNOTFOUND;
  if (result) VariantInit(result);
  return handlers_[static_cast<std::size_t>(id - 1)](flags, params, result);
}

FakeObject* MakeListView(std::shared_ptr<ListViewState> state) {
  auto* lv = new FakeObject();
  lv->Member(L"ListItems", [state](WORD, DISPPARAMS*, VARIANT* result) {
    // A fresh collection object on every access; all of them write to the same state.
    auto* items = new FakeObject();
    items->Member(L"Clear", [state](WORD, DISPPARAMS*, VARIANT*) {
      state->rows.clear();
      ++state->clears;
      return S_OK;
    });
    items->Member(L"Add", [state](WORD, DISPPARAMS* p, VARIANT* result) {
      // Only the third argument is kept, as column 0 of a new row; the call needs exactly three.
      if (p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
      state->rows.push_back({TextArg(p, 2)});
      const std::size_t row = state->rows.size() - 1;
      auto* item = new FakeObject();
      item->Member(L"SubItems", [state, row](WORD flags, DISPPARAMS* p, VARIANT*) {
        // An assignment SubItems(index) = value arrives as a property put with the index plus one
        // named argument, the value.
        if (!(flags & DISPATCH_PROPERTYPUT) || p->cArgs != 2 || p->cNamedArgs != 1) return DISP_E_BADPARAMCOUNT;
        const LONG index = LongArg(p, 0);
        // With the default 7 columns, indexes 1 to 6 are accepted. The row grows as needed to hold
        // the index.
        if (index < 1 || index >= state->columns) return DISP_E_BADINDEX;
        auto& cells = state->rows[row];
        if (cells.size() <= static_cast<std::size_t>(index)) cells.resize(static_cast<std::size_t>(index) + 1);
        cells[static_cast<std::size_t>(index)] = TextArg(p, 1);
        return S_OK;
      });
      ReturnObject(result, item);
      return S_OK;
    });
    ReturnObject(result, items);
    return S_OK;
  });
  lv->Member(L"ColumnHeaders", [state](WORD, DISPPARAMS*, VARIANT* result) {
    auto* headers = new FakeObject();
    headers->Member(L"Count", [state](WORD, DISPPARAMS*, VARIANT* result) {
      V_VT(result) = VT_I4;
      V_I4(result) = state->columns;
      return S_OK;
    });
    ReturnObject(result, headers);
    return S_OK;
  });
  return lv;
}

FakeObject* MakeTextBox(std::shared_ptr<std::string> text) {
  auto* box = new FakeObject();
  box->Member(L"Text", [text](WORD flags, DISPPARAMS* p, VARIANT* result) {
    if (flags & DISPATCH_PROPERTYPUT) {
      *text = TextArg(p, 0);
      return S_OK;
    }
    V_VT(result) = VT_BSTR;
    // Converts from UTF-8 at the string's exact length into a BSTR of that length, which the
    // caller frees.
    int n = MultiByteToWideChar(CP_UTF8, 0, text->data(), static_cast<int>(text->size()), nullptr, 0);
    V_BSTR(result) = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    MultiByteToWideChar(CP_UTF8, 0, text->data(), static_cast<int>(text->size()), V_BSTR(result), n);
    return S_OK;
  });
  return box;
}

}  // namespace unvek_test
