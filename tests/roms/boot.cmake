# The two boot ROMs: a LoROM and a HiROM image that set up BG1 with text,
# count frames in WRAM and keep a boot count in SRAM (boot_common.inc).
zorvane_test_rom(boot_lorom SOURCES boot_lorom.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
zorvane_test_rom(boot_hirom SOURCES boot_hirom.s lib/zt.s lib/font.s CONFIG lib/hirom.cfg)
