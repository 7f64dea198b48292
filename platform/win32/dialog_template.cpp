/*
 * Lays out a DLGTEMPLATE header and its DLGITEMTEMPLATE records as one flat array of 16-bit words.
 * The constructor writes the header with the title and font, and each AddControl appends one
 * control. get writes the control count into the header and returns a pointer into the array,
 * which stays valid only until words_ grows again.
 */
#include "platform/win32/dialog_template.h"

#include "platform/win32/wide_text.h"

namespace platform::win32 {

DialogTemplate::DialogTemplate(const std::string& title, short width, short height, DWORD style) {
  // DS_SETFONT makes the system read the point size and face name that follow the title.
  style |= DS_SETFONT;
  AppendWord(LOWORD(style));
  AppendWord(HIWORD(style));
  AppendWord(0);  // extended style
  AppendWord(0);
  AppendWord(0);  // control count, patched in get()
  AppendWord(0);  // x
  AppendWord(0);  // y
  AppendWord(static_cast<WORD>(width));
  AppendWord(static_cast<WORD>(height));
  AppendWord(0);  // no menu
  AppendWord(0);  // standard class
  AppendText(title);
  AppendWord(8);
  AppendText("MS Shell Dlg");
}

void DialogTemplate::AddControl(WORD class_atom, const std::string& text, WORD id, short x,
                                short y, short cx, short cy, DWORD style) {
  // Each control record must start on a four-byte boundary, but the previous text can end on any
  // word.
  AlignToDword();
  style |= WS_CHILD | WS_VISIBLE;
  AppendWord(LOWORD(style));
  AppendWord(HIWORD(style));
  AppendWord(0);
  AppendWord(0);
  AppendWord(static_cast<WORD>(x));
  AppendWord(static_cast<WORD>(y));
  AppendWord(static_cast<WORD>(cx));
  AppendWord(static_cast<WORD>(cy));
  AppendWord(id);
  // 0xFFFF tells the system that the next word is a predefined class atom, not a class name
  // string.
  AppendWord(0xFFFF);
  AppendWord(class_atom);
  AppendText(text);
  AppendWord(0);  // no creation data
  ++count_;
}

const DLGTEMPLATE* DialogTemplate::get() {
  words_[4] = count_;
  return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
}

void DialogTemplate::AlignToDword() {
  if (words_.size() % 2) words_.push_back(0);
}

void DialogTemplate::AppendWord(WORD w) { words_.push_back(w); }

void DialogTemplate::AppendText(const std::string& text) {
  for (wchar_t c : Utf8ToWide(text)) words_.push_back(static_cast<WORD>(c));
  words_.push_back(0);
}

}  // namespace platform::win32
