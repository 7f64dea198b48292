# One target per codec: Inflate (Deflate and Deflate64, chosen by the first byte) and
# Reduce. Seeds in fuzz/corpus/codecs_<codec>/ are made by fuzz/make_codec_seeds.py.
if(TARGET veklib_codecs)
  find_package(ZLIB REQUIRED)
  vek_fuzz(fuzz_codecs_inflate SOURCES codecs_inflate_fuzz.cpp LIBS veklib_codecs ZLIB::ZLIB)
  vek_fuzz(fuzz_codecs_reduce SOURCES codecs_reduce_fuzz.cpp LIBS veklib_codecs)
endif()
