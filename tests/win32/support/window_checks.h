// Checks that Windows tests make of real windows: texts between the ANSI and wide forms that
// automation uses, and layouts given in twips, converted at the display's DPI.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/win32/support/robot.h"

namespace test_support {

inline std::wstring W(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string N(const wchar_t* w) {
  if (!w) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();
  return s;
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
