/*
 * Shows the Ui on a terminal: texts go to stderr, answers are read as lines from stdin, and
 * progress is one bar redrawn in place when stderr is a TTY. Each prompt first clears the bar, and
 * preset options answer yes/no questions and password prompts without reading stdin.
 */
#include "platform/posix/terminal_ui.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/posix/native_path.h"

namespace platform::posix {
namespace {

// Nullptr for None, so MessageBox appends no icon word.
const char* IconWord(Icon icon) {
  switch (icon) {
    case Icon::Critical: return "error";
    case Icon::Question: return "question";
    case Icon::Information: return "info";
    case Icon::Warning: return "warning";
    case Icon::None: break;
  }
  return nullptr;
}

}  // namespace

TerminalUi::TerminalUi(TerminalOptions options)
    : options_(std::move(options)), stderr_is_tty_(::isatty(STDERR_FILENO) != 0) {}

std::optional<std::string> TerminalUi::ReadLine(bool echo) {
  bool tty = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  // Echo is turned off only when stdin is a terminal whose settings could be read, so piped input
  // needs nothing restored.
  bool hide = tty && !echo && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  // The saved settings come back even after a failed read, and the newline stands in for the Enter
  // that was not echoed.
  if (hide) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
  }
  if (!ok) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Answer TerminalUi::MessageBox(const std::string& text, const std::string& title, Icon icon,
                              Buttons buttons) {
  ClearProgressLine();
  const std::string& shown_title = title.empty() ? options_.default_title : title;
  std::string head = shown_title;
  // Title "Setup" with Icon::Warning gives "Setup (warning)"; an empty title with an empty default
  // gives just "warning".
  if (const char* word = IconWord(icon)) head += head.empty() ? word : std::string(" (") + word + ")";
  std::cerr << (head.empty() ? "" : head + ": ") << ToUtf8(text) << '\n';
  if (buttons == Buttons::Ok) {
    DrawProgress();
    return Answer::Ok;
  }
  if (options_.yes_no_answer) {
    std::cerr << (*options_.yes_no_answer == Answer::Yes ? "-> yes" : "-> no") << '\n';
    DrawProgress();
    return *options_.yes_no_answer;
  }
  for (;;) {
    std::cerr << "[y/n] " << std::flush;
    auto line = ReadLine(true);
    // End of input counts as No; any other reply asks again.
    if (!line) return Answer::No;
    if (*line == "y" || *line == "Y" || *line == "yes") return Answer::Yes;
    if (*line == "n" || *line == "N" || *line == "no") return Answer::No;
  }
}

std::string TerminalUi::InputBox(const std::string& prompt, const std::string& title) {
  ClearProgressLine();
  if (!title.empty()) std::cerr << ToUtf8(title) << ": ";
  std::cerr << ToUtf8(prompt) << ' ' << std::flush;
  return ReadLine(true).value_or("");
}

std::optional<std::string> TerminalUi::AskPassword(const std::string& prompt,
                                                   const std::string& title) {
  // A preset password returns before anything is printed or the bar is cleared.
  if (options_.password) return options_.password;
  ClearProgressLine();
  if (!title.empty()) std::cerr << ToUtf8(title) << ": ";
  std::cerr << ToUtf8(prompt) << ' ' << std::flush;
  return ReadLine(false);
}

void TerminalUi::ShowProgress() {
  progress_visible_ = true;
  DrawProgress();
}

void TerminalUi::SetProgressFile(const std::string& text) {
  progress_file_ = text;
  DrawProgress();
}

void TerminalUi::SetProgressStatus(const std::string& text) {
  progress_status_ = text;
  DrawProgress();
}

void TerminalUi::SetProgressValue(int value, int maximum) {
  progress_value_ = value;
  progress_maximum_ = maximum;
  DrawProgress();
}

void TerminalUi::HideProgress() {
  ClearProgressLine();
  progress_visible_ = false;
}

void TerminalUi::ClearProgressLine() {
  // A carriage return plus ESC [K erases the bar's line, so the next text starts at column 0.
  if (progress_visible_ && stderr_is_tty_) std::cerr << "\r\033[K" << std::flush;
}

void TerminalUi::DrawProgress() {
  if (!progress_visible_ || !stderr_is_tty_) return;
  constexpr int kWidth = 30;
  // Example: value 45 of maximum 90 fills 45*30/90 = 15 cells; a maximum of zero or less fills
  // none.
  int filled = progress_maximum_ > 0 ? progress_value_ * kWidth / progress_maximum_ : 0;
  if (filled < 0) filled = 0;
  if (filled > kWidth) filled = kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::string label = ToUtf8(progress_file_);
  // Keeps the last 37 bytes behind "...", so the label never passes 40 bytes.
  if (label.size() > 40) label = "..." + label.substr(label.size() - 37);
  std::cerr << "\r\033[K[" << bar << "] " << progress_status_ << ' ' << label << std::flush;
}

}  // namespace platform::posix
