// unvek: lists and extracts VEK and ZEM archives on the terminal, as the plug-in does in a
// host archiver: the same messages (on stderr), the same questions, the same folder layout.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "apps/porcelain.h"
#include "common/error.h"
#include "platform/posix/native_path.h"
#include "platform/posix/terminal_ui.h"
#include "unvek/unvek.h"

namespace {

// Printed to standard output for --help and to standard error after a usage error, where main
// pairs it with exit status 2.
constexpr const char* kUsage =
    "usage: unvek list [--password TEXT] [--porcelain] ARCHIVE\n"
    "       unvek extract [--password TEXT] [--yes|--no] ARCHIVE DEST\n"
    "       unvek test [--password TEXT] ARCHIVE\n"
    "\n"
    "list     prints one row per member (name, size, stored, ratio, attributes, type,\n"
    "         note), then the archive's description.\n"
    "  --porcelain      one line per member instead, fields split by tabs: name (folders\n"
    "                   split by /), size, stored size, attributes (as listed, - for\n"
    "                   none), note\n"
    "extract  writes every member below DEST/<archive name up to its first dot>/.\n"
    "test     checks the checksum trailer and expands every member, writing nothing;\n"
    "         prints a line per damaged member and a summary.\n"
    "  --password TEXT  the archive's password; otherwise it is asked for\n"
    "  --yes, --no      answer every overwrite question; otherwise each is asked\n"
    "Questions are read from the terminal, or as lines from standard input.\n"
    "Exit status: 0 done (test: every member sound), 1 failed, refused or damaged,\n"
    "2 wrong usage.\n";

// Thrown by Run for a bad command line; main catches it, prints the message and kUsage to stderr,
// and exits with 2.
struct UsageError {
  std::string message;
};

// Collects the listing rows that vekviewer hands over; the seven columns it reports match the
// seven columns PrintTable and PrintPorcelain lay out.
class TableSink : public platform::ListViewSink {
 public:
  void Clear() override { rows.clear(); }
  int ColumnCount() override { return 7; }
  void AddRow(const std::vector<std::string>& cells) override { rows.push_back(cells); }
  std::vector<std::vector<std::string>> rows;
};

// Keeps only the last text set, which list prints after the table as the archive's description.
class TextSink : public platform::TextBoxSink {
 public:
  void SetText(const std::string& t) override { text = t; }
  std::string text;
};

// Columns are as wide as their widest cell, counted in characters rather than bytes.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so "é" (two bytes)
  // counts as 1.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Prepends a header row, converts each cell with ToUtf8 and resizes every row to 7 cells, so short
// rows gain empty cells and longer ones are cut; each column then gets the width of its widest
// cell.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<std::string>> table = {
      {"Name", "Size", "Stored", "Ratio", "Attributes", "Type", "Note"}};
  for (const auto& r : rows) {
    std::vector<std::string> line;
    for (const auto& cell : r) line.push_back(platform::posix::ToUtf8(cell));
    line.resize(7);
    table.push_back(line);
  }
  std::vector<std::size_t> widths(7, 0);
  for (const auto& r : table) {
    for (std::size_t c = 0; c < 7; ++c) widths[c] = std::max(widths[c], Width(r[c]));
  }
  // Size, Stored and Ratio are right-aligned so their digits line up; the other columns are
  // left-aligned.
  const bool right[7] = {false, true, true, true, false, false, false};
  for (const auto& r : table) {
    std::string line;
    for (std::size_t c = 0; c < 7; ++c) {
      // The width is a maximum over every row including this one, so the subtraction never
      // underflows.
      std::string pad(widths[c] - Width(r[c]), ' ');
      if (c > 0) line += "  ";
      // The last column (Note) gets no padding because nothing follows it.
      line += right[c] ? pad + r[c] : (c == 6 ? r[c] : r[c] + pad);
    }
    // Drops the trailing spaces left by empty cells at the end of a row; for example, a row with
    // no Type and no Note ends after Attributes.
    line.erase(line.find_last_not_of(' ') + 1);
    std::cout << line << '\n';
  }
}

// The listing's cells with the digit groups taken out of the sizes and "/" between folders.
void PrintPorcelain(const std::vector<std::vector<std::string>>& rows) {
  auto digits = [](std::string text) {
    std::erase(text, ',');
    return text;
  };
  // Each row is taken by copy, so resizing and replacing separators leave the caller's rows alone;
  // Ratio and Type are not printed, and an empty attribute cell becomes "-".
  for (auto r : rows) {
    r.resize(7);
    std::replace(r[0].begin(), r[0].end(), '\\', '/');
    std::cout << apps::PorcelainField(r[0]) << '\t' << digits(r[1]) << '\t' << digits(r[2]) << '\t'
              << (r[4].empty() ? "-" : r[4]) << '\t' << apps::PorcelainField(r[6]) << '\n';
  }
}

// Returns 1 when the header cannot be read, on a wrong password, or when any member is damaged or
// the trailer mismatches; otherwise 0. Results go to stdout, a header failure to stderr.
int Test(platform::Ui& ui, unvek::ArchiveKind kind, const std::string& archive) {
  using platform::posix::ToUtf8;
  unvek::TestReport report;
  unvek::Outcome outcome;
  try {
    outcome = unvek::TestArchive(ui, kind, archive, report);
  } catch (const common::Error& e) {
    std::cerr << "unvek: " << ToUtf8(archive) << ": the header cannot be read: " << ToUtf8(e.description())
              << '\n';
    return 1;
  }
  if (outcome == unvek::Outcome::WrongPassword) return 1;
  if (!report.checksum_ok) std::cout << ToUtf8(archive) << ": the checksum trailer does not match\n";
  for (const auto& d : report.damaged) std::cout << ToUtf8(d.name) << ": " << ToUtf8(d.what) << '\n';
  // Singular only for exactly one member, for example "a.vek: 1 member tested, all sound".
  std::cout << ToUtf8(archive) << ": " << report.members << (report.members == 1 ? " member" : " members")
            << " tested, ";
  if (report.sound()) {
    std::cout << "all sound\n";
  } else {
    std::cout << report.damaged.size() << " damaged"
              << (report.checksum_ok ? "" : ", checksum trailer wrong") << '\n';
  }
  return report.sound() ? 0 : 1;
}

// Options may come before, between or after the positional arguments; "--" ends option parsing,
// and a lone "-" counts as a positional argument.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"a command is needed"};
  const std::string& command = args[0];
  if (command != "list" && command != "extract" && command != "test") {
    throw UsageError{"unknown command " + command};
  }
  bool porcelain = false;
  platform::posix::TerminalOptions options;
  options.default_title = "Arkelon";
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--password") {
      if (i + 1 >= args.size()) throw UsageError{"--password needs a value"};
      options.password = args[++i];
    } else if (a == "--yes" || a == "--no") {
      if (command != "extract") throw UsageError{a + " belongs to extract"};
      // Any second --yes or --no is rejected, even a repeat of the same one.
      if (options.yes_no_answer) throw UsageError{"give one of --yes and --no"};
      options.yes_no_answer = a == "--yes" ? platform::Answer::Yes : platform::Answer::No;
    } else if (a == "--porcelain") {
      if (command != "list") throw UsageError{a + " belongs to list"};
      porcelain = true;
    } else if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option " + a};
    } else {
      positional.push_back(a);
    }
  }
  // extract needs ARCHIVE and DEST; list and test need only ARCHIVE.
  const std::size_t wanted = command == "extract" ? 2 : 1;
  if (positional.size() != wanted) {
    throw UsageError{command == "extract" ? "extract takes ARCHIVE and DEST" : command + " takes one ARCHIVE"};
  }
  const std::string& archive = positional[0];
  // The kind is checked before the terminal UI is built, so a file of another kind fails with
  // status 1 without asking anything.
  const unvek::ArchiveKind kind = unvek::DetectArchiveKind(archive);
  if (kind != unvek::ArchiveKind::Vek && kind != unvek::ArchiveKind::Zem) {
    std::cerr << "unvek: " << archive << ": not a VEK or ZEM archive (kind "
              << unvek::ArchiveKindText(kind) << ")\n";
    return 1;
  }
  platform::posix::TerminalUi ui(options);
  if (command == "list") {
    TableSink rows;
    TextSink description;
    // Any outcome other than Done, such as a refused password, ends with status 1 and prints no
    // listing.
    if (unvek::vekviewer(ui, archive, rows, description) != unvek::Outcome::Done) return 1;
    if (porcelain) {
      PrintPorcelain(rows.rows);
      return 0;
    }
    PrintTable(rows.rows);
    std::cout << '\n' << platform::posix::ToUtf8(description.text) << '\n';
    return 0;
  }
  if (command == "test") return Test(ui, kind, archive);
  return unvek::Extract_VEKZEM(ui, archive, positional[1]) == unvek::Outcome::Done ? 0 : 1;
}

}  // namespace

// --help and -h are recognised only as the first argument. A common::Error escaping Run reaches
// the last handler and ends with status 1.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return Run(args);
  } catch (const UsageError& e) {
    std::cerr << "unvek: " << e.message << "\n\n" << kUsage;
    return 2;
  } catch (const common::Error& e) {
    // A failed VEK extraction: what a host would receive as the failed call's error.
    std::cerr << "unvek: error " << e.number() << ": " << platform::posix::ToUtf8(e.description())
              << '\n';
    return 1;
  }
}
