#include "platform/posix/native_path.h"

#include <gtest/gtest.h>

namespace {

using platform::posix::NativePath;
using platform::posix::ToUtf8;

TEST(NativePath, SeparatorsAndWindows1252Names) {
  EXPECT_EQ(NativePath("out\\dir\\a.txt"), "out/dir/a.txt");
  EXPECT_EQ(NativePath("/tmp/x\\y"), "/tmp/x/y");
  EXPECT_EQ(ToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");          // already UTF-8: unchanged
  EXPECT_EQ(ToUtf8("caf\xE9"), "caf\xC3\xA9");              // e acute
  EXPECT_EQ(ToUtf8("\x80 \x9F"), "\xE2\x82\xAC \xC5\xB8");  // euro sign, Y diaeresis
  EXPECT_EQ(NativePath("r\xE9sum\xE9\\f"), "r\xC3\xA9sum\xC3\xA9/f");
}

}  // namespace
