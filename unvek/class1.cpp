#include "unvek/unvek.h"

namespace unvek {

void about(platform::Ui& ui) {
  ui.MessageBox(
      "UnVek 1.01\r\n(c) 2026 the VEK suite developers. All rights reserved.\r\n"
      "https://vek-suite.example.org",
      "ABOUT", platform::Icon::Information, platform::Buttons::Ok);
}

// Each kind is detected afresh, ZEM first, as the class always did.
Outcome Extract_VEKZEM(platform::Ui& ui, const std::string& VekorZEM,
                       const std::string& Destination) {
  if (DetectArchiveKind(VekorZEM) == ArchiveKind::Zem) {
    return ExtractArchive(ui, ArchiveKind::Zem, VekorZEM, Destination, true);
  }
  if (DetectArchiveKind(VekorZEM) == ArchiveKind::Vek) {
    return ExtractArchive(ui, ArchiveKind::Vek, VekorZEM, Destination, true);
  }
  return Outcome::NotAnArchive;
}

Outcome vekviewer(platform::Ui& ui, const std::string& VekorZEM, platform::ListViewSink& lv,
                  platform::TextBoxSink& des) {
  ArchiveKind kind = DetectArchiveKind(VekorZEM);
  if (kind != ArchiveKind::Zem) kind = DetectArchiveKind(VekorZEM);
  if (kind != ArchiveKind::Zem && kind != ArchiveKind::Vek) return Outcome::NotAnArchive;
  return ListArchive(ui, kind, VekorZEM, lv, des);
}

}  // namespace unvek
