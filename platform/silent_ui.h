// A Ui with nobody in front of it, for tools, fuzzing and benchmarks: nothing is shown,
// message boxes give a fixed answer, and text prompts give a fixed text (empty: cancelled).
#pragma once

#include <optional>
#include <string>

#include "platform/ui.h"

namespace platform {

class SilentUi : public Ui {
 public:
  explicit SilentUi(Answer answer = Answer::Ok, std::optional<std::string> text = std::nullopt)
      : answer_(answer), text_(std::move(text)) {}

  Answer MessageBox(const std::string&, const std::string&, Icon, Buttons) override {
    return answer_;
  }
  std::string InputBox(const std::string&, const std::string&) override {
    return text_.value_or("");
  }
  std::optional<std::string> AskPassword(const std::string&, const std::string&) override {
    return text_;
  }
  void ShowProgress() override {}
  void SetProgressFile(const std::string&) override {}
  void SetProgressStatus(const std::string&) override {}
  void SetProgressValue(int, int) override {}
  void HideProgress() override {}
  void Pump() override {}

 private:
  Answer answer_;
  std::optional<std::string> text_;
};

}  // namespace platform
