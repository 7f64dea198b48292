#include "platform/posix/native_path.h"

#include <gtest/gtest.h>

namespace {

using platform::posix::NativePath;
using platform::posix::ToUtf8;

TEST(NativePath, SeparatorsAndTheNamesOwnBytes) {
  EXPECT_EQ(NativePath("out\\dir\\a.txt"), "out/dir/a.txt");
  EXPECT_EQ(NativePath("/tmp/x\\y"), "/tmp/x/y");
  EXPECT_EQ(NativePath("r\xC3\xA9sum\xC3\xA9\\f"), "r\xC3\xA9sum\xC3\xA9/f");
  EXPECT_EQ(NativePath("\x8F\xE0\x88\xA2\\f"), "\x8F\xE0\x88\xA2/f");  // CP866 bytes stay as stored
}

TEST(NativePath, TerminalTextEscapesWhatIsNotUtf8) {
  EXPECT_EQ(ToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(ToUtf8("\xEF\xBF\xBD"), "\xEF\xBF\xBD");  // a real U+FFFD is kept
  EXPECT_EQ(ToUtf8("caf\xE9"), "caf\\xe9");
  EXPECT_EQ(ToUtf8("\xE2\x82 \xC3\xA9"), "\\xe2\\x82 \xC3\xA9");  // a sequence cut short
}

}  // namespace
