// The pictures of the pages: the package builder's from the settings, otherwise our own
// from the resources. Every file was checked before it is drawn.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "Engine/settings.h"
#include "Engine/wizard.h"

namespace setup_win32 {

class Pictures {
 public:
  explicit Pictures(const setup::InstallerSettings& settings);
  ~Pictures();
  Pictures(const Pictures&) = delete;
  Pictures& operator=(const Pictures&) = delete;

  bool Has(setup::PictureKind kind) const { return !bitmaps_[static_cast<std::size_t>(kind)].empty(); }
  // Stretched into the rectangle; nothing when there is no such picture.
  void Draw(HDC dc, setup::PictureKind kind, const RECT& rect) const;
  HICON big_icon() const { return big_icon_; }
  HICON small_icon() const { return small_icon_; }

 private:
  std::array<std::string, 8> bitmaps_;  // by PictureKind
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
};

}  // namespace setup_win32
