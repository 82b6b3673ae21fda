# DSP-1 boards: the same command rows through the LoROM and HiROM decodes.
zorvane_test_rom(dsp1_lorom SOURCES dsp1_lorom.s lib/zt.s lib/font.s lib/rows.s CONFIG lib/lorom.cfg)
zorvane_test_rom(dsp1_hirom SOURCES dsp1_hirom.s lib/zt.s lib/font.s lib/rows.s CONFIG lib/hirom.cfg)
