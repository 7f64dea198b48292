#include "vekcore/codec.h"

#include <gtest/gtest.h>

#include <random>

#include "common/error.h"
#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/temp_dir.h"

namespace {

using namespace vekcore;
namespace fs = platform::fs;

TEST(Codec, LevelNamesMatchExactly) {
  EXPECT_EQ(LevelFromName("No Compress"), 0);
  EXPECT_EQ(LevelFromName("Low"), 4);
  EXPECT_EQ(LevelFromName("Standard"), 6);
  EXPECT_EQ(LevelFromName("High"), 7);
  EXPECT_EQ(LevelFromName("Best"), 9);
  EXPECT_EQ(LevelFromName("standard"), 0);
  EXPECT_EQ(LevelFromName(""), 0);
}

TEST(Codec, BufferSizeRoundsHalvesToEven) {
  EXPECT_EQ(CodecBufferSize(0), 12u);
  EXPECT_EQ(CodecBufferSize(50), 62u);    // 62.5 -> 62
  EXPECT_EQ(CodecBufferSize(150), 164u);  // 163.5 -> 164
  EXPECT_EQ(CodecBufferSize(149), 162u);  // 162.49
  EXPECT_EQ(CodecBufferSize(151), 165u);  // 164.51
  EXPECT_EQ(CodecBufferSize(1000), 1022u);
}

TEST(Codec, DeclaredLengthsOfZeroOrLessFollowTheSameRule) {
  EXPECT_EQ(vekcore::CodecBufferSizeOf(0), 12);
  EXPECT_EQ(vekcore::CodecBufferSizeOf(-1), 11);   // 10.99
  EXPECT_EQ(vekcore::CodecBufferSizeOf(-50), -38);  // -38.5 -> -38
  EXPECT_EQ(vekcore::CodecBufferSizeOf(150), 164);

  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  std::string block;
  ASSERT_EQ(codec.CompressToBlock("small", 6, block), 0);
  struct Case {
    std::uint32_t declared;
    bool expands;
  };
  // 0 gives 12 bytes, -1 gives 11, -5 gives 7: room for "small"; -1000 leaves none.
  for (const Case& c : {Case{0, true}, Case{0xFFFFFFFFu, true}, Case{static_cast<std::uint32_t>(-5), true},
                        Case{static_cast<std::uint32_t>(-1000), false}}) {
    SCOPED_TRACE(static_cast<std::int32_t>(c.declared));
    for (int i = 0; i < 4; ++i) block[static_cast<std::size_t>(i)] = static_cast<char>(c.declared >> (8 * i));
    std::string out;
    const std::int32_t r = codec.ExpandBlock(block, out);
    if (c.expands) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(out, "small");
    } else {
      EXPECT_LT(r, 0);
    }
  }
}

TEST(Codec, FilesRoundTripInPlaceWithProgress) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  std::mt19937 rng(1);
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(rng() % 7 + 'a');
  std::string src = dir / "member.txt", block = dir / "member.blk";
  fs::WriteFile(src, data);

  EXPECT_EQ(codec.CompressFile(src, block, 9, true), 0);
  std::string stored = *fs::ReadFile(block);
  EXPECT_EQ(stored.substr(0, 4), std::string("\xA0\x86\x01\x00", 4));  // 100000, little-endian
  EXPECT_LT(stored.size(), data.size());
  EXPECT_EQ(ui.progress_values(), (std::vector<int>{0, 20, 50, 75, 90, 100}));
  EXPECT_EQ(ui.progress()[2].text, src);
  EXPECT_EQ(ui.progress()[3].text, "Compressing");

  platform::testing::ScriptedUi ui2;
  Codec codec2(ui2);
  EXPECT_EQ(codec2.DecompressFile(block, block, true), 0);
  EXPECT_EQ(fs::ReadFile(block), data);
  EXPECT_EQ(ui2.progress_values(), (std::vector<int>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(ui2.progress()[2].text, "member.blk");
  EXPECT_EQ(ui2.progress()[3].text, "Extracting");
  EXPECT_GE(ui2.pumps(), 2);
}

TEST(Codec, EmptyAndOneByteMembers) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  fs::WriteFile(dir / "empty", "");
  EXPECT_EQ(codec.CompressFile(dir / "empty", dir / "empty.blk", 6, false), 0);
  EXPECT_EQ(fs::ReadFile(dir / "empty.blk"), "");
  EXPECT_EQ(codec.DecompressFile(dir / "empty.blk", dir / "empty.out", false), 0);
  EXPECT_EQ(fs::ReadFile(dir / "empty.out"), "");
  EXPECT_TRUE(ui.progress().empty());

  fs::WriteFile(dir / "one", "x");
  EXPECT_EQ(codec.CompressFile(dir / "one", dir / "one.blk", 6, false), 0);
  EXPECT_GT(fs::ReadFile(dir / "one.blk")->size(), 5u);
  EXPECT_EQ(codec.DecompressFile(dir / "one.blk", dir / "one.blk", false), 0);
  EXPECT_EQ(fs::ReadFile(dir / "one.blk"), "x");
}

TEST(Codec, BadBlocksGiveZlibCodesOrAClearError) {
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  std::string block;
  std::string data(5000, 'q');
  for (std::size_t i = 0; i < data.size(); i += 3) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(codec.CompressToBlock(data, 6, block), 0);

  // An expected length too small for the data fails.
  std::string small = block;
  small[0] = 10;
  small[1] = small[2] = small[3] = 0;
  std::string out;
  EXPECT_LT(codec.ExpandBlock(small, out), 0);

  // A declared length of 2 GiB over a few bytes of stream neither allocates it nor fails
  // when the stream is whole.
  std::string huge = block;
  huge[0] = huge[1] = huge[2] = '\xFF';
  huge[3] = '\x7F';
  EXPECT_EQ(codec.ExpandBlock(huge, out), 0);
  EXPECT_EQ(out, data);

  // A damaged stream.
  std::string damaged = block;
  damaged[10] ^= 0x55;
  damaged[11] ^= 0x55;
  EXPECT_LT(codec.ExpandBlock(damaged, out), 0);

  // A block shorter than its length field.
  try {
    codec.ExpandBlock("ab", out);
    FAIL() << "no error";
  } catch (const common::Error& e) {
    EXPECT_EQ(e.kind(), common::ErrorKind::InputPastEnd);
    EXPECT_NE(e.description().find("shorter than its 4-byte length"), std::string::npos);
  }
}

TEST(Codec, MissingSourceIsAnErrorAndLeavesTheTarget) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  fs::WriteFile(dir / "target", "keep");
  EXPECT_THROW(codec.DecompressFile(dir / "missing", dir / "target", false), common::Error);
  EXPECT_EQ(fs::ReadFile(dir / "target"), "keep");
}

}  // namespace
