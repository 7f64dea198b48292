/*
 * The main window's logic: fixed control tables for the main and about windows, then an FrmMain
 * that lists an archive through archive_, keeps one row of six text cells per entry, sorts and
 * checks those rows, and extracts the checked entries. archive_ reports through counting_, whose
 * held and messages members let OpenArchive collect reader complaints into one box and let
 * ExtractTo tell whether any box appeared. BusyScope raises busy_ for the length of a listing or
 * extraction, and each handler returns at once while it is set. Form_Load must run before
 * KindName, which indexes kind_names_.
 */
#include "veklib/ui/frm_main.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "common/error.h"
#include "veklib/disk_io.h"

namespace veklib {
namespace {

using platform::Buttons;
using platform::Icon;

// Each row names a control, its kind, a rectangle and its caption; FrmMainControl looks rows up by
// name.
constexpr ControlSpec kFrmMain[] = {
    {"lblHeadLine", ControlKind::Label, {120, 120, 9015, 255}, ""},
    {"lstInZip", ControlKind::ListView, {120, 480, 9135, 3615}, ""},
    {"chameleonButton1", ControlKind::Button, {120, 4200, 1935, 375}, "Open Archive..."},
    {"btnUnzip", ControlKind::Button, {2160, 4200, 1935, 375}, "Extract..."},
    {"selected", ControlKind::Button, {4200, 4200, 2055, 375}, "Check All"},
    {"chameleonButton2", ControlKind::Button, {7440, 4200, 1815, 375}, "About..."},
    {"cd", ControlKind::FileDialog, {0, 0, 0, 0}, kCdTitle},
    // Below the visible area, as the window was designed; only their events are used.
    {"lokasi", ControlKind::TextBox, {1320, 5880, 1335, 285}, "Text1"},
    {"DriveList", ControlKind::DriveList, {1440, 8400, 1455, 315}, ""},
    {"DirList", ControlKind::FolderList, {1200, 7200, 1335, 990}, ""},
    {"FileList", ControlKind::FileList, {3000, 7080, 1455, 990}, ""},
};

constexpr ControlSpec kForm1[] = {
    {"Image1", ControlKind::Picture, {120, 120, 480, 480}, ""},
    {"Label1", ControlKind::Label, {720, 120, 3495, 255}, "Arkelon Archive Extractor"},
    {"Label2", ControlKind::Label, {720, 480, 3495, 495},
     "Version 1.0. Lists ZIP, GZIP, TAR, RAR, ARJ, ARC, CAB and LZH archives."},
    {"Frame1", ControlKind::Frame, {120, 1080, 4185, 1935}, "Thnks To :"},
    {"Label3(0)", ControlKind::Label, {120, 240, 3945, 255}, "Everyone who tried the early builds"},
    {"Label3(1)", ControlKind::Label, {120, 510, 3945, 255}, "The writers of the format notes"},
    {"Label3(2)", ControlKind::Label, {120, 780, 3945, 255}, "Those who sent us broken archives"},
    {"Label3(3)", ControlKind::Label, {120, 1050, 3945, 255}, "Friends who read the code"},
    {"Label3(4)", ControlKind::Label, {120, 1320, 3945, 255}, "And you, for using it"},
    {"Label3(5)", ControlKind::Label, {120, 1590, 3945, 255}, "www.arkelon.example"},
};

// A linear search on the exact, case-sensitive name, so the first of any duplicates wins; an
// unknown name throws std::out_of_range instead of returning a default.
const ControlSpec& Find(std::span<const ControlSpec> table, const std::string& name) {
  for (const auto& c : table) {
    if (name == c.name) return c;
  }
  throw std::out_of_range("no control " + name);
}

// Casting to unsigned prints a negative CRC as its 32-bit pattern, so -1 gives FFFFFFFF rather
// than a minus sign; eight digits and the terminator fit in the buffer.
std::string Hex8(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// The sizes are decimal texts of unsigned values; a longer text is the larger number.
int CompareNumberTexts(const std::string& a, const std::string& b) {
  // Length decides first, so "999" sorts before "1000" although '9' > '1'; this holds only without
  // leading zeros, which std::to_string never writes.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

int CompareTextsIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Only ASCII letters are folded; other bytes compare as unsigned values, so non-ASCII bytes
    // sort after ASCII ones.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const unsigned char x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "abc" before "ABCd".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Lines are separated by single newlines with none at the end; an empty vector gives an empty
// string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

std::string DateText(Date date) {
  // A zero date leaves the cell empty; otherwise the fixed-width year-first text sorts
  // chronologically under the plain text comparison.
  if (date == 0) return "";
  const DateParts p = SplitDate(date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

}  // namespace

// Shows one fixed message box and does nothing else.
void openZIP(platform::Ui& ui) { ui.MessageBox("Hahaha !!!", "", Icon::None, Buttons::Ok); }

std::span<const ControlSpec> FrmMainControls() { return kFrmMain; }
const ControlSpec& FrmMainControl(const std::string& name) { return Find(kFrmMain, name); }
std::span<const ControlSpec> Form1Controls() { return kForm1; }
const ControlSpec& Form1Control(const std::string& name) { return Find(kForm1, name); }

// The name column takes what the list width leaves after the other five, but never less than
// name_floor. Others summing to 5000 in a 9135 list give 4135; in a 5500 list with a floor of 1500
// they give 1500, and the columns then overrun the list. wanted[0] is ignored.
std::array<int, 6> FitColumnWidths(const std::array<int, 6>& wanted, int name_floor, int list_width) {
  std::array<int, 6> widths = wanted;
  int others = 0;
  for (std::size_t i = 1; i < widths.size(); ++i) others += widths[i];
  widths[0] = std::max(name_floor, list_width - others);
  return widths;
}

// Columns 3 and 4 hold sizes and compare as numbers; every other column, CRC and date included,
// compares as case-insensitive text. cells.at throws for a column past the last cell.
bool RowBefore(const ListRow& a, const ListRow& b, std::size_t column) {
  const std::string& x = a.cells.at(column);
  const std::string& y = b.cells.at(column);
  const int order = column == 3 || column == 4 ? CompareNumberTexts(x, y) : CompareTextsIgnoringCase(x, y);
  return order < 0;
}

// n is the 1-based entry number; cells 3 and 4 are the sizes that RowBefore compares as numbers.
std::array<std::string, 6> RowCells(Cls_GetFileType& archive, std::int32_t n) {
  // The sizes in full: the 32-bit members stop at 2 or 4 GiB.
  const ArchiveReader::Sizes sizes = archive.FullSizes(n);
  return {archive.FileName(n),
          archive.Method(n),
          Hex8(archive.CRC32(n)),
          std::to_string(sizes.compressed),
          std::to_string(sizes.uncompressed),
          DateText(archive.FileDateTime(n))};
}

// The destructor clears both the flag and the indicator, so every early return inside a scope,
// exceptions included, ends the busy state.
FrmMain::BusyScope::BusyScope(FrmMain& f) : f_(f) {
  f_.busy_ = true;
  f_.busy_indicator_.SetBusy(true);
}

FrmMain::BusyScope::~BusyScope() {
  f_.busy_ = false;
  f_.busy_indicator_.SetBusy(false);
}

// archive_ is handed counting_, which wraps ui, so every box a reader raises passes through
// counting_ first.
FrmMain::FrmMain(platform::Ui& ui, BusyIndicator& busy)
    : ui_(ui), busy_indicator_(busy), counting_(ui), archive_(counting_) {}

void FrmMain::Form_Load() {
  // Indexed by ArchiveKind; kind 0 has an empty name.
  kind_names_ = {"", "ZIP", "GZIP", "TAR", "ARJ", "LZH/LHA", "RAR", "Cabinet"};
  Clear();
}

void FrmMain::Clear() {
  headline_.clear();
  rows_.clear();
  unzip_enabled_ = false;
}

void FrmMain::Fail(const std::string& path, const std::vector<std::string>& reasons) {
  // The rows are cleared before the box so no stale list sits under the error.
  Clear();
  busy_indicator_.Listed();
  ui_.MessageBox(path + "\n\n" + Joined(reasons), "", Icon::Critical, Buttons::Ok);
}

std::string FrmMain::KindName() const {
  const std::uint8_t kind = archive_.state().ArchiveKind;
  // ARC and cabinets share kind 7; the table names only the second.
  if (archive_.CurrentReader() && archive_.CurrentId() == ReaderId::Arc) return ReaderName(ReaderId::Arc);
  // A kind beyond the table gives an empty name.
  return kind < kind_names_.size() ? kind_names_[kind] : "";
}

bool FrmMain::OpenArchive(const std::string& path) {
  // Returns false without touching the current list while busy or for an empty path.
  if (busy_ || path.empty()) return false;
  std::int16_t rc = 0;
  // What the readers complain about while listing goes into one message with the path.
  std::vector<std::string> reasons;
  {
    BusyScope scope(*this);
    Clear();
    // A newly opened archive starts unsorted, ascending on the first column click.
    sort_column_.reset();
    sort_ascending_ = true;
    // While held points at reasons, reader messages are collected rather than shown; it is reset
    // on both paths before Fail raises its own box.
    counting_.held = &reasons;
    try {
      rc = archive_.Get_Contents(path);
    } catch (...) {
      counting_.held = nullptr;
      reasons.push_back(common::CurrentExceptionAsError().description());
      Fail(path, reasons);
      return false;
    }
    counting_.held = nullptr;
    if (rc == -2 && reasons.empty()) reasons.push_back("This file is not an archive of a kind the viewer knows.");
    // A -2 result counts as no entries whatever FileCount would say.
    const std::int32_t count = rc == -2 ? 0 : archive_.FileCount();
    if (archive_.state().ArchiveKind == kKindNone || count <= 0) {
      if (reasons.empty()) reasons.push_back("No entries could be read from this archive.");
      Fail(path, reasons);
      return false;
    }
    rows_.reserve(static_cast<std::size_t>(count));
    // FileNum keeps each row's archive number for tie-breaking in SortBy and for indexing the
    // selection in ExtractTo.
    for (std::int32_t i = 1; i <= count; ++i) rows_.push_back({RowCells(archive_, i), false, i});
    headline_ = KindName() + " archive, " + std::to_string(count) + (count == 1 ? " entry: " : " entries: ") + path;
    unzip_enabled_ = archive_.CanUnpack();
  }
  // The list is on screen before any box speaks of it.
  busy_indicator_.Listed();
  // Complaints collected during a listing that still succeeded are shown as well, after the list.
  if (!reasons.empty()) ui_.MessageBox(path + "\n\n" + Joined(reasons), "", Icon::Critical, Buttons::Ok);
  const std::string comment = archive_.CommentsPack();
  if (!comment.empty()) ui_.MessageBox(comment, "", Icon::None, Buttons::Ok);
  return true;
}

void FrmMain::SortBy(std::size_t column) {
  if (busy_ || column >= kColumnTitles.size()) return;
  // Clicking the sorted column again flips the direction; any other column starts ascending.
  sort_ascending_ = sort_column_ == column ? !sort_ascending_ : true;
  sort_column_ = column;
  // Ties keep archive order in both directions.
  std::sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
    if (RowBefore(a, b, column)) return sort_ascending_;
    if (RowBefore(b, a, column)) return !sort_ascending_;
    return a.FileNum < b.FileNum;
  });
}

void FrmMain::ExtractTo(const std::string& folder) {
  if (busy_ || !unzip_enabled_) return;
  if (folder.empty()) {
    ui_.MessageBox("No path to store files", "", Icon::None, Buttons::Ok);
    return;
  }
  // Indexed by FileNum, 1 through the row count; slot 0 is unused and forced false below.
  Selection selection(rows_.size() + 1, false);
  bool any = false;
  for (const ListRow& row : rows_) {
    selection[static_cast<std::size_t>(row.FileNum)] = row.checked;
    any = any || row.checked;
  }
  // With nothing checked, every entry is extracted.
  if (!any) selection.assign(rows_.size() + 1, true);
  selection[0] = false;
  const std::size_t chosen = any ? static_cast<std::size_t>(std::count(selection.begin(), selection.end(), true))
                                 : rows_.size();

  std::int16_t rc = 0;
  // The count taken here lets the success box appear only if no reader box was raised during
  // extraction.
  const int messages_before = counting_.messages;
  {
    BusyScope scope(*this);
    // unpack takes the path by non-const reference, so it gets a copy rather than folder itself.
    std::string to_path = folder;
    ui_.ShowProgress();
    ui_.SetProgressStatus("Extracting");
    try {
      rc = archive_.unpack(selection, to_path);
    } catch (...) {
      const common::Error e = common::CurrentExceptionAsError();
      // Progress is hidden before the error box; BusyScope ends the busy state on the return.
      ui_.HideProgress();
      ui_.MessageBox(e.description(), "", Icon::Critical, Buttons::Ok);
      return;
    }
    ui_.HideProgress();
  }
  // Other nonzero results, such as -1 for a missing or wrong password, get no box here.
  if (rc == -10) {
    ui_.MessageBox("Some entries use a compression method the library cannot extract; they were skipped.", "",
                   Icon::Information, Buttons::Ok);
  } else if (rc == 0 && counting_.messages == messages_before) {
    ui_.MessageBox(std::to_string(chosen) + (chosen == 1 ? " entry" : " entries") + " extracted to " + folder, "",
                   Icon::Information, Buttons::Ok);
  }
}

std::string FrmMain::selected_Caption() const {
  // An empty list always offers "Check All".
  const bool all = !rows_.empty() && std::all_of(rows_.begin(), rows_.end(), [](const ListRow& r) { return r.checked; });
  return all ? "Uncheck All" : "Check All";
}

void FrmMain::selected_Click() {
  if (busy_ || !unzip_enabled_) return;
  const bool check = selected_Caption() == "Check All";
  for (auto& r : rows_) r.checked = check;
}

void FrmMain::SetChecked(std::size_t row, bool checked) {
  // row indexes rows_ in their current sorted order, not by FileNum.
  if (busy_ || !unzip_enabled_ || row >= rows_.size()) return;
  rows_[row].checked = checked;
}

void FrmMain::DriveList_Change(const std::string& drive) {
  // "c:" or "c: [label]" as a drive list shows it: the letter and colon name the root.
  if (drive.size() < 2) return;
  // "c: [label]" becomes "c:\".
  DirList_Change(drive.substr(0, 2) + "\\");
}

void FrmMain::DirList_Change(const std::string& path) {
  dir_path_ = path;
  file_path_ = path;
}

void FrmMain::FileList_Click(const std::string& file_name) {
  // Ignored until a folder has been chosen; a backslash is added unless the folder already ends in
  // a separator.
  if (file_name.empty() || file_path_.empty()) return;
  const char last = file_path_.back();
  OpenArchive(file_path_ + (last == '\\' || last == '/' ? "" : "\\") + file_name);
}

}  // namespace veklib
