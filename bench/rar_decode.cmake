# RAR decoding in process against libarchive (libarchive-dev), on the shared corpus's largest
# entries of each kind (`ninja bench_rar_decode`, one core); run by hand, no part of the tests.
if(TARGET veklib)
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(VEK_BENCH_LIBARCHIVE IMPORTED_TARGET libarchive)
    if(VEK_BENCH_LIBARCHIVE_FOUND)
      add_executable(rar_decode_bench rar_decode_bench.cpp)
      target_link_libraries(rar_decode_bench PRIVATE veklib PkgConfig::VEK_BENCH_LIBARCHIVE)
      target_include_directories(rar_decode_bench PRIVATE ${PROJECT_SOURCE_DIR})
      add_custom_target(bench_rar_decode
        COMMAND taskset -c 0 $<TARGET_FILE:rar_decode_bench> ${PROJECT_SOURCE_DIR}/../shared/corpus
        DEPENDS rar_decode_bench
        USES_TERMINAL)
    endif()
  endif()
endif()
