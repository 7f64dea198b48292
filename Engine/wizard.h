// The installer's wizard as a model: six pages with their controls, texts, fonts and states,
// the order of the pages, the questions asked, and the timers. A view (real windows, the
// terminal, a test) renders the pages and reports what the person does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/install_package.h"
#include "Engine/settings.h"
#include "platform/shell.h"
#include "platform/ui.h"

namespace setup {

enum class PageId { Welcome, Licence, Directory, Confirmation, Installing, Finish };
inline constexpr int kPageCount = 6;
// frmS1, frmS3, frmS2, frmS4, frmS5, frmS6.
const char* FormName(PageId page);

// Page size in twips, the frame included.
inline constexpr int kPageWidth = 7455;
inline constexpr int kPageHeight = 5145;
inline constexpr int kPassWidth = 4320;
inline constexpr int kPassHeight = 1950;

enum class ControlKind {
  Label,
  PushButton,
  CheckBox,
  Option,
  TextBox,      // one line, read-only
  LicenceBox,   // several lines, vertical scroll bar, read-only
  PasswordBox,  // typed text shows as "*"
  Frame,
  Picture,
  Line,
  ProgressTrack,
  ProgressFill,
};

// Which picture a Picture control shows.
enum class PictureKind { None, Icn, Image1, image2, BtnA, BtnS, BtnD, Lock };

struct Font {
  std::string face = "Tahoma";
  double points = 8.25;
  bool bold = false;
};

struct Twips {
  int left = 0, top = 0, width = 0, height = 0;
};

struct Control {
  std::string name;
  ControlKind kind = ControlKind::Label;
  std::string text;
  Twips rect;
  Font font;
  std::uint32_t colour = 0x000000;  // 0xRRGGBB
  bool centred = false;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  PictureKind picture = PictureKind::None;
};

struct Timer {
  std::string name;
  int interval_ms = 0;
  bool enabled = false;
};

struct Page {
  std::string form;
  std::string caption;
  bool loaded = false;
  bool visible = false;
  char HoverState = 0;  // Text1 of the page
  std::vector<Control> controls;
  std::vector<Timer> timers;

  const Control* find(const std::string& name) const;
  Control* find(const std::string& name);
  const Control& at(const std::string& name) const;
  Control& at(const std::string& name);
  // Where the keyboard starts when the page shows: Next when it can be pressed, else the
  // first check box (the licence's agreement), else Exit. Never Exit while a step forward
  // waits on the page, so Enter does not ask to quit.
  const Control* initial_focus() const;
};

// Names of the push buttons that stand in for the image buttons.
inline constexpr const char* kBack = "ButtonBack";
inline constexpr const char* kNext = "ButtonNext";
inline constexpr const char* kExit = "ButtonExit";

// The Pass window of the engine.
Page PassWindow();

class WizardView {
 public:
  virtual ~WizardView() = default;
  // Something in the pages changed: visibility, a text, a state, the progress bar.
  virtual void Changed() = 0;
  // Shows the Pass window modally over the installing page; nullopt on Cancel.
  virtual std::optional<std::string> AskPass(const Page& pass) = 0;
  // What became of one member during the installation (InstallHost::MemberOutcome).
  virtual void MemberOutcome(const std::string& /*target*/, const std::string& /*outcome*/) {}
};

class Wizard : public InstallHost {
 public:
  Wizard(InstallerSettings settings, platform::Ui& ui, platform::Shell& shell, std::string package_path);

  void SetView(WizardView* view) { view_ = view; }
  // Shows the welcome page.
  void Start();

  // What a person does. Clicks on disabled or hidden controls do nothing.
  void Click(PageId page, const std::string& control);
  void Close(PageId page);  // the close box
  void MouseOver(PageId page, const std::string& control);
  void Tick(PageId page, const std::string& timer);
  // Puts a folder given outside the pages (a command-line option) into the directory box
  // as it stands, as if the folder picker had chosen it; only while that page is shown.
  void ChooseDirectory(const std::string& folder);

  const Page& page(PageId id) const { return pages_[static_cast<std::size_t>(id)]; }
  std::optional<PageId> visible_page() const;
  const std::string& install_dir() const { return InstallDir_; }
  const std::string& ProgramsBase() const { return ProgramsBase_; }
  const InstallerSettings& settings() const { return settings_; }
  bool ended() const { return ended_; }
  // True once the finish page was reached by a successful installation.
  bool completed() const { return completed_; }
  // How the engine's run ended; nullopt before it ran (or when it threw).
  std::optional<InstallResult> install_result() const { return install_result_; }

  // The question asked by the Exit buttons; true when the person answered Yes.
  bool ExitConfirm();

  // InstallHost
  void SetLoadInWidth(int width) override;
  std::optional<std::string> AskPass() override;
  void EndInstaller() override { End(); }
  bool Ended() const override { return ended_; }
  void MemberOutcome(const std::string& target, const std::string& outcome) override {
    if (view_) view_->MemberOutcome(target, outcome);
  }

 private:
  Page& mut(PageId id) { return pages_[static_cast<std::size_t>(id)]; }
  void Show(PageId id);
  void Load(PageId id);
  void Unload(PageId id);
  void Forward(PageId from, PageId to);
  void Backward(PageId from, PageId to);
  void End();
  void Notify();

  void SetHover(PageId id, char letter);
  void SetDirectoryBox(const std::string& text);
  void ClickAgreement(const std::string& which);
  void ChooseDefault();
  void ChooseBrowse();
  void StartInstalling();

  InstallerSettings settings_;
  platform::Ui& ui_;
  platform::Shell& shell_;
  std::string package_path_;
  WizardView* view_ = nullptr;
  std::array<Page, kPageCount> pages_;
  std::string ProgramsBase_;
  std::string InstallDir_;
  bool ended_ = false;
  bool completed_ = false;
  std::optional<InstallResult> install_result_;
};

}  // namespace setup
