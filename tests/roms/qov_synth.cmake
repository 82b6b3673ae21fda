# The synthetic game image: the program assembled as a 128 KiB HiROM image,
# then the qov_synth tool plants the game's data and the scene script around
# it (qov_synth.sfc, qov_synth_4m.sfc, qov_seed.sfc, the European
# qov_synth_es/fr/de/it.sfc, the US image drawing a dialogue text
# qov_synth_text.sfc and the text structure qov_synth_structure.txt).
zorvane_test_rom(qov_synth_prog SOURCES qov_synth.s lib/zt.s lib/font.s CONFIG lib/hirom.cfg)
set(_qov_out "${CMAKE_BINARY_DIR}/tests/roms")
add_custom_command(
  OUTPUT "${_qov_out}/qov_synth.sfc" "${_qov_out}/qov_synth_4m.sfc" "${_qov_out}/qov_seed.sfc"
         "${_qov_out}/qov_synth_es.sfc" "${_qov_out}/qov_synth_fr.sfc" "${_qov_out}/qov_synth_de.sfc"
         "${_qov_out}/qov_synth_it.sfc" "${_qov_out}/qov_synth_text.sfc" "${_qov_out}/qov_synth_structure.txt"
  COMMAND qov_synth "${_qov_out}/qov_synth_prog.sfc" "${_qov_out}"
  DEPENDS qov_synth rom_qov_synth_prog "${_qov_out}/qov_synth_prog.sfc"
  COMMENT "synthetic game images")
add_custom_target(rom_qov_synth DEPENDS "${_qov_out}/qov_synth.sfc")
add_dependencies(test_roms rom_qov_synth)
