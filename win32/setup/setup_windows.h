// The Win32 view of the wizard: one real window per loaded page with standard controls at
// the model's twip positions, the pictures, lines and progress bar painted by the page, and
// the Pass window as a modal dialog. Person's actions go back to the model.
#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Engine/wizard.h"
#include "pictures.h"

namespace setup_win32 {

class SetupWindows : public setup::WizardView {
 public:
  SetupWindows(setup::Wizard& wizard, const Pictures& pictures);
  ~SetupWindows() override;

  void Changed() override;
  std::optional<std::string> AskPass(const setup::Page& pass) override;

  // Lets Tab and the arrow keys move between the controls of the page that has them.
  bool IsPageMessage(MSG& msg);

  // Shared by the pages and the Pass window.
  struct Shown {
    std::vector<HWND> controls;  // by model index; null for painted ones
    std::vector<std::string> texts;
    std::vector<std::string> painted;  // what was painted, to redraw only changes
  };
  int Px(int twips) const { return MulDiv(twips, dpi_, 1440); }
  RECT PxRect(const setup::Twips& t) const;
  HFONT FontFor(const setup::Font& font);
  void CreateControls(HWND parent, const setup::Page& page, Shown& shown);
  void SyncControls(HWND parent, const setup::Page& page, Shown& shown);
  void Paint(HDC dc, const setup::Page& page);
  void PaintWhole(HWND window, HDC dc, const setup::Page& page, const RECT& part);
  LRESULT ColourStatic(HWND control, HDC dc, const setup::Page& page, const Shown& shown);

 private:
  struct PageWindow {
    HWND hwnd = nullptr;
    Shown shown;
    std::vector<bool> timers;
    HWND focus = nullptr;  // the control to return to when the page is active again
  };
  static LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR data);
  LRESULT HandlePage(setup::PageId id, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void CreatePage(setup::PageId id);
  HWND InitialFocus(setup::PageId id) const;
  void Detach(setup::PageId id);
  void Sync();

  setup::Wizard& wizard_;
  const Pictures& pictures_;
  int dpi_ = 96;
  HWND owner_ = nullptr;  // frmElm: hidden, keeps the pages off the task bar
  std::array<PageWindow, setup::kPageCount> pages_;
  std::map<std::string, HFONT> fonts_;
  HBRUSH white_ = nullptr;
  bool syncing_ = false;
  bool quit_posted_ = false;
};

}  // namespace setup_win32
