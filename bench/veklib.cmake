# Whole-process extraction: vekview against unzip, 7-Zip, bsdtar and gzip on the same tree,
# run by hand (`ninja bench_veklib`); it is no part of the test run.
if(TARGET vekview)
  add_custom_target(bench_veklib
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/veklib_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()

# Testing without writing: vekview test against unzip -t, 7zz t and gzip -t on the same tree
# (`ninja bench_test`), by hand too.
if(TARGET vekview)
  add_custom_target(bench_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()

# Cabinets: vekview extract against cabextract and 7zz x on gcab's stored and MSZIP cabinets
# of the same tree (`ninja bench_cab`), by hand too.
if(TARGET vekview)
  add_custom_target(bench_cab
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cab_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()
