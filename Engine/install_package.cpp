#include "Engine/install_package.h"

#include <new>
#include <numeric>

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
  std::string data;  // the data part, trailer included
};

// Thrown by the steps below when the package itself is at fault.
struct PackageDamaged {};

std::uint32_t StoredLength(const std::string& block) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[static_cast<std::size_t>(i)])) << (8 * i);
  }
  return n;
}

bool OnlyDotsAndSpaces(const std::string& part) {
  return !part.empty() && part.find_first_not_of(". ") == std::string::npos;
}

}  // namespace

bool IsSafeMemberName(const std::string& name) {
  if (name.empty() || fs::IsSeparator(name.front())) return false;
  if (name.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !fs::IsSeparator(name[end])) ++end;
    if (OnlyDotsAndSpaces(name.substr(start, end - start))) return false;
    if (end >= name.size()) return true;
    start = end + 1;
  }
}

InstallResult InstallPackage(platform::Ui& ui, InstallHost& host, const std::string& package_path,
                             const std::string& InstallDir) {
  const std::string package_name = vekcore::LastPathPart(package_path);
  const std::string damaged = "The package " + package_name + " is damaged or incomplete.";

  host.SetLoadInWidth(10);
  host.SetLoadInWidth(20);

  // The package is checked in memory: no copy is written beside it.
  std::optional<std::string> file;
  try {
    ui.Pump();
    file = fs::ReadFile(package_path);
  } catch (const std::bad_alloc&) {
    file.reset();
  }
  if (host.Ended()) return InstallResult::Ended;
  if (!file) {
    Say(ui, "The package " + package_name + " cannot be read.");
    return InstallResult::Stopped;
  }
  host.SetLoadInWidth(100);
  host.SetLoadInWidth(200);

  Header h;
  try {
    if (!vekcore::VerifyChecksum(*file)) {
      host.SetLoadInWidth(10);
      throw PackageDamaged{};
    }
    host.SetLoadInWidth(250);
    auto parts = vekcore::ReadContainer(*file);
    file.reset();
    const std::string plain = vekcore::DecipherHeader(parts.cipher, vekcore::kHeaderKey);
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
        return InstallResult::Ended;
      }
    }
    host.SetLoadInWidth(450);

    vekcore::ReadMemberFields(fields, plain, vekcore::DescriptionRule::ColonRule, h.header, h.members);
    if (h.header.MemberCount < 0) throw PackageDamaged{};
    // Every block must lie in the data part before the trailer.
    const std::uint64_t stored = std::accumulate(h.members.StoredSize.begin(), h.members.StoredSize.end(),
                                                 std::uint64_t{0});
    if (parts.data.size() < kTrailerLength || stored > parts.data.size() - kTrailerLength) {
      throw PackageDamaged{};
    }
    h.data = std::move(parts.data);
    host.SetLoadInWidth(500);
    host.SetLoadInWidth(520);
    host.SetLoadInWidth(580);
  } catch (const PackageDamaged&) {
    Say(ui, damaged);
    return InstallResult::Stopped;
  } catch (const common::Error&) {
    Say(ui, damaged);
    return InstallResult::Stopped;
  } catch (const std::bad_alloc&) {
    Say(ui, damaged);
    return InstallResult::Stopped;
  }

  const std::string base = vekcore::PackageBaseName(package_path);
  const std::string folder = vekcore::WithBackslash(InstallDir) + base + "\\";
  try {
    vekcore::MakeParentFolders(folder);
  } catch (const common::Error&) {
    // A folder that cannot be made shows up as the first member that cannot be written.
  }

  vekcore::Codec codec(ui);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < h.members.size(); ++i) {
    ui.Pump();
    if (host.Ended()) return InstallResult::Ended;
    const std::string& name = h.members.MemberName[i];
    const std::size_t size = h.members.StoredSize[i];
    const std::string block = h.data.substr(offset, size);
    offset += size;
    if (!IsSafeMemberName(name)) {
      Say(ui, "The member \"" + name + "\" was skipped: its name leads outside the install folder.");
      continue;
    }
    const std::string target = folder + name;
    std::string member;
    try {
      std::int32_t r = block.empty() ? vekcore::kZOk : codec.ExpandBlock(block, member);
      if (r != vekcore::kZOk || (!block.empty() && member.size() != StoredLength(block))) {
        Say(ui, "Could not install " + name + ": its data in " + package_name + " is damaged.");
        return InstallResult::Stopped;
      }
      vekcore::MakeParentFolders(target);
      // A hidden or system file of an earlier installation would refuse to be replaced.
      if (vekcore::FileExists(target)) {
        const std::uint32_t old = fs::GetAttributes(target);
        if (!(old & fs::kReadOnly) && (old & (fs::kHidden | fs::kSystem))) {
          fs::SetAttributes(target, fs::kNormal);
        }
      }
      fs::WriteFile(target, member);  // truncates: no bytes of a longer old file remain
      std::uint32_t attributes = static_cast<std::uint16_t>(h.members.MemberAttributes[i]) &
                                 (fs::kReadOnly | fs::kHidden | fs::kSystem | fs::kArchive);
      fs::SetAttributes(target, attributes ? attributes : fs::kNormal);
    } catch (const common::Error& e) {
      Say(ui, "Could not install " + name + ": " + e.description());
      return InstallResult::Stopped;
    } catch (const std::bad_alloc&) {
      Say(ui, "Could not install " + name + ": " +
                  common::StandardDescription(common::ErrorKind::OutOfMemory));
      return InstallResult::Stopped;
    }
  }

  host.SetLoadInWidth(600);
  host.SetLoadInWidth(kLoadBackWidth);
  return InstallResult::Done;
}

}  // namespace setup
