; BG mode 1 picture for the HD pack tests: three 4bpp tiles, shown by BG1
; in two palettes (tile 1 plain and flipped, tile 2) and by two sprites
; (tile 3, one flipped), over a dark backdrop. At frame 120 the NMI changes
; colour 1 of BG palette 1, so the tiles in that palette change their
; palette hash while those in palette 0 keep theirs.
;
;   BG1 map ($1000), 8x4-tile blocks:
;     rows 4-7,   columns 4-11: tile 1, palette 0
;     rows 4-7,   columns 16-23: tile 1, palette 1
;     rows 12-15, columns 4-11: tile 2, palette 0, flipped both ways
;     rows 12-15, columns 16-23: tile 2, palette 1
;   sprites at (120, 176) and (136, 176): tile 3, sprite palette 0
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"

MAP = $1000
ROW = $00                   ; direct-page arguments of fill_block
COL = $02
ENTRY = $04

SNES_HEADER "ZORVANE HD MODE1", SNES_MAP_LOROM, 6, 3
SNES_VECTORS zt_nmi, zt_irq, zt_reset

.segment "CODE"

main:
  .a16
  .i16
  sep #$20
  .a8
  lda #$01
  sta BGMODE               ; mode 1, 8x8 tiles
  lda #(MAP >> 10) << 2
  sta BG1SC
  stz BG12NBA              ; BG1 characters at word 0
  stz OBSEL                ; sprite characters at word 0, 8x8 and 16x16
  lda #$11
  sta TM                   ; BG1 and sprites
  rep #$20
  .a16

  ; Tiles 1-3 (16 words each from word 16).
  lda #16
  sta VMADDL
  ldx #$0000
@tiles:
  lda tiles,x
  sta VMDATAL
  inx
  inx
  cpx #96
  bne @tiles

  ; Colours: backdrop, BG palettes 0 and 1, sprite palette 0.
  ldx #$0000
@pal:
  lda colours,x
  sep #$20
  .a8
  sta CGADD
  lda colours + 2,x
  sta CGDATA
  lda colours + 3,x
  sta CGDATA
  rep #$20
  .a16
  inx
  inx
  inx
  inx
  cpx #(colours_end - colours)
  bne @pal

  lda #4
  sta ROW
  lda #4
  sta COL
  lda #$0001
  sta ENTRY
  jsr fill_block
  lda #16
  sta COL
  lda #$0401
  sta ENTRY
  jsr fill_block
  lda #12
  sta ROW
  lda #4
  sta COL
  lda #$C002
  sta ENTRY
  jsr fill_block
  lda #16
  sta COL
  lda #$0402
  sta ENTRY
  jsr fill_block

  ; Sprites 0 and 1 (the rest stay below the picture).
  sep #$20
  .a8
  stz OAMADDL
  stz OAMADDH
  ldx #$0000
@oam:
  lda sprites,x
  sta OAMDATA
  inx
  cpx #8
  bne @oam
  rep #$20
  .a16

  lda #.loword(on_nmi)
  sta ZT_NMI_HOOK
  sep #$20
  .a8
  lda #ZT_PASS
  sta ZT_STATUS
  lda #$0F
  sta INIDISP
  lda RDNMI
  lda #$80
  sta NMITIMEN
@idle:
  wai
  bra @idle

; A block of 8 x 4 map entries ENTRY from (ROW, COL).
fill_block:
  .a16
  .i16
  ldy #4
@row:
  lda ROW
  asl a
  asl a
  asl a
  asl a
  asl a
  clc
  adc COL
  adc #MAP
  sta VMADDL
  ldx #8
  lda ENTRY
@col:
  sta VMDATAL
  dex
  bne @col
  inc ROW
  dey
  bne @row
  lda ROW
  sec
  sbc #4
  sta ROW
  rts

; From zt_nmi: A/X/Y 16-bit, DB = D = $00.
on_nmi:
  lda ZT_FRAMES
  cmp #120
  bne @done
  sep #$20
  .a8
  lda #17
  sta CGADD
  lda #$E0                 ; $03E0: green
  sta CGDATA
  lda #$03
  sta CGDATA
  rep #$20
  .a16
@done:
  rts

tiles:
  ; tile 1: indices 3, 2, 1, 0 repeated along each row; row 7 all 5
  .word $CCAA, $CCAA, $CCAA, $CCAA, $CCAA, $CCAA, $CCAA, $00FF
  .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $00FF
  ; tile 2: left half index 2 with a diagonal of 3, right half 6 and 7 (black)
  .word $FF80, $FF40, $FF20, $FF10, $FF08, $FF04, $FF02, $FF01
  .word $000F, $000F, $000F, $000F, $000F, $000F, $000F, $000F
  ; tile 3: a ring of index 3
  .word $3C3C, $7E7E, $C3C3, $C3C3, $C3C3, $C3C3, $7E7E, $3C3C
  .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000

; CGRAM index, colour (BGR555)
colours:
  .word 0, $2884
  .word 1, $001F
  .word 2, $03E0
  .word 3, $7C00
  .word 5, $03FF
  .word 17, $7FFF
  .word 18, $4210
  .word 19, $0010
  .word 21, $5294
  .word 131, $03FF
colours_end:

sprites:
  .byte 120, 176, 3, $30
  .byte 136, 176, 3, $70
