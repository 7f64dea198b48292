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

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // On FreeLibrary (not at process exit) the windows and their classes must go first.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    unvek_win32::ReleaseSharedUi();
    unvek_win32::UnregisterWindowClasses();
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return win32::com::GetClassObject(kServer, clsid, iid, out);
}

STDAPI DllCanUnloadNow() {
  if (win32::com::ServerInUse()) return S_FALSE;
  return unvek_win32::ReleaseSharedUi() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() { return win32::com::RegisterServer(kServer); }

STDAPI DllUnregisterServer() { return win32::com::UnregisterServer(kServer); }

}  // extern "C"
