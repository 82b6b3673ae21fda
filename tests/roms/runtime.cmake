# The runtime's own test ROMs (NMI, IRQ, WAI, idle, step cap, benchmark, FastROM switching,
# port traffic, trace caps, clock reads at varied beam positions, sound-port polls).
foreach(_n nmi irq wai idle spin bench emunmi edges ports caps fastrom clocks spcpoll)
  zorvane_test_rom(runtime_${_n} SOURCES runtime_${_n}.s CONFIG runtime_lorom.cfg)
endforeach()
# The run-loop diagnostics ROM: HiROM, code in banks $C0 and $C2.
zorvane_test_rom(runtime_diag SOURCES runtime_diag.s CONFIG runtime_diag.cfg)
