// A Ui for tests: records every call with its exact texts and answers prompts from a
// queue. A prompt with nothing queued for it throws, so an unexpected prompt fails the test.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform::testing {

// One entry per prompt; Input and Password entries always carry Icon::None and Buttons::Ok, so
// tests can compare whole entries with ==.
struct Shown {
  enum class Kind { Message, Input, Password };
  Kind kind;
  std::string text;
  std::string title;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;

  bool operator==(const Shown&) const = default;
};

// value and maximum are set only for "value" events, and text only for "file" and "status"; the
// other fields stay zero or empty.
struct ProgressEvent {
  std::string what;  // "show", "file", "status", "value", "hide"
  std::string text;
  int value = 0;
  int maximum = 0;
};

class UnexpectedPrompt : public std::logic_error {
  using std::logic_error::logic_error;
};

class ScriptedUi : public Ui {
 public:
  // Queued answers, consumed in order by the prompt of their kind.
  void QueueAnswer(Answer answer) { answers_.push_back(answer); }
  void QueueInput(std::string text) { inputs_.push_back(std::move(text)); }
  // A queued nullopt makes AskPassword report a cancel, which is distinct from a queued empty
  // password.
  void QueuePassword(std::optional<std::string> password) { passwords_.push_back(std::move(password)); }

  Answer MessageBox(const std::string& text, const std::string& title, Icon icon,
                    Buttons buttons) override {
    // Recorded before the queue is checked, so a prompt that throws still appears in shown().
    shown_.push_back({Shown::Kind::Message, text, title, icon, buttons});
    // An OK box never takes a queued answer; only yes/no questions consume answers_.
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (answers_.empty()) throw UnexpectedPrompt("unexpected question: " + text);
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::string InputBox(const std::string& prompt, const std::string& title) override {
    shown_.push_back({Shown::Kind::Input, prompt, title, Icon::None, Buttons::Ok});
    // Each prompt kind has its own queue, so an answer queued for a question is never used by an
    // input box.
    if (inputs_.empty()) throw UnexpectedPrompt("unexpected input box: " + prompt);
    std::string s = inputs_.front();
    inputs_.pop_front();
    return s;
  }
  std::optional<std::string> AskPassword(const std::string& prompt,
                                         const std::string& title) override {
    shown_.push_back({Shown::Kind::Password, prompt, title, Icon::None, Buttons::Ok});
    if (passwords_.empty()) throw UnexpectedPrompt("unexpected password prompt: " + prompt);
    auto p = passwords_.front();
    passwords_.pop_front();
    return p;
  }

  void ShowProgress() override { progress_.push_back({"show", "", 0, 0}); }
  void SetProgressFile(const std::string& text) override { progress_.push_back({"file", text, 0, 0}); }
  void SetProgressStatus(const std::string& text) override { progress_.push_back({"status", text, 0, 0}); }
  void SetProgressValue(int value, int maximum) override {
    progress_.push_back({"value", "", value, maximum});
  }
  void HideProgress() override { progress_.push_back({"hide", "", 0, 0}); }
  void Pump() override { ++pumps_; }

  const std::vector<Shown>& shown() const { return shown_; }
  const std::vector<ProgressEvent>& progress() const { return progress_; }
  // Example: the events show, value 10/100, status, value 20/100 give {10, 20}.
  std::vector<int> progress_values() const {
    std::vector<int> v;
    for (const auto& e : progress_) {
      if (e.what == "value") v.push_back(e.value);
    }
    return v;
  }
  int pumps() const { return pumps_; }
  // True once every queued answer, input and password has been taken; asserting it catches
  // scripted prompts that never appeared.
  bool all_answers_used() const { return answers_.empty() && inputs_.empty() && passwords_.empty(); }

 private:
  std::deque<Answer> answers_;
  std::deque<std::string> inputs_;
  std::deque<std::optional<std::string>> passwords_;
  std::vector<Shown> shown_;
  std::vector<ProgressEvent> progress_;
  int pumps_ = 0;
};

// Sinks that keep what they were given.
class RecordingListView : public ListViewSink {
 public:
  // The column count is fixed here and returned unchanged by ColumnCount.
  explicit RecordingListView(int columns) : columns_(columns) {}
  // Empties rows and counts the call, so tests can check both the content and how often it was
  // reset.
  void Clear() override { rows.clear(); ++clears; }
  int ColumnCount() override { return columns_; }
  void AddRow(const std::vector<std::string>& cells) override { rows.push_back(cells); }
  std::vector<std::vector<std::string>> rows;
  int clears = 0;

 private:
  int columns_;
};

class RecordingTextBox : public TextBoxSink {
 public:
  // Keeps only the latest text, while sets counts every call.
  void SetText(const std::string& t) override { text = t; ++sets; }
  std::string text;
  int sets = 0;
};

}  // namespace platform::testing
