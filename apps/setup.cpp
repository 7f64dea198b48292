// setup: the installer wizard in the terminal, run beside its package Data.dat. Each page
// is printed with its texts and the person answers one command per line, so standard input
// can also be a script for an unattended install.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

constexpr const char* kUsage =
    "usage: setup\n"
    "\n"
    "Installs the package Data.dat that lies beside this program. Each page of the wizard\n"
    "is printed; answer with one command per line:\n"
    "  next, back, exit     the page's buttons (on the last page: finish or exit)\n"
    "  agree, disagree      the licence page's check boxes\n"
    "  default              the default directory\n"
    "  browse PATH          install into PATH plus the application's name\n"
    "  yes, no              answer a question\n"
    "  help                 show the page again\n"
    "When a password is asked, type it. Standard input may be a script.\n"
    "Exit status: 0 installed, 1 not installed, 2 wrong usage.\n";

std::string Shown(const std::string& text) {
  std::string out = platform::posix::ToUtf8(text);
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

// Paths keep "\" inside the installer; the terminal shows them as the system writes them.
std::string ShownPath(const std::string& path) {
  std::string out = Shown(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The system's shell, except that "browse PATH" answers the folder picker.
class TerminalShell : public platform::Shell {
 public:
  explicit TerminalShell(platform::Shell& system) : system_(system) {}
  std::optional<std::string> pending_browse;

  std::string ProgramPath() override { return system_.ProgramPath(); }
  std::optional<std::string> SystemDirectory() override { return system_.SystemDirectory(); }
  std::string EnvironmentVariable(const std::string& n) override { return system_.EnvironmentVariable(n); }
  std::optional<std::string> CustomResource(int n) override { return system_.CustomResource(n); }
  std::vector<std::string> ListFolders(const std::string& p) override { return system_.ListFolders(p); }
  std::string FallbackRoot() override { return system_.FallbackRoot(); }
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

std::string Bar(int width) {
  constexpr int kCells = 40;
  const int filled = std::clamp(width * kCells / setup::kLoadBackWidth, 0, kCells);
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kCells - filled), '.') + "] " +
         std::to_string(width * 100 / setup::kLoadBackWidth) + "%";
}

class TerminalView : public setup::WizardView {
 public:
  TerminalView(setup::Wizard& wizard, platform::Ui& ui) : wizard_(wizard), ui_(ui), tty_(::isatty(STDOUT_FILENO)) {}

  void Changed() override {
    const setup::Page& installing = wizard_.page(PageId::Installing);
    if (!installing.visible || installing.timers.empty() || installing.timers[0].enabled) return;
    const std::string bar = Bar(installing.at("LoadIn").rect.width);
    if (bar == last_bar_) return;
    last_bar_ = bar;
    std::cout << (tty_ ? "\r" : "") << "Progress : " << bar << (tty_ ? "" : "\n") << std::flush;
    bar_open_ = tty_;
  }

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

  void Print(PageId id) {
    EndBar();
    const setup::Page& page = wizard_.page(id);
    std::vector<const Control*> controls;
    for (const auto& c : page.controls) {
      if (c.visible) controls.push_back(&c);
    }
    std::stable_sort(controls.begin(), controls.end(), [](const Control* x, const Control* y) {
      return x->rect.top != y->rect.top ? x->rect.top < y->rect.top : x->rect.left < y->rect.left;
    });
    std::string rule = "== " + Shown(page.caption) + " ";
    rule.resize(std::max<std::size_t>(rule.size(), 72), '=');
    std::cout << '\n' << rule << '\n';
    std::string buttons;
    int label_row = -1;
    for (const Control* const& c : controls) {
      const std::string text = c->name == "Text2" || c->name == "Label5" ? ShownPath(c->text) : Shown(c->text);
      switch (c->kind) {
        case ControlKind::Label:
          if (text.empty()) break;
          if (c->name == "Label1") {
            std::cout << text << "\n\n";
            break;
          }
          // Labels side by side share a line.
          std::cout << (c != controls.front() && label_row == c->rect.top ? " " : "  ") << text;
          label_row = c->rect.top;
          if (c == controls.back() || (*(&c + 1))->rect.top != c->rect.top ||
              (*(&c + 1))->kind != ControlKind::Label) {
            std::cout << '\n';
            label_row = -1;
          }
          break;
        case ControlKind::Frame: std::cout << "  +-- " << text << " --\n"; break;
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
          buttons += c->enabled ? "  [ " + text + " ]" : "  ( " + text + " )";
          break;
        default: break;
      }
    }
    std::cout << '\n' << buttons << "\n";
    std::cout << "Commands: " << Commands(id) << '\n' << std::flush;
    last_bar_.clear();
    if (const Control* fill = page.find("LoadIn")) last_bar_ = Bar(fill->rect.width);
  }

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
  bool tty_;
  bool bar_open_ = false;
  std::string last_bar_;
};

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Carries out one command line; false when it means nothing on this page.
bool Command(setup::Wizard& wizard, TerminalShell& shell, PageId page, const std::string& line) {
  const auto space = line.find(' ');
  std::string word = line.substr(0, space);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space + 1));
  const setup::Page& p = wizard.page(page);
  auto press = [&](const char* control) {
    const Control* c = p.find(control);
    if (!c || !c->enabled) return false;
    wizard.Click(page, control);
    return true;
  };
  if (word == "next" || (word == "finish" && page == PageId::Finish)) return press(setup::kNext);
  if (word == "back") return press(setup::kBack);
  if (word == "exit") return press(setup::kExit);
  if (page == PageId::Licence && (word == "agree" || word == "disagree")) {
    const char* box = word == "agree" ? "satu" : "dua";
    if (!p.at(box).checked) wizard.Click(page, box);
    return true;
  }
  if (page == PageId::Directory && word == "default") return press("Option1");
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string a = argv[1];
    const bool help = a == "--help" || a == "-h";
    (help ? std::cout : std::cerr) << kUsage;
    return help ? 0 : 2;
  }
  platform::posix::TerminalUi ui({"setup", std::nullopt, std::nullopt});
  TerminalShell shell(platform::SystemShell());
  auto start = setup::StartUp(ui, shell);
  if (!start) return 1;

  setup::Wizard wizard(start->settings, ui, shell, start->package_path);
  TerminalView view(wizard, ui);
  wizard.SetView(&view);
  wizard.Start();

  std::optional<PageId> printed;
  bool reprint = true;
  while (!wizard.ended()) {
    auto page = wizard.visible_page();
    if (!page) break;
    // The timers of the shown page run before the person answers.
    if (*page == PageId::Confirmation) wizard.Tick(*page, "Timer1");
    if (*page == PageId::Installing && wizard.page(*page).timers.at(0).enabled) {
      view.Print(*page);
      wizard.Tick(*page, "Timer1");
      view.EndBar();
      printed = page;
      reprint = wizard.visible_page() != page;
      continue;
    }
    if (reprint || printed != page) view.Print(*page);
    printed = page;
    reprint = false;
    std::cout << "> " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
      std::cout << "\nsetup: no more commands; the installer closes.\n";
      wizard.Close(*page);
      break;
    }
    line = Trim(line);
    if (line.empty()) continue;
    if (!::isatty(STDIN_FILENO)) std::cout << line << '\n';  // echo a script
    if (line == "help" || line == "?") {
      reprint = true;
      continue;
    }
    if (line == "yes" || line == "no") {
      std::cout << "There is no question to answer.\n";
      continue;
    }
    if (!Command(wizard, shell, *page, line)) {
      std::cout << "\"" << line << "\" does nothing here. Commands: " << view.Commands(*page) << '\n';
      continue;
    }
    reprint = true;
  }
  std::cout << (wizard.completed() ? "setup: installed.\n" : "setup: not installed.\n");
  return wizard.completed() ? 0 : 1;
}
