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

# ARJ extraction: vekview against arj x, 7zz x and unar on the same tree packed by arj -m1
# and -m4 (`ninja bench_arj`), by hand too.
if(TARGET vekview)
  add_custom_target(bench_arj
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/arj_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()

# ARC extraction: vekview against arc x, nomarch and unar on the speed tree's files
# (`ninja bench_arc`), by hand too.
if(TARGET vekview)
  add_custom_target(bench_arc
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/arc_bench.sh $<TARGET_FILE:vekview> 2000 20 50
    DEPENDS vekview
    USES_TERMINAL)
endif()

# Cabinets: vekview extract against cabextract and 7zz x on gcab's stored and MSZIP cabinets
# of the same tree, and on LZX and Quantum cabinets of it that cab_maker packs with the test
# encoders (`ninja bench_cab`), by hand too.
if(TARGET vekview)
  add_executable(cab_maker cab_maker.cpp)
  target_include_directories(cab_maker PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(cab_maker PRIVATE veklib_codecs)
  add_custom_target(bench_cab
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cab_bench.sh $<TARGET_FILE:vekview> $<TARGET_FILE:cab_maker> 2000 60 120
    DEPENDS vekview cab_maker
    USES_TERMINAL)
endif()

# RAR extraction: vekview against unar and bsdtar on every corpus RAR archive both extract
# alike (`ninja bench_rar`), by hand too.
if(TARGET vekview)
  add_custom_target(bench_rar
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/rar_bench.sh $<TARGET_FILE:vekview> ${PROJECT_SOURCE_DIR}/../shared/corpus
    DEPENDS vekview
    USES_TERMINAL)
endif()
