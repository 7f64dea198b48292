// Class1 of type library RAVe: ShowForm opens the viewer modally, openZIP is a placeholder.
#pragma once

#include <windows.h>
#undef MessageBox  // platform::Ui has a member of this name

namespace veklib_win32 {

HRESULT CreateClass1(REFIID iid, void** out);

// Unregisters the window classes when no window of the module is open; false otherwise.
bool ReleaseWindows();

}  // namespace veklib_win32
