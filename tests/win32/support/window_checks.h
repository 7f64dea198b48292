// Checks that Windows tests make of real windows: texts between the UTF-8 of the core and the
// wide forms that automation uses, file names as the system lists them, and layouts given in
// twips, converted at the display's DPI.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/win32/support/robot.h"

namespace test_support {

inline std::wstring W(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string N(const wchar_t* w) {
  if (!w) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();
  return s;
}

// The names in a folder as FindFirstFileW gives them (in UTF-8), sorted, without "." and "..".
inline std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(W(folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = N(data.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// The text of a list view cell, read with LVM_GETITEMTEXTW.
inline std::string ListItemText(HWND list, int item, int sub) {
  wchar_t buf[512] = {};
  LVITEMW lv{};
  lv.iSubItem = sub;
  lv.pszText = buf;
  lv.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
  return N(buf);
}

inline int Dpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}
inline int Px(int twips) { return MulDiv(twips, Dpi(), 1440); }

// Position and size of a control in its window's inner area.
inline RECT ChildRect(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A width or height of 0 or less is not checked.
inline void ExpectTwips(HWND child, int left, int top, int width, int height) {
  ASSERT_NE(child, nullptr);
  RECT r = ChildRect(child);
  EXPECT_EQ(r.left, Px(left)) << WindowText(child);
  EXPECT_EQ(r.top, Px(top)) << WindowText(child);
  if (width > 0) {
    EXPECT_EQ(r.right - r.left, Px(width)) << WindowText(child);
  }
  if (height > 0) {
    EXPECT_EQ(r.bottom - r.top, Px(height)) << WindowText(child);
  }
}

// "Face bold 975": the face, the weight and the size in hundredths of a point.
inline std::string FontOf(HWND control) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  GetObjectA(font, sizeof lf, &lf);
  return std::string(lf.lfFaceName) + (lf.lfWeight >= FW_BOLD ? " bold " : " ") +
         std::to_string(-lf.lfHeight * 72 * 100 / Dpi()) + (lf.lfUnderline ? " underlined" : "");
}

}  // namespace test_support
