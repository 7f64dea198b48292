# One listing target per list-only reader; seeds in fuzz/corpus/<reader>_reader/. Made from
# a.txt ("hello\n") and d/n.txt (seq 1 200): arj a -r t1.arj a.txt d and arj a -m0 t2.arj
# a.txt (arj_reader); arc a t1.arc a.txt d/n.txt (arc_reader). The RAR and LHA seeds are built by
# fuzz/make_listing_seeds.py, since no Debian tool writes those formats.
if(TARGET veklib)
  foreach(reader rar arj arc lzh)
    vek_fuzz(fuzz_${reader}_reader SOURCES listing_fuzz.cpp LIBS veklib)
  endforeach()
  target_compile_definitions(fuzz_rar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Rar VEK_FUZZ_ARCHIVE_NAME="a.rar")
  target_compile_definitions(fuzz_arj_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Arj VEK_FUZZ_ARCHIVE_NAME="a.arj")
  target_compile_definitions(fuzz_arc_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Arc VEK_FUZZ_ARCHIVE_NAME="a.arc")
  target_compile_definitions(fuzz_lzh_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_LZH VEK_FUZZ_ARCHIVE_NAME="a.lzh")
endif()
