// The plug-in's logic for its own archives: detection, extraction, listing and the password
// step, written once against the Ui seam. The COM classes and the Linux command call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/ui.h"
#include "vekcore/container.h"

namespace unvek {

enum class ArchiveKind { Vek, Zem, Eae, Unknown };

// "VEK", "ZEM", "EAE" or "unknown".
const char* ArchiveKindText(ArchiveKind kind);
// Decided by the first four bytes only, case-insensitively; unreadable paths are Unknown.
ArchiveKind DetectArchiveKind(const std::string& path);

// How a run ended. Failures that a variant reports with its own message are Failed.
enum class Outcome { Done, NotAnArchive, ReadOnly, WrongPassword, CannotOpen, Failed };

// Extracts every member into WithBackslash(destination) + base name. The VEK variant lets
// common::Error reach the caller; the ZEM variant shows it and returns Failed. Members with
// unsafe names or damaged data are skipped, the others extracted, and the run then fails
// with a description naming them.
Outcome ExtractArchive(platform::Ui& ui, ArchiveKind kind, const std::string& archive,
                       const std::string& destination, bool ShowProgress);
// An archive opened as extraction opens it: the header read up to the separator, the
// password asked (a wrong one is shown with the variant's message: false), the members read.
// A damaged header throws the container's errors.
struct OpenedArchive {
  vekcore::ContainerHeader header;
  vekcore::MemberTable members;
  std::uint64_t data_at = 0;    // the first byte of the first block
  std::uint64_t data_size = 0;  // from there to the end of the file, trailer included
};
bool OpenArchive(platform::Ui& ui, ArchiveKind kind, platform::fs::InputFile& file, OpenedArchive& opened);
// Why a member's block at offset at (from data_at) cannot be read, or nullptr: it must lie
// inside the data. A block that is not empty must then hold at least its 4-byte length.
const char* BlockDamage(std::uint64_t at, std::uint32_t stored, std::uint64_t data_size);
inline constexpr const char* kShortBlock = "a stored block shorter than its 4-byte length";

// Verifies an archive without writing anything: the checksum trailer, then every member
// expanded as extraction expands it (the same codec call) into nothing, its length
// compared with the header's size. The password is asked as extraction asks it.
struct MemberDamage {
  std::string name;
  std::string what;
};
struct TestReport {
  bool checksum_ok = false;
  std::size_t members = 0;
  std::uint64_t bytes = 0;  // expanded
  std::vector<MemberDamage> damaged;
  bool sound() const { return checksum_ok && damaged.empty(); }
};
Outcome TestArchive(platform::Ui& ui, ArchiveKind kind, const std::string& archive, TestReport& report);

// True when a file can be created, written and deleted in the folder (which ends in "\").
bool CanWriteFolder(const std::string& folder);
// True when the member is to be written: no file is there, or the user agreed to replace it.
// The old file stays until the new one is complete.
bool ConfirmOverwrite(platform::Ui& ui, const std::string& target, std::uint64_t new_size);
// False for names that are empty, absolute, carry a drive letter, climb out with ".." or name
// a Windows device (vekcore::IsSafeMemberName).
bool IsSafeMemberName(const std::string& name);

// Fills lv with one row of seven cells per member and des with the description.
Outcome ListArchive(platform::Ui& ui, ArchiveKind kind, const std::string& archive,
                    platform::ListViewSink& lv, platform::TextBoxSink& des);
std::string AttributeText(std::int16_t value);
std::string ExtensionToken(const std::string& name);
std::string TypeText(const std::string& token);
// (unpacked - stored) / unpacked * 100 in single precision, halves to even, then " %".
std::string RatioText(std::uint32_t unpacked, std::uint32_t stored);

inline constexpr const char* kPasswordPrompt =
    "Archive has been passworded . Please enter valid password to open archive";
inline constexpr const char* kPasswordTitle = "Enter Password";
// True when the archive may be opened: it has no password, or the typed text matches.
bool AskArchivePassword(platform::Ui& ui, const std::string& stored);

// The public class's methods, less the COM argument handling.
void about(platform::Ui& ui);
Outcome Extract_VEKZEM(platform::Ui& ui, const std::string& VekorZEM,
                       const std::string& Destination);
Outcome vekviewer(platform::Ui& ui, const std::string& VekorZEM, platform::ListViewSink& lv,
                  platform::TextBoxSink& des);

}  // namespace unvek
