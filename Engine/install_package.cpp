#include "Engine/install_package.h"

#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/file_system.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"
#include "vekcore/file_utils.h"

namespace setup {
namespace {

namespace fs = platform::fs;
using platform::Buttons;
using platform::Icon;

constexpr const char* kErrorTitle = "ERROR";
constexpr std::size_t kTrailerLength = 8;

void Say(platform::Ui& ui, const std::string& text) {
  ui.MessageBox(text, kErrorTitle, Icon::Critical, Buttons::Ok);
}

struct Header {
  std::string password;
  vekcore::ContainerHeader header;
  vekcore::MemberTable members;
  std::uint64_t data_at = 0;  // the data part's first byte in the package
};

// Thrown by the steps below when the package itself is at fault.
struct PackageDamaged {};

}  // namespace

bool IsSafeMemberName(const std::string& name) { return vekcore::IsSafeMemberName(name); }

InstallResult InstallPackage(platform::Ui& ui, InstallHost& host, const std::string& package_path,
                             const std::string& InstallDir) {
  const std::string package_name = vekcore::LastPathPart(package_path);
  const std::string damaged = "The package " + package_name + " is damaged or incomplete.";

  host.SetLoadInWidth(10);
  host.SetLoadInWidth(20);

  // The package is checked and read a chunk at a time through one handle, so what was
  // checked is what gets installed; no copy is written beside it.
  ui.Pump();
  fs::InputFile file(package_path);
  if (host.Ended()) return InstallResult::Ended;
  if (!file.is_open()) {
    Say(ui, "The package " + package_name + " cannot be read.");
    return InstallResult::Damaged;
  }
  host.SetLoadInWidth(100);
  host.SetLoadInWidth(200);

  Header h;
  try {
    if (!vekcore::VerifyChecksum(file)) {
      host.SetLoadInWidth(10);
      throw PackageDamaged{};
    }
    host.SetLoadInWidth(250);
    const vekcore::ContainerLayout layout = vekcore::LocateContainer(file);
    const std::string plain = vekcore::DecipherHeaderText(layout.cipher);
    const auto fields = vekcore::SplitText(plain, '*');
    host.SetLoadInWidth(400);

    h.password = vekcore::HeaderField(fields, 0);
    if (vekcore::IsProtected(h.password)) {
      std::optional<std::string> typed = host.AskPass();
      if (host.Ended()) return InstallResult::Ended;
      if (typed.value_or("") != h.password) {
        ui.MessageBox("Wrong Password !", "Caution", Icon::Critical, Buttons::Ok);
        host.SetLoadInWidth(10);
        host.EndInstaller();
        return InstallResult::WrongPassword;
      }
    }
    host.SetLoadInWidth(450);

    vekcore::ReadMemberFields(fields, plain, vekcore::DescriptionRule::ColonRule, h.header, h.members);
    if (h.header.MemberCount < 0) throw PackageDamaged{};
    // Every block must lie in the data part before the trailer.
    const std::uint64_t stored = std::accumulate(h.members.StoredSize.begin(), h.members.StoredSize.end(),
                                                 std::uint64_t{0});
    const std::uint64_t data_size = file.size() - layout.data_at;
    if (data_size < kTrailerLength || stored > data_size - kTrailerLength) {
      throw PackageDamaged{};
    }
    h.data_at = layout.data_at;
    host.SetLoadInWidth(500);
    host.SetLoadInWidth(520);
    host.SetLoadInWidth(580);
  } catch (const PackageDamaged&) {
    Say(ui, damaged);
    return InstallResult::Damaged;
  } catch (const common::Error&) {
    Say(ui, damaged);
    return InstallResult::Damaged;
  } catch (const std::bad_alloc&) {
    Say(ui, damaged);
    return InstallResult::Damaged;
  }

  const std::string base = vekcore::PackageBaseName(package_path);
  const std::string folder = vekcore::WithBackslash(InstallDir) + base + "\\";
  try {
    // The chosen folder itself may lie behind the user's own links; below it nothing may.
    vekcore::MakeParentFolders(folder.substr(0, folder.size() - base.size() - 1));
  } catch (const common::Error&) {
    // A folder that cannot be made shows up as the first member that cannot be written.
  }

  vekcore::Codec codec(ui);
  std::set<std::string> made_folders;
  std::uint64_t offset = 0;
  std::vector<std::string> skipped;
  for (std::size_t i = 0; i < h.members.size(); ++i) {
    ui.Pump();
    if (host.Ended()) return InstallResult::Ended;
    const std::string& name = h.members.MemberName[i];
    const std::uint64_t block_at = h.data_at + offset;
    const std::uint32_t size = h.members.StoredSize[i];
    offset += size;
    const std::string target = folder + name;
    if (!IsSafeMemberName(name)) {
      // The other members are still installed; the run fails once they are.
      skipped.push_back(name);
      host.MemberOutcome(target, "skipped: its name is not a safe file name below the install folder");
      continue;
    }
    try {
      // The member streams into a file beside its target. A folder or file that cannot be
      // made is reported once the member has expanded, so a damaged member is still named
      // as damaged first.
      std::optional<fs::ReplacingFile> out;
      std::optional<common::Error> write_error;
      const std::string parent = target.substr(0, target.find_last_of("\\/"));
      try {
        if (made_folders.insert(parent).second) vekcore::MakeMemberFolders(folder, name);
        out.emplace(target);
      } catch (const common::Error& e) {
        made_folders.erase(parent);
        write_error = e;
      }
      std::uint64_t length = 0;
      bool first = true;
      std::int32_t r = codec.ExpandBlockFrom(file, block_at, size, [&](std::string_view bytes) {
        if (write_error) return;
        try {
          if (first && vekcore::IsExecutableImage(bytes)) out->MarkExecutable();
          first = false;
          out->Write(bytes);
        } catch (const common::Error& e) {
          write_error = e;
        }
      }, length);
      // The codec lets the window work: Exit answered Yes there means nothing more is written.
      if (host.Ended()) return InstallResult::Ended;
      if (r != vekcore::kZOk ||
          (size != 0 && length != static_cast<std::uint32_t>(codec.last_uncompressed_length()))) {
        host.MemberOutcome(target, "not written: its data is damaged");
        Say(ui, "Could not install " + name + ": its data in " + package_name + " is damaged.");
        return InstallResult::Incomplete;
      }
      if (write_error) throw *write_error;
      out->Commit();
      std::uint32_t attributes = static_cast<std::uint16_t>(h.members.MemberAttributes[i]) &
                                 (fs::kReadOnly | fs::kHidden | fs::kSystem | fs::kArchive);
      fs::SetAttributes(target, attributes ? attributes : fs::kNormal);
      host.MemberOutcome(target, "written");
    } catch (const common::Error& e) {
      host.MemberOutcome(target, "not written: " + e.description());
      Say(ui, "Could not install " + name + ": " + e.description());
      return InstallResult::Incomplete;
    } catch (const std::bad_alloc&) {
      const std::string why = common::StandardDescription(common::ErrorKind::OutOfMemory);
      host.MemberOutcome(target, "not written: " + why);
      Say(ui, "Could not install " + name + ": " + why);
      return InstallResult::Incomplete;
    }
  }
  if (!skipped.empty()) {
    std::string text = std::to_string(skipped.size()) + (skipped.size() == 1 ? " member was" : " members were") +
                       " not installed: " + (skipped.size() == 1 ? "its name leads" : "their names lead") +
                       " outside the install folder or name a device.";
    for (std::size_t i = 0; i < skipped.size() && i < 20; ++i) text += "\r\n" + skipped[i];
    if (skipped.size() > 20) text += "\r\n...";
    Say(ui, text);
    return InstallResult::Incomplete;
  }

  host.SetLoadInWidth(600);
  host.SetLoadInWidth(kLoadBackWidth);
  return InstallResult::Done;
}

}  // namespace setup
