# BZip2 and LZMA: in process against libbz2 and liblzma (`zip_methods_bench`), and as whole
# processes against `7zz t` on BZip2 and LZMA ZIPs of the speed tree (`ninja bench_zip_methods`),
# both run by hand.
if(TARGET veklib_codecs)
  find_library(VEK_BENCH_BZ2 bz2)
  find_library(VEK_BENCH_LZMA lzma)
  if(VEK_BENCH_BZ2 AND VEK_BENCH_LZMA)
    add_executable(zip_methods_bench zip_methods_bench.cpp)
    target_link_libraries(zip_methods_bench PRIVATE veklib_codecs benchmark::benchmark ${VEK_BENCH_BZ2} ${VEK_BENCH_LZMA})
  endif()
endif()
if(TARGET vekview)
  add_custom_target(bench_zip_methods
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/zip_methods_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()
