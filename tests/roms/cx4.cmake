# A CX4 board: HG51B programs in the ROM, started by the S-CPU.
zorvane_test_rom(cx4_suite SOURCES cx4_suite.s lib/zt.s lib/font.s CONFIG cx4_lorom.cfg)
