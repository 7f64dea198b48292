# One target per archive reader; seeds in fuzz/corpus/<reader>_reader/, made from a 3-byte
# a.txt and d/n.txt (seq 1 200) with: zip -X s1.zip a.txt d d/n.txt; zip -X -P pw s2.zip
# a.txt d/n.txt; s1.zip plus a comment by zip -z (s3.zip); 7z a -tzip -mm=Deflate64 s4.zip
# d/n.txt; gzip -c d/n.txt (g1.gz); gzip -n -c a.txt (g2.gz); tar cf t1.tar a.txt d;
# bsdtar cf t2.tar --format ustar a.txt. LHA (lzh_reader): from a.txt ("hello\n") and d/n.txt
# (seq 1 200), jlha a0o5 t1.lzh a.txt d/n.txt, jlha a2o7 t2.lzh a.txt d/n.txt, jlha a1z t3.lzh
# a.txt, and a copy of /work/shared/corpus/lha/LH113.LZH cut to its first member (-lh1-).
if(TARGET veklib)
  foreach(reader zip gzip tar lzh)
    vek_fuzz(fuzz_${reader}_reader SOURCES reader_fuzz.cpp LIBS veklib)
  endforeach()
  target_compile_definitions(fuzz_zip_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Zip VEK_FUZZ_ARCHIVE_NAME="a.zip")
  target_compile_definitions(fuzz_gzip_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_GZip VEK_FUZZ_ARCHIVE_NAME="a.gz")
  target_compile_definitions(fuzz_tar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Tar VEK_FUZZ_ARCHIVE_NAME="a.tar")
  target_compile_definitions(fuzz_lzh_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_LZH VEK_FUZZ_ARCHIVE_NAME="a.lzh")
endif()
