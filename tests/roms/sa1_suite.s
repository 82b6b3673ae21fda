; SA-1 suite: code for both CPUs in one image (map mode $23, 8 KiB BW-RAM).
;
; The S-CPU sets the SA-1's vectors, starts it through $2200 and sleeps in
; WAI until the SA-1 interrupts it. The SA-1 meanwhile runs its cases and
; leaves the results in I-RAM and BW-RAM: the arithmetic unit, normal DMA
; ROM -> I-RAM and I-RAM -> BW-RAM, the bit reader over a ROM table, two
; type-2 conversion rows, timer IRQs in H/V and linear mode, and a 16x8
; bitmap drawn through the bitmap view. The CPUs then trade SMEG/CMEG
; messages, the SA-1 interrupts the S-CPU once more while it runs, and the
; S-CPU reads the bitmap as tiles through type-1
; conversion, both into WRAM and by DMA into VRAM, where BG1 shows them.
;
; What tests read back:
;  - ZT_STATUS PASS/FAIL, ZT_DETAIL = first failing row (1-based),
;    ZT_RESULTS + n = 1 (pass) or $FF for row n, in the order of `checks`;
;    every row is also printed on BG1 with PASS or FAIL.
;  - WRAM $0400-$041F: the bitmap's bytes as drawn (2 bits per pixel, 16
;    pixels a line, 8 lines); $0440-$045F: the same read as two 2bpp tiles.
;  - The picture: the two converted tiles at BG1 map row 20, columns 2-3
;    (screen x 16-31, y 160-167), in palette colours 0-3.
;  - BW-RAM bytes 0-3 "SA1!" (the battery file).
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
.include "rows.inc"

SNES_HEADER_SA1 "ZT SA1 SUITE", 6, 3
SNES_VECTORS zt_nmi, s_irq, zt_reset

; SA-1 registers
CCNT  = $2200
SIE   = $2201
SIC   = $2202
CRV   = $2203
CNV   = $2205
CIV   = $2207
SCNT  = $2209
CIE   = $220A
CIC   = $220B
TMC   = $2210
HCNT  = $2212
CBWE  = $2227
CIWP  = $222A
DCNT  = $2230
CDMA  = $2231
SDA   = $2232
DDA   = $2235
DTC   = $2238
BBF   = $223F
BRF   = $2240
MCNT  = $2250
MA    = $2251
MB    = $2253
VBD   = $2258
VDA   = $2259
SFR   = $2300
CFR   = $2301
MR    = $2306
OVF   = $230B
VDP   = $230C

; I-RAM as the SA-1 sees it ($0000); the S-CPU sees it at $3000.
R_MUL    = $10   ; 5 bytes
R_DIV    = $18   ; 4
R_MAC    = $20   ; 6: MR, OF
R_MACOF  = $28   ; 6
R_BITS   = $30   ; 9
T_COUNT  = $40
T_BAD    = $41
R_TMHV   = $46   ; 2: count, missing timer flags
R_TMLIN  = $48   ; 2
V_Y      = $60
V_X      = $61
V_T      = $62
SPIN     = $80
DMA_DST  = $0100
CONV2    = $0200

; WRAM of the S-CPU
W_IRQS   = $0300
W_SFR    = $0302
W_WAKE   = $0304
W_MSG    = $0305
W_RUNIRQ = $0306
W_BITMAP = $0400
W_TILES  = $0440
W_SPIN   = ROWS_SPIN   ; counted by rows_idle

MAP      = $1000
.define MAPPOS(row, col) MAP + (row) * 32 + (col)

.segment "CODE"

; ---------------------------------------------------------------------------
; S-CPU

main:
  .a16
  .i16
  lda #.loword(sa1_main)
  sta CRV
  lda #.loword(sa1_nmi)
  sta CNV
  lda #.loword(sa1_irq)
  sta CIV
  sep #$20
  .a8
  lda #$80
  sta SIE                 ; the SA-1's IRQ reaches the S-CPU
  stz CCNT                ; lift RESB: the SA-1 starts at CRV
  cli
  wai                     ; woken only by the SA-1 (NMI is off)
  sei
  lda W_IRQS
  cmp #1
  bne @nowake
  lda W_SFR
  and #$80
  beq @nowake
  lda #1
  sta W_WAKE
@nowake:

  ; Messages: SMEG 9 out, CMEG 6 back.
  lda #$09
  sta CCNT
  ldx #$0000
@msg:
  dex
  beq @nomsg
  lda SFR
  and #$0F
  cmp #$06
  bne @msg
  lda #1
  sta W_MSG
@nomsg:

  ; An IRQ while the S-CPU runs: SMEG 10 asks the SA-1 for one, and the
  ; S-CPU's loop must be cut short by it within a few passes.
  lda #$0A
  sta CCNT
  cli
  ldx #$0000
@irqwait:
  inx
  cpx #1000
  beq @late
  lda W_IRQS
  cmp #2
  bne @irqwait
  lda #1
  sta W_RUNIRQ
@late:
  sei

  ; The bitmap as drawn, then read as tiles through type-1 conversion.
  ldx #$0000
@raw:
  lda $6800,x             ; BW-RAM $0800 through the window (BMAPS 0)
  sta W_BITMAP,x
  inx
  cpx #32
  bne @raw
  lda #$06                ; CDMA: 2 characters a line, 2 bits per pixel
  sta CDMA
  rep #$20
  .a16
  lda #$0800
  sta SDA
  sep #$20
  .a8
  stz SDA + 2
  stz DDA + 2
  rep #$20
  .a16
  lda #$0400
  sta DDA                 ; the middle byte starts conversion type 1
  sep #$20
  .a8
  ldx #$0000
@tiles:
  lda f:$400800,x
  sta W_TILES,x
  inx
  cpx #32
  bne @tiles
  ; The same tiles by DMA into VRAM (tile 96 = word $0300).
  lda #$80
  sta VMAIN
  ldx #$0300
  stx VMADDL
  lda #$01
  sta DMAP0
  lda #<VMDATAL
  sta BBAD0
  ldx #$0800
  stx A1T0L
  lda #$40
  sta A1B0
  ldx #32
  stx DAS0L
  lda #$01
  sta MDMAEN
  lda #$80
  sta CDMA                ; end of conversion
  rep #$20
  .a16

  jsr screen_setup
  ldx #.loword(checks)
  jsr rows_run

  jmp rows_idle

; The S-CPU's IRQ: the SA-1's line, acknowledged through SIC.
s_irq:
  rep #$20
  .a16
  pha
  sep #$20
  .a8
  lda SFR
  sta W_SFR
  lda #$80
  sta SIC
  rep #$20
  .a16
  inc W_IRQS
  pla
  rti

screen_setup:
  .a16
  .i16
  lda #.loword(str_title)
  jsr rows_screen
  ; The converted tiles.
  lda #MAPPOS(20, 2)
  sta VMADDL
  lda #96
  sta VMDATAL
  lda #97
  sta VMDATAL
  rts

; ---------------------------------------------------------------------------
; SA-1 (its I-RAM at $0000, direct page and stack in it)

sa1_main:
  sei
  clc
  xce
  sep #$20
  .a8
  lda #$FF
  sta CIWP                ; I-RAM writable (cleared by the start)
  lda #$80
  sta CBWE                ; BW-RAM writable
  rep #$30
  .a16
  .i16
  ldx #$07FF
  txs
  lda #$0000
  tcd
  lda #$4153              ; "SA1!" at BW-RAM 0
  sta f:$400000
  lda #$2131
  sta f:$400002

  ; Multiply -1 x 1.
  sep #$20
  .a8
  stz MCNT
  rep #$20
  .a16
  lda #$FFFF
  sta MA
  lda #$0001
  sta MB
  lda MR
  sta R_MUL
  lda MR + 2
  sta R_MUL + 2
  sep #$20
  .a8
  lda MR + 4
  sta R_MUL + 4

  ; Divide -7 by 2.
  lda #$01
  sta MCNT
  rep #$20
  .a16
  lda #$FFF9
  sta MA
  lda #$0002
  sta MB
  lda MR
  sta R_DIV
  lda MR + 2
  sta R_DIV + 2

  ; Cumulative 1000 x 1000, three times.
  sep #$20
  .a8
  lda #$02
  sta MCNT
  rep #$20
  .a16
  ldx #3
@mac:
  lda #1000
  sta MA
  lda #1000
  sta MB
  dex
  bne @mac
  ldy #R_MAC
  jsr sa1_store_mr

  ; Cumulative -1 x 1 from 0: 40 bits of ones and the overflow flag.
  sep #$20
  .a8
  lda #$02
  sta MCNT
  rep #$20
  .a16
  lda #$FFFF
  sta MA
  lda #$0001
  sta MB
  ldy #R_MACOF
  jsr sa1_store_mr

  ; DMA ROM -> I-RAM, 16 bytes.
  sep #$20
  .a8
  lda #$80
  sta DCNT
  rep #$20
  .a16
  lda #16
  sta DTC
  lda #.loword(dma_src)
  sta SDA
  sep #$20
  .a8
  stz SDA + 2
  stz DDA + 2
  stz DDA
  lda #>DMA_DST
  sta DDA + 1             ; starts the transfer
  lda #$20
  sta CIC

  ; DMA I-RAM -> BW-RAM $1000, 16 bytes.
  lda #$86
  sta DCNT
  rep #$20
  .a16
  lda #16
  sta DTC
  lda #DMA_DST
  sta SDA
  lda #$1000
  sta DDA
  sep #$20
  .a8
  stz SDA + 2
  stz DDA + 2             ; starts the transfer
  lda #$20
  sta CIC

  ; Bit reader: auto-increment widths 3, 5, 16, 4, then one manual step.
  rep #$20
  .a16
  lda #.loword(bits_src)
  sta VDA
  sep #$20
  .a8
  stz VDA + 2
  lda #$83
  sta VBD
  rep #$20
  .a16
  lda VDP
  sta R_BITS
  sep #$20
  .a8
  lda #$85
  sta VBD
  rep #$20
  .a16
  lda VDP
  sta R_BITS + 2
  sep #$20
  .a8
  lda #$80
  sta VBD
  rep #$20
  .a16
  lda VDP
  sta R_BITS + 4
  sep #$20
  .a8
  lda #$84
  sta VBD
  rep #$20
  .a16
  lda VDP
  sta R_BITS + 6
  lda #.loword(bits_src)
  sta VDA
  sep #$20
  .a8
  stz VDA + 2
  lda #$04
  sta VBD                 ; manual: the write advances 4 bits
  lda VDP
  sta R_BITS + 8

  ; Type-2 conversion, 4 bits per pixel, two rows into I-RAM $0200.
  lda #$01
  sta CDMA
  lda #$A0
  sta DCNT
  stz DDA
  lda #>CONV2
  sta DDA + 1
  ldx #$0000
@brf:
  lda conv2_px,x
  sta BRF,x
  inx
  cpx #16
  bne @brf
  stz DCNT

  ; Bitmap view, 2 bits per pixel: pixel (x, y) at index $2000 + y * 16 + x
  ; (BW-RAM byte $0800 on) gets (x + 3y + x / 4 + y / 4) & 3.
  lda #$80
  sta BBF
  ldx #$2000
  stz V_Y
@by:
  lda V_Y
  asl a
  adc V_Y                 ; 3y (carry clear: y < 8)
  sta V_T
  lda V_Y
  lsr a
  lsr a
  clc
  adc V_T
  sta V_T
  stz V_X
@bx:
  lda V_X
  lsr a
  lsr a
  clc
  adc V_X
  adc V_T
  and #$03
  sta f:$600000,x
  inx
  inc V_X
  lda V_X
  cmp #16
  bne @bx
  inc V_Y
  lda V_Y
  cmp #8
  bne @by

  ; Timer IRQs: H/V mode with HEN (every line at H = $40 dots), then
  ; linear mode with HEN (every 2048 clocks); five each.
  stz T_COUNT
  stz T_BAD
  rep #$20
  .a16
  lda #$0040
  sta HCNT
  sep #$20
  .a8
  lda #$40
  sta CIE
  lda #$01
  sta TMC
  cli
@hv:
  lda T_COUNT
  cmp #5
  bcc @hv
  sei
  lda T_COUNT
  sta R_TMHV
  lda T_BAD
  sta R_TMHV + 1
  stz T_COUNT
  stz T_BAD
  rep #$20
  .a16
  lda #$0100
  sta HCNT
  sep #$20
  .a8
  lda #$81
  sta TMC
  cli
@lin:
  lda T_COUNT
  cmp #5
  bcc @lin
  sei
  lda T_COUNT
  sta R_TMLIN
  lda T_BAD
  sta R_TMLIN + 1
  stz CIE

  ; Ready for type-1 conversion, then wake the S-CPU (CMEG 5).
  lda #$B0
  sta DCNT
  lda #$85
  sta SCNT
@smeg:
  lda CFR
  and #$0F
  cmp #$09
  bne @smeg
  lda #$06
  sta SCNT
@smeg2:
  lda CFR
  and #$0F
  cmp #$0A
  bne @smeg2
  lda #$87                ; IRQ to the S-CPU, CMEG 7
  sta SCNT
  rep #$20
  .a16
@spin:
  inc SPIN
  bra @spin

; Y = I-RAM address: MR (5 bytes), then OF.
sa1_store_mr:
  .a16
  .i16
  lda MR
  sta 0,y
  lda MR + 2
  sta 2,y
  sep #$20
  .a8
  lda MR + 4
  sta 4,y
  lda OVF
  sta 5,y
  rep #$20
  .a16
  rts

; The SA-1's timer IRQ: counts, notes a missing timer flag, and stops the
; timer at five.
sa1_irq:
  rep #$20
  .a16
  pha
  sep #$20
  .a8
  lda CFR
  and #$40
  bne @flag
  inc T_BAD
@flag:
  lda #$40
  sta CIC
  inc T_COUNT
  lda T_COUNT
  cmp #5
  bne @out
  stz TMC
@out:
  rep #$20
  .a16
  pla
  rti

sa1_nmi:
  rti

; ---------------------------------------------------------------------------
.segment "RODATA"

dma_src:
  .byte $11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $F0, $0F

bits_src:
  .byte $B4, $6D, $1F, $E2, $00, $00, $00, $00

conv2_px:
  .byte 0, 1, 2, 3, 4, 5, 6, 7
  .byte 15, 14, 13, 12, 11, 10, 9, 8

; Expected values, worked out from the rules of each unit.
x_mul:    .byte $FF, $FF, $FF, $FF, $00
x_div:    .byte $FC, $FF, $01, $00                   ; remainder 1, quotient -4
x_mac:    .byte $C0, $C6, $2D, $00, $00, $00         ; 3,000,000, no overflow
x_macof:  .byte $FF, $FF, $FF, $FF, $FF, $80         ; 40 ones, OF set
x_bits:   .byte $B4, $6D, $B6, $ED, $6D, $1F, $E2, $00, $DB
x_conv2a: .byte $55, $33, $AA, $CC                   ; planes 0-1 of rows 0-1
x_conv2b: .byte $0F, $00, $F0, $FF                   ; planes 2-3
x_timer:  .byte 5, 0
x_one:    .byte 1
x_bitmap:
  .byte $E4, $39, $4E, $93, $93, $E4, $39, $4E, $4E, $93, $E4, $39, $39, $4E, $93, $E4
  .byte $39, $4E, $93, $E4, $E4, $39, $4E, $93, $93, $E4, $39, $4E, $4E, $93, $E4, $39
x_tiles:
  .byte $5A, $36, $A5, $93, $5A, $C9, $A5, $6C, $A5, $6C, $5A, $36, $A5, $93, $5A, $C9
  .byte $5A, $C9, $A5, $6C, $5A, $36, $A5, $93, $A5, $93, $5A, $C9, $A5, $6C, $5A, $36

; name, actual (bank $00), expected, length
checks:
  .word .loword(n_wake),   W_WAKE,           .loword(x_one),    1
  .word .loword(n_msg),    W_MSG,            .loword(x_one),    1
  .word .loword(n_runirq), W_RUNIRQ,         .loword(x_one),    1
  .word .loword(n_mul),    $3000 + R_MUL,    .loword(x_mul),    5
  .word .loword(n_div),    $3000 + R_DIV,    .loword(x_div),    4
  .word .loword(n_mac),    $3000 + R_MAC,    .loword(x_mac),    6
  .word .loword(n_macof),  $3000 + R_MACOF,  .loword(x_macof),  6
  .word .loword(n_dma1),   $3000 + DMA_DST,  .loword(dma_src),  16
  .word .loword(n_dma2),   $7000,            .loword(dma_src),  16
  .word .loword(n_bits),   $3000 + R_BITS,   .loword(x_bits),   9
  .word .loword(n_conv2a), $3000 + CONV2,    .loword(x_conv2a), 4
  .word .loword(n_conv2b), $3010 + CONV2,    .loword(x_conv2b), 4
  .word .loword(n_tmhv),   $3000 + R_TMHV,   .loword(x_timer),  2
  .word .loword(n_tmlin),  $3000 + R_TMLIN,  .loword(x_timer),  2
  .word .loword(n_bitmap), W_BITMAP,         .loword(x_bitmap), 32
  .word .loword(n_conv1),  W_TILES,          .loword(x_tiles),  32
  .word 0

str_title:  .asciiz "SA-1 SUITE"
n_wake:     .asciiz "WAI WAKE"
n_msg:      .asciiz "MESSAGES"
n_runirq:   .asciiz "IRQ IN RUN"
n_mul:      .asciiz "MULTIPLY"
n_div:      .asciiz "DIVIDE"
n_mac:      .asciiz "CUMULATIVE"
n_macof:    .asciiz "OVERFLOW"
n_dma1:     .asciiz "DMA ROM"
n_dma2:     .asciiz "DMA BWRAM"
n_bits:     .asciiz "BIT READER"
n_conv2a:   .asciiz "CONV2 LOW"
n_conv2b:   .asciiz "CONV2 HIGH"
n_tmhv:     .asciiz "TIMER HV"
n_tmlin:    .asciiz "TIMER LIN"
n_bitmap:   .asciiz "BITMAP"
n_conv1:    .asciiz "CONV1"
