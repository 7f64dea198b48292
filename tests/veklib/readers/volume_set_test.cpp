// Volume names counted on from one to the next, and one stream read from pieces of several
// files.
#include "veklib/readers/volume_set.h"

#include <optional>

#include "common/error.h"
#include "tests/veklib/readers/listed_support.h"

namespace veklib {
namespace {

using namespace veklib_test;
namespace stdfs = std::filesystem;

TEST(VolumeNames, NextAndFirst) {
  using enum VolumeNaming;
  const struct {
    const char* path;
    VolumeNaming naming;
    std::optional<std::string> next;
    bool first;
  } cases[] = {
      {"d/a.part1.rar", Numbered, "d/a.part2.rar", true},
      {"d/a.part0001.rar", Numbered, "d/a.part0002.rar", true},
      {"d/a.part0009.rar", Numbered, "d/a.part0010.rar", false},
      {"d/a.part9.rar", Numbered, "d/a.part10.rar", false},
      {"d\\a.part99.rar", Numbered, "d\\a.part100.rar", false},
      {"d/a.part10.rar", Numbered, "d/a.part11.rar", false},
      {"d.1/a.rar", Numbered, std::nullopt, false},  // a folder's digits do not count
      {"d/a.rar", Extension, "d/a.r00", true},
      {"D\\A.RAR", Extension, "D\\A.R00", true},
      {"d/a.exe", Extension, "d/a.r00", true},
      {"d.1/a", Extension, "d.1/a.r00", true},
      {"d/a.r00", Extension, "d/a.r01", false},
      {"d/a.r09", Extension, "d/a.r10", false},
      {"d/a.r99", Extension, "d/a.s00", false},
      {"d/A.R99", Extension, "d/A.S00", false},
      {"d/a.z99", Extension, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NextVolumeName(c.path, c.naming), c.next);
    EXPECT_EQ(IsFirstVolumeName(c.path, c.naming), c.first);
  }
  EXPECT_EQ(VolumeFileName("d\\e/a.part2.rar"), "a.part2.rar");
}

struct Pieces : ::testing::Test {
  test_support::TempDir dir;
  std::vector<std::string> volumes;
  void SetUp() override {
    const char* bytes[] = {"..abc", "defg", "xhix"};
    for (int i = 0; i < 3; ++i) {
      volumes.push_back(dir / ("v" + std::to_string(i)));
      WriteBytes(volumes.back(), bytes[i]);
    }
  }
  // The whole stream, read in reads of at most chunk bytes.
  std::string ReadAll(const std::vector<VolumePiece>& pieces, std::size_t chunk) {
    reader_support::ArchiveFile first(volumes[0]);
    PiecesSource source(first, volumes, pieces);
    std::string out;
    std::uint8_t buffer[16];
    while (std::size_t n = source.Read(buffer, chunk)) out.append(reinterpret_cast<char*>(buffer), n);
    return out;
  }
};

// The pieces in order, whatever the size of the reads; a volume shorter than its piece ends
// the stream after the bytes it has.
TEST_F(Pieces, ReadAsOneStream) {
  const struct {
    const char* label;
    std::vector<VolumePiece> pieces;
    std::string stream;
  } cases[] = {
      {"three volumes", {{0, 2, 3}, {1, 0, 4}, {2, 1, 2}}, "abcdefghi"},
      {"an empty piece between", {{0, 2, 3}, {1, 0, 0}, {2, 1, 2}}, "abchi"},
      {"a volume read twice", {{1, 0, 2}, {0, 2, 1}, {1, 2, 2}}, "deafg"},
      {"a short volume ends it", {{0, 2, 3}, {1, 2, 9}, {2, 1, 2}}, "abcfg"},
      {"a piece past the end", {{1, 9, 1}, {2, 1, 2}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (std::size_t chunk : {1u, 2u, 16u}) EXPECT_EQ(ReadAll(c.pieces, chunk), c.stream);
  }
}

// A volume gone since the listing is the platform's error for it.
TEST_F(Pieces, AVolumeGoneIsTheFileError) {
  stdfs::remove(volumes[1]);
  try {
    ReadAll({{0, 2, 3}, {1, 0, 4}}, 16);
    FAIL() << "a missing volume is an error";
  } catch (const common::Error& e) {
    EXPECT_EQ(e.number(), 53);
  }
}

}  // namespace
}  // namespace veklib
