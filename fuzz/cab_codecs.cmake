# The cabinet methods, one target each, and the cabinet reader against libmspack. Seeds in
# fuzz/corpus/codecs_{mszip,lzx,quantum}/, fuzz/corpus/cab_mspack/ and
# fuzz/corpus/cab_reader/methods.cab are made by fuzz/make_cab_seeds.py: zlib's raw Deflate
# for MSZIP, LZX verbatim and uncompressed blocks written by the script (cabextract extracts
# its cabinet to the same bytes), arbitrary Quantum bytes, and gcab -c / gcab -cz of a text.
# cab_mspack/sfx.cab is fuzz/corpus/cab_reader/sfx.cab (a cabinet after a stub; see readers.cmake).
if(TARGET veklib_codecs)
  foreach(method mszip lzx quantum)
    vek_fuzz(fuzz_codecs_${method} SOURCES codecs_cab_fuzz.cpp LIBS veklib_codecs)
  endforeach()
  target_compile_definitions(fuzz_codecs_lzx PRIVATE VEK_FUZZ_LZX)
  target_compile_definitions(fuzz_codecs_quantum PRIVATE VEK_FUZZ_QUANTUM)
endif()
if(TARGET veklib)
  find_library(MSPACK_LIBRARY mspack)
  find_path(MSPACK_INCLUDE_DIR mspack.h)
  if(MSPACK_LIBRARY AND MSPACK_INCLUDE_DIR)
    vek_fuzz(fuzz_cab_mspack SOURCES cab_mspack_fuzz.cpp LIBS veklib ${MSPACK_LIBRARY})
    target_include_directories(fuzz_cab_mspack PRIVATE ${MSPACK_INCLUDE_DIR})
  endif()
endif()
