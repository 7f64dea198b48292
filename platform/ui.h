// The seam between every operation and the person using it. Operations are written once
// against Ui; the Win32, terminal and scripted-test backends decide how it looks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Icon { None, Critical, Question, Information, Warning };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No, Cancel };

class Ui {
 public:
  virtual ~Ui() = default;

  // Modal. An empty title means the program's default title.
  virtual Answer MessageBox(const std::string& text, const std::string& title, Icon icon,
                            Buttons buttons) = 0;
  // Empty on cancel.
  virtual std::string InputBox(const std::string& prompt, const std::string& title) = 0;
  // nullopt on cancel, which is distinct from an empty password.
  virtual std::optional<std::string> AskPassword(const std::string& prompt,
                                                 const std::string& title) = 0;

  // The progress window: shown without blocking, updated, hidden by whoever showed it.
  virtual void ShowProgress() = 0;
  virtual void SetProgressFile(const std::string& text) = 0;
  virtual void SetProgressStatus(const std::string& text) = 0;
  virtual void SetProgressValue(int value, int maximum) = 0;
  virtual void HideProgress() = 0;

  // Lets pending window messages be handled.
  virtual void Pump() = 0;
};

// A list view that the host owns and hands over to be filled.
class ListViewSink {
 public:
  virtual ~ListViewSink() = default;
  virtual void Clear() = 0;
  virtual int ColumnCount() = 0;
  virtual void AddRow(const std::vector<std::string>& cells) = 0;
};

// A text box that the host owns.
class TextBoxSink {
 public:
  virtual ~TextBoxSink() = default;
  virtual void SetText(const std::string& text) = 0;
};

}  // namespace platform
