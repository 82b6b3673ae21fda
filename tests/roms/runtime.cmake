# The runtime's own test ROMs (NMI, IRQ, WAI, idle, step cap, benchmark).
foreach(_n nmi irq wai idle spin bench emunmi edges)
  zorvane_test_rom(runtime_${_n} SOURCES runtime_${_n}.s CONFIG runtime_lorom.cfg)
endforeach()
