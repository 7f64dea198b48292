# The RAR reader on arbitrary bytes, read from memory: list, ask every member, and test every
# entry into nothing (reader_fuzz.cpp). Seeds in fuzz/corpus/rar_reader/: h1.rar built by
# fuzz/make_listing_seeds.py, the others written by fuzz/make_rar_seeds.py around entries cut
# from the shared corpus (see fuzz/codecs_rar.cmake), since no Debian tool writes RAR.
# volume1.rar (Python, struct): the first volume of a set (main header flags 0x0111), a stored
# f.txt continued in the next volume, an empty g.txt, and an end block saying another volume
# follows; the harness's path has no volumes beside it, so the walk meets a missing one.
if(TARGET veklib)
  vek_fuzz(fuzz_rar_reader SOURCES reader_fuzz.cpp LIBS veklib)
  target_compile_definitions(fuzz_rar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Rar VEK_FUZZ_ARCHIVE_NAME="a.rar")
endif()
