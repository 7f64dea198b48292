# WinZip AES: vekview test against 7zz t on an AES-256 Deflate ZIP of the speed tree and on
# the same ZIP unencrypted (`ninja bench_aes`), run by hand; no part of the test run.
if(TARGET vekview)
  add_custom_target(bench_aes
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/aes_bench.sh $<TARGET_FILE:vekview>
    DEPENDS vekview
    USES_TERMINAL)
endif()
