// vekpack: makes VEK and ZEM containers from files and folders.
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/ui.h"
#include "vekcore/codec.h"
#include "vekcore/container_writer.h"
#include "vekcore/file_utils.h"

namespace {

namespace fs = platform::fs;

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
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

// vekpack asks nothing: messages go to stderr and there is no window to pump.
class ConsoleUi : public platform::Ui {
 public:
  platform::Answer MessageBox(const std::string& text, const std::string&, platform::Icon,
                              platform::Buttons) override {
    std::cerr << "vekpack: " << text << '\n';
    return platform::Answer::Ok;
  }
  std::string InputBox(const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> AskPassword(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void ShowProgress() override {}
  void SetProgressFile(const std::string&) override {}
  void SetProgressStatus(const std::string&) override {}
  void SetProgressValue(int, int) override {}
  void HideProgress() override {}
  void Pump() override {}
};

struct UsageError {
  std::string message;
};

void AddPath(const std::string& path, const std::string& prefix,
             std::vector<vekcore::MemberToWrite>& members) {
  if (fs::IsDirectory(path)) {
    for (const auto& entry : fs::ListDirectory(path)) {
      std::string child = path;
      if (!fs::IsSeparator(child.back())) child += '/';
      child += entry.name;
      std::string name = prefix.empty() ? entry.name : prefix + "\\" + entry.name;
      AddPath(child, name, members);
    }
    return;
  }
  auto data = fs::ReadFile(path);
  if (!data) throw common::Error(common::ErrorKind::FileNotFound, "cannot read " + path);
  vekcore::MemberToWrite m;
  m.name = prefix;
  m.data = std::move(*data);
  m.attributes = static_cast<std::int16_t>(fs::GetAttributes(path) & (fs::kReadOnly | fs::kHidden |
                                                                      fs::kSystem | fs::kArchive));
  members.push_back(std::move(m));
}

int Create(const std::vector<std::string>& args) {
  vekcore::ContainerToWrite c;
  std::map<std::string, std::string> notes;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
      notes[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw UsageError{"unknown option " + a};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) throw UsageError{"create needs an ARCHIVE and at least one PATH"};

  for (std::size_t i = 1; i < positional.size(); ++i) {
    const std::string& path = positional[i];
    if (!fs::Exists(path)) throw common::Error(common::ErrorKind::FileNotFound, path + ": not found");
    bool contents_only = fs::IsSeparator(path.back()) && fs::IsDirectory(path);
    std::string trimmed = path;
    while (trimmed.size() > 1 && fs::IsSeparator(trimmed.back())) trimmed.pop_back();
    AddPath(path, contents_only ? "" : vekcore::LastPathPart(trimmed), c.members);
  }
  for (auto& m : c.members) {
    auto it = notes.find(m.name);
    if (it != notes.end()) {
      m.note = it->second;
      notes.erase(it);
    }
  }
  if (!notes.empty()) throw UsageError{"--note names no member: " + notes.begin()->first};

  ConsoleUi ui;
  std::string file = vekcore::BuildContainer(ui, c);
  fs::WriteFile(positional[0], file);
  std::cout << positional[0] << ": " << c.members.size() << " members, " << file.size()
            << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? std::cerr : std::cout) << kUsage;
    return args.empty() ? 2 : 0;
  }
  try {
    if (args[0] == "create") return Create({args.begin() + 1, args.end()});
    throw UsageError{"unknown command " + args[0]};
  } catch (const UsageError& e) {
    std::cerr << "vekpack: " << e.message << "\n\n" << kUsage;
    return 2;
  } catch (const common::Error& e) {
    std::cerr << "vekpack: " << e.description() << '\n';
    return 1;
  }
}
