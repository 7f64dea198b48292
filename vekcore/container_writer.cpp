/*
 * Checks a container description, compresses each member into a stored block, then builds the
 * header text, enciphers it and appends the blocks and a CRC-32 trailer. The header carries every
 * member's stored size, so all blocks are compressed before the header is built. BuildContainer
 * does this in memory. WriteContainerFile compresses into a scratch file and copies it into a
 * replacing file while the CRC runs over head and blocks.
 */
#include "vekcore/container_writer.h"

#include <algorithm>

#include "common/crc32.h"
#include "common/error.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"

namespace vekcore {
namespace {

using common::Error;
using common::ErrorKind;

[[noreturn]] void Refuse(const std::string& why) { throw Error(ErrorKind::InvalidArgument, why); }

// '*', ':' and '?' separate fields, values and list entries. One inside a value would shift every
// field a reader splits out.
void CheckValue(const std::string& what, const std::string& value, const std::string& forbidden) {
  auto bad = value.find_first_of(forbidden);
  if (bad != std::string::npos) {
    Refuse(what + " \"" + value + "\" contains '" + value[bad] + "', which the header reserves");
  }
}

// The header is written in the ANSI code page: a character it has no place for would come
// back as another, so it is refused instead.
void CheckAnsi(const std::string& what, const std::string& value) {
  // A value survives only if converting it to ANSI and back gives the same UTF-8 text.
  if (platform::AnsiToUtf8(platform::Utf8ToAnsi(value)) != value) {
    Refuse(what + " \"" + value + "\" holds a character the ANSI code page cannot carry");
  }
}

template <typename Get>
std::string JoinMembers(const std::vector<MemberToWrite>& members, Get get) {
  // Puts '?' between entries and none after the last, so no members give an empty string.
  std::string out;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out += '?';
    out += get(members[i]);
  }
  return out;
}

void CheckContainer(const ContainerToWrite& c) {
  if (c.members.size() > static_cast<std::size_t>(kMaxMembers)) {
    Refuse("a container holds at most " + std::to_string(kMaxMembers) + " members, not " +
           std::to_string(c.members.size()));
  }
  // IsProtected needs more than one character, so a one-character password would be read back as
  // unprotected.
  if (c.password.size() == 1) Refuse("a one-character password would not protect the archive");
  CheckValue("The password", c.password, "*:?");
  CheckAnsi("The password", c.password);
  CheckAnsi("The description", c.description);
  for (const auto& m : c.members) {
    if (m.name.empty()) Refuse("a member has an empty name");
    CheckValue("The member name", m.name, "*:?");
    CheckValue("The note", m.note, "*:?");
    CheckAnsi("The member name", m.name);
    CheckAnsi("The note", m.note);
    if (m.data.size() > 0x7FFFFFFF) Refuse("member \"" + m.name + "\" is larger than 2 GiB");
  }
}

// Tag, enciphered header and separator, for the sizes the members came to.
std::string ContainerHead(const ContainerToWrite& c, const std::vector<std::uint64_t>& unpacked,
                          const std::vector<std::uint64_t>& stored) {
  // The fields come in the order ReadMemberFields numbers them: 0 Pass, 1 Count, 2 Names, 3 Sizes,
  // 4 Packed, 5 Notes, 6 Attr, 7 Num, 8 Dec.
  std::string header = "Pass:" + c.password;
  header += "*Count:" + std::to_string(c.members.size());
  header += "*Names:" + JoinMembers(c.members, [](const auto& m) { return m.name; });
  std::size_t i = 0;
  // JoinMembers passes only the member, so a shared counter walks the size vectors in step. It
  // must be reset before the next list.
  header += "*Sizes:" + JoinMembers(c.members, [&](const auto&) { return std::to_string(unpacked[i++]); });
  i = 0;
  header += "*Packed:" + JoinMembers(c.members, [&](const auto&) { return std::to_string(stored[i++]); });
  header += "*Notes:" + JoinMembers(c.members, [](const auto& m) { return m.note; });
  header += "*Attr:" + JoinMembers(c.members, [](const auto& m) { return std::to_string(m.attributes); });
  header += "*Num:0";
  header += "*Dec:" + c.description;
  header += "*HDREND";  // the 7 characters that belong to no field

  std::string enciphered;
  try {
    enciphered = EncipherHeaderText(header);
  } catch (const Error&) {
    Refuse("the header holds a character the header cipher cannot carry (codes 245 to 255)");
  }

  std::string head = c.kind == ContainerKind::Vek ? "VEK!" : "ZEM!";
  head += enciphered;
  const std::size_t separator_at = head.size();
  head += kSeparator;
  // A reader splits at the first separator, so any copy inside the enciphered header would end the
  // header early.
  if (head.find(kSeparator) != separator_at) {
    Refuse("the enciphered header would contain the separator; change the names or description");
  }
  return head;
}

}  // namespace

std::string BuildContainer(platform::Ui& ui, const ContainerToWrite& c) {
  // Validation runs before any compression, so a bad description costs no zlib work.
  CheckContainer(c);
  Codec codec(ui);
  std::vector<std::string> blocks;
  std::vector<std::uint64_t> unpacked, stored;
  for (const auto& m : c.members) {
    std::string block;
    int r = codec.CompressToBlock(m.data, c.level, block);
    if (r != kZOk) Refuse("zlib failed with code " + std::to_string(r) + " on \"" + m.name + "\"");
    unpacked.push_back(m.data.size());
    stored.push_back(block.size());
    blocks.push_back(std::move(block));
  }
  std::string file = ContainerHead(c, unpacked, stored);
  for (const auto& b : blocks) file += b;
  // The CRC covers tag, header, separator and blocks; the trailer adds 8 characters.
  file += CrcHex(common::Crc32(0, file.data(), file.size()));
  return file;
}

std::uint64_t WriteContainerFile(platform::Ui& ui, const ContainerToWrite& c, const std::string& path) {
  namespace fs = platform::fs;
  CheckContainer(c);
  const auto slash = path.find_last_of("\\/");
  // The scratch file goes in the target's folder, or in "." for a bare file name.
  fs::ScratchFile blocks(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  Codec codec(ui);
  std::vector<std::uint64_t> unpacked, stored;
  for (const auto& m : c.members) {
    std::uint64_t length = 0;
    int r = kZOk;
    if (m.source.empty()) {
      std::string block;
      r = codec.CompressToBlock(m.data, c.level, block);
      blocks.Write(block);
      length = block.size();
      unpacked.push_back(m.data.size());
    } else {
      fs::InputFile in(m.source);
      if (!in.is_open()) throw Error(ErrorKind::FileNotFound, "cannot read " + m.source);
      // The size limit is checked before compressing; unpacked records the size seen at open.
      if (in.size() > 0x7FFFFFFF) Refuse("member \"" + m.name + "\" is larger than 2 GiB");
      try {
        r = codec.CompressBlockFrom(in, 0, in.size(), c.level, [&](std::string_view b) { blocks.Write(b); }, length);
      } catch (const Error& e) {
        // Only a source that shrank mid-read is reworded to name the file; other errors pass
        // through unchanged.
        if (e.kind() != ErrorKind::InputPastEnd) throw;
        throw Error(ErrorKind::InputPastEnd, "cannot read " + m.source + ": it grew shorter while it was packed");
      }
      unpacked.push_back(in.size());
    }
    if (r != kZOk) Refuse("zlib failed with code " + std::to_string(r) + " on \"" + m.name + "\"");
    stored.push_back(length);
  }
  const std::string head = ContainerHead(c, unpacked, stored);
  // The target is opened only after every block exists, so a failure during compression never
  // touches path. Nothing replaces path before Commit.
  fs::ReplacingFile out(path);
  std::uint32_t crc = common::Crc32(0, head.data(), head.size());
  out.Write(head);
  std::string chunk;
  for (std::uint64_t offset = 0; offset < blocks.size();) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blocks.size() - offset, 1 << 20));
    // The scratch file must read back in full; a short read aborts before Commit.
    if (blocks.ReadAt(offset, want, chunk) != want) throw Error(ErrorKind::InputPastEnd);
    crc = common::Crc32(crc, chunk.data(), want);
    out.Write(std::string_view(chunk.data(), want));
    offset += want;
  }
  out.Write(CrcHex(crc));
  out.Commit();
  // Example: a 40-byte head and 1000 bytes of blocks return 1048.
  return head.size() + blocks.size() + 8;
}

}  // namespace vekcore
