// The host's list view and text box, reached through automation as a Basic ListView and
// TextBox offer them: ListItems.Clear, ListItems.Add(, , text).SubItems(i) = text,
// ColumnHeaders.Count and Text.
#pragma once

#include "platform/ui.h"
#include "win32/com/dispatch.h"

namespace unvek_win32 {

class HostListView : public platform::ListViewSink {
 public:
  explicit HostListView(win32::com::ComPtr<IDispatch> lv) : lv_(std::move(lv)) {}
  // True when the object offers what a list view must.
  static bool Accepts(IDispatch* object);
  void Clear() override;
  int ColumnCount() override;
  void AddRow(const std::vector<std::string>& cells) override;

 private:
  win32::com::ComPtr<IDispatch> lv_;
};

class HostTextBox : public platform::TextBoxSink {
 public:
  explicit HostTextBox(win32::com::ComPtr<IDispatch> box) : box_(std::move(box)) {}
  static bool Accepts(IDispatch* object);
  void SetText(const std::string& text) override;

 private:
  win32::com::ComPtr<IDispatch> box_;
};

}  // namespace unvek_win32
