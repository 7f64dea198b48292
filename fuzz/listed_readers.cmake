# The listing target of the list-only reader, RAR; seeds in fuzz/corpus/rar_reader/, built by
# fuzz/make_listing_seeds.py, since no Debian tool writes RAR.
if(TARGET veklib)
  vek_fuzz(fuzz_rar_reader SOURCES listing_fuzz.cpp LIBS veklib)
  target_compile_definitions(fuzz_rar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Rar VEK_FUZZ_ARCHIVE_NAME="a.rar")
endif()
