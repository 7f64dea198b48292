// What the tests of the list-only readers share: little-endian writers for hand-built
// headers, the boxes a listing showed, a peer tool's output, and a reader on a scratch file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/text_encoding.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/peer_tools.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/fixtures.h"
#include "veklib/archive_reader.h"
#include "veklib/cls_get_file_type.h"
#include "veklib/disk_io.h"

// Hand-built headers name only the fields that differ from a plain member.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace veklib_test {

inline void Put8(std::string& s, std::uint32_t v) { s += static_cast<char>(v & 0xFF); }
inline void Put16(std::string& s, std::uint32_t v) {
  Put8(s, v);
  Put8(s, v >> 8);
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Every message box: its text, then its caption and icon.
struct Box {
  std::string text, title;
  platform::Icon icon = platform::Icon::None;
  bool operator==(const Box&) const = default;
};
inline std::vector<Box> Boxes(const platform::testing::ScriptedUi& ui) {
  std::vector<Box> out;
  for (const auto& s : ui.shown()) out.push_back({s.text, s.title, s.icon});
  return out;
}
// The box of a listing that stopped early.
inline Box ListingError(const std::string& description) {
  return {"Error: " + description, "ERROR", platform::Icon::Critical};
}
inline void PrintTo(const Box& b, std::ostream* os) { *os << '"' << b.text << "\" [" << b.title << ']'; }

// Standard output of a shell command run in dir with TZ=UTC (the peers and the readers both
// show Unix times on the local clock, which is UTC where the tests run).
inline std::string Capture(const std::string& dir, const std::string& command) {
  return test_support::peer::Capture("cd " + Quote(dir) + " && TZ=UTC " + command);
}

// A date as the peers list it.
inline std::string DateText(veklib::Date date) {
  const veklib::DateParts p = veklib::SplitDate(date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

// A reader of type R over bytes written to a scratch file.
template <class R>
struct ReaderFixture : ::testing::Test {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  veklib::SharedState state;
  R reader{state, ui};

  void List(const std::string& bytes, const std::string& name = "a.arc") {
    WriteBytes(dir / name, bytes);
    ASSERT_EQ(reader.Get_Contents(dir / name), 0);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) out.push_back(reader.FileName(i));
    return out;
  }
};

// The names an archive lists, through the dispatcher as a host opens it; then, outside
// Windows, every entry extracted below to, where each file must be named as listed (the
// Windows file layer's names have tests of their own).
#ifdef _WIN32
constexpr bool kNamesAreUnicode = true;
#else
constexpr bool kNamesAreUnicode = false;
#endif

// A file's name as Windows shows it: a folder or file name that is not UTF-8 (a code page
// the format does not name) is read in the ANSI code page there, and folders come out
// upper-cased, which the file system ignores anyway.
inline std::string ComparableName(const std::string& name) {
  if (!kNamesAreUnicode) return name;
  std::string shown;
  std::size_t start = 0;
  for (std::size_t end; start <= name.size(); start = end + 1) {
    end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    shown += common::text::IsUtf8(part) ? part : platform::AnsiToUtf8(part);
    if (end < name.size()) shown += '/';
  }
  return platform::fs::UpperCaseAnsi(shown);
}

inline void ExpectNames(const std::string& archive, const std::vector<std::string>& names, const std::string& to) {
  SCOPED_TRACE(archive);
  platform::testing::ScriptedUi ui;
  veklib::Cls_GetFileType reader(ui);
  ASSERT_EQ(reader.Get_Contents(archive), 0);
  std::vector<std::string> listed;
  std::set<std::string> files;
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
    listed.push_back(reader.FileName(i));
    // "\" separates folders in the core's paths, as "/" does.
    std::string file = listed.back();
    for (char& c : file) c = c == '\\' ? '/' : c;
    if (!reader.IsDir(i)) files.insert(file);
  }
  EXPECT_EQ(listed, names);
  std::string dest = to;
  EXPECT_EQ(reader.unpack(All(reader.FileCount()), dest), 0);
  std::set<std::string> written;
  const std::filesystem::path root(std::u8string(to.begin(), to.end()));
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::u8string name = e.path().lexically_relative(root).generic_u8string();
    written.insert(ComparableName(std::string(name.begin(), name.end())));
  }
  std::set<std::string> expected;
  for (const std::string& file : files) expected.insert(ComparableName(file));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(Messages(ui), std::vector<std::string>{});
}

inline std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace veklib_test
