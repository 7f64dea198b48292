# Shrink and Implode (ZIP methods 1 and 6): each decoder fed whole and in small chunks must
# agree. Seeds in fuzz/corpus/codecs_shrink/ and fuzz/corpus/codecs_implode/ are made by
# fuzz/make_shrink_implode_seeds.py: hand-built streams for the partial-clear rules and the
# tree shapes, plus text shrunk with a clear every 40 codes and imploded greedily.
if(TARGET veklib_codecs)
  vek_fuzz(fuzz_codecs_shrink SOURCES codecs_shrink_fuzz.cpp LIBS veklib_codecs)
  vek_fuzz(fuzz_codecs_implode SOURCES codecs_implode_fuzz.cpp LIBS veklib_codecs)
endif()
