# One target per extracting reader, decoding from memory, and fuzz_zip_extract, which writes
# to disk (it takes zip_reader's seeds). Seeds in fuzz/corpus/<reader>_reader/, made from a
# 3-byte a.txt and d/n.txt (seq 1 200) with: zip -X s1.zip a.txt d d/n.txt; zip -X -P pw s2.zip
# a.txt d/n.txt; s1.zip plus a comment by zip -z (s3.zip); 7z a -tzip -mm=Deflate64 s4.zip
# d/n.txt; gzip -c d/n.txt (g1.gz); gzip -n -c a.txt (g2.gz); tar cf t1.tar a.txt d;
# bsdtar cf t2.tar --format ustar a.txt; GNU sparse members of s (truncate -s 64K s; "abc" at
# 40000): tar --sparse -b1 -cf with --format=gnu (sparse_oldgnu.tar), --format=pax
# --sparse-version=0.1 (sparse_pax01.tar) and 1.0 (sparse_pax10.tar); from a.txt ("hello\n") and d/n.txt (seq 1 200):
# arj a -r t1.arj a.txt d, arj a -m0 t2.arj a.txt and arj a -r -m4 -gpw t3.arj a.txt d
# (the harness answers "pw"); arc a t1.arc a.txt d/n.txt, arc aq t2.arc
# runs.bin n.txt (322 bytes of runs, seq 1 200) and arc a t3.arc g.bin (1500 roughly geometric
# bytes, squeezed) (arc_reader).
# LHA (lzh_reader): jlha a0o5 t1.lzh a.txt d/n.txt, jlha a2o7 t2.lzh a.txt d/n.txt, jlha a1z
# t3.lzh a.txt, and a copy of the shared corpus's lha/LH113.LZH cut to its first member
# (-lh1-). gcab -c t1.cab a.txt d/n.txt and gcab -cz t2.cab a.txt d/n.txt (cab_reader).
# sfx.cab: t2.cab after a stub ("MZ", 120 bytes 0x90, a decoy "MSCF" and 12 bytes 0xFF, 100
# bytes 0x90), written with Python.
# WinZip AES (password pw):
# 7zz a -tzip -mem=AES256 -ppw s5.zip a.txt d/n.txt and 7zz a -tzip -mem=AES128 -ppw s6.zip d/n.txt.
# utf16.lzh (Python): a level-2 -lh0- member with a CP932 name header (0x01), UTF-16 name
# and folder headers (0x44 "表🎉.txt", 0x45 "Привет") and a code page header (0x46, 932).
# unicode.zip (Python): two stored members made on FAT, "caf\x82.txt" with a matching Unicode
# Path field (0x7075, "café🎉.txt") and "\x99l.txt" with a Unicode Comment field (0x6375).
# s7.zip: the enciphered-directory archive that tests/veklib/vekview_cli_test.sh writes with
# Python (local header flags 0x2041, its central directory overwritten with 0x5A bytes).
if(TARGET veklib)
  foreach(reader zip gzip tar arj arc lzh cab)
    vek_fuzz(fuzz_${reader}_reader SOURCES reader_fuzz.cpp LIBS veklib)
  endforeach()
  target_compile_definitions(fuzz_zip_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Zip VEK_FUZZ_ARCHIVE_NAME="a.zip")
  target_compile_definitions(fuzz_gzip_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_GZip VEK_FUZZ_ARCHIVE_NAME="a.gz")
  target_compile_definitions(fuzz_tar_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Tar VEK_FUZZ_ARCHIVE_NAME="a.tar")
  target_compile_definitions(fuzz_arj_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Arj VEK_FUZZ_ARCHIVE_NAME="a.arj")
  target_compile_definitions(fuzz_arc_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Arc VEK_FUZZ_ARCHIVE_NAME="a.arc")
  target_compile_definitions(fuzz_lzh_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_LZH VEK_FUZZ_ARCHIVE_NAME="a.lzh")
  target_compile_definitions(fuzz_cab_reader PRIVATE VEK_FUZZ_READER=veklib::Cls_Cab VEK_FUZZ_ARCHIVE_NAME="a.cab")
  # The readers above decode from memory; this one also writes to disk, checking that
  # nothing lands outside its folder.
  vek_fuzz(fuzz_zip_extract SOURCES reader_fuzz.cpp LIBS veklib)
  target_compile_definitions(fuzz_zip_extract PRIVATE VEK_FUZZ_READER=veklib::Cls_Zip VEK_FUZZ_ARCHIVE_NAME="a.zip"
                                                      VEK_FUZZ_TO_DISK)
endif()
