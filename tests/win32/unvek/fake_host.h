// Automation objects that stand in for the host's controls: a list view with the members a
// Basic ListView offers (ListItems.Clear/Add, item.SubItems(i), ColumnHeaders.Count) and a
// text box with Text. They record what the plug-in did to them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace unvek_test {

// An IDispatch whose members are handlers; names are matched without regard to case.
class FakeObject : public IDispatch {
 public:
  using Handler = std::function<HRESULT(WORD flags, DISPPARAMS* params, VARIANT* result)>;
  void Member(const std::wstring& name, Handler handler);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override;
  virtual ~FakeObject() = default;

 private:
  LONG refs_ = 1;
  std::map<std::wstring, DISPID> ids_;
  std::vector<Handler> handlers_;
};

struct ListViewState {
  int columns = 7;
  int clears = 0;
  std::vector<std::vector<std::string>> rows;
};

// New objects with one reference each, for the caller to release.
FakeObject* MakeListView(std::shared_ptr<ListViewState> state);
FakeObject* MakeTextBox(std::shared_ptr<std::string> text);

}  // namespace unvek_test
