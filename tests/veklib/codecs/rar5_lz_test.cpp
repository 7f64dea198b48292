// The RAR 5 LZ decoder on blocks built bit by bit here.
#include "veklib/codecs/rar5_lz.h"

#include <gtest/gtest.h>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace veklib {
namespace {

using namespace codec_fixtures;

}  // namespace
}  // namespace veklib
