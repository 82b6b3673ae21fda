; HiROM boot ROM: 128 KiB, 8 KiB SRAM at $30:6000. See boot_common.inc.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"

BOOT_SRAM     = $306000
BOOT_BACKDROP = $000A      ; dark red
BOOT_ACCENT   = $03FF      ; yellow

SNES_HEADER "ZORVANE HIROM BOOT", SNES_MAP_HIROM, 7, 3
SNES_VECTORS zt_nmi, zt_irq, zt_reset

.segment "RODATA"
boot_map_text: .byte "HIROM BOOT", 0

.include "boot_common.inc"
