# The RAR LZ decoders of versions 2.9 and 2.0 (fuzz_codecs_rar29), fed whole and in chunks. Seeds in
# fuzz/corpus/codecs_rar29/ are the packed data of entries of the shared corpus behind the
# 5-byte prefix the harness reads (dictionary 4 MiB, the entry's size, step 3), made by
#   python3 fuzz/make_rar_seeds.py CORPUS_DIR fuzz/corpus/codecs_rar29
# from rar/test_read_format_rar_compress_normal.rar (testdir\test.txt, 20 bytes),
# rar/test_read_format_rar3_lowdist_reset.rar (64 bytes), peers/rarfile_rar3-solid.rar
# (stest1.txt), the first 3 KiB of rar/test_read_format_rar_filter.rar (E8 filters) and
# rar/RAR250.RAR (TESTDAT1.TXT, the method of RAR 2.0: control bit 4), and
# rar/test_read_format_rar_compress_best.rar (testdir\test.txt, a PPMd block).
if(TARGET veklib_codecs)
  vek_fuzz(fuzz_codecs_rar29 SOURCES codecs_rar29_fuzz.cpp LIBS veklib_codecs)
endif()

# RAR 1.5's decoder (fuzz_codecs_rar15), fed whole and in chunks. Its two seeds in
# fuzz/corpus/codecs_rar15/ are the two packed streams of peers/rarfile_rar15-comment.rar
# behind the 5-byte prefix (control, size, step 3), made with
#   f=CORPUS_DIR/peers/rarfile_rar15-comment.rar
#   { printf '\x00\x10\x00\x00\x03'; tail -c +34 $f | head -c 18; } > comment.bin    # 16 bytes
#   { printf '\x01\x07\x00\x00\x03'; tail -c +124 $f | head -c 7; } > file1.bin      # 7 bytes, twice
# libarchive does not read RAR 1.5 (bsdtar fails on that archive), so no differential target.
if(TARGET veklib_codecs)
  vek_fuzz(fuzz_codecs_rar15 SOURCES codecs_rar15_fuzz.cpp LIBS veklib_codecs)
endif()

# The RAR 5 LZ decoder (fuzz_codecs_rar5), fed whole and in chunks. Seeds in
# fuzz/corpus/codecs_rar5/ are the packed data of stest1.txt of peers/rarfile_rar5-crc.rar
# behind the harness's 5-byte prefix, alone and decoded twice as a solid pair, made by
#   python3 fuzz/make_rar5_seeds.py CORPUS_DIR fuzz/corpus/codecs_rar5 fuzz/corpus/rar5_libarchive
if(TARGET veklib_codecs)
  vek_fuzz(fuzz_codecs_rar5 SOURCES codecs_rar5_fuzz.cpp LIBS veklib_codecs)
endif()

# RAR 5's encryption (fuzz_codecs_rar5_crypt) against OpenSSL: the key, HashKey and password
# check of the key derivation as three PBKDF2 runs, the stored check's SHA-256 sum, the keyed
# CRC-32 as HMAC-SHA256, and the streamed deciphering as AES-256-CBC of the whole blocks. No
# peer library reads RAR 5 encryption. Seeds in fuzz/corpus/codecs_rar5_crypt/ are random
# bytes of each length class (no data, part of a block, several blocks).
if(TARGET veklib_codecs)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  vek_fuzz(fuzz_codecs_rar5_crypt SOURCES codecs_rar5_crypt_fuzz.cpp LIBS veklib_codecs OpenSSL::Crypto)
endif()

# Whole RAR archives against libarchive (fuzz_rar_libarchive, libarchive-dev): the entries
# both decode whole give the same bytes. Seeds in fuzz/corpus/rar_libarchive/ wrap entries of
# the corpus above in archive headers with their CRCs, made by
#   python3 fuzz/make_rar_seeds.py CORPUS_DIR unused fuzz/corpus/rar_libarchive
# (the same files as in fuzz/corpus/rar_reader/). The installed libarchive reads neither
# solid archives nor the method of RAR 2.0, so those seeds compare nothing yet.
if(TARGET veklib)
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(LIBARCHIVE IMPORTED_TARGET libarchive)
    if(LIBARCHIVE_FOUND)
      vek_fuzz(fuzz_rar_libarchive SOURCES rar_libarchive_fuzz.cpp LIBS veklib PkgConfig::LIBARCHIVE)
      # The same comparison seeded with RAR 5 archives (fuzz/corpus/rar5_libarchive/, written by
      # fuzz/make_rar5_seeds.py above around the same entry: with its CRC, with a BLAKE2sp
      # record instead, twice as a solid pair, and beside a comment, a folder, a stored file
      # and a link); unar and bsdtar extract them, bsdtar checking the BLAKE2sp.
      vek_fuzz(fuzz_rar5_libarchive SOURCES rar_libarchive_fuzz.cpp LIBS veklib PkgConfig::LIBARCHIVE)
    endif()
  endif()
endif()
