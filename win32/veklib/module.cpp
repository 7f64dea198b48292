// veklib.dll's entry points: the four self-registration exports and the class table.
#include <windows.h>

#include "veklib_idl.h"
#include "win32/com/server.h"
#include "win32/veklib/class1.h"

namespace {

const win32::com::CreatableClass kClasses[] = {
    {&CLSID_Class1, "RAVe.Class1", "RAVe.Class1", veklib_win32::CreateClass1},
};

const win32::com::ServerInfo kServer = {kClasses, sizeof kClasses / sizeof kClasses[0], &LIBID_RAVe, 1, 0};

}  // namespace

extern "C" {

// Nothing under the loader lock: windows are torn down by DllCanUnloadNow on their thread.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return win32::com::GetClassObject(kServer, clsid, iid, out);
}

STDAPI DllCanUnloadNow() {
  if (win32::com::ServerInUse()) return S_FALSE;
  try {
    return veklib_win32::ReleaseWindows() ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

STDAPI DllRegisterServer() { return win32::com::RegisterServer(kServer); }

STDAPI DllUnregisterServer() { return win32::com::UnregisterServer(kServer); }

}  // extern "C"
