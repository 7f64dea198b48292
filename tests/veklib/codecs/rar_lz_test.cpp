// The RAR decoders on streams cut from the shared corpus; whole archives against unar are in
// the reader's tests.
#include "veklib/codecs/rar_lz.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace veklib {
namespace {

using namespace codec_fixtures;

// A PPMd block that continues the model before it: refused on a stream of its own, even
// right after a stream that built a model (fuzzing found the decoder carrying it over).
TEST(RarLz, APpmdBlockContinuesNoModelAcrossStreams) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  const auto archive = ReadBytes(corpus + "/rar/test_read_format_rar_compress_best.rar");
  ASSERT_TRUE(archive);
  // testdir\test.txt of that archive: 33 packed bytes at 6094, 20 bytes of text, PPMd.
  const Bytes ppmd(archive->begin() + 6094, archive->begin() + 6094 + 33);
  // Flags 0xC1: a PPMd block, an escape byte, no new model.
  const Bytes continuing = Hex("c1 88 54 93 0a 68 28 6e c5 ee 33 72 6a f6 2f 95");
  RarLzDecoder decoder;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    KeepingSink text;
    ChunkSource whole(ppmd, ppmd.size());
    decoder.Run(whole, text, 20, 4u << 20, false);
    EXPECT_EQ(std::string(text.out.begin(), text.out.end()), "test text document\r\n");
    KeepingSink out;
    ChunkSource source(continuing, 3);
    try {
      decoder.Run(source, out, 20, 4u << 20, false);
      FAIL() << "a model carried over";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), "a PPMd block continues a model that was never started");
    }
  }
}

}  // namespace
}  // namespace veklib
