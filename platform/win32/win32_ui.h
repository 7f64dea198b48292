// The Win32 backend: real message boxes, an input box and password box as modal dialogs,
// a progress window with the common-controls bar, and a PeekMessage pump.
#pragma once

#include <string>

#include "platform/ui.h"

namespace platform::win32 {

class Win32Ui : public Ui {
 public:
  explicit Win32Ui(std::string default_title);
  ~Win32Ui() override;

  Answer MessageBox(const std::string& text, const std::string& title, Icon icon,
                    Buttons buttons) override;
  std::string InputBox(const std::string& prompt, const std::string& title) override;
  std::optional<std::string> AskPassword(const std::string& prompt,
                                         const std::string& title) override;
  void ShowProgress() override;
  void SetProgressFile(const std::string& text) override;
  void SetProgressStatus(const std::string& text) override;
  void SetProgressValue(int value, int maximum) override;
  void HideProgress() override;
  void Pump() override;

  // The progress window then belongs to this window (HWND): owned by it, centred over it,
  // under its title, and not above other programs.
  void SetProgressOwner(void* owner, std::string title);

 private:
  std::optional<std::string> AskText(const std::string& prompt, const std::string& title,
                                     bool hidden);
  void EnsureProgressWindow();

  std::string default_title_;
  void* progress_window_ = nullptr;  // HWND, kept opaque so this header needs no windows.h
  void* progress_owner_ = nullptr;   // HWND
  std::string progress_title_;
};

}  // namespace platform::win32
