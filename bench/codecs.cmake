# The ZIP codecs against zlib, libdeflate and 7-Zip (Deflate64, when 7z is installed).
if(TARGET veklib_codecs)
  add_executable(codecs_bench codecs_bench.cpp)
  target_link_libraries(codecs_bench PRIVATE veklib_codecs benchmark::benchmark ZLIB::ZLIB ${LIBDEFLATE})
endif()
