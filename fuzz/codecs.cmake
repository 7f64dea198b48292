# One target per codec: Inflate (Deflate and Deflate64, chosen by the first byte), Reduce,
# ARJ's fastest and the LHA decoders (static Huffman, adaptive Huffman, LArc LZSS), each fed
# whole and in chunks; fuzz_codecs_lzh_lhasa compares the LHA decoders with liblhasa's. Seeds
# in fuzz/corpus/codecs_<codec>/ are made by fuzz/make_codec_seeds.py; those of
# codecs_arj_fastest are the data of members of arj a -m4 archives (a.txt "hello\n" repeated,
# seq 1 500), behind the four bytes the harness reads first; the LHA ones are the compressed
# data of members of the shared corpus (lh4: lhasa_amiga122_lh4.lzh, lh5: LH5.LZH, lh7:
# test_read_format_lha_lh7.lzh, lh1: lhasa_lharc113_lh1.lzh, lz5: lhasa_atari_h1_lz5.lzh),
# cut to a few KiB behind the 5-byte (3-byte for lhasa) prefix that the harness reads.
if(TARGET veklib_codecs)
  find_package(ZLIB REQUIRED)
  vek_fuzz(fuzz_codecs_inflate SOURCES codecs_inflate_fuzz.cpp LIBS veklib_codecs ZLIB::ZLIB)
  vek_fuzz(fuzz_codecs_reduce SOURCES codecs_reduce_fuzz.cpp LIBS veklib_codecs)
  vek_fuzz(fuzz_codecs_arj_fastest SOURCES codecs_arj_fastest_fuzz.cpp LIBS veklib_codecs)
  foreach(decoder static dynamic lzss)
    vek_fuzz(fuzz_codecs_lzh_${decoder} SOURCES codecs_lzh_fuzz.cpp LIBS veklib_codecs)
  endforeach()
  target_compile_definitions(fuzz_codecs_lzh_static PRIVATE VEK_FUZZ_LZH=0)
  target_compile_definitions(fuzz_codecs_lzh_dynamic PRIVATE VEK_FUZZ_LZH=1)
  target_compile_definitions(fuzz_codecs_lzh_lzss PRIVATE VEK_FUZZ_LZH=2)
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(LHASA IMPORTED_TARGET liblhasa)
    if(LHASA_FOUND)
      vek_fuzz(fuzz_codecs_lzh_lhasa SOURCES lzh_lhasa_fuzz.cpp LIBS veklib_codecs PkgConfig::LHASA)
    endif()
  endif()
endif()
