// What the codec harnesses share: a Ui that answers every box and records the last text.
#pragma once

#include <string>

#include "platform/silent_ui.h"

namespace codec_fuzz {

class CountingUi : public platform::SilentUi {
 public:
  platform::Answer MessageBox(const std::string& text, const std::string&, platform::Icon,
                              platform::Buttons) override {
    ++boxes;
    last = text;
    return platform::Answer::Ok;
  }

  int boxes = 0;
  std::string last;
};

}  // namespace codec_fuzz
