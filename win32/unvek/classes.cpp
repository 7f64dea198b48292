/*
 * Implements the two automation classes the module creates. Class1 hands about, archive extraction
 * and archive listing to unvek, and clsCRC computes a CRC-32 over a byte array. Each method can be
 * reached two ways: through its typed vtable override, or through InvokeMember's DISPID switch.
 * Both routes end in the same helpers: Extract, View, ReadBytes and Crc. Any call that shows
 * windows takes a UiLease, which hands out the shared PluginUi on the thread that created it and a
 * private one on any other thread. Only ReleaseSharedUi frees the shared one, and only on its own
 * thread.
 */
#include "win32/unvek/classes.h"

#include <span>
#include <vector>

#include "common/crc32.h"
#include "unvek/unvek.h"
#include "unvek_idl.h"
#include "vekcore/cls_crc.h"
#include "win32/com/dispatch.h"
#include "win32/unvek/host_controls.h"

namespace unvek_win32 {
namespace {

using common::Error;
using common::ErrorKind;
using win32::com::Arguments;
using win32::com::ComPtr;
using win32::com::DualObject;
using win32::com::FromBstr;

constexpr const char* kSource = "Arkelon";
// The shared Ui. The first UiLease creates it, and only ReleaseSharedUi deletes it and sets it
// back to null.
PluginUi* g_ui = nullptr;

// The ids InvokeMember switches on for Class1; any other id gives DISP_E_MEMBERNOTFOUND.
enum : DISPID { kabout = 1, kExtract_VEKZEM = 2, kvekviewer = 3 };
enum : DISPID { kCRC32 = 1 };

// A null pointer is handled like a null BSTR, so a missing by-reference argument does not crash.
std::string TextOf(BSTR* text) { return FromBstr(text ? *text : nullptr); }

class Class1 : public DualObject<_Class1> {
 public:
  Class1() : DualObject(IID__Class1, kSource) {}

  HRESULT STDMETHODCALLTYPE about() override {
    return Guard([] { unvek::about(*UiLease()); });
  }
  HRESULT STDMETHODCALLTYPE Extract_VEKZEM(BSTR* VekorZEM, BSTR* Destination, VARIANT* result) override {
    if (result) VariantInit(result);
    return Guard([&] { Extract(TextOf(VekorZEM), TextOf(Destination)); });
  }
  HRESULT STDMETHODCALLTYPE vekviewer(IDispatch** frm, BSTR* VekorZEM, IDispatch** lv, IDispatch** des,
                                      IDispatch** pic, IDispatch** list, VARIANT* result) override {
    if (result) VariantInit(result);
    // Each by-reference object argument may itself be null; the pointer it holds is wrapped as a
    // shared reference.
    auto object = [](IDispatch** p) { return ComPtr<IDispatch>::Share(p ? *p : nullptr); };
    return Guard([&] {
      // The objects are gathered inside a callback, so View reads them only after the archive kind
      // has been accepted.
      View(TextOf(VekorZEM), [&] { return Objects{object(frm), object(lv), object(des), object(pic), object(list)}; });
    });
  }

 protected:
  HRESULT InvokeMember(DISPID id, const Arguments& args, VARIANT*, UINT*) override {
    switch (id) {
      case kabout:
        if (args.count() != 0) return DISP_E_BADPARAMCOUNT;
        unvek::about(*UiLease());
        return S_OK;
      case kExtract_VEKZEM:
        if (args.count() != 2) return DISP_E_BADPARAMCOUNT;
        Extract(args.Text(0), args.Text(1));
        return S_OK;
      case kvekviewer:
        // The six arguments are frm, the archive name, lv, des, pic and list, which is why the
        // archive text is index 1.
        if (args.count() != 6) return DISP_E_BADPARAMCOUNT;
        View(args.Text(1), [&] {
          // Taken in the order the class always took them: list, pic, des, lv, frm.
          Objects o;
          o.list = args.Object(5, true);
          o.pic = args.Object(4, true);
          o.des = args.Object(3, true);
          o.lv = args.Object(2, true);
          o.frm = args.Object(0, true);
          return o;
        });
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  struct Objects {
    ComPtr<IDispatch> frm, lv, des, pic, list;
  };

  // The lease lives only for the call, so on a foreign thread its private windows are destroyed
  // when the extraction returns.
  static void Extract(const std::string& archive, const std::string& destination) {
    UiLease ui;
    unvek::Extract_VEKZEM(*ui, archive, destination);
  }

  template <class TakeObjects>
  static void View(const std::string& archive, TakeObjects take) {
    unvek::ArchiveKind kind = unvek::DetectArchiveKind(archive);
    if (kind != unvek::ArchiveKind::Zem) kind = unvek::DetectArchiveKind(archive);
    // An archive that is neither Zem nor Vek ends the call quietly, before any control argument is
    // read or checked.
    if (kind != unvek::ArchiveKind::Zem && kind != unvek::ArchiveKind::Vek) return;
    Objects o = take();
    // Only des and lv must answer the automation checks; frm, pic and list are taken but never
    // used here.
    if (!HostTextBox::Accepts(o.des.get()) || !HostListView::Accepts(o.lv.get())) {
      throw Error(ErrorKind::TypeMismatch);
    }
    HostListView lv(o.lv);
    HostTextBox des(o.des);
    UiLease ui;
    // Only after a Done outcome is the password prompt unloaded, so its next use starts with a
    // freshly built window.
    if (unvek::ListArchive(*ui, kind, archive, lv, des) == unvek::Outcome::Done) ui->UnloadPasswordPrompt();
  }
};

// Array access that ends with the scope.
class ArrayData {
 public:
  // Locking the data can fail, for example when the array has no data yet; this becomes a type
  // mismatch.
  explicit ArrayData(SAFEARRAY* a) : a_(a) {
    if (FAILED(SafeArrayAccessData(a_, &data_))) throw Error(ErrorKind::TypeMismatch);
  }
  // Unlocks on every exit from ReadBytes, including the throws in the middle of its loop.
  ~ArrayData() { SafeArrayUnaccessData(a_); }
  // Copying is removed so the array is unlocked exactly once.
  ArrayData(const ArrayData&) = delete;
  ArrayData& operator=(const ArrayData&) = delete;
  void* get() const { return data_; }

 private:
  SAFEARRAY* a_;
  void* data_ = nullptr;
};

// The bytes of a one-dimensional array and its lower bound.
struct ByteArray {
  std::vector<std::uint8_t> bytes;
  LONG lower = 0;
};

ByteArray ReadBytes(SAFEARRAY* a, VARTYPE type) {
  // An array never sized, as Basic says of reading one.
  if (!a) throw Error(ErrorKind::SubscriptOutOfRange);
  if (SafeArrayGetDim(a) != 1) throw Error(ErrorKind::TypeMismatch);
  ByteArray out;
  // The lower bound is kept because Crc counts lLen from index 0, not from the array's first
  // element.
  out.lower = a->rgsabound[0].lLbound;
  const ULONG n = a->rgsabound[0].cElements;
  ArrayData data(a);
  // A typed byte array is copied as it is; an array of variants is converted one element at a
  // time.
  if (type == VT_UI1) {
    auto* p = static_cast<const std::uint8_t*>(data.get());
    out.bytes.assign(p, p + n);
  } else if (type == VT_VARIANT) {
    // Script hosts build arrays of variants; each element must be a byte value.
    auto* p = static_cast<VARIANT*>(data.get());
    for (ULONG i = 0; i < n; ++i) {
      win32::com::Variant b;
      // Each element must convert to VT_UI1. For example, 300 yields DISP_E_OVERFLOW and is
      // reported as Overflow, while a string that is not a number is reported as a type mismatch.
      HRESULT hr = VariantChangeType(b.get(), &p[i], 0, VT_UI1);
      if (hr == DISP_E_OVERFLOW) throw Error(ErrorKind::Overflow);
      if (FAILED(hr)) throw Error(ErrorKind::TypeMismatch);
      out.bytes.push_back(V_UI1(&*b));
    }
  } else {
    throw Error(ErrorKind::TypeMismatch);
  }
  return out;
}

// clsCRC over elements 0 .. lLen of an array that may start at another index: elements that
// do not exist are skipped.
LONG Crc(const ByteArray& a, LONG lLen, LONG lcrc) {
  // A zero-based array goes straight to vekcore's clsCRC with lLen and lcrc unchanged; the range
  // logic below is only for other lower bounds.
  if (a.lower == 0) return vekcore::clsCRC().CRC32(a.bytes, lLen, lcrc);
  if (lLen == 0) return 0;
  // A negative length leaves the running CRC untouched.
  if (lLen < 0) return lcrc;
  const long long first = std::max<long long>(a.lower, 0);
  // Example: lower 2 with 5 bytes covers indices 2..6. With lLen 4, first is 2 and last is 4, so 3
  // bytes are hashed starting at offset 0 of the vector.
  const long long last = std::min<long long>(lLen, static_cast<long long>(a.lower) + static_cast<long long>(a.bytes.size()) - 1);
  // The requested range lies wholly outside the array, so nothing is hashed.
  if (last < first) return lcrc;
  return static_cast<LONG>(common::Crc32(static_cast<std::uint32_t>(lcrc), a.bytes.data() + (first - a.lower),
                                         static_cast<std::size_t>(last - first + 1)));
}

class clsCRC : public DualObject<_clsCRC> {
 public:
  clsCRC() : DualObject(IID__clsCRC, kSource) {}

  HRESULT STDMETHODCALLTYPE CRC32(SAFEARRAY** bArrayIn, LONG* lLen, LONG* lcrc, LONG* result) override {
    // lcrc may be null and then counts as 0; lLen and result may not.
    if (!lLen || !result) return E_POINTER;
    return Guard([&] {
      // L = 0 is 0 without looking at the array, which may never have been sized.
      *result = *lLen == 0 ? 0 : Crc(ReadBytes(bArrayIn ? *bArrayIn : nullptr, VT_UI1), *lLen, lcrc ? *lcrc : 0);
    });
  }

 protected:
  HRESULT InvokeMember(DISPID id, const Arguments& args, VARIANT* result, UINT*) override {
    if (id != kCRC32) return DISP_E_MEMBERNOTFOUND;
    if (args.count() < 2 || args.count() > 3) return DISP_E_BADPARAMCOUNT;
    const VARIANT& array = args[0];
    VARTYPE vt = V_VT(&array);
    // Only arrays are accepted. Both ARRAY and BYREF|ARRAY forms are handled below.
    if (!(vt & VT_ARRAY)) throw Error(ErrorKind::TypeMismatch);
    const LONG length = args.Long(1);
    LONG crc = 0;
    // L = 0 is 0 without looking at the array, which may never have been sized.
    if (length != 0) {
      // Script hosts often pass the array by reference, so the SAFEARRAY is taken through the
      // extra pointer when VT_BYREF is set.
      SAFEARRAY* a = (vt & VT_BYREF) ? (V_ARRAYREF(&array) ? *V_ARRAYREF(&array) : nullptr) : V_ARRAY(&array);
      const ByteArray bytes = ReadBytes(a, static_cast<VARTYPE>(vt & VT_TYPEMASK));
      // The third argument is optional; without it the CRC starts from 0.
      crc = Crc(bytes, length, args.Missing(2) ? 0 : args.Long(2));
    }
    if (result) {
      V_VT(result) = VT_I4;
      V_I4(result) = crc;
    }
    return S_OK;
  }
};

template <class T>
HRESULT Create(REFIID iid, void** out) {
  // nothrow makes an allocation failure a null pointer, which is then reported as E_OUTOFMEMORY
  // rather than thrown across the COM boundary.
  auto* object = new (std::nothrow) T();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  // Release runs whether or not QueryInterface succeeded, dropping the reference this function
  // holds.
  object->Release();
  return hr;
}

}  // namespace

HRESULT CreateClass1(REFIID iid, void** out) { return Create<Class1>(iid, out); }
HRESULT CreateclsCRC(REFIID iid, void** out) { return Create<clsCRC>(iid, out); }

UiLease::UiLease() {
  if (!g_ui) g_ui = new PluginUi();
  // The lease owns its Ui only when the caller's thread differs from the thread that created g_ui.
  owned_ = g_ui->thread() != GetCurrentThreadId();
  ui_ = owned_ ? new PluginUi() : g_ui;
}

UiLease::~UiLease() {
  if (owned_) delete ui_;
}

bool ReleaseSharedUi() {
  if (!g_ui) return true;
  // The shared windows must be destroyed on their own thread. Elsewhere this refuses, and
  // DllCanUnloadNow then keeps the module loaded.
  if (g_ui->thread() != GetCurrentThreadId()) return false;
  delete std::exchange(g_ui, nullptr);
  return true;
}

}  // namespace unvek_win32
