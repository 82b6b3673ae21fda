; DSP-1 suite on the HiROM board (map $31, chip byte $05). The loader knows
; that board by one title only, so the header carries it. The chip's data
; port is at $00:6000, its status port at $00:7000 (A12).
DSP_DR = $006000
DSP_SR = $007000
.include "dsp1_suite.inc"

SNES_HEADER_CHIP "SUPER MARIO KART", $31, $05, 7, 1, $00
SNES_VECTORS zt_nmi, zt_irq, zt_reset
str_title: .asciiz "DSP-1 HIROM"
