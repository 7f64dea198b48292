// The VEK/ZEM container: tag, enciphered text header, stored blocks, CRC-32 trailer.
// Reading follows one fixed order so that every reader fails the same way on the same file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vekcore {

inline constexpr const char* kSeparator = "*&%#@6&8";
inline constexpr std::size_t kSeparatorLength = 8;
inline constexpr const char* kHeaderKey = "QOTAL";
inline constexpr std::size_t kLeadInLength = 5;
inline constexpr std::size_t kTagLength = 4;
inline constexpr int kMaxMembers = 1001;
// Characters after the description that belong to no field.
inline constexpr std::size_t kHeaderTailLength = 7;

struct ContainerParts {
  std::string cipher;  // after the tag, before the separator (lead-in included)
  std::string data;    // everything after the separator, trailer included
};

// Throws InvalidArgument when the text holds no separator.
ContainerParts ReadContainer(const std::string& file);

// The same split as views into file, for readers that must not copy the data part.
struct ContainerView {
  std::string_view cipher;
  std::string_view data;
};
ContainerView SplitContainer(std::string_view file);

// The same split read from the file up to the separator only: the data part is left where
// it is. Throws InvalidArgument when the file holds no separator; a header byte that
// DecipherHeader would refuse (the same error) ends the search early, so a large file that
// is no container is never held in memory.
struct ContainerLayout {
  std::string cipher;          // after the tag, before the separator (lead-in included)
  std::uint64_t data_at = 0;   // the first byte after the separator
};
ContainerLayout LocateContainer(platform::fs::InputFile& file);

std::string DecipherHeader(const std::string& text, const std::string& key);
std::string EncipherHeader(const std::string& text, const std::string& key);
// The container keeps its header texts (password, names, notes, description) in the
// writer's ANSI code page. These are the one place they cross to and from the core's UTF-8:
// the plain header of a cipher text, and the cipher text of a plain header.
std::string DecipherHeaderText(const std::string& cipher);
std::string EncipherHeaderText(const std::string& plain);

std::vector<std::string> SplitText(const std::string& text, char separator);
// The value of field n: the second piece of the field split at ":".
std::string HeaderField(const std::vector<std::string>& fields, int n);

struct ContainerHeader {
  std::string Password;
  std::int16_t MemberCount = 0;
  std::string HeaderNumber;
  std::string Description;
};

struct MemberTable {
  std::vector<std::string> MemberName;
  std::vector<std::uint32_t> UnpackedSize;
  std::vector<std::uint32_t> StoredSize;
  std::vector<std::string> MemberNote;
  std::vector<std::int16_t> MemberAttributes;

  std::size_t size() const { return MemberName.size(); }
};

// How field 8 is taken: by the colon rule (extraction, installer) or the listing's rule.
enum class DescriptionRule { ColonRule, Listing };

// Fields 1 to 8, after the caller has dealt with field 0 (the password).
// Throws the error kinds of the format's failure rows.
void ReadMemberFields(const std::vector<std::string>& fields, const std::string& plain,
                      DescriptionRule rule, ContainerHeader& header, MemberTable& members);

// The listing's description: the plain text less its last 7 characters, after "*Dec:".
std::string ListingDescription(const std::string& plain);

// True when a header's password value protects the archive.
inline bool IsProtected(const std::string& password) { return password.size() > 1; }

std::string CrcHex(std::uint32_t crc);
// CRC-32 of the whole file as 8 upper-case hex digits.
std::string FileCrcHex(const std::string& path);
// True when the last 8 characters are the CRC-32 of the rest, read a chunk at a time.
// Throws InvalidArgument for a container shorter than 8 characters.
bool VerifyPackageChecksum(const std::string& path);
bool VerifyChecksum(const std::string& file);
// The same a chunk at a time; an unopened file counts as empty.
bool VerifyChecksum(platform::fs::InputFile& file);

}  // namespace vekcore
