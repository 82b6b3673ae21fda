# The harnesses: name:library, where fuzz/NAME_fuzz.cpp is the harness and
# the library is the one beyond fuzz_support it needs. Read by fuzz/ and
# bench/fuzz/.
set(ZORVANE_FUZZ_HARNESSES
  rom:host_util rom_identity:host state:host_util rollback:host_util spc_upload:host_util
  msu1:host_util bps:host_util config:host keybinds:host preset:host manifest:mods
  thumb:host rom_patch:launcher mod_state:mods inflate:mods zip:mods hdpack:enhance
  hdpng:enhance token:host cx4_data:coproc ips:game xlate:mods mesh:enhance
  dsp1_firmware:coproc moderation:launcher text:game structure:game seed:game
  password:launcher text_pack:game binds_stores:binds
  toolchain_zip:launcher)
