# Machine test ROM: DMA into WRAM and joypad reads (tests/machine).
zorvane_test_rom(machine_dma_joy SOURCES machine_dma_joy.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
