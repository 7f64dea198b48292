// The creatable classes of type library Arkelon and the one Ui their methods share.
#pragma once

#include <windows.h>
#undef MessageBox  // platform::Ui has a member of this name

#include "win32/com/server.h"
#include "win32/unvek/plugin_ui.h"


namespace unvek_win32 {

HRESULT CreateClass1(REFIID iid, void** out);
HRESULT CreateclsCRC(REFIID iid, void** out);

// The windows live on the thread that first needs them; a call from another apartment gets
// windows of its own for the length of the call.
class UiLease {
 public:
  UiLease();
  ~UiLease();
  UiLease(const UiLease&) = delete;
  UiLease& operator=(const UiLease&) = delete;
  PluginUi& operator*() const { return *ui_; }
  PluginUi* operator->() const { return ui_; }

 private:
  PluginUi* ui_;
  bool owned_;
};

// Destroys the shared windows when called on their thread; false when they live elsewhere.
bool ReleaseSharedUi();

}  // namespace unvek_win32
