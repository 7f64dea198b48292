/*
 * Loads the page pictures and the window icons once and draws the pictures on request. Each bitmap
 * slot takes the settings' bytes, or a resource bitmap of the program when those are empty. Bytes
 * that fail CheckBitmap leave the slot empty, and Draw then skips it. The icon file is chosen the
 * same way, and the image nearest each system icon size is used.
 */
#include "pictures.h"

#include <cstdlib>

#include "resource_ids.h"

namespace setup_win32 {
namespace {

using setup::PictureKind;

// Returns a copy of an RCDATA resource of this executable, or an empty string when it cannot be
// found or loaded.
std::string Resource(int id) {
  HMODULE self = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(self, found)) : std::string();
}

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Little-endian: the byte at `at` is the lowest, so bytes 01 02 00 00 give 0x0201.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// The image of an .ico file closest to the wanted size.
HICON IconFromFile(const std::string& ico, int size) {
  if (!setup::CheckIcon(ico).empty()) return nullptr;
  // The ICO header is 6 bytes with the image count as a little-endian word at offset 4, followed
  // by one 16-byte entry per image.
  const int count = static_cast<unsigned char>(ico[4]) | static_cast<unsigned char>(ico[5]) << 8;
  int best = 0, best_gap = 1 << 30;
  for (int i = 0; i < count; ++i) {
    int w = static_cast<unsigned char>(ico[6 + 16 * i]);
    // A width byte of 0 stands for 256 pixels.
    if (w == 0) w = 256;
    const int gap = std::abs(w - size);
    // Only a strictly smaller gap replaces the best, so on a tie the earlier entry is kept. For a
    // wanted 32 with widths 16 and 48, both gaps are 16 and the 16 image is used.
    if (gap < best_gap) best = i, best_gap = gap;
  }
  const std::size_t entry = 6 + 16 * static_cast<std::size_t>(best);
  auto* image = reinterpret_cast<PBYTE>(const_cast<char*>(ico.data() + U32(ico, entry + 12)));
  // Within an entry, the dword at +8 is the image's byte size and the dword at +12 is its offset
  // from the file start.
  return CreateIconFromResourceEx(image, U32(ico, entry + 8), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

}  // namespace

Pictures::Pictures(const setup::InstallerSettings& s) {
  auto set = [&](PictureKind kind, const std::string& chosen, int fallback) {
    // A fallback of 0 means there is no built-in picture, so an empty setting leaves that slot
    // empty.
    std::string bytes = chosen.empty() && fallback ? Resource(fallback) : chosen;
    if (setup::CheckBitmap(bytes).empty()) bitmaps_[static_cast<std::size_t>(kind)] = std::move(bytes);
  };
  set(PictureKind::Icn, s.Icn, IDR_ICN);
  set(PictureKind::Image1, s.Image1, IDR_IMAGE1);
  set(PictureKind::image2, s.image2, IDR_IMAGE2);
  set(PictureKind::BtnA, s.BtnA, 0);
  set(PictureKind::BtnS, s.BtnS, 0);
  set(PictureKind::BtnD, s.BtnD, 0);
  set(PictureKind::Lock, "", IDR_LOCK);
  const std::string icon = s.Icon.empty() ? Resource(IDR_ICON_FILE) : s.Icon;
  big_icon_ = IconFromFile(icon, GetSystemMetrics(SM_CXICON));
  small_icon_ = IconFromFile(icon, GetSystemMetrics(SM_CXSMICON));
}

Pictures::~Pictures() {
  if (big_icon_) DestroyIcon(big_icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

void Pictures::Draw(HDC dc, PictureKind kind, const RECT& rect) const {
  const std::string& b = bitmaps_[static_cast<std::size_t>(kind)];
  if (b.empty()) return;
  // The BITMAPINFO follows the 14-byte BMP file header. The dword at offset 10 of that header
  // gives where the pixel rows start.
  const auto* info = reinterpret_cast<const BITMAPINFO*>(b.data() + 14);
  const LONG width = info->bmiHeader.biWidth;
  // A negative height marks top-down rows, so the absolute value is the row count either way.
  const LONG height = std::labs(info->bmiHeader.biHeight);
  // Blending palette entries gives wrong colours; such pictures are drawn at their own size.
  SetStretchBltMode(dc, info->bmiHeader.biBitCount <= 8 ? COLORONCOLOR : HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchDIBits(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, 0, width, height,
                b.data() + U32(b, 10), info, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace setup_win32
