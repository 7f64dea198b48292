# Shrink and Implode as whole processes: vekview against unzip, 7-Zip and unar on archives the
# test writers make (`ninja bench_old_zip`), by hand like the others.
if(TARGET vekview)
  add_executable(old_zip_maker old_zip_maker.cpp)
  target_link_libraries(old_zip_maker PRIVATE common)
  target_include_directories(old_zip_maker PRIVATE ${PROJECT_SOURCE_DIR})
  add_custom_target(bench_old_zip
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/old_zip_bench.sh $<TARGET_FILE:vekview> $<TARGET_FILE:old_zip_maker>
    DEPENDS vekview old_zip_maker
    USES_TERMINAL)
endif()
