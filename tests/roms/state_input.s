; Input-reacting ROM for save-state, rollback and run-ahead tests.
;
; Every NMI reads pad 1 ($4218) and folds it into a running value:
;   ZT_RESULTS+0 (u16)  value = value * 5 + pad + frame
;   ZT_RESULTS+2 (u16)  the last pad word read
;   ZT_RESULTS+4 (u16)  wake-ups of the main loop, counted in X: the CPU
;                       registers carry state from frame to frame
;   $0200 + 2 * (frame & 127): the pad word of each frame (a 128-entry log)
;   $7E:4000-4FFF: rewritten by the main loop after every wake-up (the CPU work
;                of a frame)
; and shows it on screen: the backdrop colour is the value (15 bits), BG1
; scrolls horizontally by the value's low byte and vertically by the pad's
; low byte, and row 6 prints the value in hex. So both WRAM and the picture
; depend on the whole input history.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"

MAP = $1000
.define MAPPOS(row, col) MAP + (row) * 32 + (col)
VALUE = ZT_RESULTS
LASTPAD = ZT_RESULTS + 2
WAKES = ZT_RESULTS + 4
WORK = $7E4000             ; 4 KiB the main loop works on after every NMI
PADLOG = $0200

SNES_HEADER "ZORVANE STATE INPUT", SNES_MAP_LOROM, 6, 3
SNES_VECTORS zt_nmi, zt_irq, zt_reset

.segment "CODE"

main:
  .a16
  .i16
  sep #$20
  .a8
  stz BGMODE
  lda #(MAP >> 10) << 2
  sta BG1SC
  stz BG12NBA
  lda #$01
  sta TM
  lda #$02
  sta CGADD                ; colours 1-3 of palette 0 (0 is the backdrop)
  rep #$20
  .a16
  ldx #$0000
@pal:
  lda palette,x
  sep #$20
  .a8
  sta CGDATA
  xba
  sta CGDATA
  rep #$20
  .a16
  inx
  inx
  cpx #6
  bne @pal
  lda #$0000
  jsr zt_load_font
  lda #MAPPOS(2, 2)
  ldx #.loword(str_title)
  jsr zt_print
  ; A checkerboard band that shows the scroll.
  lda #MAPPOS(12, 0)
  sta VMADDL
  ldx #32
  lda #ZT_TILE_CHECKER
@band:
  sta VMDATAL
  dex
  bne @band

  lda #.loword(on_nmi)
  sta ZT_NMI_HOOK
  sep #$20
  .a8
  lda #ZT_PASS
  sta ZT_STATUS
  lda #$0F
  sta INIDISP
  lda RDNMI
  lda #$81
  sta NMITIMEN             ; NMI and auto joypad read
  rep #$20
  .a16
  ldx #$0000
@idle:
  wai
  inx
  stx WAKES
  ; A frame's worth of work on WRAM: 2048 words folded with the value.
  phx
  ldx #$0000
@busy:
  lda f:WORK,x
  adc VALUE
  sta f:WORK,x
  inx
  inx
  cpx #$1000
  bne @busy
  plx
  bra @idle

; From zt_nmi in vblank: A/X/Y 16-bit, DB = D = $00.
on_nmi:
  lda JOY1L
  sta LASTPAD
  lda ZT_FRAMES
  and #$007F
  asl a
  tax
  lda LASTPAD
  sta PADLOG,x
  lda VALUE                ; value * 5 + pad + frame
  asl a
  asl a
  clc
  adc VALUE
  clc
  adc LASTPAD
  clc
  adc ZT_FRAMES
  sta VALUE
  sep #$20
  .a8
  stz CGADD
  lda VALUE
  sta CGDATA
  lda VALUE + 1
  and #$7F
  sta CGDATA
  lda VALUE
  sta BG1HOFS
  stz BG1HOFS
  lda LASTPAD
  sta BG1VOFS
  stz BG1VOFS
  rep #$20
  .a16
  lda VALUE
  ldy #MAPPOS(6, 2)
  jsr zt_print_hex16
  rts

.segment "RODATA"
palette:
  .word $7FFF, $4210, $03E0
str_title: .byte "STATE INPUT", 0
