# BZip2 and LZMA: each fed whole and in chunks, and each against its peer library (libbz2,
# liblzma). Seeds in fuzz/corpus/codecs_<target>/ are made by fuzz/make_bzip2_lzma_seeds.sh:
# bzip2 -9 and xz --format=raw --lzma1 output of small texts, behind each harness's header.
if(TARGET veklib_codecs)
  vek_fuzz(fuzz_codecs_bzip2 SOURCES codecs_bzip2_fuzz.cpp LIBS veklib_codecs)
  vek_fuzz(fuzz_codecs_lzma SOURCES codecs_lzma_fuzz.cpp LIBS veklib_codecs)
  find_library(VEK_LIBBZ2 bz2)
  find_library(VEK_LIBLZMA lzma)
  if(VEK_LIBBZ2)
    vek_fuzz(fuzz_codecs_bzip2_libbz2 SOURCES codecs_bzip2_libbz2_fuzz.cpp LIBS veklib_codecs ${VEK_LIBBZ2})
  endif()
  if(VEK_LIBLZMA)
    vek_fuzz(fuzz_codecs_lzma_liblzma SOURCES codecs_lzma_liblzma_fuzz.cpp LIBS veklib_codecs ${VEK_LIBLZMA})
  endif()
endif()
