// setup: the installer wizard in the terminal, run beside its package Data.dat. Each page
// is printed with its texts and the person answers one command per line, so standard input
// can also be a script for an unattended install.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Engine/start_up.h"
#include "Engine/wizard.h"
#include "platform/posix/native_path.h"
#include "platform/posix/terminal_ui.h"
#include "platform/shell.h"

namespace {

using setup::Control;
using setup::ControlKind;
using setup::PageId;

// Printed alone by --help or -h, and after the message of any UsageError. The exit statuses it
// lists are the values of Status below.
constexpr const char* kUsage =
    "usage: setup [--dir DIR] [--accept-licence] [--password-file FILE|-] [--yes]\n"
    "             [--unattended] [--log FILE]\n"
    "\n"
    "Installs the package Data.dat that lies beside this program. Each page of the wizard\n"
    "is printed; answer with one command per line:\n"
    "  next, back, exit     the page's buttons (on the last page: finish or exit)\n"
    "  agree, disagree      the licence page's check boxes\n"
    "  default              the default directory\n"
    "  browse PATH          install into PATH plus the application's name\n"
    "  yes, no              answer a question\n"
    "  help                 show the page again\n"
    "When a password is asked, type it. Standard input may be a script; then a command\n"
    "that does not apply to the page shown is an error (exit status 2).\n"
    "\n"
    "  --dir DIR            install into DIR (the package's folder Data is made in it)\n"
    "  --accept-licence     tick \"I Agree\" on the licence page\n"
    "  --password-file FILE the package password is the first line of FILE; - reads it\n"
    "                       from the first line of standard input\n"
    "  --yes                answer every question with Yes\n"
    "  --unattended         walk the whole wizard with the answers above, reading no\n"
    "                       commands; anything they do not answer stops it (status 6)\n"
    "  --log FILE           write every page, question, answer and file to FILE\n"
    "\n"
    "Exit status:\n"
    "  0  installed\n"
    "  1  cancelled: exit, the close box or the end of the commands\n"
    "  2  wrong usage, or a scripted command that does not apply to its page\n"
    "  3  no package Data.dat, or a damaged package or installer\n"
    "  4  wrong or missing password\n"
    "  5  installation error: a member was not written\n"
    "  6  --unattended met a page or question it cannot answer\n";

// These values are the process's exit codes. Run returns them through finish, and main returns
// kWrongUsage when a UsageError reaches it.
enum Status : int {
  kInstalled = 0,
  kCancelled = 1,
  kWrongUsage = 2,
  kNoPackage = 3,
  kPasswordStatus = 4,
  kNotWritten = 5,
  kUnanswered = 6,
};

// AnsweringUi keeps a reference to these options, so they must outlive the Ui. In Run they belong
// to the caller, which guarantees that.
struct Options {
  std::optional<std::string> dir;
  bool accept_licence = false;
  std::optional<std::string> password_file;
  bool yes = false;
  bool unattended = false;
  std::optional<std::string> log;
};

struct UsageError {
  std::string message;
};

// Options may come in any order. A repeated value option keeps its last value. "--help" counts
// only as the first argument, which main checks; anywhere else it is an unknown argument. Every
// failure throws UsageError, which main turns into status 2.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the value and advances i, so the loop does not read it again. A
    // value is never checked for a leading "--": "--log --yes" writes the log to a file named
    // "--yes". A value option given last throws, for example "--dir needs a value".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{a + " needs a value"};
      return argv[++i];
    };
    if (a == "--dir") {
      o.dir = value();
      if (o.dir->empty()) throw UsageError{"--dir needs a folder"};
    } else if (a == "--accept-licence" || a == "--accept-license") {
      o.accept_licence = true;
    } else if (a == "--password-file") {
      o.password_file = value();
    } else if (a == "--yes") {
      o.yes = true;
    } else if (a == "--unattended") {
      o.unattended = true;
    } else if (a == "--log") {
      o.log = value();
    } else {
      throw UsageError{"unknown argument " + a};
    }
  }
  return o;
}

// Everything an administrator needs to see afterwards; nothing when no --log was given.
class Log {
 public:
  // Truncates any earlier log. The UsageError it throws passes out of Run to main, so a log that
  // cannot be written ends with status 2 before the wizard starts.
  void Open(const std::string& path) {
    out_.open(path, std::ios::out | std::ios::trunc);
    if (!out_) throw UsageError{"cannot write the log " + path};
  }
  // Without Open this does nothing, which is how no --log means no log. Carriage returns are
  // dropped and line breaks become spaces, so each call writes exactly one "what: text" line:
  // "a\r\nb" becomes "a b". std::endl flushes every line, so the log holds everything written up
  // to an early exit.
  void Line(const std::string& what, const std::string& text) {
    if (!out_.is_open()) return;
    std::string flat = text;
    flat.erase(std::remove(flat.begin(), flat.end(), '\r'), flat.end());
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    out_ << what << ": " << flat << std::endl;
  }

 private:
  std::ofstream out_;
};

// Wizard texts pass through ToUtf8 before printing. Carriage returns are removed, so "\r\n" line
// ends print as plain line breaks.
std::string Shown(const std::string& text) {
  std::string out = platform::posix::ToUtf8(text);
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

// Paths keep "\" inside the installer; the terminal shows them as the system writes them.
std::string ShownPath(const std::string& path) {
  // Only for display: "Data\Readme" is shown as "Data/Readme". The wizard itself keeps the
  // backslashes.
  std::string out = Shown(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The system's shell, except that "browse PATH" answers the folder picker.
class TerminalShell : public platform::Shell {
 public:
  // Every call goes to the system shell except BrowseForFolder while a folder is pending.
  explicit TerminalShell(platform::Shell& system) : system_(system) {}
  // Set by Command for "browse PATH" just before it presses Option2, and used up by the next
  // BrowseForFolder call.
  std::optional<std::string> pending_browse;

  std::string ProgramPath() override { return system_.ProgramPath(); }
  std::optional<std::string> SystemDirectory() override { return system_.SystemDirectory(); }
  std::string EnvironmentVariable(const std::string& n) override { return system_.EnvironmentVariable(n); }
  std::optional<std::string> CustomResource(int n) override { return system_.CustomResource(n); }
  std::vector<std::string> ListFolders(const std::string& p) override { return system_.ListFolders(p); }
  std::string FallbackRoot() override { return system_.FallbackRoot(); }
  // A pending folder answers exactly one picker. It is reset, so a later "browse" without PATH
  // opens the system's picker again. The title is ignored in that case.
  std::string BrowseForFolder(const std::string& title) override {
    if (!pending_browse) return system_.BrowseForFolder(title);
    std::string folder = *pending_browse;
    pending_browse.reset();
    return folder;
  }
  std::optional<std::uint64_t> FreeBytes(const std::string& p) override { return system_.FreeBytes(p); }
  std::string ThousandsSeparator() override { return system_.ThousandsSeparator(); }
  void OpenUrl(const std::string& url) override { system_.OpenUrl(url); }

 private:
  platform::Shell& system_;
};

// The width is the LoadIn fill's width in twips, measured against the full track kLoadBackWidth.
// At half that width, filled is 40 * 1/2 = 20 cells, printed as "[" + 20 "#" + 20 "." + "] 50%".
// Integer division rounds both the cell count and the percentage down. Only the cell count is
// clamped to 0..40.
std::string Bar(int width) {
  constexpr int kCells = 40;
  const int filled = std::clamp(width * kCells / setup::kLoadBackWidth, 0, kCells);
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kCells - filled), '.') + "] " +
         std::to_string(width * 100 / setup::kLoadBackWidth) + "%";
}

// The terminal Ui with the answers given as options, and a log of every box and answer.
class AnsweringUi : public platform::Ui {
 public:
  // Holds references to the terminal Ui, the options and the log. The password is moved in.
  AnsweringUi(platform::posix::TerminalUi& inner, const Options& options, std::optional<std::string> password,
              Log& log)
      : inner_(inner), options_(options), password_(std::move(password)), log_(log) {}

  // The text of a question that --unattended could not answer, once one was met.
  std::optional<std::string> unanswered;
  // Set when a password was asked for and none came. Run uses it to add the --password-file hint
  // to status 4.
  bool password_missing = false;

  // An Ok-only box is a message: it is logged and shown as it is. Any other buttons make it a
  // question. --yes comes before --unattended: the text is shown with only Ok and Yes is returned
  // without asking. --unattended alone records the text and answers No, and Run's loop stops at
  // its next pass. Otherwise the terminal asks, and the answer is logged.
  platform::Answer MessageBox(const std::string& text, const std::string& title, platform::Icon icon,
                              platform::Buttons buttons) override {
    if (buttons == platform::Buttons::Ok) {
      log_.Line("message", (title.empty() ? "" : title + ": ") + Shown(text));
      return inner_.MessageBox(text, title, icon, buttons);
    }
    if (options_.yes) {
      inner_.MessageBox(text, title, icon, platform::Buttons::Ok);
      std::cerr << "-> yes (--yes)\n";
      log_.Line("question", Shown(text) + " -> yes (--yes)");
      return platform::Answer::Yes;
    }
    if (options_.unattended) {
      unanswered = Shown(text);
      log_.Line("question", Shown(text) + " -> not answered (--unattended without --yes)");
      return platform::Answer::No;
    }
    const platform::Answer a = inner_.MessageBox(text, title, icon, buttons);
    log_.Line("question", Shown(text) + (a == platform::Answer::Yes ? " -> yes" : " -> no"));
    return a;
  }
  std::string InputBox(const std::string& prompt, const std::string& title) override {
    return inner_.InputBox(prompt, title);
  }
  // A password from --password-file always wins. --unattended without one returns nullopt, so the
  // installation meets a missing password instead of waiting at a prompt. Otherwise the person
  // types it, and a nullopt from the terminal also counts as missing.
  std::optional<std::string> AskPassword(const std::string& prompt, const std::string& title) override {
    if (password_) {
      log_.Line("password", "given by --password-file");
      return password_;
    }
    if (options_.unattended) {
      password_missing = true;
      log_.Line("password", "asked, none given (--unattended without --password-file)");
      return std::nullopt;
    }
    auto typed = inner_.AskPassword(prompt, title);
    if (!typed) password_missing = true;
    log_.Line("password", typed ? "typed" : "none given");
    return typed;
  }
  // Progress calls pass to the terminal Ui unchanged and are not logged.
  void ShowProgress() override { inner_.ShowProgress(); }
  void SetProgressFile(const std::string& t) override { inner_.SetProgressFile(t); }
  void SetProgressStatus(const std::string& t) override { inner_.SetProgressStatus(t); }
  void SetProgressValue(int v, int m) override { inner_.SetProgressValue(v, m); }
  void HideProgress() override { inner_.HideProgress(); }
  void Pump() override { inner_.Pump(); }

 private:
  platform::posix::TerminalUi& inner_;
  const Options& options_;
  std::optional<std::string> password_;
  Log& log_;
};

// The terminal's WizardView. Run calls Print for each page. The wizard calls Changed while the
// progress bar moves, AskPass for the Pass window, and MemberOutcome, which only goes to the log.
class TerminalView : public setup::WizardView {
 public:
  // Whether standard output is a terminal is checked once. On a terminal the bar is redrawn in
  // place with "\r"; otherwise each new bar is printed on its own line.
  TerminalView(setup::Wizard& wizard, platform::Ui& ui, Log& log)
      : wizard_(wizard), ui_(ui), log_(log), tty_(::isatty(STDOUT_FILENO)) {}

  void MemberOutcome(const std::string& target, const std::string& outcome) override {
    log_.Line("file", ShownPath(target) + ": " + outcome);
  }

  // Draws only on the visible installing page, and only once its first timer is no longer enabled.
  // Before that, Print has already shown the bar. A bar whose text matches the last one drawn is
  // skipped, so repeated calls print nothing new.
  void Changed() override {
    const setup::Page& installing = wizard_.page(PageId::Installing);
    if (!installing.visible || installing.timers.empty() || installing.timers[0].enabled) return;
    const std::string bar = Bar(installing.at("LoadIn").rect.width);
    if (bar == last_bar_) return;
    last_bar_ = bar;
    std::cout << (tty_ ? "\r" : "") << "Progress : " << bar << (tty_ ? "" : "\n") << std::flush;
    // Only on a terminal does the cursor stay at the end of the bar's line. EndBar then ends that
    // line before other output.
    bar_open_ = tty_;
  }

  // Any open bar line is ended first. Label1, Label4 and Label3 of the Pass window are printed,
  // then the password is asked through ui_. In Run that is the AnsweringUi, so --password-file and
  // --unattended apply here too.
  std::optional<std::string> AskPass(const setup::Page& pass) override {
    EndBar();
    std::cout << '\n' << Shown(pass.at("Label1").text) << '\n'
              << "  " << pass.at("Label4").text << "   " << pass.at("Label3").text << '\n' << std::flush;
    auto typed = ui_.AskPassword("Password:", "");
    if (!::isatty(STDIN_FILENO)) std::cerr << '\n';
    return typed;
  }

  void EndBar() {
    if (bar_open_) std::cout << '\n';
    bar_open_ = false;
  }

  // The page and its Label1 heading are logged first. Visible controls are printed in reading
  // order: by top, then by left. The stable sort keeps declaration order for equal positions. Push
  // buttons are collected and printed together on one line at the end.
  void Print(PageId id) {
    EndBar();
    const setup::Page& page = wizard_.page(id);
    log_.Line("page", std::string(setup::FormName(id)) + " " + Shown(page.at("Label1").text));
    std::vector<const Control*> controls;
    for (const auto& c : page.controls) {
      if (c.visible) controls.push_back(&c);
    }
    std::stable_sort(controls.begin(), controls.end(), [](const Control* x, const Control* y) {
      return x->rect.top != y->rect.top ? x->rect.top < y->rect.top : x->rect.left < y->rect.left;
    });
    std::string rule = "== " + Shown(page.caption) + " ";
    // The rule is padded with "=" to at least 72 characters. A longer caption is not cut.
    rule.resize(std::max<std::size_t>(rule.size(), 72), '=');
    std::cout << '\n' << rule << '\n';
    std::string buttons;
    int label_row = -1;
    for (const Control* const& c : controls) {
      // These two controls hold paths, so they are shown with "/" like ShownPath.
      const std::string text = c->name == "Text2" || c->name == "Label5" ? ShownPath(c->text) : Shown(c->text);
      switch (c->kind) {
        case ControlKind::Label:
          if (text.empty()) break;
          // Label1 is the page's heading, printed on its own with a blank line after it.
          if (c->name == "Label1") {
            std::cout << text << "\n\n";
            break;
          }
          // Labels side by side share a line.
          std::cout << (c != controls.front() && label_row == c->rect.top ? " " : "  ") << text;
          // A label whose top equals the previous label's joins it with one space; any other label
          // starts with a two-space indent.
          label_row = c->rect.top;
          // c refers to an element of controls, so *(&c + 1) is the next control's pointer. The
          // back() test comes first, so the element past the end is never read. The line ends at
          // the last control, or when the next one lies on another row or is not a label.
          if (c == controls.back() || (*(&c + 1))->rect.top != c->rect.top ||
              (*(&c + 1))->kind != ControlKind::Label) {
            std::cout << '\n';
            label_row = -1;
          }
          break;
        case ControlKind::Frame: std::cout << "  +-- " << text << " --\n"; break;
        // Each "\n"-separated line of the licence is printed with "  | ". A trailing line break
        // adds no empty line, and empty text prints nothing.
        case ControlKind::LicenceBox: {
          std::size_t start = 0;
          while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::cout << "  | " << text.substr(start, end - start) << '\n';
            start = end + 1;
          }
          break;
        }
        case ControlKind::CheckBox: std::cout << "  [" << (c->checked ? 'x' : ' ') << "] " << text << '\n'; break;
        case ControlKind::Option: std::cout << "  (" << (c->checked ? '*' : ' ') << ") " << text << '\n'; break;
        case ControlKind::TextBox: std::cout << "    " << text << '\n'; break;
        case ControlKind::ProgressFill: std::cout << "    " << Bar(c->rect.width) << '\n'; break;
        case ControlKind::PushButton:
          // Enabled buttons show as "[ Next ]", disabled ones as "( Next )".
          buttons += c->enabled ? "  [ " + text + " ]" : "  ( " + text + " )";
          break;
        default: break;
      }
    }
    std::cout << '\n' << buttons << "\n";
    std::cout << "Commands: " << Commands(id) << '\n' << std::flush;
    // Remembers the bar just printed, so the next Changed call with the same width does not print
    // it twice.
    last_bar_.clear();
    if (const Control* fill = page.find("LoadIn")) last_bar_ = Bar(fill->rect.width);
  }

  // Lists the commands Command accepts on this page. Next and Back appear only while enabled, and
  // the Finish page's Next is called "finish". Command also takes "next" there.
  std::string Commands(PageId id) const {
    const setup::Page& p = wizard_.page(id);
    std::string out;
    auto add = [&](const std::string& c) { out += (out.empty() ? "" : ", ") + c; };
    if (id == PageId::Licence) {
      add("agree");
      add("disagree");
    }
    if (id == PageId::Directory) {
      add("default");
      add("browse PATH");
    }
    if (p.at(setup::kNext).enabled) add(id == PageId::Finish ? "finish" : "next");
    if (p.at(setup::kBack).enabled) add("back");
    add("exit");
    return out;
  }

 private:
  setup::Wizard& wizard_;
  platform::Ui& ui_;
  Log& log_;
  bool tty_;
  bool bar_open_ = false;
  std::string last_bar_;
};

// Strips spaces, tabs and carriage returns at both ends, so script lines with "\r\n" endings still
// match. A line of nothing but these becomes empty.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Carries out one command line; false when it means nothing on this page.
bool Command(setup::Wizard& wizard, TerminalShell& shell, PageId page, const std::string& line) {
  // Only the first word is lowercased, so "NEXT" works while a PATH after "browse" keeps its case.
  const auto space = line.find(' ');
  std::string word = line.substr(0, space);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space + 1));
  const setup::Page& p = wizard.page(page);
  // A missing or disabled control makes the command not apply. In a script, for example, "next"
  // while Next is disabled ends with status 2.
  auto press = [&](const char* control) {
    const Control* c = p.find(control);
    if (!c || !c->enabled) return false;
    wizard.Click(page, control);
    return true;
  };
  if (word == "next" || (word == "finish" && page == PageId::Finish)) return press(setup::kNext);
  if (word == "back") return press(setup::kBack);
  if (word == "exit") return press(setup::kExit);
  // The box is clicked only when it is not yet ticked, so repeating "agree" never clicks a ticked
  // box. It still counts as applying.
  if (page == PageId::Licence && (word == "agree" || word == "disagree")) {
    const char* box = word == "agree" ? "satu" : "dua";
    if (!p.at(box).checked) wizard.Click(page, box);
    return true;
  }
  if (page == PageId::Directory && word == "default") return press("Option1");
  // A relative PATH is made absolute from the current directory and normalised: "x/../apps" run in
  // "/home/u" gives "/home/u/apps". On an error the text is used as it stands. Without PATH
  // nothing is pending, and the system's picker answers.
  if (page == PageId::Directory && word == "browse") {
    if (!rest.empty()) {
      std::error_code ec;
      auto absolute = std::filesystem::absolute(rest, ec);
      shell.pending_browse = ec ? rest : absolute.lexically_normal().string();
    }
    return press("Option2");
  }
  return false;
}

// The first line of the file, or of standard input for "-".
std::optional<std::string> ReadPasswordFile(const std::string& path) {
  // Only the first line counts, and a trailing "\r" from a file with "\r\n" endings is removed.
  // With "-", the first line of standard input is taken before any command is read, and an input
  // already at its end gives nullopt, so the password is asked later. A file that cannot be opened
  // throws UsageError, giving status 2.
  std::string line;
  if (path == "-") {
    if (!std::getline(std::cin, line)) return std::nullopt;
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError{"cannot read the password file " + path};
    std::getline(in, line);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// What --unattended answers on a page; nullopt when it cannot.
std::optional<std::string> AutomaticCommand(const setup::Wizard& wizard, PageId page, const Options& options,
                                            std::string& why) {
  // On the licence page the answer is "agree" until "satu" is ticked, then "next". The installing
  // page is never answered here, because Run handles it before asking. why is set only when
  // nullopt is returned.
  switch (page) {
    case PageId::Welcome:
    case PageId::Directory:
    case PageId::Confirmation: return "next";
    case PageId::Licence:
      if (!options.accept_licence) {
        why = "the licence must be accepted: read it and give --accept-licence";
        return std::nullopt;
      }
      return wizard.page(page).at("satu").checked ? "next" : "agree";
    case PageId::Finish: return "finish";
    case PageId::Installing: break;
  }
  why = "the installing page waits for an answer";
  return std::nullopt;
}

// The order matters. A completed wizard wins. Next comes an unanswered question, then the engine's
// result. Done counts as installed even when the finish page was not reached. With no result at
// all, the engine never ran or threw, and that counts as cancelled.
int FinalStatus(const setup::Wizard& wizard, const AnsweringUi& ui) {
  if (wizard.completed()) return kInstalled;
  if (ui.unanswered) return kUnanswered;
  if (auto r = wizard.install_result()) {
    switch (*r) {
      case setup::InstallResult::Done: return kInstalled;
      case setup::InstallResult::Damaged: return kNoPackage;
      case setup::InstallResult::Incomplete: return kNotWritten;
      case setup::InstallResult::WrongPassword: return kPasswordStatus;
      case setup::InstallResult::Ended: return kCancelled;
    }
  }
  return kCancelled;
}

const char* StatusText(int status) {
  switch (status) {
    case kInstalled: return "installed";
    case kCancelled: return "not installed: cancelled";
    case kNoPackage: return "not installed: the package is missing or damaged";
    case kPasswordStatus: return "not installed: wrong or missing password";
    case kNotWritten: return "not installed: a member was not written";
    case kUnanswered: return "not installed: --unattended could not answer";
    case kWrongUsage: return "not installed: wrong usage";
  }
  return "not installed";
}

// The log and the password file are read before the terminal Ui exists, so "--password-file -"
// takes standard input's first line before any command. The Ui, shell and view are locals that
// outlive the wizard's use of them.
int Run(const Options& options) {
  Log log;
  if (options.log) log.Open(*options.log);
  std::optional<std::string> password;
  if (options.password_file) password = ReadPasswordFile(*options.password_file);

  platform::posix::TerminalUi terminal({"setup", std::nullopt, std::nullopt});
  AnsweringUi ui(terminal, options, password, log);
  TerminalShell shell(platform::SystemShell());
  // Prints the reason on standard error and the outcome on standard output, logs both with the
  // status, and returns the status for Run to return.
  auto finish = [&](int status, const std::string& why = "") {
    if (!why.empty()) std::cerr << "setup: " << why << '\n';
    std::cout << "setup: " << StatusText(status) << ".\n";
    log.Line("outcome", std::string(StatusText(status)) + (why.empty() ? "" : " (" + why + ")") +
                            ", exit status " + std::to_string(status));
    return status;
  };
  auto start = setup::StartUp(ui, shell);
  if (!start) return finish(kNoPackage);

  setup::Wizard wizard(start->settings, ui, shell, start->package_path);
  TerminalView view(wizard, ui, log);
  wizard.SetView(&view);
  wizard.Start();

  // Standard input that is not a terminal is a script. Its commands are echoed, and one that does
  // not apply ends the run with status 2.
  const bool scripted = ::isatty(STDIN_FILENO) == 0;
  bool directory_given = false;
  bool licence_given = false;
  // Counts the commands --unattended gives. Past 50, the wizard is taken as not moving on: for
  // example, a Next that stays disabled.
  int automatic_steps = 0;
  std::optional<PageId> printed;
  bool reprint = true;
  while (!wizard.ended()) {
    if (ui.unanswered) break;
    auto page = wizard.visible_page();
    if (!page) break;
    // Options fill their page once, the first time it shows.
    if (*page == PageId::Directory && options.dir && !directory_given) {
      directory_given = true;
      std::error_code ec;
      std::string folder = std::filesystem::absolute(*options.dir, ec).lexically_normal().string();
      if (ec) folder = *options.dir;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      wizard.ChooseDirectory(folder);
      log.Line("answer", "directory " + folder + " (--dir)");
    }
    if (*page == PageId::Licence && options.accept_licence && !licence_given) {
      licence_given = true;
      if (!wizard.page(*page).at("satu").checked) wizard.Click(*page, "satu");
      log.Line("answer", Shown(wizard.page(*page).at("satu").text) + " ticked (--accept-licence)");
    }
    // The timers of the shown page run before the person answers.
    if (*page == PageId::Confirmation) wizard.Tick(*page, "Timer1");
    // While the installing page's timer is still on, the page is printed with its starting bar and
    // then ticked. The result is read right after the tick. The page is printed again only if the
    // tick moved to another page.
    if (*page == PageId::Installing && wizard.page(*page).timers.at(0).enabled) {
      view.Print(*page);
      wizard.Tick(*page, "Timer1");
      view.EndBar();
      printed = page;
      reprint = wizard.visible_page() != page;
      // A script cannot mend a failed installation: it ends here with its status.
      const auto result = wizard.install_result();
      // Anything but Done, including no result, ends a script or an unattended run here, through
      // the close box. A person at a terminal instead stays on the page and chooses.
      if (!wizard.ended() && (scripted || options.unattended) && result != setup::InstallResult::Done) {
        wizard.Close(*page);
        break;
      }
      continue;
    }
    // A page is printed again only when it changed, after a command that applied, or after "help".
    if (reprint || printed != page) view.Print(*page);
    printed = page;
    reprint = false;
    std::string line;
    if (options.unattended) {
      std::string why;
      auto command = AutomaticCommand(wizard, *page, options, why);
      // The count grows only when a command was found, because the check stops at a missing
      // command.
      if (!command || ++automatic_steps > 50) {
        wizard.Close(*page);
        return finish(kUnanswered, command ? "the wizard does not move on" : why);
      }
      line = *command;
      std::cout << "> " << line << '\n';
    } else {
      std::cout << "> " << std::flush;
      // End of input acts as the close box, which normally gives status 1.
      if (!std::getline(std::cin, line)) {
        std::cout << "\nsetup: no more commands; the installer closes.\n";
        log.Line("command", "(end of input)");
        wizard.Close(*page);
        break;
      }
      line = Trim(line);
      // Blank lines are skipped without being logged or echoed.
      if (line.empty()) continue;
      if (scripted) std::cout << line << '\n';  // echo a script
    }
    log.Line("command", line);
    if (line == "help" || line == "?") {
      reprint = true;
      continue;
    }
    // "yes" and "no" never reach Command: questions are answered inside MessageBox, so here no
    // question is open. The comparison is exact, so "Yes" goes to Command and does not apply.
    const bool applies = line != "yes" && line != "no" && Command(wizard, shell, *page, line);
    if (!applies) {
      const std::string what = line == "yes" || line == "no"
                                   ? "there is no question to answer"
                                   : "\"" + line + "\" does nothing here. Commands: " + view.Commands(*page);
      if (scripted) {
        // The reason names the page's form and heading and its commands, so the failing script
        // line can be found.
        const std::string why = "\"" + line + "\" does not apply to the page " + setup::FormName(*page) + " (" +
                                Shown(wizard.page(*page).at("Label1").text) + "); commands: " +
                                view.Commands(*page);
        wizard.Close(*page);
        return finish(kWrongUsage, why);
      }
      std::cout << (line == "yes" || line == "no" ? "There is no question to answer.\n" : what + "\n");
      continue;
    }
    // A command that applied changes the page, so it is printed again on the next pass.
    reprint = true;
  }
  const int status = FinalStatus(wizard, ui);
  std::string why;
  // Hints are added only for the two statuses that another option could have avoided.
  if (status == kUnanswered) why = "a question needs an answer: " + *ui.unanswered + " (give --yes)";
  if (status == kPasswordStatus && ui.password_missing) why = "the package has a password: give --password-file";
  return finish(status, why);
}

}  // namespace

// Help counts only as the first argument and exits 0. A UsageError from parsing, from opening the
// log, or from reading the password file prints its message and the usage, and gives status 2.
int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const UsageError& e) {
    std::cerr << "setup: " << e.message << "\n\n" << kUsage;
    return kWrongUsage;
  }
}
