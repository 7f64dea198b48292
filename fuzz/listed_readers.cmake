# One listing target per list-only reader; seeds in fuzz/corpus/<reader>_reader/. Made from
# a.txt ("hello\n") and d/n.txt (seq 1 200): gcab -c t1.cab a.txt d/n.txt and gcab -cz t2.cab
# a.txt d/n.txt (cab_reader). The RAR seeds are built by fuzz/make_listing_seeds.py, since no
# Debian tool writes RAR.
if(TARGET veklib)
  foreach(reader rar cab)
    vek_fuzz(fuzz_${reader}_reader SOURCES listing_fuzz.cpp LIBS veklib)
  endforeach()
  target_compile_definitions(fuzz_rar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Rar VEK_FUZZ_ARCHIVE_NAME="a.rar")
  target_compile_definitions(fuzz_cab_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Cab VEK_FUZZ_ARCHIVE_NAME="a.cab")
endif()
