; Start-up and small services shared by the project's test ROMs: the reset
; handler that brings the machine into a known state, the frame-counting NMI
; handler, and text output on a 2bpp background (font in lib/font.s).
.p816
.smart -
.include "snes.inc"
.include "zt.inc"

.import zt_font: far

.segment "CODE"

; Reset: emulation mode, any register state. Clears everything a test could
; observe before jumping to the ROM's `main` (see zt.inc).
zt_reset:
  sei
  clc
  xce                     ; native mode
  rep #$38                ; A/X/Y 16-bit, binary mode
  .a16
  .i16
  ldx #$1FFF
  txs
  lda #$0000
  tcd                     ; direct page at $0000
  sep #$20
  .a8
  pha
  plb                     ; DB = $00
  lda #$8F
  sta INIDISP             ; forced blank
  stz NMITIMEN
  stz HDMAEN
  stz MDMAEN
  stz MEMSEL

  ; PPU registers to their power-on values.
  ldx #$2101
@ppu1:
  stz a:$0000,x           ; $2101-$210C
  inx
  cpx #$210D
  bne @ppu1
@scroll:
  stz a:$0000,x           ; $210D-$2114, written twice
  stz a:$0000,x
  inx
  cpx #$2115
  bne @scroll
  lda #$80
  sta VMAIN
  stz VMADDL
  stz VMADDH
  stz M7SEL
  stz M7A                 ; mode-7 matrix = identity ($0100, 0, 0, $0100)
  lda #$01
  sta M7A
  stz M7B
  stz M7B
  stz M7C
  stz M7C
  stz M7D
  sta M7D
  stz M7X
  stz M7X
  stz M7Y
  stz M7Y
  ldx #$2121
@ppu2:
  stz a:$0000,x           ; $2121-$2133
  inx
  cpx #$2134
  bne @ppu2
  lda #$30
  sta CGWSEL              ; colour math off
  lda #$E0
  sta COLDATA             ; fixed colour black
  lda #$FF
  sta WRIO
  ldx #$4202
@cpu:
  stz a:$0000,x           ; $4202-$420A
  inx
  cpx #$420B
  bne @cpu

  ; WRAM: 128 KiB of zeros through $2180 (DMA channel 0, fixed source).
  stz WMADDL
  stz WMADDM
  stz WMADDH
  lda #$08                ; fixed A-bus, mode 0
  sta DMAP0
  lda #<WMDATA
  sta BBAD0
  ldx #.loword(zt_zero)
  stx A1T0L
  lda #^zt_zero
  sta A1B0
  ldx #$0000              ; $10000 bytes
  stx DAS0L
  lda #$01
  sta MDMAEN
  stx DAS0L               ; the second 64 KiB ($7F:0000-$FFFF)
  sta MDMAEN

  ; VRAM: 64 KiB of zeros through $2118/$2119 (mode 1, fixed source).
  ldx #$0000
  stx VMADDL
  lda #$09
  sta DMAP0
  lda #<VMDATAL
  sta BBAD0
  ldx #.loword(zt_zero)
  stx A1T0L
  stz DAS0L
  stz DAS0H
  lda #$01
  sta MDMAEN

  ; CGRAM: 512 bytes of zeros through $2122.
  stz CGADD
  lda #$08
  sta DMAP0
  lda #<CGDATA
  sta BBAD0
  ldx #$0200
  stx DAS0L
  lda #$01
  sta MDMAEN

  ; OAM: every sprite at Y = 224 (below the picture), high table zero.
  stz OAMADDL
  stz OAMADDH
  ldx #128
@oam:
  stz OAMDATA             ; X
  lda #224
  sta OAMDATA             ; Y
  stz OAMDATA             ; tile
  stz OAMDATA             ; attributes
  dex
  bne @oam
  ldx #32
@oamhi:
  stz OAMDATA
  dex
  bne @oamhi

  rep #$30
  .a16
  .i16
  lda #$545A              ; "ZT"
  sta ZT_MAGIC
  jml main

; NMI (native mode): count the frame, acknowledge, run the ROM's hook.
zt_nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  phy
  phb
  phd
  phk
  plb                     ; DB = $00 (this handler runs in bank $00)
  lda #$0000
  tcd
  inc ZT_FRAMES
  sep #$20
  .a8
  lda RDNMI               ; clear the NMI flag
  rep #$20
  .a16
  lda ZT_NMI_HOOK
  beq @nohook
  ldx #$0000
  jsr (ZT_NMI_HOOK,x)
@nohook:
  rep #$30
  pld
  plb
  ply
  plx
  pla
  rti

; IRQ, BRK, COP, ABORT and emulation-mode interrupts: nothing to do.
zt_irq:
  rti

; zt_load_font: A = VRAM word address for tile 0. Writes the 64 glyphs as
; 2bpp tiles in colour 1, then ZT_TILE_CHECKER and ZT_TILE_SOLID.
zt_load_font:
  php
  rep #$30
  .a16
  .i16
  sta VMADDL
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  ldx #$0000
@glyph:
  lda f:zt_font,x         ; long read from the ROM's second bank
  sta VMDATAL             ; plane 0
  stz VMDATAH             ; plane 1
  inx
  cpx #64 * 8
  bne @glyph
  ldx #4
@checker:
  lda #$AA
  sta VMDATAL
  lda #$55
  sta VMDATAH
  lda #$55
  sta VMDATAL
  lda #$AA
  sta VMDATAH
  dex
  bne @checker
  ldx #8
  lda #$FF
@solid:
  sta VMDATAL
  sta VMDATAH
  dex
  bne @solid
  plp
  rts

; zt_print: A = VRAM word address in a 32x32 tilemap, X = address of a
; NUL-terminated ASCII string (bank $00). Tiles use palette 0.
zt_print:
  php
  rep #$30
  .a16
  .i16
  sta VMADDL
  sep #$20
  .a8
  lda #$80
  sta VMAIN
@char:
  lda a:$0000,x
  beq @done
  sec
  sbc #$20
  sta VMDATAL
  stz VMDATAH
  inx
  bra @char
@done:
  plp
  rts

; zt_print_hex16: A = value, Y = VRAM word address. Four hex digits. Uses
; the stack only, so the NMI hook may call it.
zt_print_hex16:
  php
  rep #$30
  .a16
  .i16
  pha
  sty VMADDL
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  ldy #4
@digit:
  lda 1,s
  xba
  lsr a
  lsr a
  lsr a
  lsr a
  and #$000F
  tax
  lda zt_hex_digits,x
  and #$00FF
  sec
  sbc #$0020
  sta VMDATAL             ; tile number, attributes 0
  lda 1,s
  asl a
  asl a
  asl a
  asl a
  sta 1,s
  dey
  bne @digit
  pla
  plp
  rts

.segment "RODATA"
zt_zero:
  .word $0000
zt_hex_digits:
  .byte "0123456789ABCDEF"
