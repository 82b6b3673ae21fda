# A SuperFX board: GSU programs in the ROM, started by the S-CPU.
zorvane_test_rom(gsu_suite SOURCES gsu_suite.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
