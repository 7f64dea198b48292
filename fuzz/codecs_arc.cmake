# ARC's decoders, a target per family: the LZW methods (5 to 9) and the byte-oriented ones
# (stored 2, packed 3, squeezed 4). Seeds in fuzz/corpus/codecs_arc_<family>/ are the
# harness header and a member's data, cut from archives made by arc 5.21q: `arc a` of a
# 3000-line text (crunched, method 8) and of 3000 roughly geometric bytes (squeezed);
# `arc aq` of the same text (squashed), of 322 bytes of runs (packed) and of 600 random bytes
# (stored); and the test encoder's method 5, 6 and 7 data of the text
# (tests/veklib/codecs/arc_encoders.h). fuzz/make_arc_seeds.py cuts them.
if(TARGET veklib_codecs)
  vek_fuzz(fuzz_codecs_arc_lzw SOURCES codecs_arc_fuzz.cpp LIBS veklib_codecs)
  target_compile_definitions(fuzz_codecs_arc_lzw PRIVATE VEK_FUZZ_ARC_METHODS=5,6,7,8,9)
  vek_fuzz(fuzz_codecs_arc_squeeze SOURCES codecs_arc_fuzz.cpp LIBS veklib_codecs)
  target_compile_definitions(fuzz_codecs_arc_squeeze PRIVATE VEK_FUZZ_ARC_METHODS=4,3,2)
endif()
