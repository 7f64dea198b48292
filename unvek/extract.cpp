// Extraction of VEK and ZEM archives. Each member's block is read from the archive a chunk
// at a time and expanded into a file beside its target, renamed over it once complete; the
// result on disk is what writing the stored block and expanding it in place would give.
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/file_system.h"
#include "unvek/unvek.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"
#include "vekcore/file_utils.h"

namespace unvek {
namespace {

namespace fs = platform::fs;
using common::Error;
using common::ErrorKind;
using platform::Buttons;
using platform::Icon;

struct VariantMessages {
  const char* read_only;  // follows the destination as the host gave it
  const char* wrong_password;
  const char* success;
};

constexpr VariantMessages kVekMessages = {" : is Read Only , Please Change Folder!",
                                          "Password Invalid", "All files sucess extract!!"};
constexpr VariantMessages kZemMessages = {" : Is Read Only!!! Please Change Folder!!!",
                                          "Invalid Password", "All files sucess extract!!!"};

// Members that were not extracted, for the description of the failed run.
class Problems {
 public:
  void Refused(const std::string& name) {
    Add("Refused unsafe member name (absolute, drive letter, \"..\" or a device): " + name);
    refused_ = true;
  }
  void Damaged(const std::string& name, const std::string& why) {
    Add("Member not extracted, its data is damaged (" + why + "): " + name);
  }
  bool any() const { return count_ > 0; }
  [[noreturn]] void Throw() const {
    std::string text;
    for (const auto& line : lines_) text += (text.empty() ? "" : "\r\n") + line;
    if (count_ > lines_.size()) {
      text += "\r\n... and " + std::to_string(count_ - lines_.size()) + " more members not extracted";
    }
    throw Error(refused_ ? ErrorKind::BadFileName : ErrorKind::InvalidArgument, text);
  }

 private:
  // A hostile header may name a thousand bad members; the message stays readable.
  static constexpr std::size_t kMaxLines = 20;
  void Add(std::string line) {
    if (lines_.size() < kMaxLines) lines_.push_back(std::move(line));
    ++count_;
  }
  std::vector<std::string> lines_;
  std::size_t count_ = 0;
  bool refused_ = false;
};

class Extraction {
 public:
  Extraction(platform::Ui& ui, ArchiveKind kind, const std::string& archive,
             const std::string& destination, bool show)
      : ui_(ui), kind_(kind), archive_(archive), destination_(destination), show_(show),
        messages_(kind == ArchiveKind::Zem ? kZemMessages : kVekMessages), codec_(ui) {}

  Outcome Run() {
    // Read piece by piece rather than whole: the header up to the separator, then each
    // member's block as it is expanded.
    fs::InputFile file(archive_);
    ui_.Pump();
    OpenedArchive opened;
    if (!OpenArchive(ui_, kind_, file, opened)) return Outcome::WrongPassword;
    const std::uint64_t data_at = opened.data_at;
    const std::uint64_t data_size = opened.data_size;
    const vekcore::MemberTable& members = opened.members;

    const std::string folder = vekcore::WithBackslash(destination_) + vekcore::PackageBaseName(archive_);
    try {
      fs::EnsureDirectory(folder);
    } catch (const Error&) {
      // A link or a file in its place is named by the first member's folder check.
    }

    std::uint64_t offset = 0;  // 1001 sizes of 32 bits may add up past 4 GiB
    Problems problems;
    for (std::size_t i = 0; i < members.size(); ++i) {
      ui_.Pump();
      const std::string& name = members.MemberName[i];
      const std::uint64_t at = offset;
      const std::uint32_t stored = members.StoredSize[i];
      offset += stored;
      if (!IsSafeMemberName(name)) {
        problems.Refused(name);
        continue;
      }
      if (const char* why = BlockDamage(at, stored, data_size)) {
        problems.Damaged(name, why);
        continue;
      }
      const std::string target = folder + "\\" + name;
      // Each folder is made (or found) once per run, not once per member.
      const std::string parent = target.substr(0, target.find_last_of("\\/"));
      if (made_folders_.insert(parent).second) vekcore::MakeMemberFolders(folder, name);
      ExtractMember(file, data_at + at, stored, target, members.UnpackedSize[i],
                    members.MemberAttributes[i], name, problems);
    }
    if (problems.any()) problems.Throw();
    if (show_) ui_.HideProgress();
    if (show_) ui_.MessageBox(messages_.success, "Arkelon", Icon::Information, Buttons::Ok);
    return Outcome::Done;
  }

  const VariantMessages& messages() const { return messages_; }

 private:
  void Progress(int value) {
    if (show_) ui_.SetProgressValue(value, 100);
  }

  // Expands first, then asks, then replaces: an agreed overwrite never loses the old file to
  // a member that does not expand or cannot be written. The member streams into a file
  // beside its target; a write that fails there is kept until the question has been asked,
  // as it would have come only after it.
  void ExtractMember(fs::InputFile& file, std::uint64_t block_at, std::uint32_t stored,
                     const std::string& target, std::uint32_t unpacked, std::int16_t attributes,
                     const std::string& name, Problems& problems) {
    if (show_) {
      ui_.ShowProgress();
      ui_.SetProgressValue(0, 100);
      ui_.SetProgressFile(vekcore::LastPathPart(target));
      ui_.SetProgressStatus("Extracting");
    }
    Progress(20);
    ui_.Pump();
    std::optional<fs::ReplacingFile> out;
    std::optional<Error> write_error;
    try {
      out.emplace(target);
    } catch (const Error& e) {
      write_error = e;
    }
    if (stored != 0) {
      Progress(40);
      if (stored < 4) {
        problems.Damaged(name, kShortBlock);
        return;
      }
      bool first = true;
      std::uint64_t length = 0;
      std::int32_t r = codec_.ExpandBlockFrom(file, block_at, stored, [&](std::string_view bytes) {
        if (write_error) return;  // expanded on only to tell a damaged member from this
        try {
          if (first && vekcore::IsExecutableImage(bytes)) out->MarkExecutable();
          first = false;
          out->Write(bytes);
        } catch (const Error& e) {
          write_error = e;
        }
      }, length);
      if (r != vekcore::kZOk) {
        // The file beside the target goes with `out`: no half-expanded file is left behind.
        problems.Damaged(name, "zlib error " + std::to_string(r));
        return;
      }
    }
    if (!ConfirmOverwrite(ui_, target, unpacked)) return;
    // An empty block is the empty member itself: the bar stops at 20, as it always did.
    if (stored != 0) Progress(60);
    try {
      if (write_error) throw *write_error;
      out->Commit();
    } catch (const Error& e) {
      ui_.MessageBox(e.description(), "", Icon::None, Buttons::Ok);
      throw;
    }
    if (stored != 0) {
      Progress(80);
      Progress(100);
    }
    fs::SetAttributes(target, static_cast<std::uint16_t>(attributes));
  }

  platform::Ui& ui_;
  ArchiveKind kind_;
  const std::string& archive_;
  const std::string& destination_;
  bool show_;
  const VariantMessages& messages_;
  vekcore::Codec codec_;
  std::set<std::string> made_folders_;
};

}  // namespace

bool IsSafeMemberName(const std::string& name) { return vekcore::IsSafeMemberName(name); }

bool OpenArchive(platform::Ui& ui, ArchiveKind kind, fs::InputFile& file, OpenedArchive& opened) {
  const vekcore::ContainerLayout layout = vekcore::LocateContainer(file);
  opened.data_at = layout.data_at;
  opened.data_size = file.size() - layout.data_at;
  std::string plain = vekcore::DecipherHeaderText(layout.cipher);
  auto fields = vekcore::SplitText(plain, '*');
  if (!AskArchivePassword(ui, vekcore::HeaderField(fields, 0))) {
    const VariantMessages& messages = kind == ArchiveKind::Zem ? kZemMessages : kVekMessages;
    ui.MessageBox(messages.wrong_password, "Caution", Icon::Critical, Buttons::Ok);
    return false;
  }
  vekcore::ReadMemberFields(fields, plain, vekcore::DescriptionRule::ColonRule, opened.header, opened.members);
  return true;
}

const char* BlockDamage(std::uint64_t at, std::uint32_t stored, std::uint64_t data_size) {
  if (stored > data_size || at > data_size - stored) return "its stored block runs past the end of the archive";
  return nullptr;
}

bool CanWriteFolder(const std::string& folder) {
  const std::string probe = folder + "coba.temp";
  try {
    fs::WriteFile(probe, "sampah");
    fs::RemoveFile(probe);
    return true;
  } catch (const Error&) {
    return false;
  }
}

bool ConfirmOverwrite(platform::Ui& ui, const std::string& target, std::uint64_t new_size) {
  if (!vekcore::FileExists(target)) return true;
  const std::string text = "File [" + target + "] is already exist !. Do you want to overwrite ?\r\n" +
                           "Old file size : " + std::to_string(fs::FileSize(target)) + " bytes\r\n" +
                           "New file size : " + std::to_string(new_size) + " bytes";
  return ui.MessageBox(text, "", Icon::Critical, Buttons::YesNo) == platform::Answer::Yes;
}

Outcome ExtractArchive(platform::Ui& ui, ArchiveKind kind, const std::string& archive,
                       const std::string& destination, bool ShowProgress) {
  Extraction run(ui, kind, archive, destination, ShowProgress);
  if (!CanWriteFolder(vekcore::WithBackslash(destination))) {
    ui.MessageBox(destination + run.messages().read_only, "Error", Icon::Critical, Buttons::Ok);
    return Outcome::ReadOnly;
  }
  try {
    try {
      return run.Run();
    } catch (const std::bad_alloc&) {
      throw Error(ErrorKind::OutOfMemory);
    }
  } catch (const Error& e) {
    // Only the success path must hide it; a failed run leaves no stale window either.
    if (ShowProgress) ui.HideProgress();
    if (kind != ArchiveKind::Zem) throw;
    ui.MessageBox("Fail to extract -> \r\n" + e.description(), "Arkelon", Icon::Critical,
                  Buttons::Ok);
    return Outcome::Failed;
  }
}

}  // namespace unvek
