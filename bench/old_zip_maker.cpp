// Makes the archives of the Shrink and Implode benchmark from one file, with the test
// writers (whose output the codec tests check against unzip): a shrunk entry, and an
// imploded one with an 8 KiB window and three trees.
// Usage: old_zip_maker FILE SHRUNK.zip IMPLODED.zip
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/veklib/codecs/old_zip_writers.h"

namespace {

bool Write(const std::string& path, const old_zip_writers::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: old_zip_maker FILE SHRUNK.zip IMPLODED.zip\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const old_zip_writers::Bytes plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) return 1;
  std::string name = argv[1];
  name = name.substr(name.find_last_of('/') + 1);

  old_zip_writers::ShrinkWriter shrink;
  const auto shrunk = shrink.Shrink(plain);
  old_zip_writers::ImplodeWriter implode;
  const auto imploded = implode.Implode(plain, {true, true});
  const bool ok = Write(argv[2], old_zip_writers::OneEntryZip(name, 1, 0, shrunk, plain)) &&
                  Write(argv[3], old_zip_writers::OneEntryZip(name, 6, 0x0006, imploded, plain));
  return ok ? 0 : 1;
}
