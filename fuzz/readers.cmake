# One target per archive reader; seeds in fuzz/corpus/<reader>_reader/, made from a 3-byte
# a.txt and d/n.txt (seq 1 200) with: zip -X s1.zip a.txt d d/n.txt; zip -X -P pw s2.zip
# a.txt d/n.txt; s1.zip plus a comment by zip -z (s3.zip); 7z a -tzip -mm=Deflate64 s4.zip
# d/n.txt; gzip -c d/n.txt (g1.gz); gzip -n -c a.txt (g2.gz); tar cf t1.tar a.txt d;
# bsdtar cf t2.tar --format ustar a.txt; gcab -c t1.cab a.txt d/n.txt and gcab -cz t2.cab a.txt
# d/n.txt (cab_reader).
if(TARGET veklib)
  foreach(reader zip gzip tar cab)
    vek_fuzz(fuzz_${reader}_reader SOURCES reader_fuzz.cpp LIBS veklib)
  endforeach()
  target_compile_definitions(fuzz_zip_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Zip VEK_FUZZ_ARCHIVE_NAME="a.zip")
  target_compile_definitions(fuzz_gzip_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_GZip VEK_FUZZ_ARCHIVE_NAME="a.gz")
  target_compile_definitions(fuzz_tar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Tar VEK_FUZZ_ARCHIVE_NAME="a.tar")
  target_compile_definitions(fuzz_cab_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Cab VEK_FUZZ_ARCHIVE_NAME="a.cab")
endif()
