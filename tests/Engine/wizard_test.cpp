// The wizard model driven as a person would: texts, navigation, check boxes, questions,
// timers, the directory page and the installation through the engine.
#include "Engine/wizard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/file_system.h"
#include "platform/testing/scripted_shell.h"
#include "platform/testing/scripted_ui.h"
#include "tests/Engine/engine_fixtures.h"
#include "tests/test_support/temp_dir.h"

namespace {

namespace fs = platform::fs;
using engine_test::FilesBelow;
using engine_test::Member;
using engine_test::Package;
using platform::Answer;
using platform::Icon;
using setup::PageId;
using setup::PictureKind;
using setup::kBack;
using setup::kExit;
using setup::kNext;
using Files = std::vector<std::pair<std::string, std::string>>;

// The question Exit shows on pages before Finish, with its spaces and trailing CRLF.
const std::string kExitText =
    "          Install has not completed, Do you like to Exit ?       \r\n";

// Runs a test hook after every Pump, so a test can press buttons while the installation is still
// expanding members.
class HookedUi : public platform::testing::ScriptedUi {
 public:
  std::function<void()> on_pump;
  void Pump() override {
    ScriptedUi::Pump();
    if (on_pump) on_pump();
  }
};

// Counts Changed notifications and answers each Pass window with the next scripted password; with
// none queued it throws, so an unexpected prompt fails the test.
class RecordingView : public setup::WizardView {
 public:
  int changes = 0;
  std::deque<std::optional<std::string>> passwords;
  std::vector<setup::Page> pass_windows;
  void Changed() override { ++changes; }
  std::optional<std::string> AskPass(const setup::Page& pass) override {
    pass_windows.push_back(pass);
    if (passwords.empty()) throw std::logic_error("unexpected Pass window");
    auto p = passwords.front();
    passwords.pop_front();
    return p;
  }
};

class WizardTest : public ::testing::Test {
 protected:
  // 2,500,000,000 free bytes show as "2,500 Mb" on the directory page; the package holds two
  // members, one in a subfolder.
  WizardTest() {
    settings.Text2 = "Demo App";
    settings.a = "licence on";
    settings.LicenceText = "Use it well.\r\n";
    settings.MakerPage = "http://maker.example/";
    shell.folders["C:\\"] = {"Windows", "Program Files"};
    shell.free_bytes = 2500000000ull;
    fs::WriteFile(package(), Package({Member("app.exe", "binary"), Member("docs\\read.txt", "text")}));
  }
  std::string package() const { return dir / "Data.dat"; }
  setup::Wizard& Make() {
    // The view is attached before Start so it receives the changes made while the first page is
    // shown; each call replaces the previous wizard.
    wizard = std::make_unique<setup::Wizard>(settings, ui, shell, package());
    wizard->SetView(&view);
    wizard->Start();
    return *wizard;
  }
  PageId Visible() const {
    // One page is expected to be visible. When none is, Welcome is returned so the test can go on
    // after the failed expectation.
    auto v = wizard->visible_page();
    EXPECT_TRUE(v);
    return v.value_or(PageId::Welcome);
  }
  const std::string& Text(PageId page, const std::string& control) const {
    return wizard->page(page).at(control).text;
  }
  int VisibleCount() const {
    int n = 0;
    // Relies on PageId values running from 0 to kPageCount - 1.
    for (int i = 0; i < setup::kPageCount; ++i) n += wizard->page(static_cast<PageId>(i)).visible;
    return n;
  }
  // A click goes to the page currently shown, as a person's would.
  void Press(const std::string& control) { wizard->Click(Visible(), control); }
  // From the welcome page to the confirmation page, installing below the temp folder.
  void ToConfirmation() {
    Press(kNext);
    // The licence page appears only when settings.a is non-empty, and its Next stays disabled
    // until "satu" is checked.
    if (Visible() == PageId::Licence) {
      Press("satu");
      Press(kNext);
    }
    // Browse takes the queued folder, so the installation goes below the temp folder.
    shell.browse_answers.push_back(dir.path());
    Press("Option2");
    Press(kNext);
    ASSERT_EQ(Visible(), PageId::Confirmation);
  }
  // The chosen folder plus the Text2 name; members are written below its Data subfolder.
  std::string installed() const { return dir / "Demo App" + "/Data"; }

  test_support::TempDir dir;
  setup::InstallerSettings settings;
  HookedUi ui;
  platform::testing::ScriptedShell shell;
  RecordingView view;
  std::unique_ptr<setup::Wizard> wizard;
};

TEST_F(WizardTest, EveryPageShowsItsTextsFontsAndCaption) {
  Make();
  struct Expect {
    PageId page;
    const char* control;
    std::string text;
  };
  auto check = [&](std::initializer_list<Expect> expects) {
    for (const auto& e : expects) {
      SCOPED_TRACE(std::string(setup::FormName(e.page)) + "." + e.control);
      EXPECT_EQ(Text(e.page, e.control), e.text);
    }
  };
  check({{PageId::Welcome, "Label1", "Welcome to Demo App"},
         {PageId::Welcome, "Label2", "This program allow you to install Demo App on your computer,"},
         {PageId::Welcome, "Label3", "Please click 'Next' to continue,"},
         {PageId::Welcome, "Label5", "otherwise click 'Exit' to cancel install."},
         {PageId::Welcome, kBack, "<  Back"},
         {PageId::Welcome, kNext, "Next  >"},
         {PageId::Welcome, kExit, "Exit"}});
  const setup::Control& title = wizard->page(PageId::Welcome).at("Label1");
  EXPECT_EQ(title.font.face, "Tahoma");
  EXPECT_EQ(title.font.points, 14.25);
  EXPECT_TRUE(title.font.bold);
  EXPECT_EQ(wizard->page(PageId::Welcome).caption, "Demo App - Install");
  EXPECT_EQ(wizard->page(PageId::Welcome).form, "frmS1");

  Press(kNext);
  check({{PageId::Licence, "Label1", "License or Description"},
         {PageId::Licence, "Label4", "Please read license or description below."},
         {PageId::Licence, "Frame1", "License or Description"},
         {PageId::Licence, "txtLicence", "Use it well.\r\n"},
         {PageId::Licence, "satu", "I Agree with the above terms and conditions."},
         {PageId::Licence, "dua", "I do not Agree"}});
  Press("satu");
  Press(kNext);
  check({{PageId::Directory, "Label1", "Directory"},
         {PageId::Directory, "Label4", "Choose an installation folder then click 'Next' to continue."},
         {PageId::Directory, "Label2", "Demo App's files will be installed in the following directory :"},
         {PageId::Directory, "Label3(1)", "or choose different directory :"},
         {PageId::Directory, "Option1", "Default directory"},
         {PageId::Directory, "Option2", "Browse.."},
         {PageId::Directory, "Text2", "C:\\Program Files\\Install\\"},
         {PageId::Directory, "Label3(2)", "Space available on the disk : 2,500 Mb"}});
  shell.browse_answers.push_back(dir.path());
  Press("Option2");
  Press(kNext);
  check({{PageId::Confirmation, "Label1", "Confirmation"},
         {PageId::Confirmation, "Label4", "You are now ready to install Demo App."},
         {PageId::Confirmation, "Label2", "For confirmation, Demo App will be installed in the following directory :"},
         {PageId::Confirmation, "Label5", dir.path() + "\\Demo App\\"},
         {PageId::Confirmation, kNext, "Setup"}});
  const setup::Control& dir_label = wizard->page(PageId::Confirmation).at("Label5");
  EXPECT_EQ(dir_label.colour, 0x0000FFu);
  EXPECT_EQ(dir_label.font.points, 9.75);
  EXPECT_TRUE(dir_label.font.bold);
  Press(kNext);
  check({{PageId::Installing, "Label1", "Installing"},
         {PageId::Installing, "Label4", "Please wait for some minutes while installing Demo App..."},
         {PageId::Installing, "Label2", "Progress :"},
         {PageId::Installing, "Label3", "Status :"},
         {PageId::Installing, "Label5", "Intalling Files........."}});
  // One timer tick runs the whole installation and moves on to the finish page.
  wizard->Tick(PageId::Installing, "Timer1");
  check({{PageId::Finish, "Label1", "Demo App is ready for use."},
         {PageId::Finish, "Label2", "For your information,"},
         {PageId::Finish, "Label3", "The first time of launching Demo App on your computer,"},
         {PageId::Finish, "Label5", "it will take some minutes to confirm registering files,"},
         {PageId::Finish, "Label6", "click 'Finish' to close."},
         {PageId::Finish, "Label7", "Created With Instacraft 2.0"},
         {PageId::Finish, "Label8", "http://maker.example/"},
         {PageId::Finish, kNext, "FINISH"},
         {PageId::Finish, kExit, "X Exit"}});
  EXPECT_EQ(wizard->page(PageId::Finish).at("Label1").font.face, "Arial");
  EXPECT_EQ(wizard->page(PageId::Finish).at("Label8").colour, 0x0000FFu);
}

TEST_F(WizardTest, NavigationFollowsThePageTable) {
  Make();
  EXPECT_EQ(Visible(), PageId::Welcome);
  // Back is disabled on the first page, so the click changes nothing.
  Press(kBack);  // disabled
  EXPECT_EQ(Visible(), PageId::Welcome);
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Licence);
  Press(kBack);
  EXPECT_EQ(Visible(), PageId::Welcome);
  Press(kNext);
  Press("satu");
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Directory);
  // From the directory page, Back skips the licence page.
  Press(kBack);  // to the welcome page, not the licence page
  EXPECT_EQ(Visible(), PageId::Welcome);
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Licence);
  EXPECT_TRUE(wizard->page(PageId::Licence).at("satu").checked);  // a loaded page keeps its state
  Press(kNext);
  shell.browse_answers.push_back(dir.path());
  Press("Option2");
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Confirmation);
  Press(kBack);
  EXPECT_EQ(Visible(), PageId::Directory);
  // Coming back from confirmation shows the directory built from the browsed folder and the
  // product name.
  EXPECT_EQ(Text(PageId::Directory, "Text2"), dir.path() + "\\Demo App\\");
  Press(kNext);
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Installing);
  // Neither Back nor Next leaves the installing page before its timer fires.
  Press(kBack);
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Installing);
  // Only the installing page is visible after these presses.
  EXPECT_EQ(VisibleCount(), 1);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(WizardTest, WithoutALicenceTheWelcomePageLeadsToTheDirectoryPage) {
  settings.a = "";
  Make();
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Directory);
  // Without a licence the licence page is not loaded.
  EXPECT_FALSE(wizard->page(PageId::Licence).loaded);
}

TEST_F(WizardTest, AgreementBoxesActAsAPairAndGateNext) {
  Make();
  Press(kNext);
  const setup::Page& p = wizard->page(PageId::Licence);
  auto state = [&] {
    return std::make_tuple(p.at("satu").checked, p.at("dua").checked, p.at(kNext).enabled);
  };
  EXPECT_EQ(state(), std::make_tuple(false, true, false));
  // The keyboard starts on the agreement, not on Exit, while Next waits for it.
  ASSERT_NE(p.initial_focus(), nullptr);
  EXPECT_EQ(p.initial_focus()->name, "satu");
  EXPECT_EQ(wizard->page(PageId::Welcome).initial_focus()->name, kNext);
  // Next is disabled, so the page stays.
  Press(kNext);
  EXPECT_EQ(Visible(), PageId::Licence);
  Press("satu");
  EXPECT_EQ(state(), std::make_tuple(true, false, true));
  // The boxes act as a pair: checking one clears the other, and clicking a checked box flips both.
  // Each step leaves one box checked, and Next is enabled only while "satu" is.
  Press("dua");
  EXPECT_EQ(state(), std::make_tuple(false, true, false));
  Press("dua");
  EXPECT_EQ(state(), std::make_tuple(true, false, true));
  Press("satu");
  EXPECT_EQ(state(), std::make_tuple(false, true, false));
}

TEST_F(WizardTest, ExitAsksFirstAndTheCloseBoxDoesNot) {
  Make();
  // The answer is queued before the click, because the message box takes it when it is shown.
  ui.QueueAnswer(Answer::No);
  Press(kExit);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0], (platform::testing::Shown{platform::testing::Shown::Kind::Message, kExitText,
                                                     " Cancel install", Icon::Question, platform::Buttons::YesNo}));
  // No keeps the wizard on its page.
  EXPECT_FALSE(wizard->ended());
  EXPECT_EQ(Visible(), PageId::Welcome);
  ui.QueueAnswer(Answer::Yes);
  Press(kExit);
  EXPECT_TRUE(wizard->ended());
  EXPECT_EQ(wizard->visible_page(), std::nullopt);
  // Leaving before the finish page opens no web page.
  EXPECT_TRUE(shell.opened_urls.empty());

  Make();
  Press(kNext);
  // The close box ends the wizard without asking. The ui keeps its record across Make, so the
  // count still holds only the two earlier questions.
  wizard->Close(PageId::Licence);
  EXPECT_TRUE(wizard->ended());
  EXPECT_EQ(ui.shown().size(), 2u);  // no further question
}

TEST_F(WizardTest, DirectoryPageProposesDefaultsAndBrowses) {
  settings.a = "";
  Make();
  Press(kNext);
  EXPECT_EQ(Text(PageId::Directory, "Text2"), "C:\\Program Files\\Install\\");
  EXPECT_TRUE(wizard->page(PageId::Directory).at("Option1").checked);
  EXPECT_EQ(wizard->ProgramsBase(), "C:\\Program Files\\");

  // Three browse results: a drive root, an empty answer that counts as cancelled, and a plain
  // folder.
  shell.browse_answers = {"D:\\", "", "E:\\Apps"};
  shell.free_bytes = 12345678901ull;
  Press("Option2");
  // The product name is appended to the chosen folder with a single backslash, even at a drive
  // root.
  EXPECT_EQ(Text(PageId::Directory, "Text2"), "D:\\Demo App\\");
  EXPECT_TRUE(wizard->page(PageId::Directory).at("Option2").checked);
  // 12,345,678,901 bytes are 12,345.68 million, shown rounded to 12,346 Mb; the free space is
  // asked for the new directory.
  EXPECT_EQ(Text(PageId::Directory, "Label3(2)"), "Space available on the disk : 12,346 Mb");
  EXPECT_EQ(shell.free_space_paths.back(), "D:\\Demo App\\");
  Press("Option2");  // cancelled: back to the default directory
  // Cancelling selects the default option again, now with the product name below Program Files
  // instead of the first proposal.
  EXPECT_EQ(Text(PageId::Directory, "Text2"), "C:\\Program Files\\Demo App\\");
  EXPECT_TRUE(wizard->page(PageId::Directory).at("Option1").checked);
  EXPECT_FALSE(wizard->page(PageId::Directory).at("Option2").checked);
  Press("Option2");
  Press(kNext);
  EXPECT_EQ(wizard->install_dir(), "E:\\Apps\\Demo App\\");
  // Each of the three browses uses the same title.
  EXPECT_EQ(shell.browse_titles, std::vector<std::string>(3, "Choose installation directory :"));
  Press(kBack);
  // Option1 restores the default directory.
  Press("Option1");
  EXPECT_EQ(Text(PageId::Directory, "Text2"), "C:\\Program Files\\Demo App\\");
}

TEST_F(WizardTest, ConfirmationTimerRewritesTheDirectory) {
  settings.a = "";
  Make();
  ToConfirmation();
  Press(kBack);
  shell.browse_answers.push_back("F:\\Other");
  Press("Option2");
  Press(kNext);
  EXPECT_EQ(wizard->install_dir(), "F:\\Other\\Demo App\\");
  // Next stores the new folder at once, but the confirmation label shows it only after its
  // one-second timer ticks.
  EXPECT_EQ(Text(PageId::Confirmation, "Label5"), dir.path() + "\\Demo App\\");  // until the next tick
  wizard->Tick(PageId::Confirmation, "Timer1");
  EXPECT_EQ(Text(PageId::Confirmation, "Label5"), "F:\\Other\\Demo App\\");
  EXPECT_EQ(wizard->page(PageId::Confirmation).timers.at(0).interval_ms, 1000);
}

TEST_F(WizardTest, InstallingStartsOnItsTimerAndEndsOnTheFinishPage) {
  Make();
  ToConfirmation();
  Press(kNext);
  const setup::Page& installing = wizard->page(PageId::Installing);
  // The progress bar keeps its full width until the timer starts the installation.
  EXPECT_EQ(installing.at("LoadIn").rect.width, 6255);  // full until the timer fires
  EXPECT_EQ(installing.timers.at(0).interval_ms, 250);
  EXPECT_TRUE(installing.timers.at(0).enabled);
  EXPECT_FALSE(installing.at(kBack).enabled);
  EXPECT_FALSE(installing.at(kNext).enabled);
  // With Next disabled, its picture is the disabled face BtnD.
  EXPECT_EQ(installing.at("CmdNext").picture, PictureKind::BtnD);
  wizard->Tick(PageId::Installing, "Timer1");
  EXPECT_EQ(Visible(), PageId::Finish);
  EXPECT_EQ(VisibleCount(), 1);
  EXPECT_TRUE(wizard->completed());
  // Reaching the finish page unloads the licence, directory and installing pages, while Welcome
  // stays loaded.
  EXPECT_FALSE(wizard->page(PageId::Licence).loaded);
  EXPECT_FALSE(wizard->page(PageId::Directory).loaded);
  EXPECT_FALSE(wizard->page(PageId::Installing).loaded);
  EXPECT_TRUE(wizard->page(PageId::Welcome).loaded);
  // Members land below the Data subfolder; the backslash in a member name becomes a subfolder.
  EXPECT_EQ(FilesBelow(installed()), (Files{{"app.exe", "binary"}, {"docs/read.txt", "text"}}));
  wizard->Tick(PageId::Installing, "Timer1");  // the timer has switched itself off
  EXPECT_EQ(Visible(), PageId::Finish);

  Press(kBack);  // disabled
  EXPECT_FALSE(wizard->ended());
  // On the finish page Next reads FINISH: it opens the maker's page and ends the wizard without a
  // question.
  Press(kNext);  // FINISH
  EXPECT_EQ(shell.opened_urls, std::vector<std::string>{"http://maker.example/"});
  EXPECT_TRUE(wizard->ended());
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(WizardTest, FinishPageExitOpensTheWebPageToo) {
  Make();
  ToConfirmation();
  Press(kNext);
  wizard->Tick(PageId::Installing, "Timer1");
  Press(kExit);
  // Exit on the finish page opens the maker's page once as well.
  EXPECT_EQ(shell.opened_urls.size(), 1u);
  EXPECT_TRUE(wizard->ended());
  EXPECT_TRUE(ui.shown().empty());  // no question on the finish page
}

TEST_F(WizardTest, ExitDuringTheInstallationAsksAndNoLetsItGoOn) {
  fs::WriteFile(package(), Package({Member("1.txt", "1"), Member("2.txt", "2"), Member("3.txt", "3")}));
  for (Answer answer : {Answer::No, Answer::Yes}) {
    SCOPED_TRACE(answer == Answer::No ? "No" : "Yes");
    // Each round uses the same folder, so the previous round's installation is removed first.
    std::filesystem::remove_all(dir / "Demo App");
    Make();
    ToConfirmation();
    Press(kNext);
    int pumps = 0;
    ui.on_pump = [&] {
      if (++pumps == 3) {  // during the first member
        ui.QueueAnswer(answer);
        Press(kExit);
      }
    };
    wizard->Tick(PageId::Installing, "Timer1");
    ui.on_pump = nullptr;
    // No lets the installation run to the end and write all three members.
    if (answer == Answer::No) {
      EXPECT_TRUE(wizard->completed());
      EXPECT_EQ(FilesBelow(installed()).size(), 3u);
    } else {
      // Yes ends it at once: the member being expanded is not written either.
      EXPECT_TRUE(wizard->ended());
      EXPECT_FALSE(wizard->completed());
      EXPECT_EQ(FilesBelow(installed()), Files{});
      EXPECT_EQ(wizard->install_result(), setup::InstallResult::Ended);
    }
  }
}

TEST_F(WizardTest, PasswordIsAskedInThePassWindow) {
  // The package needs a password. The typed answers try an exact match, a different case and a
  // cancel.
  fs::WriteFile(package(), Package({Member("a.txt", "a")}, "open sesame"));
  for (auto typed : {std::optional<std::string>("open sesame"), std::optional<std::string>("Open sesame"),
                     std::optional<std::string>()}) {
    SCOPED_TRACE(typed.value_or("(cancel)"));
    Make();
    ToConfirmation();
    Press(kNext);
    view.passwords.push_back(typed);
    view.pass_windows.clear();
    // The ui keeps messages across rounds, so only the ones added by this tick are counted.
    const std::size_t boxes = ui.shown().size();
    wizard->Tick(PageId::Installing, "Timer1");
    ASSERT_EQ(view.pass_windows.size(), 1u);
    const setup::Page& pass = view.pass_windows[0];
    EXPECT_EQ(pass.caption, "");
    EXPECT_EQ(pass.at("Label1").text, "Archive is Passworded ");
    EXPECT_EQ(pass.at("Label4").text, "# case sensitive");
    EXPECT_EQ(pass.at("Label3").text, "# space is allowed");
    EXPECT_EQ(pass.at("txtPass").text, "");
    EXPECT_EQ(pass.at("cmdOK").text, "OK");
    EXPECT_EQ(pass.at("cmdCancel").text, "Cancel");
    // A different case counts as wrong, as the window's own note says. Both it and a cancel end
    // the wizard with one message.
    if (typed == "open sesame") {
      EXPECT_TRUE(wizard->completed());
    } else {
      EXPECT_TRUE(wizard->ended());
      ASSERT_EQ(ui.shown().size(), boxes + 1);
      EXPECT_EQ(ui.shown().back().text, "Wrong Password !");
    }
  }
}

TEST_F(WizardTest, ADamagedPackageLeavesTheInstallingPageWithItsExit) {
  std::string bytes = *fs::ReadFile(package());
  // Setting the last byte to whichever of '0' and '1' it is not makes sure the package changes.
  bytes.back() = bytes.back() == '0' ? '1' : '0';
  fs::WriteFile(package(), bytes);
  Make();
  ToConfirmation();
  Press(kNext);
  wizard->Tick(PageId::Installing, "Timer1");
  EXPECT_EQ(Visible(), PageId::Installing);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "The package Data.dat is damaged or incomplete.");
  // After the failure the page stays with its bar at width 10, and Exit still asks before ending.
  EXPECT_EQ(wizard->page(PageId::Installing).at("LoadIn").rect.width, 10);
  ui.QueueAnswer(Answer::Yes);
  Press(kExit);
  EXPECT_TRUE(wizard->ended());
  EXPECT_FALSE(wizard->completed());
}

TEST_F(WizardTest, HoverLightsEnabledFacesOnlyWhenTheLetterChanges) {
  settings.a = "";
  Make();
  auto face = [&](PageId page, const char* name) { return wizard->page(page).at(name).picture; };
  // At rest an enabled button shows BtnA and a disabled one BtnD.
  EXPECT_EQ(face(PageId::Welcome, "CmdNext"), PictureKind::BtnA);
  EXPECT_EQ(face(PageId::Welcome, "CmdBack"), PictureKind::BtnD);
  wizard->MouseOver(PageId::Welcome, kNext);
  // Hovering Next sets HoverState to 'N' and lights its face with BtnS.
  EXPECT_EQ(wizard->page(PageId::Welcome).HoverState, 'N');
  EXPECT_EQ(face(PageId::Welcome, "CmdNext"), PictureKind::BtnS);
  const int changes = view.changes;
  // The label leaves the hover letter as it is, so no change is reported to the view.
  wizard->MouseOver(PageId::Welcome, "LblNext");
  EXPECT_EQ(view.changes, changes);
  wizard->MouseOver(PageId::Welcome, kBack);
  // Back is disabled, so hovering it keeps its disabled face.
  EXPECT_EQ(face(PageId::Welcome, "CmdBack"), PictureKind::BtnD);  // disabled with its push button
  wizard->MouseOver(PageId::Welcome, kExit);
  EXPECT_EQ(face(PageId::Welcome, "CmdExit"), PictureKind::BtnS);
  wizard->MouseOver(PageId::Welcome, "Image2");
  // Hovering the picture sets 'R' and returns every enabled face to BtnA.
  EXPECT_EQ(wizard->page(PageId::Welcome).HoverState, 'R');
  EXPECT_EQ(face(PageId::Welcome, "CmdNext"), PictureKind::BtnA);
  EXPECT_EQ(face(PageId::Welcome, "CmdExit"), PictureKind::BtnA);
  EXPECT_EQ(face(PageId::Welcome, "CmdBack"), PictureKind::BtnD);
}

}  // namespace
