// The plug-in's two windows and the Ui they serve: frProcess asks for a password (modal),
// frBusy shows the file being worked on and a progress bar (modeless). Positions and sizes
// are twips, converted at the display's DPI. Message boxes are the Win32 backend's.
#pragma once

#include <windows.h>
#undef MessageBox  // platform::Ui has a member of this name

#include <optional>
#include <string>
#include <utility>

#include "platform/win32/win32_ui.h"


namespace unvek_win32 {

// A GDI font that deletes itself.
class Font {
 public:
  Font() = default;
  Font(const wchar_t* face, int hundredths_of_point, bool bold, int dpi);
  Font(Font&& o) noexcept : font_(std::exchange(o.font_, nullptr)) {}
  Font& operator=(Font&& o) noexcept {
    std::swap(font_, o.font_);
    return *this;
  }
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  HFONT get() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

class FrProcess {
 public:
  FrProcess(HWND owner, platform::Ui& ui) : owner_(owner), ui_(ui) {}
  ~FrProcess() { Unload(); }
  FrProcess(const FrProcess&) = delete;
  FrProcess& operator=(const FrProcess&) = delete;

  // Clears txtPass and shows the window modally. The typed text after OK (the window is
  // only hidden); nullopt after Cancel (the window is unloaded).
  std::optional<std::string> AskModal(const std::string& prompt, const std::string& caption);
  // Destroys the window; its next use starts from the design state.
  void Unload();
  HWND window() const { return window_; }

 private:
  void Load();
  void Ok();
  void OnCommand(int id);
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND owner_;
  platform::Ui& ui_;
  HWND window_ = nullptr;
  HWND txtPass_ = nullptr;
  HWND Check1_ = nullptr;
  WNDPROC edit_proc_ = nullptr;
  bool running_ = false;
  bool accepted_ = false;
  Font tahoma_, sans_bold_, sans_, serif_;
};

class FrBusy {
 public:
  explicit FrBusy(HWND owner) : owner_(owner) {}
  ~FrBusy() { Destroy(); }
  FrBusy(const FrBusy&) = delete;
  FrBusy& operator=(const FrBusy&) = delete;

  void Show();
  void Hide();
  void Destroy();
  void SetFile(const std::string& text);
  void SetStatus(const std::string& text);
  void SetBar(int value, int maximum);
  HWND window() const { return window_; }

 private:
  void Load();
  void SetLabel(HWND label, const std::string& text);
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND owner_;
  HWND window_ = nullptr;
  HWND lblFile_ = nullptr;
  HWND lblStat_ = nullptr;
  HWND pb1_ = nullptr;
  RECT Shape1_{}, Shape2_{};
  Font tahoma_, sans_, arial_;
};

class PluginUi : public platform::win32::Win32Ui {
 public:
  PluginUi();
  ~PluginUi() override;

  std::optional<std::string> AskPassword(const std::string& prompt,
                                         const std::string& title) override;
  void ShowProgress() override;
  void SetProgressFile(const std::string& text) override;
  void SetProgressStatus(const std::string& text) override;
  void SetProgressValue(int value, int maximum) override;
  void HideProgress() override;

  void UnloadPasswordPrompt() { frProcess_.Unload(); }
  DWORD thread() const { return thread_; }

 private:
  DWORD thread_;
  HWND owner_;  // hidden: keeps both windows off the taskbar
  FrProcess frProcess_;
  FrBusy frBusy_;
};

// When the module goes away: its window procedures go with it.
void UnregisterWindowClasses();

}  // namespace unvek_win32
