; S-DD1 suite (chip byte $43, maker $33): a 2bpp picture compressed at
; build time (sdd1_tiles.pack, at $01:8000 = $C0:8000 with the reset bank
; registers) is read through the CPU path into WRAM and decompressed by a
; general DMA into VRAM, where BG1 shows it.
;
; What tests read back:
;  - ZT_STATUS PASS/FAIL, ZT_DETAIL = first failing row, ZT_RESULTS + n;
;    each row printed on BG1 with PASS or FAIL.
;  - WRAM $0400-$05FF: the 512 bytes read through the CPU path;
;    $0600-$07FF: the same read back from VRAM after the DMA. Both equal
;    sdd1_tiles.bin.
;  - The picture: 8 x 4 tiles (64 x 32 pixels of rings) at map rows 20-23,
;    columns 12-19 (screen x 96-159, y 160-191).
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
.include "rows.inc"

SNES_HEADER_CHIP "ZT SDD1 SUITE", $32, $43, 6, 0, $33
SNES_VECTORS zt_nmi, zt_irq, zt_reset

R4800 = $4800
R4801 = $4801
R4804 = $4804
TILES_LEN = 512
PIC_TILE  = 128          ; first tile number of the picture
W_CPU   = $0400
W_VRAM  = $0600
W_MASK  = $0300
W_BIT_A = $0301          ; $4801 after the CPU path's last byte
W_BIT_B = $0302          ; $4801 after the DMA
W_PAST  = $0303          ; read one past the snooped address
W_PASTX = $0304          ; the ROM byte there through the LoROM window
W_RAW   = $0305          ; DMA on a channel enabled only in $4800: first byte
W_RAWX  = $0306

.segment "CODE"

main:
  .a16
  .i16
  lda #.loword(str_title)
  jsr rows_screen
  sep #$20
  .a8
  ; Bank register mask.
  lda #$FF
  sta R4804
  lda R4804
  sta W_MASK
  stz R4804

  ; CPU path: channel 1's registers snooped, not started.
  ldx #$8000
  stx A1T0L + $10
  lda #$C0
  sta A1B0 + $10
  ldx #TILES_LEN
  stx DAS0L + $10
  lda #$02
  sta R4800
  sta R4801
  lda f:$C08001            ; one past the snooped address: the ROM
  sta W_PAST
  lda f:$018001
  sta W_PASTX
  ldx #$0000
@cpu:
  lda f:$C08000
  sta W_CPU,x
  inx
  cpx #TILES_LEN
  bne @cpu
  lda R4801
  sta W_BIT_A

  ; A channel enabled only in $4800 moves the raw ROM.
  lda #$01
  sta R4800
  stz R4801
  lda #$01
  sta DMAP0
  lda #<VMDATAL
  sta BBAD0
  ldx #PIC_TILE * 8
  stx VMADDL
  lda #$80
  sta VMAIN
  ldx #$8000
  stx A1T0L
  lda #$C0
  sta A1B0
  ldx #2
  stx DAS0L
  lda #$01
  sta MDMAEN
  ldx #PIC_TILE * 8
  stx VMADDL
  lda RDVRAML
  sta W_RAW
  lda f:$018000
  sta W_RAWX

  ; DMA path: the whole picture into VRAM.
  lda #$01
  sta R4801
  ldx #PIC_TILE * 8
  stx VMADDL
  ldx #$8000
  stx A1T0L
  lda #$C0
  sta A1B0
  ldx #TILES_LEN
  stx DAS0L
  lda #$01
  sta MDMAEN
  lda R4801
  sta W_BIT_B

  ; Read the picture back from VRAM (the first read after the address
  ; only refills the read latch).
  ldx #PIC_TILE * 8
  stx VMADDL
  lda RDVRAMH
  ldx #$0000
@vram:
  lda RDVRAML
  sta W_VRAM,x
  lda RDVRAMH
  sta W_VRAM + 1,x
  inx
  inx
  cpx #TILES_LEN
  bne @vram

  ; The picture on BG1: rows 20-23, columns 12-19.
  rep #$20
  .a16
  ldy #$0000
@maprow:
  tya
  asl a
  asl a
  asl a
  asl a
  asl a
  clc
  adc #ROWPOS(20, 12)
  sta VMADDL
  tya
  asl a
  asl a
  asl a
  clc
  adc #PIC_TILE
  ldx #8
@mapcol:
  sta VMDATAL
  inc a
  dex
  bne @mapcol
  iny
  cpy #4
  bne @maprow

  ldx #.loword(checks)
  jsr rows_run
  jmp rows_idle

.segment "RODATA"
checks:
  .word .loword(n_mask),  W_MASK,  .loword(x_mask),  1
  .word .loword(n_past),  W_PAST,  W_PASTX,          1
  .word .loword(n_cpu),   W_CPU,   .loword(tiles),   TILES_LEN
  .word .loword(n_bita),  W_BIT_A, .loword(x_zero),  1
  .word .loword(n_raw),   W_RAW,   W_RAWX,           1
  .word .loword(n_dma),   W_VRAM,  .loword(tiles),   TILES_LEN
  .word .loword(n_bitb),  W_BIT_B, .loword(x_zero),  1
  .word 0
x_mask: .byte $8F
x_zero: .byte $00
str_title: .asciiz "S-DD1 SUITE"
n_mask:  .asciiz "BANK MASK"
n_past:  .asciiz "ONE PAST"
n_cpu:   .asciiz "CPU PATH"
n_bita:  .asciiz "CPU BIT OFF"
n_raw:   .asciiz "4800 ONLY"
n_dma:   .asciiz "DMA PATH"
n_bitb:  .asciiz "DMA BIT OFF"
tiles:   .incbin "sdd1_tiles.bin"

.segment "FARDATA": far
packed:  .incbin "sdd1_tiles.pack"
