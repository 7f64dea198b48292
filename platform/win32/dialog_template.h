// Builds dialog templates in memory so that small modal windows need no resource script.
// Texts are UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform::win32 {

class DialogTemplate {
 public:
  // Position and size in dialog units; the font is 8-point MS Shell Dlg.
  DialogTemplate(const std::string& title, short width, short height, DWORD style);

  // Class atoms: 0x0080 button, 0x0081 edit, 0x0082 static.
  void AddControl(WORD class_atom, const std::string& text, WORD id, short x, short y, short cx,
                  short cy, DWORD style);

  const DLGTEMPLATE* get();

 private:
  void AlignToDword();
  void AppendWord(WORD w);
  void AppendText(const std::string& text);

  std::vector<WORD> words_;
  WORD count_ = 0;
};

}  // namespace platform::win32
