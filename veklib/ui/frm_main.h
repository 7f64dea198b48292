// The library's public class logic and its two windows as models: frmMain, the viewer that
// lists an archive through the dispatcher and extracts its checked entries, and Form1, the
// About window. Layouts are in twips; the Win32 view converts them at the display's DPI.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "veklib/cls_get_file_type.h"

namespace veklib {

// The default title of the library's message boxes.
inline constexpr const char* kLibraryTitle = "RAVe";

// Class1.openZIP: a placeholder that shows one box.
void openZIP(platform::Ui& ui);

struct TwipRect {
  int left = 0, top = 0, width = 0, height = 0;
};

enum class ControlKind { Label, ListView, Button, FileDialog, TextBox, DriveList, FolderList, FileList, Picture, Frame };

struct ControlSpec {
  const char* name;
  ControlKind kind;
  TwipRect place;
  const char* text;  // caption or initial text
};

// ---- frmMain -----------------------------------------------------------------------------

inline constexpr const char* kFrmMainCaption = "Arkelon Archive Extractor";
inline constexpr int kFrmMainWidth = 9405;  // twips, inner area
inline constexpr int kFrmMainHeight = 4665;
inline constexpr const char* kCdTitle = "Select Archive:";
// Every kind the readers know, then everything; "|" separates names from patterns.
inline constexpr const char* kCdFilter =
    "Archives (*.zip;*.gz;*.tgz;*.tar.gz;*.tar;*.rar;*.arj;*.arc;*.cab;*.lzh;*.lha)|"
    "*.zip;*.gz;*.tgz;*.tar.gz;*.tar;*.rar;*.arj;*.arc;*.cab;*.lzh;*.lha|"
    "All files (*.*)|*.*";
inline constexpr const char* kFolderPrompt = "Extract the entries into this folder:";

// The controls in creation order; cd is invisible and has no place.
std::span<const ControlSpec> FrmMainControls();
const ControlSpec& FrmMainControl(const std::string& name);

inline constexpr std::array<const char*, 6> kColumnTitles = {
    "File Name", "Compression Method", "CRC-32", "Compressed Size", "Decompressed Size", "File date"};

struct ListRow {
  std::array<std::string, 6> cells;
  bool checked = false;
  std::int32_t FileNum = 0;  // the entry in the archive, whatever order the list is in
};

// Column widths as Explorer fits them: every column but the name at the width its texts
// want, the name taking what remains of the list's width (long names end in "..."), never
// narrower than name_floor. Widths in pixels.
std::array<int, 6> FitColumnWidths(const std::array<int, 6>& wanted, int name_floor, int list_width);

// The order of two rows by one column: sizes as numbers, the rest as text, case aside.
bool RowBefore(const ListRow& a, const ListRow& b, std::size_t column);
// What the view does while an operation runs: the hourglass pointer, controls that ignore
// the person until it ends.
class BusyIndicator {
 public:
  virtual ~BusyIndicator() = default;
  virtual void SetBusy(bool busy) = 0;
  // The rows were replaced; called before any box about them comes up.
  virtual void Listed() {}
};

class FrmMain {
 public:
  FrmMain(platform::Ui& ui, BusyIndicator& busy);
  FrmMain(const FrmMain&) = delete;
  FrmMain& operator=(const FrmMain&) = delete;

  // Window load: the kind-name table, an empty list, btnUnzip and selected disabled.
  void Form_Load();

  // Lists the archive into lstInZip; shows its comment when it has one. False (after a
  // message) when nothing could be listed; the list is then empty.
  bool OpenArchive(const std::string& path);
  // btnUnzip: the checked entries, or all when none is checked, below folder. An empty
  // folder is refused with the library's message.
  void ExtractTo(const std::string& folder);
  // selected: checks every entry, or clears them all when all are checked.
  void selected_Click();
  void SetChecked(std::size_t row, bool checked);
  // A click on a column title: sorts by it, a second click on the same column reverses.
  // Check marks stay with their entries.
  void SortBy(std::size_t column);
  // The sorted column, and whether it ascends; a new listing is in archive order.
  std::optional<std::size_t> sort_column() const { return sort_column_; }
  bool sort_ascending() const { return sort_ascending_; }

  // The choosers below the visible area.
  void DriveList_Change(const std::string& drive);
  void DirList_Change(const std::string& path);
  void FileList_Click(const std::string& file_name);

  const std::string& lblHeadLine() const { return headline_; }
  const std::vector<ListRow>& lstInZip() const { return rows_; }
  bool btnUnzip_Enabled() const { return unzip_enabled_; }
  // Enabled exactly when btnUnzip is.
  bool selected_Enabled() const { return unzip_enabled_; }
  // Check boxes are offered only where the entries can be extracted.
  bool Checkable() const { return unzip_enabled_; }
  std::string selected_Caption() const;
  bool busy() const { return busy_; }
  const std::string& DirListPath() const { return dir_path_; }
  const std::string& FileListPath() const { return file_path_; }
  const std::array<std::string, 8>& KindNames() const { return kind_names_; }
  const Cls_GetFileType& archive() const { return archive_; }

 private:
  // Counts the boxes the readers show, so success is only claimed when none came up.
  class CountingUi : public platform::Ui {
   public:
    explicit CountingUi(platform::Ui& inner) : inner_(inner) {}
    platform::Answer MessageBox(const std::string& text, const std::string& title, platform::Icon icon,
                                platform::Buttons buttons) override {
      ++messages;
      // While held, complaints are kept for the one message that names the file.
      if (held && buttons == platform::Buttons::Ok) {
        held->push_back(text);
        return platform::Answer::Ok;
      }
      return inner_.MessageBox(text, title, icon, buttons);
    }
    std::string InputBox(const std::string& prompt, const std::string& title) override {
      return inner_.InputBox(prompt, title);
    }
    std::optional<std::string> AskPassword(const std::string& prompt, const std::string& title) override {
      return inner_.AskPassword(prompt, title);
    }
    void ShowProgress() override { inner_.ShowProgress(); }
    void SetProgressFile(const std::string& text) override { inner_.SetProgressFile(text); }
    void SetProgressStatus(const std::string& text) override { inner_.SetProgressStatus(text); }
    void SetProgressValue(int value, int maximum) override { inner_.SetProgressValue(value, maximum); }
    void HideProgress() override { inner_.HideProgress(); }
    void Pump() override { inner_.Pump(); }
    int messages = 0;
    std::vector<std::string>* held = nullptr;

   private:
    platform::Ui& inner_;
  };

  // Marks the window busy for one operation; a second one started from a pumped event
  // while the first runs is refused by the callers.
  class BusyScope {
   public:
    explicit BusyScope(FrmMain& f);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    FrmMain& f_;
  };

  void Clear();
  void Fail(const std::string& path, const std::vector<std::string>& reasons);
  std::string KindName() const;

  platform::Ui& ui_;
  BusyIndicator& busy_indicator_;
  CountingUi counting_;
  Cls_GetFileType archive_;
  std::array<std::string, 8> kind_names_;
  std::string headline_;
  std::vector<ListRow> rows_;
  bool unzip_enabled_ = false;
  bool busy_ = false;
  std::optional<std::size_t> sort_column_;
  bool sort_ascending_ = true;
  std::string dir_path_, file_path_;
};

// A row's cells as the list shows them.
std::array<std::string, 6> RowCells(Cls_GetFileType& archive, std::int32_t FileNum);

// ---- Form1 -------------------------------------------------------------------------------

inline constexpr const char* kForm1Caption = "About";
inline constexpr int kForm1Width = 4425;
inline constexpr int kForm1Height = 3135;
// Label3(0) to Label3(5) sit inside Frame1, placed relative to it; Image1 is 32 x 32 pixels.
std::span<const ControlSpec> Form1Controls();
const ControlSpec& Form1Control(const std::string& name);

}  // namespace veklib
