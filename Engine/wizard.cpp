/*
 * Builds the installer's six pages as lists of controls and runs the wizard over them. Build lays
 * out each page from the settings. Wizard keeps one Page per PageId, builds a page when it is
 * first shown, and moves between pages with Forward and Backward. It reacts to clicks, mouse-overs
 * and timer ticks from a view and calls Notify after each change. As the engine's InstallHost it
 * moves the progress bar and asks for the password while InstallPackage runs from the Installing
 * page's timer. After End every page is unloaded, and clicks, ticks and mouse-overs are ignored.
 */
#include "Engine/wizard.h"

#include <stdexcept>

#include "Engine/install_directory.h"
#include "vekcore/file_utils.h"

namespace setup {
namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGrey = 0xC0C0C0;

// Rows and columns shared by the pages, in twips.
constexpr int kButtonTop = 3960;
// Buttons are 1125 twips wide; Back, Next and Exit start at 3600, 4800 and 6120.
constexpr int kButtonWidth = 1125;
constexpr int kButtonHeight = 375;
constexpr int kBackLeft = 3600;
constexpr int kNextLeft = 4800;
constexpr int kExitLeft = 6120;
// Each face is 45 twips larger on every side: a 1125 x 375 button at top 3960 gets a 1215 x 465
// face at top 3915.
constexpr int kFaceMargin = 45;  // the image buttons show only this edge around the push buttons
constexpr int kSideWidth = 2055;
constexpr int kSideHeight = 4455;
constexpr int kHeaderLine = 900;
// 4455 - 15 = 4440, where the welcome and finish band and its line start.
constexpr int kBottomLine = kSideHeight - 15;  // one unit above the side picture's bottom
constexpr int kTextLeft = 2280;
constexpr int kTextWidth = 4920;
constexpr int kInnerLeft = 360;
constexpr int kInnerWidth = 6840;

const Font kTahoma{"Tahoma", 8.25, false};
const Font kTahomaBold{"Tahoma", 8.25, true};

Control Item(const std::string& name, ControlKind kind, const std::string& text, Twips rect,
             Font font = kTahoma, std::uint32_t colour = 0) {
  Control c;
  c.name = name;
  c.kind = kind;
  c.text = text;
  c.rect = rect;
  c.font = std::move(font);
  c.colour = colour;
  return c;
}

Control Label(const std::string& name, const std::string& text, Twips rect, Font font = kTahoma,
              std::uint32_t colour = 0) {
  return Item(name, ControlKind::Label, text, rect, std::move(font), colour);
}

Control Picture(const std::string& name, PictureKind picture, Twips rect) {
  Control c = Item(name, ControlKind::Picture, "", rect);
  c.picture = picture;
  return c;
}

Control Line(const std::string& name, int top) {
  // Lines span the whole page width and are 15 twips high.
  return Item(name, ControlKind::Line, "", {0, top, kPageWidth, 15});
}

// The push buttons and, under them, the older image buttons with their labels.
void AddButtons(Page& p, const std::string& next_caption, const std::string& exit_caption) {
  struct ButtonRow {
    const char* push;
    const char* picture;
    const char* label;
    const char* label_text;
    const char* caption;
    int left;
  };
  // The hidden label's text comes from the caption: "Next  >" stays, "FINISH" becomes "Finish" and
  // any other caption, here "Setup", becomes "Setup".
  const std::string next_label = next_caption == "Next  >" ? "Next  >" : next_caption == "FINISH" ? "Finish" : "Setup";
  // The c_str pointers point into next_label and the caller's strings, which outlive both loops.
  const ButtonRow rows[] = {
      {kBack, "CmdBack", "LblBack", "<  Back", "<  Back", kBackLeft},
      {kNext, "CmdNext", "LblNext", next_label.c_str(), next_caption.c_str(), kNextLeft},
      {kExit, "CmdExit", "LblExit", "Exit", exit_caption.c_str(), kExitLeft},
  };
  // The faces and hidden labels all come first in the control list, and the three push buttons
  // follow.
  for (const auto& s : rows) {
    const Twips rect{s.left, kButtonTop, kButtonWidth, kButtonHeight};
    Control face = Picture(s.picture, PictureKind::BtnA,
                           {rect.left - kFaceMargin, rect.top - kFaceMargin,
                            rect.width + 2 * kFaceMargin, rect.height + 2 * kFaceMargin});
    p.controls.push_back(face);
    Control label = Label(s.label, s.label_text, rect, kTahomaBold);
    label.visible = false;  // lies under the push button
    p.controls.push_back(label);
  }
  for (const auto& s : rows) {
    p.controls.push_back(Item(s.push, ControlKind::PushButton, s.caption,
                              {s.left, kButtonTop, kButtonWidth, kButtonHeight}));
  }
}

// Welcome and finish: the side picture with the band below it.
void AddSide(Page& p) {
  p.controls.push_back(Picture("Image1", PictureKind::Image1, {0, 0, kSideWidth, kSideHeight}));
  // The band spans from the bottom line to the foot of the page.
  p.controls.push_back(Picture("Image2", PictureKind::image2, {0, kBottomLine, kPageWidth, kPageHeight - kBottomLine}));
  p.controls.push_back(Line("Line2", kBottomLine));
}

// The four inner pages: title, guidance, application picture, header line, background.
void AddInnerFrame(Page& p, const std::string& title, const std::string& guidance) {
  p.controls.push_back(Picture("Image2", PictureKind::image2, {0, kHeaderLine, kPageWidth, kPageHeight - kHeaderLine}));
  p.controls.push_back(Line("Line1", kHeaderLine));
  p.controls.push_back(Line("Line2", kBottomLine));
  p.controls.push_back(Picture("Image4", PictureKind::Icn, {6540, 90, 735, 735}));
  p.controls.push_back(Label("Label1", title, {240, 150, 6000, 300}, {"Tahoma", 9.75, true}));
  p.controls.push_back(Label("Label4", guidance, {480, 480, 5900, 300}));
}

// Builds a fresh page. The application name Text2 goes into the caption and texts, so a page
// rebuilt after Unload picks up the same settings.
Page Build(PageId id, const InstallerSettings& s) {
  const std::string& name = s.Text2;
  Page p;
  p.form = FormName(id);
  p.caption = name + " - Install";
  switch (id) {
    case PageId::Welcome:
      AddSide(p);
      p.controls.push_back(Label("Label1", "Welcome to " + name, {kTextLeft, 240, kTextWidth, 720},
                                 {"Tahoma", 14.25, true}));
      p.controls.push_back(Label("Label2", "This program allow you to install " + name + " on your computer,",
                                 {kTextLeft, 1320, kTextWidth, 480}));
      p.controls.push_back(Label("Label3", "Please click 'Next' to continue,", {kTextLeft, 1920, kTextWidth, 255}));
      p.controls.push_back(Label("Label5", "otherwise click 'Exit' to cancel install.",
                                 {kTextLeft, 2220, kTextWidth, 255}));
      AddButtons(p, "Next  >", "Exit");
      break;
    case PageId::Licence: {
      AddInnerFrame(p, "License or Description", "Please read license or description below.");
      p.controls.push_back(Item("Frame1", ControlKind::Frame, "License or Description", {240, 1020, 6960, 2130}));
      p.controls.push_back(Item("txtLicence", ControlKind::LicenceBox, s.LicenceText, {360, 1260, 6720, 1770}));
      p.controls.push_back(Item("satu", ControlKind::CheckBox, "I Agree with the above terms and conditions.",
                                {360, 3240, 5400, 255}));
      Control dua = Item("dua", ControlKind::CheckBox, "I do not Agree", {360, 3525, 5400, 255});
      // "dua" starts checked, and ClickAgreement keeps exactly one of the pair checked.
      dua.checked = true;
      p.controls.push_back(dua);
      AddButtons(p, "Next  >", "Exit");
      // Next stays disabled until "satu" is checked.
      p.at(kNext).enabled = false;
      break;
    }
    case PageId::Directory: {
      AddInnerFrame(p, "Directory", "Choose an installation folder then click 'Next' to continue.");
      p.controls.push_back(Label("Label2", name + "'s files will be installed in the following directory :",
                                 {kInnerLeft, 1140, kInnerWidth, 255}));
      // The box starts empty; Wizard::Load fills it through SetDirectoryBox.
      p.controls.push_back(Item("Text2", ControlKind::TextBox, "", {kInnerLeft, 1440, 6720, 315}));
      p.controls.push_back(Label("Label3(1)", "or choose different directory :", {kInnerLeft, 1980, 6000, 255}));
      Control option1 = Item("Option1", ControlKind::Option, "Default directory", {600, 2280, 3000, 255});
      option1.checked = true;
      p.controls.push_back(option1);
      p.controls.push_back(Item("Option2", ControlKind::Option, "Browse..", {600, 2580, 3000, 255}));
      p.controls.push_back(Label("Label3(2)", "", {kInnerLeft, 3120, 6720, 255}));
      AddButtons(p, "Next  >", "Exit");
      break;
    }
    case PageId::Confirmation:
      AddInnerFrame(p, "Confirmation", "You are now ready to install " + name + ".");
      p.controls.push_back(Label("Label2", "For confirmation, " + name + " will be installed in the following directory :",
                                 {kInnerLeft, 1320, kInnerWidth, 480}));
      p.controls.push_back(Label("Label5", "", {kInnerLeft, 1920, kInnerWidth, 720}, {"Tahoma", 9.75, true}, kBlue));
      AddButtons(p, "Setup", "Exit");
      // Every second, Tick copies InstallDir_ into Label5 again.
      p.timers.push_back({"Timer1", 1000, true});
      break;
    case PageId::Installing: {
      AddInnerFrame(p, "Installing", "Please wait for some minutes while installing " + name + "...");
      p.controls.push_back(Label("Label2", "Progress :", {kInnerLeft, 1500, 1500, 255}));
      p.controls.push_back(Item("LoadBack", ControlKind::ProgressTrack, "", {480, 1800, kLoadBackWidth, 255}, kTahoma, kGrey));
      // The fill starts at full width, and SetLoadInWidth resizes it as the engine reports
      // progress.
      p.controls.push_back(Item("LoadIn", ControlKind::ProgressFill, "", {480, 1800, kLoadBackWidth, 255}, kTahoma, kBlue));
      p.controls.push_back(Label("Label3", "Status :", {kInnerLeft, 2400, 1200, 255}));
      p.controls.push_back(Label("Label5", "Intalling Files.........", {1560, 2400, 4500, 255}));
      AddButtons(p, "Setup", "Exit");
      p.at(kBack).enabled = false;
      p.at(kNext).enabled = false;
      for (const char* face : {"CmdBack", "CmdNext"}) {
        p.at(face).picture = PictureKind::BtnD;
        p.at(face).enabled = false;
      }
      // Fires once after 250 ms to start the engine.
      p.timers.push_back({"Timer1", 250, true});
      break;
    }
    case PageId::Finish:
      AddSide(p);
      p.controls.push_back(Label("Label1", name + " is ready for use.", {kTextLeft, 240, kTextWidth, 720},
                                 {"Arial", 14.25, true}));
      p.controls.push_back(Label("Label2", "For your information,", {kTextLeft, 1140, kTextWidth, 255}));
      p.controls.push_back(Label("Label3", "The first time of launching " + name + " on your computer,",
                                 {kTextLeft, 1440, kTextWidth, 480}));
      p.controls.push_back(Label("Label5", "it will take some minutes to confirm registering files,",
                                 {kTextLeft, 1920, kTextWidth, 255}));
      p.controls.push_back(Label("Label6", "click 'Finish' to close.", {kTextLeft, 2220, kTextWidth, 255}));
      p.controls.push_back(Label("Label7", "Created With Instacraft 2.0", {kTextLeft, 3000, kTextWidth, 255}));
      p.controls.push_back(Label("Label8", s.MakerPage, {kTextLeft, 3300, kTextWidth, 255}, kTahomaBold, kBlue));
      AddButtons(p, "FINISH", "X Exit");
      p.at(kBack).enabled = false;
      for (const char* face : {"CmdBack", "CmdExit"}) {
        p.at(face).picture = PictureKind::BtnD;
        p.at(face).enabled = false;
      }
      break;
  }
  // Applied after the switch because AddButtons has only now created the Welcome page's buttons.
  if (id == PageId::Welcome) {
    p.at(kBack).enabled = false;
    // Its push button is disabled, so the face must not light up either.
    p.at("CmdBack").picture = PictureKind::BtnD;
    p.at("CmdBack").enabled = false;
  }
  return p;
}

}  // namespace

const char* FormName(PageId page) {
  switch (page) {
    case PageId::Welcome: return "frmS1";
    case PageId::Licence: return "frmS3";
    case PageId::Directory: return "frmS2";
    case PageId::Confirmation: return "frmS4";
    case PageId::Installing: return "frmS5";
    case PageId::Finish: return "frmS6";
  }
  // An out-of-range PageId gives an empty form name.
  return "";
}

const Control* Page::find(const std::string& name) const {
  for (const auto& c : controls) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Control* Page::find(const std::string& name) {
  // The non-const overload reuses the const search.
  return const_cast<Control*>(static_cast<const Page*>(this)->find(name));
}

const Control* Page::initial_focus() const {
  // Focus goes to an enabled, visible Next; otherwise to the first enabled, visible check box;
  // otherwise to an enabled Exit; otherwise to nothing.
  if (const Control* next = find(kNext); next && next->enabled && next->visible) return next;
  for (const auto& c : controls) {
    if (c.kind == ControlKind::CheckBox && c.enabled && c.visible) return &c;
  }
  const Control* exit = find(kExit);
  return exit && exit->enabled ? exit : nullptr;
}

const Control& Page::at(const std::string& name) const {
  if (const Control* c = find(name)) return *c;
  // A missing name throws std::out_of_range naming both the form and the control.
  throw std::out_of_range(form + " has no control " + name);
}

Control& Page::at(const std::string& name) {
  return const_cast<Control&>(static_cast<const Page*>(this)->at(name));
}

Page PassWindow() {
  Page p;
  p.form = "Pass";
  p.loaded = p.visible = true;
  const Font small_red{"Tahoma", 6.75, true};
  Control title = Label("Label1", "Archive is Passworded ", {0, 90, kPassWidth - 90, 420}, {"Tahoma", 15.75, true}, kBlue);
  title.centred = true;
  p.controls.push_back(title);
  p.controls.push_back(Picture("Image1", PictureKind::Lock, {180, 600, 480, 480}));
  p.controls.push_back(Item("txtPass", ControlKind::PasswordBox, "", {780, 630, 3300, 315}));
  p.controls.push_back(Label("Label4", "# case sensitive", {780, 1050, 1500, 195}, small_red, kRed));
  p.controls.push_back(Label("Label3", "# space is allowed", {780, 1260, 1500, 195}, small_red, kRed));
  p.controls.push_back(Item("cmdOK", ControlKind::PushButton, "OK", {2340, 1050, 855, 345}));
  p.controls.push_back(Item("cmdCancel", ControlKind::PushButton, "Cancel", {3225, 1050, 855, 345}));
  return p;
}

Wizard::Wizard(InstallerSettings settings, platform::Ui& ui, platform::Shell& shell, std::string package_path)
    : settings_(std::move(settings)), ui_(ui), shell_(shell), package_path_(std::move(package_path)) {
  for (int i = 0; i < kPageCount; ++i) {
    // Every page starts with only its form name, so loaded stays false until Show first builds it.
    pages_[static_cast<std::size_t>(i)].form = FormName(static_cast<PageId>(i));
  }
}

void Wizard::Start() { Show(PageId::Welcome); }

std::optional<PageId> Wizard::visible_page() const {
  for (int i = 0; i < kPageCount; ++i) {
    if (pages_[static_cast<std::size_t>(i)].visible) return static_cast<PageId>(i);
  }
  return std::nullopt;
}

void Wizard::Notify() {
  if (view_) view_->Changed();
}

// Load rebuilds the page and drops any earlier state. Directory then takes its proposal and fills
// the box; Confirmation copies InstallDir_.
void Wizard::Load(PageId id) {
  Page& p = mut(id);
  p = Build(id, settings_);
  p.loaded = true;
  if (id == PageId::Directory) {
    Proposal proposal = ProposeDirectory(shell_);
    ProgramsBase_ = proposal.ProgramsBase;
    SetDirectoryBox(proposal.directory);
  } else if (id == PageId::Confirmation) {
    p.at("Label5").text = InstallDir_;
  }
}

void Wizard::Unload(PageId id) {
  Page& p = mut(id);
  // Resets the page to empty and unloaded but keeps its form name, so the next Show rebuilds it.
  p = Page{};
  p.form = FormName(id);
}

void Wizard::Show(PageId id) {
  // A page that is already loaded keeps its state, so the Directory box keeps its text after Back.
  if (!page(id).loaded) Load(id);
  mut(id).visible = true;
  Notify();
}

void Wizard::Forward(PageId from, PageId to) {
  // From the first three pages the target is loaded first so that its Line2 can take the source's
  // top; all three targets have a Line2.
  if (from == PageId::Welcome || from == PageId::Licence || from == PageId::Directory) {
    if (!page(to).loaded) Load(to);
    mut(to).at("Line2").rect.top = page(from).at("Line2").rect.top;
  }
  Show(to);
  // The target is shown before the source is hidden, so at least one page stays visible.
  mut(from).visible = false;
  Notify();
}

void Wizard::Backward(PageId from, PageId to) {
  Show(to);
  mut(from).visible = false;
  Notify();
}

void Wizard::End() {
  ended_ = true;
  for (int i = 0; i < kPageCount; ++i) Unload(static_cast<PageId>(i));
  Notify();
}

bool Wizard::ExitConfirm() {
  // The question is padded with 10 spaces before it and 7 after it, followed by a line break.
  const std::string text = std::string(10, ' ') + "Install has not completed, Do you like to Exit ?" +
                           std::string(7, ' ') + "\r\n";
  return ui_.MessageBox(text, " Cancel install", platform::Icon::Question, platform::Buttons::YesNo) ==
         platform::Answer::Yes;
}

void Wizard::Click(PageId id, const std::string& name) {
  if (ended_) return;
  const Page& p = page(id);
  // Clicks on a hidden page, or on an unknown, hidden or disabled control, are dropped.
  const Control* c = p.visible ? p.find(name) : nullptr;
  if (!c || !c->visible || !c->enabled) return;

  if (name == kBack) {
    // Back from Directory always returns to Welcome, even when the Licence page came between them.
    if (id == PageId::Licence || id == PageId::Directory) Backward(id, PageId::Welcome);
    if (id == PageId::Confirmation) Backward(id, PageId::Directory);
  } else if (name == kNext) {
    switch (id) {
      // A non-empty licence switch "a" sends Next to the Licence page; an empty one goes straight
      // to Directory.
      case PageId::Welcome: Forward(id, settings_.a.empty() ? PageId::Directory : PageId::Licence); break;
      case PageId::Licence: Forward(id, PageId::Directory); break;
      case PageId::Directory:
        // The box's text, with a backslash ensured, becomes InstallDir_ before Forward loads
        // Confirmation, which copies it.
        InstallDir_ = vekcore::WithBackslash(page(id).at("Text2").text);
        Forward(id, PageId::Confirmation);
        break;
      case PageId::Confirmation: Forward(id, PageId::Installing); break;
      // Next is disabled on this page, so nothing happens here.
      case PageId::Installing: break;
      case PageId::Finish:
        shell_.OpenUrl(settings_.MakerPage);
        End();
        break;
    }
  } else if (name == kExit) {
    // On Finish, Exit opens the maker page and ends without asking, the same as Next there.
    if (id == PageId::Finish) {
      shell_.OpenUrl(settings_.MakerPage);
      End();
    } else if (ExitConfirm()) {
      End();
    }
  } else if (name == "satu" || name == "dua") {
    ClickAgreement(name);
  } else if (name == "Option1") {
    ChooseDefault();
  } else if (name == "Option2") {
    ChooseBrowse();
  }
}

void Wizard::Close(PageId) {
  // Closing any page ends the installer; a second close does nothing.
  if (!ended_) End();
}

void Wizard::MouseOver(PageId id, const std::string& control) {
  if (ended_ || !page(id).loaded) return;
  // N, B and E light one button's face; R, set over the background picture, returns all three
  // faces to BtnA.
  if (control == "LblNext" || control == kNext) SetHover(id, 'N');
  else if (control == "LblBack" || control == kBack) SetHover(id, 'B');
  else if (control == "LblExit" || control == kExit) SetHover(id, 'E');
  else if (control == "Image2") SetHover(id, 'R');
}

void Wizard::SetHover(PageId id, char letter) {
  Page& p = mut(id);
  // Repeating the same letter changes nothing and sends no notification.
  if (p.HoverState == letter) return;
  p.HoverState = letter;
  auto face = [&](const char* picture, PictureKind kind) {
    Control& c = p.at(picture);
    // Disabled faces keep their BtnD picture.
    if (c.enabled) c.picture = kind;
  };
  switch (letter) {
    case 'N': face("CmdNext", PictureKind::BtnS); break;
    case 'B': face("CmdBack", PictureKind::BtnS); break;
    case 'E': face("CmdExit", PictureKind::BtnS); break;
    case 'R':
      face("CmdNext", PictureKind::BtnA);
      face("CmdBack", PictureKind::BtnA);
      face("CmdExit", PictureKind::BtnA);
      break;
  }
  Notify();
}

void Wizard::Tick(PageId id, const std::string& timer) {
  if (ended_) return;
  Page& p = mut(id);
  Timer* t = nullptr;
  for (auto& candidate : p.timers) {
    // Only an enabled timer with this name counts; if there are several, the last one wins.
    if (candidate.name == timer && candidate.enabled) t = &candidate;
  }
  if (!t) return;
  if (id == PageId::Confirmation) {
    p.at("Label5").text = InstallDir_;
    Notify();
  } else if (id == PageId::Installing) {
    // The engine calls ui.Pump while it runs, so the timer is disabled first to keep a later tick
    // from starting a second run.
    t->enabled = false;  // fires once, before the engine runs
    Notify();
    StartInstalling();
  }
}

void Wizard::StartInstalling() {
  try {
    // The wizard is itself the InstallHost. An exception leaves install_result_ as it was and the
    // Installing page open.
    install_result_ = InstallPackage(ui_, *this, package_path_, InstallDir_);
  } catch (...) {
    // The page stays open with Exit as the way out.
  }
  // The wizard moves to Finish only when the result is Done and the installer has not ended during
  // the run.
  if (install_result_ != InstallResult::Done || ended_) return;
  completed_ = true;
  Show(PageId::Finish);
  // Finish is shown first, then the Licence, Directory and Installing pages are unloaded.
  Unload(PageId::Licence);
  Unload(PageId::Directory);
  Unload(PageId::Installing);
  Notify();
}

void Wizard::SetLoadInWidth(int width) {
  Page& p = mut(PageId::Installing);
  // Ignored when the Installing page is not loaded, as after End has unloaded every page.
  if (!p.loaded) return;
  p.at("LoadIn").rect.width = width;
  Notify();
}

std::optional<std::string> Wizard::AskPass() {
  // Without a view, the answer is nullopt, the same as a cancelled Pass window.
  if (!view_) return std::nullopt;
  return view_->AskPass(PassWindow());
}

void Wizard::ChooseDirectory(const std::string& folder) {
  // Ignored after End, when the Directory page is hidden, or for an empty folder. Unlike
  // ChooseBrowse, it does not add the application name.
  if (ended_ || !page(PageId::Directory).visible || folder.empty()) return;
  Page& p = mut(PageId::Directory);
  p.at("Option1").checked = false;
  p.at("Option2").checked = true;
  SetDirectoryBox(vekcore::WithBackslash(folder));
}

void Wizard::SetDirectoryBox(const std::string& text) {
  Page& p = mut(PageId::Directory);
  p.at("Text2").text = text;
  // Every change to the box also refreshes the free-space line.
  p.at("Label3(2)").text = FreeSpaceLine(shell_, text);
  Notify();
}

void Wizard::ClickAgreement(const std::string& which) {
  Page& p = mut(PageId::Licence);
  Control& clicked = p.at(which);
  Control& other = p.at(which == "satu" ? "dua" : "satu");
  // The clicked box toggles and the other takes the opposite value, so exactly one stays checked.
  // For example, clicking a checked "dua" unchecks it and checks "satu", which enables Next.
  clicked.checked = !clicked.checked;
  other.checked = !clicked.checked;
  p.at(kNext).enabled = p.at("satu").checked;
  Notify();
}

void Wizard::ChooseDefault() {
  Page& p = mut(PageId::Directory);
  p.at("Option1").checked = true;
  p.at("Option2").checked = false;
  SetDirectoryBox(DefaultDirectory(ProgramsBase_, settings_.Text2));
}

void Wizard::ChooseBrowse() {
  Page& p = mut(PageId::Directory);
  p.at("Option1").checked = false;
  p.at("Option2").checked = true;
  // Notify is called before the modal picker, so the view shows Browse as selected while the
  // picker is open.
  Notify();
  const std::string folder = shell_.BrowseForFolder(kBrowseTitle);
  // The picker is modal, and the installer may have ended while it was open.
  if (ended_) return;
  if (folder.empty()) {
    // A cancelled picker returns to the default option and directory.
    ChooseDefault();
    return;
  }
  SetDirectoryBox(BrowsedDirectory(folder, settings_.Text2));
}

}  // namespace setup
