# SA-1 boards: code for both CPUs in one LoROM-style image.
zorvane_test_rom(sa1_suite SOURCES sa1_suite.s lib/zt.s lib/font.s lib/rows.s CONFIG lib/lorom.cfg)
# An SA-1 that interrupts the S-CPU a few hundred times a frame.
zorvane_test_rom(sa1_irq_rate SOURCES sa1_irq_rate.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
# Timer, NMI, SIV and protected DMA between the two CPUs.
zorvane_test_rom(sa1_events SOURCES sa1_events.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
