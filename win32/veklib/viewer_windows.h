// The Win32 view of the library's windows: frmMain renders the viewer model with real
// controls (a ListView with check boxes, push buttons, the file dialog and the folder
// picker) and Form1 is the About window. Layouts are twips at the display's DPI.
#pragma once

#include <windows.h>
#undef MessageBox  // platform::Ui has a member of this name

#include "platform/win32/win32_ui.h"
#include "veklib/ui/frm_main.h"

namespace veklib_win32 {

// Message boxes under the library's default title.
class LibraryUi : public platform::win32::Win32Ui {
 public:
  LibraryUi() : Win32Ui(veklib::kLibraryTitle) {}
};

// Shows a new frmMain modally on this thread and returns when it is closed.
void ShowViewerModal();

// Unregisters the window classes; false (and nothing done) while a window is open.
bool UnregisterWindowClasses();

// Control ids, which the tests also use.
enum : int {
  klblHeadLine = 101,
  klstInZip = 102,
  kchameleonButton1 = 103,
  kbtnUnzip = 104,
  kselected = 105,
  kchameleonButton2 = 106,
  klokasi = 107,
  kDriveList = 108,
  kDirList = 109,
  kFileList = 110,
  kImage1 = 201,
  kLabel1 = 202,
  kLabel2 = 203,
  kFrame1 = 204,
  kLabel3_0 = 210,  // Label3(i) is kLabel3_0 + i
};

}  // namespace veklib_win32
