# One target per codec: Inflate (Deflate and Deflate64, chosen by the first byte), Reduce and
# ARJ's fastest. Seeds in fuzz/corpus/codecs_<codec>/ are made by fuzz/make_codec_seeds.py;
# those of codecs_arj_fastest are the data of members of arj a -m4 archives (a.txt "hello\n"
# repeated, seq 1 500), behind the four bytes the harness reads first.
if(TARGET veklib_codecs)
  find_package(ZLIB REQUIRED)
  vek_fuzz(fuzz_codecs_inflate SOURCES codecs_inflate_fuzz.cpp LIBS veklib_codecs ZLIB::ZLIB)
  vek_fuzz(fuzz_codecs_reduce SOURCES codecs_reduce_fuzz.cpp LIBS veklib_codecs)
  vek_fuzz(fuzz_codecs_arj_fastest SOURCES codecs_arj_fastest_fuzz.cpp LIBS veklib_codecs)
endif()
