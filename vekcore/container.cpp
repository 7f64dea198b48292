/*
 * Splits a container into its enciphered header and its data part, either from a whole text or by
 * reading a file only as far as the separator. It deciphers the header by dropping a five-byte
 * lead-in, reversing the rest and shifting each byte down by the key's length, and enciphers it
 * the opposite way. The plain header is split into fields, and ReadMemberFields parses fields 1 to
 * 8 into a ContainerHeader and a MemberTable in a fixed order. The CRC-32 trailer, the last 8
 * characters in upper-case hex, is computed and checked in memory or a chunk at a time.
 */
#include "vekcore/container.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "common/crc32.h"
#include "common/error.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"

namespace vekcore {

using common::Error;
using common::ErrorKind;

// Only the first separator counts. A separator that starts inside the 4-byte tag leaves cipher
// empty. Example: "VEK!abc*&%#@6&8XY" has sep = 7, so cipher is "abc" and data is "XY".
ContainerView SplitContainer(std::string_view file) {
  auto sep = file.find(kSeparator);
  if (sep == std::string_view::npos) throw Error(ErrorKind::InvalidArgument);
  ContainerView view;
  if (sep > kTagLength) view.cipher = file.substr(kTagLength, sep - kTagLength);
  view.data = file.substr(sep + kSeparatorLength);
  return view;
}

ContainerLayout LocateContainer(platform::fs::InputFile& file) {
  constexpr std::size_t kChunk = 1 << 16;
  constexpr std::size_t kFirstCipherByte = kTagLength + kLeadInLength;
  const int k = static_cast<int>(std::string_view(kHeaderKey).size());
  std::string head, chunk;
  for (std::uint64_t offset = 0; offset < file.size();) {
    const std::size_t n = file.ReadAt(offset, kChunk, chunk);
    if (n == 0) break;
    // Starts the search 7 bytes before the old end, so a separator split across two reads is still
    // found. Example: with 65536 bytes held, the search starts at 65529.
    const std::size_t from = head.size() >= kSeparatorLength ? head.size() - (kSeparatorLength - 1) : 0;
    head.append(chunk.data(), n);
    offset += n;
    const std::size_t at = head.find(kSeparator, from);
    if (at != std::string::npos) {
      ContainerLayout layout;
      if (at > kTagLength) layout.cipher = head.substr(kTagLength, at - kTagLength);
      layout.data_at = at + kSeparatorLength;
      return layout;
    }
    // The separator's own bytes all decipher, so a byte that does not lies before any
    // separator still to come: either way the reader fails with this error.
    for (std::size_t i = std::max(from, kFirstCipherByte); i < head.size(); ++i) {
      const int c = static_cast<unsigned char>(head[i]);
      if (c < k || c > 254 - k) throw Error(ErrorKind::InvalidArgument);
    }
  }
  // Also reached when a read returns nothing before the separator is found.
  throw Error(ErrorKind::InvalidArgument);
}

ContainerParts ReadContainer(const std::string& file) {
  ContainerView view = SplitContainer(file);
  return {std::string(view.cipher), std::string(view.data)};
}

// Example with a key of length 5: the bytes after the lead-in, 70 then 71, are reversed to 71, 70
// and come out as 66, 65. Text no longer than the lead-in yields an empty header.
std::string DecipherHeader(const std::string& text, const std::string& key) {
  const int k = static_cast<int>(key.size());
  if (text.size() <= kLeadInLength) return {};
  std::string plain(text.rbegin(), text.rend() - kLeadInLength);
  for (char& ch : plain) {
    int c = static_cast<unsigned char>(ch);
    if (c < k || c > 254 - k) throw Error(ErrorKind::InvalidArgument);
    ch = static_cast<char>(c - k);
  }
  return plain;
}

// A plain byte must be below 255 - 2k so that c + k stays within [k, 254 - k], the range
// DecipherHeader accepts. The five fixed bytes fill the lead-in that DecipherHeader skips.
std::string EncipherHeader(const std::string& text, const std::string& key) {
  const int k = static_cast<int>(key.size());
  std::string out = {'\x0A', '\x14', '\x19', '\x16', '\x00'};
  out.reserve(kLeadInLength + text.size());
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    int c = static_cast<unsigned char>(*it);
    if (c >= 255 - 2 * k) throw Error(ErrorKind::InvalidArgument);
    out += static_cast<char>(c + k);
  }
  return out;
}

// The ANSI conversion runs on the plain bytes: after deciphering, and before enciphering.
std::string DecipherHeaderText(const std::string& cipher) {
  return platform::AnsiToUtf8(DecipherHeader(cipher, kHeaderKey));
}

std::string EncipherHeaderText(const std::string& plain) {
  return EncipherHeader(platform::Utf8ToAnsi(plain), kHeaderKey);
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    auto pos = text.find(separator, start);
    if (pos == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Only the piece between the first and second colon is returned, so "Dec:a:b" yields "a".
std::string HeaderField(const std::vector<std::string>& fields, int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= fields.size()) {
    throw Error(ErrorKind::SubscriptOutOfRange);
  }
  auto pieces = SplitText(fields[static_cast<std::size_t>(n)], ':');
  if (pieces.size() < 2) throw Error(ErrorKind::SubscriptOutOfRange);
  return pieces[1];
}

namespace {

// A decimal whole number within [low, high]; spaces around it are allowed.
std::int64_t ParseWhole(const std::string& text, std::int64_t low, std::int64_t high) {
  std::size_t b = text.find_first_not_of(' ');
  std::size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) throw Error(ErrorKind::TypeMismatch);
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  // A single leading '+' is dropped; from_chars accepts only '-' as a sign.
  if (*first == '+') ++first;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // Trailing characters other than spaces give TypeMismatch, e.g. "12x".
  if (ptr != last) throw Error(ErrorKind::TypeMismatch);
  // When from_chars reports out of range it leaves value untouched, so that case is tested by ec.
  // Example: "70000" for an int16 gives Overflow.
  if (ec == std::errc::result_out_of_range || value < low || value > high) {
    throw Error(ErrorKind::Overflow);
  }
  // Catches a lone "+", where no digits were read but ptr still equals last and value is still 0.
  if (ec != std::errc()) throw Error(ErrorKind::TypeMismatch);
  return value;
}

std::int16_t ParseInt16(const std::string& text) {
  return static_cast<std::int16_t>(ParseWhole(text, std::numeric_limits<std::int16_t>::min(),
                                              std::numeric_limits<std::int16_t>::max()));
}

std::uint32_t ParseSize(const std::string& text) {
  // Negative sizes fall below low, so "-1" gives Overflow, not TypeMismatch.
  return static_cast<std::uint32_t>(ParseWhole(text, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Copies entries 0 .. count-1 of a "?" list, as a table of kMaxMembers slots would.
template <typename T, typename Convert>
void CopyList(const std::string& value, int count, std::vector<T>& out, Convert convert) {
  // Extra entries are ignored, and a count of zero or less gives an empty list. Example: count 3
  // with "a?b" pushes two entries and then throws at i = 2, leaving a partial list in out.
  auto entries = SplitText(value, '?');
  out.clear();
  for (int i = 0; i < count; ++i) {
    if (i >= kMaxMembers || static_cast<std::size_t>(i) >= entries.size()) {
      throw Error(ErrorKind::SubscriptOutOfRange);
    }
    out.push_back(convert(entries[static_cast<std::size_t>(i)]));
  }
}

}  // namespace

void ReadMemberFields(const std::vector<std::string>& fields, const std::string& plain,
                      DescriptionRule rule, ContainerHeader& header, MemberTable& members) {
  // The count is parsed before any list. Lists are then parsed in field order, so the first bad
  // field decides which error is thrown.
  header.MemberCount = ParseInt16(HeaderField(fields, 1));
  const int count = header.MemberCount;
  auto text = [](const std::string& s) { return s; };
  CopyList(HeaderField(fields, 2), count, members.MemberName, text);
  CopyList(HeaderField(fields, 3), count, members.UnpackedSize, ParseSize);
  CopyList(HeaderField(fields, 4), count, members.StoredSize, ParseSize);
  CopyList(HeaderField(fields, 5), count, members.MemberNote, text);
  CopyList(HeaderField(fields, 6), count, members.MemberAttributes, ParseInt16);
  // Normalised through the int16 parse, so " +07" is stored as "7".
  header.HeaderNumber = std::to_string(ParseInt16(HeaderField(fields, 7)));
  // Under the Listing rule field 8 is never read, so a missing field 8 throws only under
  // ColonRule.
  header.Description =
      rule == DescriptionRule::Listing ? ListingDescription(plain) : HeaderField(fields, 8);
}

// Drops the 7-character tail, then takes everything after the first "*Dec:", colons included.
// Example: "…*Dec:Hi:x*HDREND" gives "Hi:x".
std::string ListingDescription(const std::string& plain) {
  if (plain.size() <= kHeaderTailLength) return {};
  std::string kept = plain.substr(0, plain.size() - kHeaderTailLength);
  auto pos = kept.find("*Dec:");
  if (pos == std::string::npos) return {};
  return kept.substr(pos + 5);
}

std::string CrcHex(std::uint32_t crc) {
  char text[9];
  // Zero-padded to 8 digits, so 0x1A2B gives "00001A2B". The ninth char holds the terminator.
  std::snprintf(text, sizeof text, "%08X", crc);
  return text;
}

std::string FileCrcHex(const std::string& path) {
  platform::fs::InputFile file(path);
  std::string chunk;
  std::uint32_t crc = 0;
  for (std::uint64_t offset = 0; offset < file.size();) {
    const std::size_t n = file.ReadAt(offset, 1 << 20, chunk);
    if (n == 0) break;
    // The CRC is carried across chunks, starting from 0, so 1 MiB reads give the same value as one
    // call over the whole file.
    crc = common::Crc32(crc, chunk.data(), n);
    offset += n;
  }
  return CrcHex(crc);
}

bool VerifyChecksum(const std::string& file) {
  if (file.size() < 8) throw Error(ErrorKind::InvalidArgument);
  const std::size_t body = file.size() - 8;
  // The trailer is compared as text, so lower-case hex digits fail.
  return CrcHex(common::Crc32(0, file.data(), body)) == file.substr(body);
}

bool VerifyChecksum(platform::fs::InputFile& file) {
  if (file.size() < 8) throw Error(ErrorKind::InvalidArgument);
  constexpr std::size_t kChunk = 1 << 20;
  const std::uint64_t body = file.size() - 8;
  std::string chunk;
  std::uint32_t crc = 0;
  for (std::uint64_t offset = 0; offset < body;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, body - offset));
    const std::size_t n = file.ReadAt(offset, want, chunk);
    // A short read returns false instead of throwing.
    if (n != want) return false;  // shorter than it said: not the file that was written
    crc = common::Crc32(crc, chunk.data(), n);
    offset += n;
  }
  if (file.ReadAt(body, 8, chunk) != 8) return false;
  return CrcHex(crc) == std::string_view(chunk.data(), 8);
}

bool VerifyPackageChecksum(const std::string& path) {
  platform::fs::InputFile file(path);
  return VerifyChecksum(file);
}

}  // namespace vekcore
