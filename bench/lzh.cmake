# LHA extraction: vekview against lha x (lhasa), 7-Zip and unar on the speed tree packed
# by jlha, run by hand (`ninja bench_lzh`); it is no part of the test run.
if(TARGET vekview)
  add_custom_target(bench_lzh
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lzh_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()
