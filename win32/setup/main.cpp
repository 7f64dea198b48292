// setup.exe: start-up, then the wizard's pages as real windows until the installer ends.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "Engine/start_up.h"
#include "Engine/wizard.h"
#include "pictures.h"
#include "platform/shell.h"
#include "platform/win32/win32_ui.h"
#include "setup_windows.h"

// Runs the installer. COM and the common controls start first, and StartUp reads the settings and
// package through a plain UI. The wizard is then wired to its window view and started. The message
// loop runs until the view posts WM_QUIT when the wizard ends.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The folder picker is a shell (COM) dialog.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  platform::Shell& shell = platform::SystemShell();
  int status = 1;
  {
    platform::win32::Win32Ui start_ui("Setup");
    auto start = setup::StartUp(start_ui, shell);
    if (!start) return 1;

    platform::win32::Win32Ui ui(start->settings.Text2);
    setup_win32::Pictures pictures(start->settings);
    setup::Wizard wizard(start->settings, ui, shell, start->package_path);
    setup_win32::SetupWindows windows(wizard, pictures);
    wizard.SetView(&windows);
    wizard.Start();

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      // Keys meant for a visible page, such as Tab, arrows, Enter and Escape, are handled by the
      // dialog manager and must not be dispatched a second time.
      if (windows.IsPageMessage(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    status = wizard.completed() ? 0 : 1;
  }
  // The inner scope has already closed, so every window, font and icon is gone before COM shuts
  // down.
  CoUninitialize();
  return status;
}
