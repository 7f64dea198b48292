// Archives built byte by byte for the reader tests (so they also run where no peer tool
// exists), plus the way to peer tools and to the shared corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/scripted_ui.h"
#include "veklib/archive_reader.h"

namespace veklib_test {

std::uint32_t Crc(const std::string& data);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // "" when missing

// Bytes as a comparison prints them: up to `keep` bytes as they are, longer ones by size and
// CRC.
std::string Digest(const std::string& bytes, std::size_t keep = 16);
// Every regular file below a folder (links left out), by its path relative to it in UTF-8,
// as Digest gives it.
std::map<std::string, std::string> Tree(const std::string& root, std::size_t keep = 16);
// Folders come out upper-cased on Windows, whose file system ignores case anyway: trees
// compared with a peer's are compared with their names in upper case there.
std::map<std::string, std::string> FoldedOnWindows(std::map<std::string, std::string> tree);

// Every entry of an archive of `count` entries selected for unpack.
veklib::Selection All(std::int32_t count);
// The texts of the message boxes a Ui showed, in order (prompts left out).
std::vector<std::string> Messages(const platform::testing::ScriptedUi& ui);

// One ZIP member. data holds the stored bytes (after any compression and encryption).
struct ZipMember {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t uncompressed = 0;
  std::uint16_t time = 0x5A8F;  // 11:20:30
  std::uint16_t date = 0x3C2A;  // 2010-01-10
  std::uint16_t made_by = 0x0314;
  std::uint16_t needed = 20;
  std::string comment;
  std::string extra;  // the same in the local and the central header
  std::optional<std::uint32_t> compressed;  // the size field, where it is not data.size()
};
// A stored member whose CRC and sizes match its bytes.
ZipMember Stored(const std::string& name, const std::string& data);
// The member encrypted with traditional PKWARE encryption; the header's check byte is the
// high byte of the DOS time when flag bit 3 is set, else of the CRC.
ZipMember Encrypted(ZipMember plain, const std::string& password);
// The member encrypted with WinZip AES: strength 1-3 (AES-128/192/256), vendor version 1 or 2
// (AE-2 stores the CRC as 0). The salt is fixed; the method moves into the 0x9901 field.
ZipMember WinZipAesEncrypted(ZipMember plain, const std::string& password, std::uint8_t strength,
                             std::uint16_t version);

// The member with sizes beyond 32 bits: its size fields saturated, the full values in a
// ZIP64 extra field. Its data stays as it is (a listing never reads it).
ZipMember Zip64Sized(ZipMember m, std::uint64_t compressed, std::uint64_t uncompressed);

struct ZipLayout {
  std::string archive_comment;
  std::string junk_after_first_member;  // bytes the local-header scan cannot place
};
std::string BuildZip(const std::vector<ZipMember>& members, const ZipLayout& layout = {});

// Raw Deflate made of stored blocks.
std::string StoredDeflate(const std::string& data);

// Members compressed by hand, checked with unzip: "abab" shrunk (method 1) and "ababab"
// imploded (method 6, 4 KiB window, two trees).
ZipMember Shrunk(const std::string& name);
ZipMember Imploded(const std::string& name);

struct GzipFields {
  std::uint8_t flags = 0;
  std::uint32_t mtime = 1000000000;
  std::uint8_t os = 3;
  std::string extra, name, comment;
};
std::string BuildGzip(const std::string& plain, const GzipFields& fields);

// One ustar header plus data blocks; end() adds the two zero blocks.
std::string TarMember(const std::string& name, const std::string& data, std::int64_t mtime = 1000000000,
                      char type = '0', const std::string& size_field = "");
std::string TarEnd();

// Peer tools run through the shell; false (and the test skips) where there is none.
bool HaveTool(const std::string& name);
int RunTool(const std::string& command);
std::string Quote(const std::string& s);

// The shared corpus, or "" when it is not beside the project.
std::string CorpusDir();

}  // namespace veklib_test
