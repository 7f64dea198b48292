// vekpack: makes VEK and ZEM containers from files and folders, and installer folders.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Engine/settings.h"
#include "common/error.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "platform/silent_ui.h"
#include "vekcore/codec.h"
#include "vekcore/container_writer.h"
#include "vekcore/file_utils.h"

namespace {

namespace fs = platform::fs;

// VEK_TEMPLATE_DIR_FROM_BIN must expand to a string literal, since it is joined to the
// neighbouring literals at compile time.
constexpr const char* kUsage =
    "usage: vekpack create [--zem] [--password TEXT] [--level NAME] [--description TEXT]\n"
    "                      [--note MEMBER=TEXT]... ARCHIVE PATH...\n"
    "\n"
    "Packs files and folders into a VEK container (a ZEM container with --zem).\n"
    "  A folder PATH is stored under its own name; PATH/ (with a trailing separator)\n"
    "  stores only what is inside it. Member names use \"\\\" between folders.\n"
    "  --level NAME      No Compress, Low, Standard (default), High or Best\n"
    "  --password TEXT   protect the archive (at least two characters)\n"
    "  --description TEXT  the description that listings show\n"
    "  --note MEMBER=TEXT  the note shown beside MEMBER in listings\n"
    "\n"
    "usage: vekpack setup [--windows] [--template FILE] [--name TEXT] [--licence FILE]\n"
    "                     [--password TEXT] [--picture KIND=FILE]... [--maker-page URL]\n"
    "                     OUTDIR PATH...\n"
    "\n"
    "Makes an installer folder: OUTDIR/setup (OUTDIR/setup.exe with --windows) carrying the\n"
    "settings given, and OUTDIR/Data.dat packed from the PATHs as create packs them.\n"
    "  --template FILE   the installer to copy (default: setup or setup.exe beside vekpack,\n"
    "                    else in " VEK_TEMPLATE_DIR_FROM_BIN " from vekpack's folder)\n"
    "  --name TEXT       the application name the pages show\n"
    "  --licence FILE    the licence text; without it the licence page is left out\n"
    "  --password TEXT   the password the installer asks for\n"
    "  --picture KIND=FILE  Icon (.ico), Icn, Image1, image2, BtnA, BtnS or BtnD (.bmp)\n"
    "  --maker-page URL  the web page the finish page opens\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

// vekpack asks nothing: messages go to stderr and there is no window to pump.
class ConsoleUi : public platform::SilentUi {
 public:
  // Every message is answered with Ok whatever buttons are offered; the title is ignored.
  platform::Answer MessageBox(const std::string& text, const std::string&, platform::Icon,
                              platform::Buttons) override {
    std::cerr << "vekpack: " << text << '\n';
    return platform::Answer::Ok;
  }
};

// Thrown for a bad command line; main prints it with the usage text and exits with 2, before
// anything is written where the check allows.
struct UsageError {
  std::string message;
};

// Walks a folder depth-first and adds one member per file, naming it by prefix joined to each
// entry name with "\\"; for example, docs/sub/a.txt under prefix "docs" becomes
// "docs\\sub\\a.txt". An empty folder adds no member, and a plain file becomes a single member
// named prefix.
void AddPath(const std::string& path, const std::string& prefix,
             std::vector<vekcore::MemberToWrite>& members) {
  if (fs::IsDirectory(path)) {
    for (const auto& entry : fs::ListDirectory(path)) {
      std::string child = path;
      // A separator is added only when the path lacks one, so "docs" and "docs/" both give
      // "docs/a.txt".
      if (!fs::IsSeparator(child.back())) child += '/';
      child += entry.name;
#ifndef _WIN32
      // Inside the archive "\\" separates folders: such a name would come out as another file.
      if (entry.name.find('\\') != std::string::npos) {
        throw common::Error(common::ErrorKind::BadFileName,
                            child + ": the name holds \"\\\", which members use between folders; rename it");
      }
#endif
      // A link to a folder may lead back up the tree; only folders named on the command
      // line are followed.
      if (fs::IsLink(child) && fs::IsDirectory(child)) {
        throw common::Error(common::ErrorKind::PathFileAccess,
                            child + ": a link to a folder is not followed; name the folder itself");
      }
      std::string name = prefix.empty() ? entry.name : prefix + "\\" + entry.name;
      AddPath(child, name, members);
    }
    return;
  }
  // Read a chunk at a time when the container is written; a file that cannot be opened
  // fails before anything is.
  if (!fs::InputFile(path).is_open()) {
    throw common::Error(common::ErrorKind::FileNotFound, "cannot read " + path);
  }
  vekcore::MemberToWrite m;
  m.name = prefix;
  m.source = path;
  // Only the read-only, hidden, system and archive bits are kept, narrowed to the 16-bit field the
  // member carries.
  m.attributes = static_cast<std::int16_t>(fs::GetAttributes(path) & (fs::kReadOnly | fs::kHidden |
                                                                      fs::kSystem | fs::kArchive));
  members.push_back(std::move(m));
}

// A folder PATH is stored under its own name; PATH/ stores only what is inside it.
void AddPaths(const std::vector<std::string>& paths, std::size_t first,
              std::vector<vekcore::MemberToWrite>& members) {
  for (std::size_t i = first; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (path.empty()) throw UsageError{"a PATH is empty"};
    if (!fs::Exists(path)) throw common::Error(common::ErrorKind::FileNotFound, path + ": not found");
    bool contents_only = fs::IsSeparator(path.back()) && fs::IsDirectory(path);
    std::string trimmed = path;
    while (trimmed.size() > 1 && fs::IsSeparator(trimmed.back())) trimmed.pop_back();
    AddPath(path, contents_only ? "" : vekcore::LastPathPart(trimmed), members);
  }
}

// Options and paths may be mixed in any order; there is no "--", and a lone "-" is taken as a
// path.
int Create(const std::vector<std::string>& args) {
  vekcore::ContainerToWrite c;
  std::map<std::string, std::string> notes;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value, so a value that begins with "-" is not parsed as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    if (a == "--zem") {
      c.kind = vekcore::ContainerKind::Zem;
    } else if (a == "--password") {
      c.password = value();
    } else if (a == "--level") {
      std::string name = value();
      // LevelFromName yields 0 both for "No Compress" and for unknown names, so that name is let
      // through explicitly and any other name yielding 0 is rejected.
      if (name != "No Compress" && vekcore::LevelFromName(name) == 0) {
        throw UsageError{"unknown level \"" + name + "\""};
      }
      c.level = vekcore::LevelFromName(name);
    } else if (a == "--description") {
      c.description = value();
    } else if (a == "--note") {
      std::string v = value();
      auto eq = v.find('=');
      if (eq == std::string::npos) throw UsageError{"--note takes MEMBER=TEXT"};
      // A second --note for the same member replaces the first.
      notes[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw UsageError{"unknown option " + a};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) throw UsageError{"create needs an ARCHIVE and at least one PATH"};
  if (positional[0].empty()) throw UsageError{"the ARCHIVE name is empty"};

  AddPaths(positional, 1, c.members);
  // Notes match only the exact member names built by AddPath, with "\\" between folders. Each
  // match is erased, so whatever remains names no member, and the first such name in sorted order
  // is reported.
  for (auto& m : c.members) {
    auto it = notes.find(m.name);
    if (it != notes.end()) {
      m.note = it->second;
      notes.erase(it);
    }
  }
  if (!notes.empty()) throw UsageError{"--note names no member: " + notes.begin()->first};

  ConsoleUi ui;
  const std::uint64_t size = vekcore::WriteContainerFile(ui, c, positional[0]);
  std::cout << positional[0] << ": " << c.members.size() << " members, " << size << " bytes\n";
  return 0;
}

// Turns an unreadable file into a FileNotFound error that says what the file was for, for example
// "cannot read licence notes.txt".
std::string ReadInput(const std::string& path, const std::string& what) {
  auto data = fs::ReadFile(path);
  if (!data) throw common::Error(common::ErrorKind::FileNotFound, "cannot read " + what + " " + path);
  return *data;
}

// folder must not be empty, since back() is read; callers reject an empty OUTDIR first. "out" and
// "out/" both give "out/Data.dat".
std::string Join(const std::string& folder, const std::string& name) {
  return fs::IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

// The template is read and checked and the paths gathered before OUTDIR is touched. Data.dat is
// then written, and the installer program only after it, so a failed package leaves no installer.
int Setup(const std::vector<std::string>& args) {
  setup::InstallerSettings settings;
  // Stays "" unless --licence reads a non-empty file, which sets it to "1"; a later empty licence
  // resets it.
  settings.a = "";
  vekcore::ContainerToWrite c;
  bool windows = false;
  std::string template_path;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    if (a == "--windows") {
      windows = true;
    } else if (a == "--template") {
      template_path = value();
    } else if (a == "--name") {
      settings.Text2 = value();
      if (settings.Text2.empty()) throw UsageError{"--name needs a non-empty name"};
    } else if (a == "--licence") {
      settings.LicenceText = ReadInput(value(), "licence");
      settings.a = settings.LicenceText.empty() ? "" : "1";
    } else if (a == "--password") {
      c.password = value();
    } else if (a == "--maker-page") {
      settings.MakerPage = value();
    } else if (a == "--picture") {
      const std::string v = value();
      const auto eq = v.find('=');
      if (eq == std::string::npos) throw UsageError{"--picture takes KIND=FILE"};
      const std::string kind = v.substr(0, eq), file = v.substr(eq + 1);
      // A pointer to member picks the settings field that receives the file's bytes. Kind names
      // are compared case-sensitively, so "image2" must be lower-case as the usage shows.
      std::string setup::InstallerSettings::*slot = nullptr;
      if (kind == "Icon") slot = &setup::InstallerSettings::Icon;
      if (kind == "Icn") slot = &setup::InstallerSettings::Icn;
      if (kind == "Image1") slot = &setup::InstallerSettings::Image1;
      if (kind == "image2") slot = &setup::InstallerSettings::image2;
      if (kind == "BtnA") slot = &setup::InstallerSettings::BtnA;
      if (kind == "BtnS") slot = &setup::InstallerSettings::BtnS;
      if (kind == "BtnD") slot = &setup::InstallerSettings::BtnD;
      if (!slot) throw UsageError{"unknown picture kind \"" + kind + "\""};
      std::string bytes = ReadInput(file, "picture");
      // Icon is checked as an icon file and every other kind as a bitmap; a non-empty result is
      // the reason for rejection.
      std::string problem = kind == "Icon" ? setup::CheckIcon(bytes) : setup::CheckBitmap(bytes);
      if (!problem.empty()) {
        throw common::Error(common::ErrorKind::InvalidArgument, "picture " + kind + " (" + file + "): " + problem);
      }
      settings.*slot = std::move(bytes);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw UsageError{"unknown option " + a};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) throw UsageError{"setup needs an OUTDIR and at least one PATH"};
  if (positional[0].empty()) throw UsageError{"the OUTDIR is empty"};
  const std::string program_name = windows ? "setup.exe" : "setup";
  if (template_path.empty()) {
    // Beside vekpack in a build tree; where `cmake --install` puts it, relative to the bin
    // folder, in an installed one (so a staged or moved tree finds its own).
    std::string self = platform::SystemShell().ProgramPath();
    // bin is everything before the last "/" or "\\" of the running program's path, or "." when
    // there is none. The installed copy is chosen only when the one beside vekpack will not open
    // and the installed one will; otherwise the read below fails on the beside path.
    auto slash = self.find_last_of("\\/");
    const std::string bin = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
    template_path = bin + "/" + program_name;
    const std::string installed = bin + "/" VEK_TEMPLATE_DIR_FROM_BIN "/" + program_name;
    if (!fs::InputFile(template_path).is_open() && fs::InputFile(installed).is_open()) template_path = installed;
  }
  // The settings block is stripped before the header check, and a fresh one is appended when the
  // installer is written.
  std::string program = setup::StripSettings(ReadInput(template_path, "installer template"));
  const bool is_pe = program.compare(0, 2, "MZ") == 0;
  // The literal is split so the hex escape ends after 7F; written as one, "\x7FELF" would swallow
  // the following hex digits E and F.
  const bool is_elf = program.compare(0, 4, "\x7F" "ELF") == 0;
  if (windows ? !is_pe : !is_elf) {
    throw common::Error(common::ErrorKind::InvalidArgument,
                        template_path + " is not " + (windows ? "a Windows" : "an ELF") +
                            " installer; give the right one with --template");
  }

  AddPaths(positional, 1, c.members);
  ConsoleUi ui;

  const std::string& outdir = positional[0];
  // MakeParentFolders on a file name inside OUTDIR creates OUTDIR itself and any missing parents.
  const bool made_outdir = !fs::IsDirectory(outdir);
  if (made_outdir) vekcore::MakeParentFolders(Join(outdir, "x"));
  // The package streams into the folder; a run that fails there leaves no folder it made.
  std::uint64_t package_size = 0;
  try {
    package_size = vekcore::WriteContainerFile(ui, c, Join(outdir, "Data.dat"));
  } catch (const common::Error&) {
    std::error_code ignored;
    // Removing a folder that still holds files fails; the ignored error code keeps that failure
    // from hiding the rethrown original error.
    if (made_outdir) std::filesystem::remove(outdir, ignored);  // only while it is empty
    throw;
  }
  const std::string program_path = Join(outdir, program_name);
  // An ELF installer comes out executable (the umask applies).
  vekcore::ReplaceFileContents(program_path, program + setup::EncodeSettings(settings));
  std::cout << program_path << ": installer for \"" << settings.Text2 << "\"\n"
            << Join(outdir, "Data.dat") << ": " << c.members.size() << " members, " << package_size
            << " bytes\n";
  return 0;
}

}  // namespace

// With no arguments the usage goes to stderr with status 2; --help or -h prints it to stdout with
// status 0. Only create and setup are commands.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? std::cerr : std::cout) << kUsage;
    return args.empty() ? 2 : 0;
  }
  try {
    if (args[0] == "create") return Create({args.begin() + 1, args.end()});
    if (args[0] == "setup") return Setup({args.begin() + 1, args.end()});
    throw UsageError{"unknown command " + args[0]};
  } catch (const UsageError& e) {
    std::cerr << "vekpack: " << e.message << "\n\n" << kUsage;
    return 2;
  } catch (const common::Error& e) {
    std::cerr << "vekpack: " << e.description() << '\n';
    return 1;
  }
}
