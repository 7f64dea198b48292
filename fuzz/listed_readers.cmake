# One listing target per list-only reader; seeds in fuzz/corpus/<reader>_reader/. Made from
# a.txt ("hello\n") and d/n.txt (seq 1 200): arj a -r t1.arj a.txt d and arj a -m0 t2.arj
# a.txt (arj_reader); arc a t1.arc a.txt d/n.txt (arc_reader); gcab -c t1.cab a.txt d/n.txt
# and gcab -cz t2.cab a.txt d/n.txt (cab_reader). The RAR seeds and the hand-built
# LHA seed are written by fuzz/make_listing_seeds.py (LHA's target, which also extracts, is in
# readers.cmake).
if(TARGET veklib)
  foreach(reader rar arj arc cab)
    vek_fuzz(fuzz_${reader}_reader SOURCES listing_fuzz.cpp LIBS veklib)
  endforeach()
  target_compile_definitions(fuzz_rar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Rar VEK_FUZZ_ARCHIVE_NAME="a.rar")
  target_compile_definitions(fuzz_arj_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Arj VEK_FUZZ_ARCHIVE_NAME="a.arj")
  target_compile_definitions(fuzz_arc_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Arc VEK_FUZZ_ARCHIVE_NAME="a.arc")
  target_compile_definitions(fuzz_cab_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Cab VEK_FUZZ_ARCHIVE_NAME="a.cab")
endif()
