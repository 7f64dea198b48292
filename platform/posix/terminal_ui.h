// The terminal backend: message boxes go to stderr, questions are asked on the terminal
// (or read as a line from standard input when it is not one), progress is a bar on a TTY.
#pragma once

#include <optional>
#include <string>

#include "platform/ui.h"

namespace platform::posix {

struct TerminalOptions {
  std::string default_title;
  std::optional<Answer> yes_no_answer;  // --yes / --no
  std::optional<std::string> password;  // --password
};

class TerminalUi : public Ui {
 public:
  explicit TerminalUi(TerminalOptions options);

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
  void Pump() override {}

 private:
  std::optional<std::string> ReadLine(bool echo);
  void DrawProgress();
  void ClearProgressLine();

  TerminalOptions options_;
  bool progress_visible_ = false;
  bool stderr_is_tty_ = false;
  std::string progress_file_;
  std::string progress_status_;
  int progress_value_ = 0;
  int progress_maximum_ = 100;
};

}  // namespace platform::posix
