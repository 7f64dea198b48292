# The plug-in's extraction and listing on arbitrary bytes. Seeds in fuzz/corpus/unvek/, made
# with: vekpack create --description d s1.vek a.txt d  (a.txt: 3 bytes; d/n.txt: seq 1 200);
# vekpack create --zem s2.vek d/n.txt.
if(TARGET unvek_core)
  vek_fuzz(fuzz_unvek SOURCES unvek_fuzz.cpp LIBS unvek_core)
endif()
