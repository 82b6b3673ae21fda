; DSP-1 suite on the LoROM board (map $20, chip byte $03): the chip's data
; port at $30:8000, its status port at $30:C000 (A14).
DSP_DR = $308000
DSP_SR = $30C000
.include "dsp1_suite.inc"

SNES_HEADER_CHIP "ZT DSP1 LOROM", $20, $03, 6, 0, $00
SNES_VECTORS zt_nmi, zt_irq, zt_reset
str_title: .asciiz "DSP-1 LOROM"
