# The S-DD1 ROM: a picture compressed at build time by the test-side
# encoder, decompressed by DMA into VRAM and through the CPU path into WRAM.
add_executable(sdd1_pack "${CMAKE_CURRENT_LIST_DIR}/tools/sdd1_pack.cpp")
target_include_directories(sdd1_pack PRIVATE "${CMAKE_SOURCE_DIR}")
target_link_libraries(sdd1_pack PRIVATE coproc)
set(_sdd1_bin "${CMAKE_BINARY_DIR}/tests/roms")
add_custom_command(OUTPUT "${_sdd1_bin}/sdd1_tiles.bin" "${_sdd1_bin}/sdd1_tiles.pack"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_sdd1_bin}"
  COMMAND sdd1_pack "${_sdd1_bin}/sdd1_tiles.bin" "${_sdd1_bin}/sdd1_tiles.pack"
  DEPENDS sdd1_pack
  COMMENT "sdd1_pack: the S-DD1 ROM's picture")
zorvane_test_rom(sdd1_suite SOURCES sdd1_suite.s lib/zt.s lib/font.s lib/rows.s CONFIG lib/lorom.cfg
  BIN_DIR "${_sdd1_bin}" DEPENDS "${_sdd1_bin}/sdd1_tiles.bin" "${_sdd1_bin}/sdd1_tiles.pack")
