# Whole-process extraction: unvek against unzip and 7-Zip on the same files, run by hand
# (`ninja bench_unvek`); it is no part of the test run.
if(TARGET unvek AND TARGET vekpack)
  add_custom_target(bench_unvek
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/unvek_bench.sh $<TARGET_FILE:unvek> $<TARGET_FILE:vekpack>
    DEPENDS unvek vekpack
    USES_TERMINAL)
endif()
# A large-file tree and a many-small-files tree, with peak RSS, and setup on a large package.
if(TARGET unvek AND TARGET vekpack AND TARGET setup)
  add_custom_target(bench_unvek_trees
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/unvek_trees_bench.sh $<TARGET_FILE:unvek> $<TARGET_FILE:vekpack>
    DEPENDS unvek vekpack setup
    USES_TERMINAL)
endif()
