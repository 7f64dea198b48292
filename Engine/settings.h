// The installer settings of frmElm and the block that carries them inside the executable.
// A package builder changes them by replacing the block appended to setup / setup.exe; the
// loaders of both formats ignore bytes after the program image.
#pragma once

#include <string>

namespace setup {

struct InstallerSettings {
  std::string Text2 = "Vek Installer";  // the application name
  std::string a = "Text3";              // the licence switch: non-empty shows the licence page
  std::string LicenceText = "Tidak Ada\r\n";
  std::string MakerPage = "http://www.example.com/";
  // Picture files (.ico for Icon, .bmp for the rest). Empty means the installer's own
  // picture; the button faces have none.
  std::string Icon, Icn, Image1, image2, BtnA, BtnS, BtnD;
};

// Trailer: "#VEKSETTINGS " + 10-digit block length + " " + 8-digit CRC-32 (hex) + "\n".
inline constexpr std::size_t kSettingsTrailerLength = 33;

// The block to append to a program without one.
std::string EncodeSettings(const InstallerSettings& settings);
// The settings carried by a program file; the template values when it carries none.
// Throws common::Error(InvalidArgument) for a block that is damaged.
InstallerSettings ReadSettings(const std::string& program);
// The program without its settings block (unchanged when it has none).
std::string StripSettings(const std::string& program);

// Picture checks shared by the builder and the Win32 view: every offset and size inside
// the file is checked against its length. Empty when fine, otherwise what is wrong.
std::string CheckBitmap(const std::string& bmp);
std::string CheckIcon(const std::string& ico);

}  // namespace setup
