/*
 * Tests the vekcore codec, whose stored block is a 4-byte little-endian declared length followed
 * by a zlib stream. Level names map to zlib levels, and the output buffer size is derived from the
 * declared length. The one-shot routines are checked against the streaming ones, CompressBlockFrom
 * and ExpandBlockFrom, and against the in-place file routines, covering their progress steps, zlib
 * error codes and bounded memory on a member of hundreds of megabytes.
 */
#include "vekcore/codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/crc32.h"
#include "common/error.h"
#include "platform/file_system.h"
#include "platform/testing/scripted_ui.h"
#include "tests/test_support/peak_memory.h"
#include "tests/test_support/temp_dir.h"

namespace {

using namespace vekcore;
namespace fs = platform::fs;

// Only exact, case-sensitive names match; anything else, including lowercase or empty text, gives
// level 0.
TEST(Codec, LevelNamesMatchExactly) {
  EXPECT_EQ(LevelFromName("No Compress"), 0);
  EXPECT_EQ(LevelFromName("Low"), 4);
  EXPECT_EQ(LevelFromName("Standard"), 6);
  EXPECT_EQ(LevelFromName("High"), 7);
  EXPECT_EQ(LevelFromName("Best"), 9);
  EXPECT_EQ(LevelFromName("standard"), 0);
  EXPECT_EQ(LevelFromName(""), 0);
}

// The size is the declared length times 1.01 plus 12, rounded half to even. For example, 50 gives
// 62.5, which becomes 62, and 150 gives 163.5, which becomes 164.
TEST(Codec, BufferSizeRoundsHalvesToEven) {
  EXPECT_EQ(CodecBufferSize(0), 12u);
  EXPECT_EQ(CodecBufferSize(50), 62u);    // 62.5 -> 62
  EXPECT_EQ(CodecBufferSize(150), 164u);  // 163.5 -> 164
  EXPECT_EQ(CodecBufferSize(149), 162u);  // 162.49
  EXPECT_EQ(CodecBufferSize(151), 165u);  // 164.51
  EXPECT_EQ(CodecBufferSize(1000), 1022u);
}

// The same formula is applied to a signed length: -1 gives 10.99, which becomes 11, and -50 gives
// -38.5, which becomes -38. At -1000 it gives -998, so there is no buffer at all.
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
    // Writes the case's declared value over the block's length field, lowest byte first.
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

// The final true turns progress on; the empty-member test passes false and records no progress
// events.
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
  // Compression shows the full source path, while expansion shows only the block's file name.
  EXPECT_EQ(ui.progress()[2].text, src);
  EXPECT_EQ(ui.progress()[3].text, "Compressing");

  platform::testing::ScriptedUi ui2;
  Codec codec2(ui2);
  // Source and target are the same path, so the block is replaced by the expanded member in place.
  EXPECT_EQ(codec2.DecompressFile(block, block, true), 0);
  EXPECT_EQ(fs::ReadFile(block), data);
  EXPECT_EQ(ui2.progress_values(), (std::vector<int>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(ui2.progress()[2].text, "member.blk");
  EXPECT_EQ(ui2.progress()[3].text, "Extracting");
  // Expansion pumps the Ui's messages at least twice while it works.
  EXPECT_GE(ui2.pumps(), 2);
}

TEST(Codec, EmptyAndOneByteMembers) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  fs::WriteFile(dir / "empty", "");
  EXPECT_EQ(codec.CompressFile(dir / "empty", dir / "empty.blk", 6, false), 0);
  // An empty member stores as an empty block, with no length field or stream, and expands back to
  // empty.
  EXPECT_EQ(fs::ReadFile(dir / "empty.blk"), "");
  EXPECT_EQ(codec.DecompressFile(dir / "empty.blk", dir / "empty.out", false), 0);
  EXPECT_EQ(fs::ReadFile(dir / "empty.out"), "");
  EXPECT_TRUE(ui.progress().empty());

  fs::WriteFile(dir / "one", "x");
  EXPECT_EQ(codec.CompressFile(dir / "one", dir / "one.blk", 6, false), 0);
  // One byte becomes a 4-byte length plus a zlib stream, so the block is longer than 5 bytes.
  EXPECT_GT(fs::ReadFile(dir / "one.blk")->size(), 5u);
  EXPECT_EQ(codec.DecompressFile(dir / "one.blk", dir / "one.blk", false), 0);
  EXPECT_EQ(fs::ReadFile(dir / "one.blk"), "x");
}

TEST(Codec, BadBlocksGiveZlibCodesOrAClearError) {
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  std::string block;
  std::string data(5000, 'q');
  // Every third byte varies, so the data does not collapse into a single short run.
  for (std::size_t i = 0; i < data.size(); i += 3) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(codec.CompressToBlock(data, 6, block), 0);

  // An expected length too small for the data fails.
  std::string small = block;
  // A declared 10 bytes gives a buffer of 22 (10.1 + 12), far too small for 5000 bytes, so a
  // negative zlib code comes back.
  small[0] = 10;
  small[1] = small[2] = small[3] = 0;
  std::string out;
  EXPECT_LT(codec.ExpandBlock(small, out), 0);

  // A declared length of 2 GiB over a few bytes of stream neither allocates it nor fails
  // when the stream is whole.
  std::string huge = block;
  // These bytes make 0x7FFFFFFF, the largest positive 32-bit length; expansion must not reserve
  // the whole buffer up front.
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
    // Under four bytes there is no length field, so this throws an InputPastEnd error instead of
    // returning a code.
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
  // A missing source throws, and the target's contents stay as they were.
  EXPECT_THROW(codec.DecompressFile(dir / "missing", dir / "target", false), common::Error);
  EXPECT_EQ(fs::ReadFile(dir / "target"), "keep");
}

// A member several output windows long that compresses like text, so its stream is short.
std::string LargeMember() {
  std::mt19937 rng(7);
  std::string data;
  data.reserve(3 << 20);
  // Grows past 3 MiB plus 12345 bytes, which is several 1 MiB windows. Random numbers in each line
  // keep it from collapsing to nothing.
  while (data.size() < (3u << 20) + 12345) {
    data += "line " + std::to_string(rng() % 5000) + " of the member;";
    data += static_cast<char>('a' + rng() % 26);
    data += '\n';
  }
  return data;
}

// Overwrites the declared length of a copy of the block, little-endian.
std::string WithLength(std::string block, std::uint32_t declared) {
  for (int i = 0; i < 4; ++i) block[static_cast<std::size_t>(i)] = static_cast<char>(declared >> (8 * i));
  return block;
}

// Every case goes through the one-shot routine and the streaming one: same code, same bytes,
// and the streaming one never hands over more than one window at a time.
TEST(Codec, StreamingExpansionGivesTheOneShotResult) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  const std::string data = LargeMember();
  std::string block, small;
  ASSERT_EQ(codec.CompressToBlock(data, 6, block), 0);
  ASSERT_EQ(codec.CompressToBlock("small", 6, small), 0);
  // The number of zlib stream bytes after the length field.
  const std::size_t stream = block.size() - 4;
  std::string damaged = block;  // past the first window of output
  // Flips bits three quarters into the stream; the checks after the loop confirm more than one
  // window of output comes before them.
  damaged[4 + stream * 3 / 4] ^= 0x55;
  damaged[5 + stream * 3 / 4] ^= 0x55;
  std::string check = block;  // the Adler-32 at the very end
  check.back() ^= 1;
  std::string one;
  ASSERT_EQ(codec.CompressToBlock("x", 6, one), 0);
  struct Case {
    const char* what;
    std::string block;
    std::int32_t code;
  };
  // Cutting at two thirds of the stream is a data error, not a buffer error. A declared 1.5 MiB,
  // below the member's size, fills the buffer and gives a buffer error. A declared -1000 is a data
  // error over "small" but still expands a one-byte member.
  const Case cases[] = {
      {"whole", block, kZOk},
      {"damaged after the first window", damaged, kZDataError},
      {"bad check value", check, kZDataError},
      {"cut short", block.substr(0, 4 + stream * 2 / 3), kZDataError},
      {"declared too short", WithLength(block, 3u << 19), kZBufError},
      {"declared exactly", WithLength(block, static_cast<std::uint32_t>(data.size())), kZOk},
      {"declared 0 over a short member", WithLength(small, 0), kZOk},
      {"declared -1000: no room at all", WithLength(small, static_cast<std::uint32_t>(-1000)), kZDataError},
      {"declared -1000 over one byte", WithLength(one, static_cast<std::uint32_t>(-1000)), kZOk},
      {"needs a dictionary", std::string("\x05\0\0\0\x78\x20\0\0\0\x01\x03\0", 12), kZDataError},
      {"not zlib", std::string("\x05\0\0\0garbage", 11), kZDataError},
      {"a length and no stream", std::string("\x05\0\0\0", 4), kZDataError},
  };
  // Each case expands the block in memory, then streams the same bytes from a file. The callback
  // gathers the pieces and records the largest one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    const std::int32_t one_shot = codec.ExpandBlock(c.block, expected);
    EXPECT_EQ(one_shot, c.code);
    fs::WriteFile(dir / "block", c.block);
    fs::InputFile file(dir / "block");
    std::string got;
    std::size_t largest = 0;
    std::uint64_t length = 0;
    // Reads the block from the given offset and byte count of the file, hands output to the
    // callback, and sets length to the total bytes handed over.
    const std::int32_t streamed = codec.ExpandBlockFrom(file, 0, file.size(), [&](std::string_view b) {
      got += b;
      largest = std::max(largest, b.size());
    }, length);
    EXPECT_EQ(streamed, one_shot);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(length, got.size());
    // No piece handed to the callback exceeds 1 MiB, the output window.
    EXPECT_LE(largest, 1u << 20);
  }
  // The damage really lies past the first window, and the short declaration stops at m.
  std::string partial;
  EXPECT_EQ(codec.ExpandBlock(damaged, partial), kZDataError);
  EXPECT_GT(partial.size(), 1u << 20);
  EXPECT_EQ(codec.ExpandBlock(WithLength(block, 3u << 19), partial), kZBufError);
  // With the short declaration, the one-shot output holds exactly the buffer size derived from 1.5
  // MiB.
  EXPECT_EQ(partial.size(), CodecBufferSize(3u << 19));
}

TEST(Codec, StreamingCompressionIsReadByTheOneShotRoutine) {
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  const std::string data = LargeMember();
  fs::WriteFile(dir / "member", data);
  // Includes level 0, which stores without compressing; every level must give a block that the
  // one-shot expander reads back.
  for (std::int16_t level : {0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    fs::InputFile file(dir / "member");
    std::string block;
    std::uint64_t length = 0;
    ASSERT_EQ(codec.CompressBlockFrom(file, 0, file.size(), level, [&](std::string_view b) { block += b; }, length), 0);
    // length counts every block byte handed to the callback, the length field included.
    EXPECT_EQ(length, block.size());
    // The streamed block still begins with the member's full size, even though the member is read
    // in pieces.
    EXPECT_EQ(block.substr(0, 4), WithLength("....", static_cast<std::uint32_t>(data.size())));
    std::string back;
    EXPECT_EQ(codec.ExpandBlock(block, back), 0);
    EXPECT_TRUE(back == data);
  }
  // A large member in place, through the file routines.
  EXPECT_EQ(codec.CompressFile(dir / "member", dir / "member", 6, false), 0);
  EXPECT_LT(fs::FileSize(dir / "member"), data.size() / 2);
  EXPECT_EQ(codec.DecompressFile(dir / "member", dir / "member", false), 0);
  EXPECT_TRUE(fs::ReadFile(dir / "member") == data);
  EXPECT_EQ(fs::ListDirectory(dir.path()).size(), 1u);  // no file left beside it
}

TEST(Codec, AMemberOfHundredsOfMegabytesStaysInBoundedMemory) {
  // 400 MiB of zeros; the sparse file keeps the disk use small.
  constexpr std::uint64_t kSize = 400ull << 20;
  test_support::TempDir dir;
  platform::testing::ScriptedUi ui;
  Codec codec(ui);
  {
    std::ofstream(dir / "zeros").close();
    std::filesystem::resize_file(dir / "zeros", kSize);  // sparse: quick to make, all zeros
  }
  std::string block;
  // Where the peak cannot restart (Windows) the growth measured is a lower bound.
  test_support::ResetPeak();
  // Zeros compress to a small block, so holding the block in a string adds little to the peak; the
  // growth limit is meant to catch a routine that buffers the whole member.
  const std::uint64_t before = test_support::PeakKiB();
  {
    fs::InputFile file(dir / "zeros");
    std::uint64_t length = 0;
    ASSERT_EQ(codec.CompressBlockFrom(file, 0, kSize, 1, [&](std::string_view b) { block += b; }, length), 0);
  }
  fs::WriteFile(dir / "block", block);
  fs::InputFile file(dir / "block");
  // The expanded output is never kept. A running CRC-32 of it is compared with the CRC of 400
  // one-MiB runs of zeros.
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  ASSERT_EQ(codec.ExpandBlockFrom(file, 0, file.size(), [&](std::string_view b) {
    crc = common::Crc32(crc, b.data(), b.size());
  }, length), 0);
  const std::uint64_t grown = test_support::PeakKiB() - before;
  EXPECT_EQ(length, kSize);
  const std::string zeros(1 << 20, '\0');
  std::uint32_t expected = 0;
  for (std::uint64_t i = 0; i < kSize; i += zeros.size()) expected = common::Crc32(expected, zeros.data(), zeros.size());
  EXPECT_EQ(crc, expected);
  // A peak of zero means none was reported, and the memory limit is then not checked.
  if (before > 0) {
    EXPECT_LT(grown, 16u * 1024) << "KiB grown while compressing and expanding 400 MB";
  }
}

}  // namespace
