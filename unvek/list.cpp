// Listing of VEK and ZEM archives into the host's list view and text box. The checksum is
// verified reading the archive a chunk at a time, with no copy written, so archives on
// read-only media list too; only the header is then read.
#include <cmath>
#include <new>

#include "common/error.h"
#include "platform/file_system.h"
#include "unvek/unvek.h"
#include "vekcore/container.h"
#include "vekcore/file_utils.h"

namespace unvek {
namespace {

using common::Error;
using common::ErrorKind;
using platform::Buttons;
using platform::Icon;

constexpr int kColumns = 7;

Outcome ListMembers(platform::Ui& ui, const std::string& archive, platform::ListViewSink& lv,
                    platform::TextBoxSink& des) {
  auto bar = [&ui](int value) { ui.SetProgressValue(value, 100); };
  ui.ShowProgress();
  ui.SetProgressStatus("Getting Info..");
  ui.SetProgressFile(archive);
  bar(0);
  lv.Clear();
  bar(20);
  platform::fs::InputFile file(archive);
  ui.Pump();
  if (!vekcore::VerifyChecksum(file)) {
    ui.HideProgress();
    ui.MessageBox("Cannot open as VEK Archive", "Caution", Icon::Critical, Buttons::Ok);
    return Outcome::CannotOpen;
  }
  bar(50);
  std::string plain = vekcore::DecipherHeaderText(vekcore::LocateContainer(file).cipher);
  if (plain.size() < vekcore::kHeaderTailLength) throw Error(ErrorKind::InvalidArgument);
  auto fields =
      vekcore::SplitText(plain.substr(0, plain.size() - vekcore::kHeaderTailLength), '*');
  const std::string password = vekcore::HeaderField(fields, 0);
  if (vekcore::IsProtected(password)) {
    // The window stays hidden for the rest of the run; the bar values still go to it.
    ui.HideProgress();
    if (!AskArchivePassword(ui, password)) {
      ui.MessageBox("Invalid Password!", "Caution", Icon::Critical, Buttons::Ok);
      return Outcome::WrongPassword;
    }
  }
  bar(70);
  vekcore::ContainerHeader header;
  vekcore::MemberTable members;
  vekcore::ReadMemberFields(fields, plain, vekcore::DescriptionRule::Listing, header, members);
  bar(80);
  const int columns = lv.ColumnCount();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string& name = members.MemberName[i];
    std::vector<std::string> cells = {
        name,
        vekcore::GroupDigits(members.UnpackedSize[i], ","),
        vekcore::GroupDigits(members.StoredSize[i], ","),
        RatioText(members.UnpackedSize[i], members.StoredSize[i]),
        AttributeText(members.MemberAttributes[i]),
        TypeText(ExtensionToken(name)),
        members.MemberNote[i],
    };
    if (columns < kColumns) {
      // The cells that have a column go in before the first one that has none fails.
      cells.resize(static_cast<std::size_t>(columns < 1 ? 1 : columns));
      lv.AddRow(cells);
      throw Error(ErrorKind::SubscriptOutOfRange);
    }
    lv.AddRow(cells);
  }
  des.SetText(header.Description);
  bar(100);
  ui.HideProgress();
  return Outcome::Done;
}

}  // namespace

std::string AttributeText(std::int16_t value) {
  switch (value) {
    case 1: return "R";
    case 2: return "H";
    case 4: return "S";
    case 32: return "A";
    case 33: return "RA";
    case 34: return "HA";
    case 35: return "RHA";
    case 36: return "SA";
    case 38: return "HSA";
    case 39: return "RHSA";
    default: return "";
  }
}

std::string ExtensionToken(const std::string& name) {
  const std::string tail = name.size() > 9 ? name.substr(name.size() - 9) : name;
  const auto dot = tail.rfind('.');
  return dot == std::string::npos ? "folder" : tail.substr(dot + 1);
}

std::string TypeText(const std::string& token) { return token + " file"; }

std::string RatioText(std::uint32_t unpacked, std::uint32_t stored) {
  // An empty member is stored in no bytes at all: nothing was gained or lost.
  if (unpacked == 0) return "0 %";
  const float saved = static_cast<float>(static_cast<std::int64_t>(unpacked) - stored);
  const float r = saved / static_cast<float>(unpacked) * 100.0f;
  // The default rounding mode sends halves to the even neighbour.
  const auto whole = static_cast<long long>(std::nearbyint(static_cast<double>(r)));
  return std::to_string(whole) + " %";
}

Outcome ListArchive(platform::Ui& ui, ArchiveKind /*kind*/, const std::string& archive,
                    platform::ListViewSink& lv, platform::TextBoxSink& des) {
  try {
    try {
      return ListMembers(ui, archive, lv, des);
    } catch (const std::bad_alloc&) {
      throw Error(ErrorKind::OutOfMemory);
    }
  } catch (const Error& e) {
    ui.HideProgress();
    ui.MessageBox("Error Occured : " + e.description(), "Arkelon", Icon::Critical, Buttons::Ok);
    return Outcome::Failed;
  }
}

}  // namespace unvek
