; LoROM boot ROM: 64 KiB, 8 KiB SRAM at $70:0000. See boot_common.inc.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"

BOOT_SRAM     = $700000
BOOT_BACKDROP = $2800      ; dark blue
BOOT_ACCENT   = $03E0      ; green

SNES_HEADER "ZORVANE LOROM BOOT", SNES_MAP_LOROM, 6, 3
SNES_VECTORS zt_nmi, zt_irq, zt_reset

.segment "RODATA"
boot_map_text: .byte "LOROM BOOT", 0

.include "boot_common.inc"
