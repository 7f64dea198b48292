/*
 * Exposes one COM class, Class1, through both its vtable and IDispatch. ShowForm opens the viewer
 * window modally, and openZIP runs veklib::openZIP with a LibraryUi. CreateClass1 is the factory
 * that the module's class table calls. ReleaseWindows lets the module unregister the window
 * classes once no window is open.
 */
#include "win32/veklib/class1.h"

#include "veklib/ui/frm_main.h"
#include "veklib_idl.h"
#include "win32/com/dispatch.h"
#include "win32/veklib/viewer_windows.h"

namespace veklib_win32 {
namespace {

using win32::com::Arguments;
using win32::com::DualObject;

constexpr const char* kSource = "RAVe";
enum : DISPID { kShowForm = 1, kopenZIP = 2 };

class Class1 : public DualObject<_Class1> {
 public:
  Class1() : DualObject(IID__Class1, kSource) {}

  HRESULT STDMETHODCALLTYPE ShowForm() override {
    return Guard([] { ShowViewerModal(); });
  }
  // The arguments are not used.
  HRESULT STDMETHODCALLTYPE openZIP(BSTR*, IDispatch**, IDispatch**, VARIANT* result) override {
    if (result) VariantInit(result);
    return Guard([] { OpenZip(); });
  }

 protected:
  // Late-bound calls arrive here by DISPID. Each member checks its argument count before running
  // the same work as its vtable method, and any other DISPID is reported as not found.
  HRESULT InvokeMember(DISPID id, const Arguments& args, VARIANT*, UINT*) override {
    switch (id) {
      case kShowForm:
        if (args.count() != 0) return DISP_E_BADPARAMCOUNT;
        ShowViewerModal();
        return S_OK;
      case kopenZIP:
        if (args.count() != 3) return DISP_E_BADPARAMCOUNT;
        OpenZip();
        return S_OK;  // the result stays empty
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  static void OpenZip() {
    LibraryUi ui;
    veklib::openZIP(ui);
  }
};

}  // namespace

HRESULT CreateClass1(REFIID iid, void** out) {
  auto* object = new (std::nothrow) Class1();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  // The creation reference is dropped once QueryInterface has given the caller its own, so a
  // failed query leaves nothing behind.
  object->Release();
  return hr;
}

bool ReleaseWindows() { return UnregisterWindowClasses(); }

}  // namespace veklib_win32
