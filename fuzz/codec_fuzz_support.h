// What the codec harnesses share: a Ui that answers every box and records the last text.
#pragma once

#include <string>

#include "platform/ui.h"

namespace codec_fuzz {

class CountingUi : public platform::Ui {
 public:
  platform::Answer MessageBox(const std::string& text, const std::string&, platform::Icon,
                              platform::Buttons) override {
    ++boxes;
    last = text;
    return platform::Answer::Ok;
  }
  std::string InputBox(const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> AskPassword(const std::string&, const std::string&) override { return {}; }
  void ShowProgress() override {}
  void SetProgressFile(const std::string&) override {}
  void SetProgressStatus(const std::string&) override {}
  void SetProgressValue(int, int) override {}
  void HideProgress() override {}
  void Pump() override {}

  int boxes = 0;
  std::string last;
};

}  // namespace codec_fuzz
