# Whole-process listing of large archives of the list-only formats, vekview against the
# peers, run by hand (`ninja bench_listing`); it is no part of the test run.
if(TARGET vekview)
  add_custom_target(bench_listing
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/listing_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()
