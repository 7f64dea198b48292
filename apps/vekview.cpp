// vekview: lists ZIP, gzip, tar, RAR, ARJ, ARC, cabinet and LHA archives with the
// multi-format library, and extracts or tests all of them but RAR.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/porcelain.h"
#include "common/error.h"
#include "platform/posix/native_path.h"
#include "platform/posix/terminal_ui.h"
#include "veklib/cls_get_file_type.h"
#include "veklib/disk_io.h"
#include "veklib/entry_output.h"

namespace {

using platform::posix::ToUtf8;

// Printed to stdout with exit status 0 when --help or -h appears anywhere. Printed to stderr with
// exit status 2 when no arguments are given or after a UsageError.
constexpr const char* kUsage =
    "usage: vekview list [--porcelain] ARCHIVE\n"
    "       vekview extract [--password TEXT] ARCHIVE DEST [N...]\n"
    "       vekview test [--password TEXT] ARCHIVE [N...]\n"
    "\n"
    "list     prints each entry: number, flags (D folder, E encrypted), compressed and\n"
    "         uncompressed size, CRC-32, date and time, method and name; then the comment.\n"
    "         ZIP, gzip/tgz, tar, RAR (1.5 to 4.x), ARJ, ARC, cabinet and LHA (.lzh/.lha).\n"
    "  --porcelain       one line per entry instead, fields split by tabs: number, type\n"
    "                    (d folder, f file), encrypted (1 or 0), compressed size, size,\n"
    "                    CRC-32, date and time (YYYY-MM-DD HH:MM:SS, - for none), method, name\n"
    "extract  writes every entry, or the numbered ones, below the folder DEST, and prints\n"
    "         how many were written; an entry passed over (a method it cannot decode, a\n"
    "         link) fails.\n"
    "test     decodes every entry, or the numbered ones, and checks its size and CRC,\n"
    "         writing nothing; prints a line per damaged entry and a summary.\n"
    "  --password TEXT   the password of encrypted ZIP, ARJ and RAR entries, and of RAR\n"
    "                    archives whose headers are encrypted (asked for when missing)\n"
    "Exit status: 0 done (test: every entry sound), 1 failed (also when a damaged archive\n"
    "was listed in part, or test found damage), 2 wrong usage.\n";

// Thrown by the argument parsers and by Select, and caught only in main, which prints the message,
// then kUsage, and exits with 2. Select throws it after the archive is already open, so a bad
// entry number also ends with status 2.
struct UsageError {
  std::string message;
};

// The terminal, plus a count of the boxes shown: during extraction every box is a problem.
// The password box reads without echo, or takes --password.
class VekviewUi : public platform::posix::TerminalUi {
 public:
  using TerminalUi::TerminalUi;
  // Counts the box before showing it. List, Extract and Test then turn any problem a reader
  // reported into exit status 1, even when the command otherwise finished.
  platform::Answer MessageBox(const std::string& text, const std::string& title, platform::Icon icon,
                              platform::Buttons buttons) override {
    ++messages;
    return TerminalUi::MessageBox(text, title, icon, buttons);
  }
  // When AskPassword yields nothing, the reader receives an empty string.
  std::string InputBox(const std::string& prompt, const std::string& title) override {
    return AskPassword(prompt, title).value_or("");
  }
  int messages = 0;
};

// Lists the archive; false (after saying why) when nothing could be listed.
bool Open(veklib::Cls_GetFileType& archive, const std::string& path) {
  // Get_Contents reports failure in two ways: by throwing common::Error, which is printed here
  // with the path, or through its return code.
  std::int16_t rc = 0;
  try {
    rc = archive.Get_Contents(path);
  } catch (const common::Error& e) {
    std::cerr << "vekview: " << ToUtf8(path) << ": " << e.description() << '\n';
    return false;
  }
  // Only -2 is treated as fatal. Any other code passes through, so a damaged archive that yields
  // some entries is still listed, and its problems appear as boxes.
  if (rc == -2) {
    std::cerr << "vekview: " << ToUtf8(path) << ": not an archive of a format vekview knows\n";
    return false;
  }
  // Even without an error code, an ArchiveKind still at kKindNone leaves nothing to list. The
  // command fails here instead of printing an empty table.
  if (archive.state().ArchiveKind == veklib::kKindNone) {
    std::cerr << "vekview: " << ToUtf8(path) << ": no entries could be read\n";
    return false;
  }
  return true;
}

std::string DateText(veklib::Date date) {
  // Zero stands for no date. The placeholder is 19 characters, as wide as "2024-01-02 03:04:05",
  // with one dash under each of the Date and Time columns, so the table stays aligned.
  if (date == 0) return "-          -       ";
  veklib::DateParts p = veklib::SplitDate(date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

int List(const std::vector<std::string>& args) {
  bool porcelain = false;
  std::vector<std::string> positional;
  // Options may come before or after ARCHIVE. A lone "-" is taken as a name, because only
  // arguments longer than one character count as options.
  for (const auto& a : args) {
    if (a == "--porcelain") {
      porcelain = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option " + a};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1) throw UsageError{"list needs exactly one ARCHIVE"};
  // Listing takes no password; Extract and Test put --password in the third field.
  VekviewUi ui({"vekview", std::nullopt, std::nullopt});
  veklib::Cls_GetFileType archive(ui);
  if (!Open(archive, positional[0])) return 1;
  // Entries are numbered 1 to count, the same numbers that extract and test accept.
  const std::int32_t count = archive.FileCount();
  if (porcelain) {
    for (std::int32_t i = 1; i <= count; ++i) {
      const veklib::Date date = archive.FileDateTime(i);
      const veklib::ArchiveReader::Sizes sizes = archive.FullSizes(i);
      // Only the fixed-width fields go through snprintf, e.g. "3\tf\t0\t1200\t4096\t0001abcd\t"
      // for entry 3. Method and name, whose length is open, are streamed after it through
      // PorcelainField.
      char line[96];
      std::snprintf(line, sizeof line, "%d\t%c\t%d\t%" PRIu64 "\t%" PRIu64 "\t%08x\t", i,
                    archive.IsDir(i) ? 'd' : 'f', archive.Encrypted(i) ? 1 : 0, sizes.compressed,
                    sizes.uncompressed, static_cast<unsigned>(archive.CRC32(i)));
      // A missing date becomes a bare "-" rather than the padded table placeholder, so the field
      // holds no spaces.
      std::cout << line << (date == 0 ? std::string("-") : DateText(date)) << '\t'
                << apps::PorcelainField(archive.Method(i)) << '\t' << apps::PorcelainField(archive.FileName(i))
                << '\n';
    }
    return ui.messages > 0 ? 1 : 0;
  }
  // The word is "entry" only when count is exactly 1.
  std::cout << veklib::ReaderName(archive.CurrentId()) << ' ' << ToUtf8(positional[0]) << ": " << count
            << (count == 1 ? " entry\n" : " entries\n");
  std::cout << "    #  Flags  Compressed  Uncompressed  CRC-32    Date       Time      "
               "Method              Name\n";
  for (std::int32_t i = 1; i <= count; ++i) {
    const veklib::ArchiveReader::Sizes sizes = archive.FullSizes(i);
    char line[160];
    // The widths (%5d, %10 for each size, %-18s for the method) match the header row. A method
    // longer than 18 characters pushes the name right instead of being cut.
    std::snprintf(line, sizeof line, "%5d  %c%c     %10" PRIu64 "    %10" PRIu64 "  %08x  %s  %-18s  ", i,
                  archive.IsDir(i) ? 'D' : '-', archive.Encrypted(i) ? 'E' : '-', sizes.compressed,
                  sizes.uncompressed, static_cast<unsigned>(archive.CRC32(i)),
                  DateText(archive.FileDateTime(i)).c_str(),
                  archive.Method(i).c_str());
    std::cout << line << ToUtf8(archive.FileName(i)) << '\n';
  }
  // The archive comment is printed only in the table form.
  const std::string comment = archive.CommentsPack();
  if (!comment.empty()) std::cout << "Comment:\n" << ToUtf8(comment) << '\n';
  // A damaged archive lists what could be read; the boxes on stderr said what went wrong.
  return ui.messages > 0 ? 1 : 0;
}

// The arguments of extract and test: --password, ARCHIVE, what comes after it (DEST for
// extract), then entry numbers.
struct EntryArgs {
  std::optional<std::string> password;
  std::vector<std::string> positional;
  // Parsed from the positionals at and after index before_numbers.
  std::vector<long> numbers;
};

// before_numbers is how many positionals precede the entry numbers: 2 for extract (ARCHIVE, DEST),
// 1 for test. A leading '-' is refused as an option only until that many positionals are seen.
// Later ones are stored and then fail the number check, so "test a.zip -1" throws "not an entry
// number: -1", while "extract a.zip out 3 7" yields numbers {3, 7}.
EntryArgs ParseEntryArgs(const std::vector<std::string>& args, std::size_t before_numbers) {
  EntryArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password") {
      if (i + 1 >= args.size()) throw UsageError{"--password needs a value"};
      // The value is taken whole, even if it starts with '-', and the loop skips it. A later
      // --password replaces an earlier one.
      parsed.password = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-' && parsed.positional.size() < before_numbers) {
      throw UsageError{"unknown option " + args[i]};
    } else {
      parsed.positional.push_back(args[i]);
    }
  }
  for (std::size_t i = before_numbers; i < parsed.positional.size(); ++i) {
    const std::string& n = parsed.positional[i];
    // One to nine decimal digits, so std::stol cannot throw and every value stays below
    // 1,000,000,000, inside the int32 range that Select checks against.
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 9) {
      throw UsageError{"not an entry number: " + n};
    }
    parsed.numbers.push_back(std::stol(n));
  }
  return parsed;
}

// Every entry when no numbers are given, else the numbered ones.
veklib::Selection Select(std::int32_t count, const std::vector<long>& numbers) {
  // Index 0 is unused, so entry n sits at index n. With no numbers every entry starts selected.
  // Example: count 5 with numbers {2, 5} gives [false, false, true, false, false, true]. A
  // duplicate number just sets the same slot again.
  veklib::Selection selection(static_cast<std::size_t>(count) + 1, numbers.empty());
  selection[0] = false;
  for (long n : numbers) {
    if (n < 1 || n > count) throw UsageError{"no entry " + std::to_string(n) + " (the archive has " +
                                              std::to_string(count) + ")"};
    selection[static_cast<std::size_t>(n)] = true;
  }
  return selection;
}

// The disk writer, counting what it really wrote: folders made and files finished. Entries
// that a reader passes over (a method it cannot decode, an unsafe name, a link) never get here.
class CountingOutput : public veklib::EntryOutput {
 public:
  // Holds a reference, so the wrapped writer must outlive this object, as disk does in Extract.
  explicit CountingOutput(veklib::EntryOutput& out) : out_(out) {}
  bool WritesFiles() const override { return out_.WritesFiles(); }
  std::string FolderPath(const std::string& name) const override { return out_.FolderPath(name); }
  bool MakeFolder(const std::string& Path) override {
    const bool made = out_.MakeFolder(Path);
    written += made ? 1 : 0;
    return made;
  }
  void Begin(const std::string& FileName) override { out_.Begin(FileName); }
  void Write(const std::uint8_t* data, std::size_t size) override { out_.Write(data, size); }
  // A file counts only when Finish returns 0.
  std::int16_t Finish(std::uint16_t DosDate, std::uint16_t DosTime) override {
    const std::int16_t rc = out_.Finish(DosDate, DosTime);
    written += rc == 0 ? 1 : 0;
    return rc;
  }

  // Folders and files together, which Extract prints as the number of entries extracted.
  std::size_t written = 0;

 private:
  veklib::EntryOutput& out_;
};

// Returns true, after saying why, when the archive's reader cannot unpack. Extract and Test then
// exit with 1 before any entry number is checked.
bool RefuseListedOnly(veklib::Cls_GetFileType& archive, const std::string& path, const char* verb) {
  if (archive.CanUnpack()) return false;
  std::cerr << "vekview: " << ToUtf8(path) << ": " << veklib::ReaderName(archive.CurrentId())
            << " archives are listed only; vekview cannot " << verb << " their entries\n";
  return true;
}

int Extract(const std::vector<std::string>& args) {
  EntryArgs parsed = ParseEntryArgs(args, 2);
  const auto& positional = parsed.positional;
  if (positional.size() < 2) throw UsageError{"extract needs an ARCHIVE and a DEST"};
  // An empty DEST is a usage error, caught before the archive is opened.
  if (positional[1].empty()) throw UsageError{"DEST must not be empty"};

  VekviewUi ui({"vekview", std::nullopt, parsed.password});
  veklib::Cls_GetFileType archive(ui);
  if (!Open(archive, positional[0])) return 1;
  if (RefuseListedOnly(archive, positional[0], "extract")) return 1;
  const std::int32_t count = archive.FileCount();
  // Select needs FileCount, so entry numbers can be checked only once the archive is open.
  const veklib::Selection selection = Select(count, parsed.numbers);

  std::string destination = positional[1];
  veklib::DiskWriter disk(ui, destination);
  CountingOutput counted(disk);
  std::int16_t rc = 0;
  ui.ShowProgress();
  ui.SetProgressStatus("Extracting");
  try {
    // An archive without entries has nothing to extract, which is no failure.
    if (count > 0) rc = archive.UnpackTo(selection, counted);
  } catch (const common::Error& e) {
    ui.HideProgress();
    std::cerr << "vekview: " << ToUtf8(positional[0]) << ": " << e.description() << '\n';
    return 1;
  }
  ui.HideProgress();
  const std::size_t written = counted.written;
  // The count is printed even when rc reports a failure, so a partial extraction still tells how
  // much reached the disk.
  std::cout << ToUtf8(positional[0]) << ": " << written << (written == 1 ? " entry" : " entries")
            << " extracted to " << ToUtf8(positional[1]) << '\n';
  if (rc == -10) {
    std::cerr << "vekview: some entries were skipped: a method, an encryption or a link that is not extracted\n";
  }
  // Any nonzero rc, including -10, or any box shown makes the exit status 1.
  return rc != 0 || ui.messages > 0 ? 1 : 0;
}

// While entries are tested, the boxes the readers show belong to the entry being decoded
// (each is announced by its name on the progress window): they are kept as its problems
// instead of being shown. Boxes outside an entry (a damaged directory) are shown as usual.
class TestUi : public VekviewUi {
 public:
  using VekviewUi::VekviewUi;
  // One tested entry: the name announced to the progress window and the box texts raised while it
  // was decoded.
  struct Entry {
    std::string name;
    std::vector<std::string> problems;
  };
  platform::Answer MessageBox(const std::string& text, const std::string& title, platform::Icon icon,
                              platform::Buttons buttons) override {
    // Before the first entry is announced, boxes are shown and counted in messages. After that,
    // every box is stored under the most recent entry and answered Ok without being shown or
    // counted.
    if (entries.empty()) return VekviewUi::MessageBox(text, title, icon, buttons);
    entries.back().problems.push_back(text);
    return platform::Answer::Ok;
  }
  void SetProgressFile(const std::string& text) override {
    // Each announcement opens a new Entry, so entries.size() is the number of entries started,
    // which Test reports as tested.
    entries.push_back({text, {}});
    VekviewUi::SetProgressFile(text);
  }
  std::vector<Entry> entries;
};

int Test(const std::vector<std::string>& args) {
  EntryArgs parsed = ParseEntryArgs(args, 1);
  if (parsed.positional.empty()) throw UsageError{"test needs an ARCHIVE"};
  const std::string path = parsed.positional[0];

  TestUi ui({"vekview", std::nullopt, parsed.password});
  veklib::Cls_GetFileType archive(ui);
  if (!Open(archive, path)) return 1;
  if (RefuseListedOnly(archive, path, "test")) return 1;
  const veklib::Selection selection = Select(archive.FileCount(), parsed.numbers);
  for (std::size_t i = 1; i < selection.size(); ++i) {
    const std::string name = archive.FileName(static_cast<std::int32_t>(i));
    // Names are checked before decoding. A selected name that IsUnsafeName rejects is still
    // tested, with a note, because testing writes nothing.
    if (selection[i] && veklib::IsUnsafeName(name)) {
      std::cerr << "vekview: note: " << ToUtf8(name) << " is tested, but extract refuses its name\n";
    }
  }

  veklib::CheckOnlyOutput nowhere;
  std::int16_t rc = 0;
  ui.ShowProgress();
  ui.SetProgressStatus("Testing");
  try {
    rc = archive.UnpackTo(selection, nowhere);
  } catch (const common::Error& e) {
    ui.HideProgress();
    std::cerr << "vekview: " << ToUtf8(path) << ": " << e.description() << '\n';
    return 1;
  }
  ui.HideProgress();
  std::size_t damaged = 0;
  for (const auto& e : ui.entries) {
    if (e.problems.empty()) continue;
    ++damaged;
    std::string what;
    // An entry whose problems are {"bad CRC", "wrong size"} prints "name: bad CRC; wrong size".
    for (const auto& p : e.problems) what += (what.empty() ? "" : "; ") + p;
    std::cout << ToUtf8(e.name) << ": " << ToUtf8(what) << '\n';
  }
  if (rc == -1) {
    // A password that is missing or wrong stops the run; the entry's line said which.
    std::cout << ToUtf8(path) << ": stopped after " << ui.entries.size() << " of "
              << std::count(selection.begin(), selection.end(), true) << " entries\n";
    return 1;
  }
  const std::size_t tested = ui.entries.size();
  std::cout << ToUtf8(path) << ": " << tested << (tested == 1 ? " entry" : " entries") << " tested, ";
  // Sound means no entry collected a problem and no box was shown before decoding began.
  if (damaged == 0 && ui.messages == 0) {
    std::cout << "all sound\n";
    return 0;
  }
  std::cout << damaged << " damaged" << (ui.messages > 0 ? ", the directory too" : "") << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  for (const auto& a : args) {
    // -h or --help anywhere wins over the command, so "vekview extract a.zip out -h" only prints
    // the usage.
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  try {
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "list") return List(rest);
    if (args[0] == "extract") return Extract(rest);
    if (args[0] == "test") return Test(rest);
    throw UsageError{"unknown command " + args[0]};
  } catch (const UsageError& e) {
    std::cerr << "vekview: " << e.message << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vekview: " << e.what() << '\n';
    return 1;
  }
}
