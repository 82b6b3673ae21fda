; Machine test ROM: general DMA into WRAM through the WRAM port, a fixed-source
; fill, automatic joypad read at vblank, the serial port and the multiplier.
;
; Results (zt.inc block):
;   ZT_RESULTS+0   $4218/$4219 after the first auto-read
;   ZT_RESULTS+2   $421A/$421B
;   ZT_RESULTS+4   16 bits read from $4016 after a latch (first read in bit 0)
;   ZT_RESULTS+6   the 17th serial read
;   ZT_RESULTS+8   16-bit sum of the 256 bytes copied to $7E:2000
;   ZT_RESULTS+10  $12 x $34 from the multiplier
;   ZT_RESULTS+12  $1234 / $10 (quotient), ZT_RESULTS+14 the remainder
;   ZT_STATUS      ZT_PASS, or ZT_FAIL with ZT_DETAIL = failing check
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"

SNES_HEADER "ZORVANE MACHINE DMA", SNES_MAP_LOROM, 6, 0
SNES_VECTORS zt_nmi, zt_irq, zt_reset

CH1 = $10
CH2 = $20

.segment "FARDATA": far
dma_table:
.repeat 256, i
  .byte <(i * 3 + 1)
.endrepeat

.segment "RODATA"
fill_byte: .byte $5A

.segment "CODE"

main:
  .a16
  .i16
  sep #$20
  .a8

  ; --- check 1: 256 ROM bytes into $7E:2000 through $2180 (channel 1) ---
  ldx #$2000
  stx WMADDL
  stz WMADDH
  stz DMAP0 + CH1          ; mode 0, A bus to B bus, increment
  lda #<WMDATA
  sta BBAD0 + CH1
  ldx #.loword(dma_table)
  stx A1T0L + CH1
  lda #^dma_table
  sta A1B0 + CH1
  ldx #256
  stx DAS0L + CH1
  lda #$02
  sta MDMAEN
  ldx #$0000
@cmp1:
  lda f:$7E2000,x
  cmp f:dma_table,x
  bne fail1
  inx
  cpx #256
  bne @cmp1
  rep #$20
  .a16
  ldx #$0000
  stz ZT_RESULTS + 8
@sum:
  lda f:$7E2000,x
  and #$00FF
  clc
  adc ZT_RESULTS + 8
  sta ZT_RESULTS + 8
  inx
  cpx #256
  bne @sum
  sep #$20
  .a8

  ; --- check 2: a fixed-source fill of 100 bytes at $7E:4000 (channel 2) ---
  ldx #$4000
  stx WMADDL
  stz WMADDH
  lda #$08                 ; fixed A-bus address
  sta DMAP0 + CH2
  lda #<WMDATA
  sta BBAD0 + CH2
  ldx #.loword(fill_byte)
  stx A1T0L + CH2
  lda #^fill_byte
  sta A1B0 + CH2
  ldx #100
  stx DAS0L + CH2
  lda #$04
  sta MDMAEN
  ldx #$0000
@cmp2:
  lda f:$7E4000,x
  cmp #$5A
  bne fail2
  inx
  cpx #100
  bne @cmp2
  lda f:$7E4000 + 100      ; the byte after the fill is still clear
  bne fail2
  lda DAS0L + CH2          ; the count ran down to 0
  ora DAS0H + CH2
  bne fail2
  bra joypads

fail1:
  lda #1
  bra fail
fail2:
  lda #2
fail:
  sta ZT_DETAIL
  lda #ZT_FAIL
  sta ZT_STATUS
@hang:
  bra @hang

joypads:
  ; --- automatic read: enable it, wait for the next vblank and its end ---
  lda #$01
  sta NMITIMEN
@wait_display:
  lda HVBJOY
  bmi @wait_display
@wait_vblank:
  lda HVBJOY
  bpl @wait_vblank
@wait_busy:
  lda HVBJOY
  and #$01
  bne @wait_busy
  rep #$20
  .a16
  lda JOY1L
  sta ZT_RESULTS + 0
  lda JOY2L
  sta ZT_RESULTS + 2

  ; --- serial read of port 1 after a latch ---
  sep #$20
  .a8
  lda #$01
  sta JOYSER0
  stz JOYSER0
  rep #$20
  .a16
  stz ZT_RESULTS + 4
  ldx #16
  ldy #$0001
@serial:
  sep #$20
  .a8
  lda JOYSER0
  rep #$20
  .a16
  and #$0001
  beq @zero
  tya
  ora ZT_RESULTS + 4
  sta ZT_RESULTS + 4
@zero:
  tya
  asl a
  tay
  dex
  bne @serial
  sep #$20
  .a8
  lda JOYSER0
  sta ZT_RESULTS + 6
  stz ZT_RESULTS + 7

  ; --- multiplier and divider ---
  lda #$12
  sta WRMPYA
  lda #$34
  sta WRMPYB
  ldx RDMPYL
  stx ZT_RESULTS + 10
  ldx #$1234
  stx WRDIVL
  lda #$10
  sta WRDIVB
  ldx RDDIVL
  stx ZT_RESULTS + 12
  ldx RDMPYL
  stx ZT_RESULTS + 14

  lda #ZT_PASS
  sta ZT_STATUS
@done:
  bra @done
