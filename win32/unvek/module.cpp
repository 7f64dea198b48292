// unvek.dll's entry points: the four self-registration exports and the class table.
#include <windows.h>

#include "unvek_idl.h"
#include "win32/com/server.h"
#include "win32/unvek/classes.h"

namespace {

const win32::com::CreatableClass kClasses[] = {
    {&CLSID_Class1, "Arkelon.Class1", "Arkelon.Class1", unvek_win32::CreateClass1},
    {&CLSID_clsCRC, "Arkelon.clsCRC", "Arkelon.clsCRC", unvek_win32::CreateclsCRC},
};

const win32::com::ServerInfo kServer = {kClasses, sizeof kClasses / sizeof kClasses[0], &LIBID_Arkelon, 1, 0};

}  // namespace

extern "C" {

// Under the loader lock, possibly on another thread than the windows': destroying windows
// or unregistering classes here is unsafe. DllCanUnloadNow tears them down instead.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return win32::com::GetClassObject(kServer, clsid, iid, out);
}

// COM asks on the thread that uses the server: the shared windows live there, so they can be
// destroyed and their classes unregistered before the module goes.
STDAPI DllCanUnloadNow() {
  if (win32::com::ServerInUse()) return S_FALSE;
  try {
    if (!unvek_win32::ReleaseSharedUi()) return S_FALSE;
    unvek_win32::UnregisterWindowClasses();
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}

STDAPI DllRegisterServer() { return win32::com::RegisterServer(kServer); }

STDAPI DllUnregisterServer() { return win32::com::UnregisterServer(kServer); }

}  // extern "C"
