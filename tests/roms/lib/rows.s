; Result rows of the chip ROMs (see rows.inc).
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "rows.inc"

R_TABLE = $20
R_ROW   = $22
R_FAILS = $24
R_NAME  = $26
R_ACT   = $28
R_EXP   = $2A
R_LEN   = $2C

.segment "CODE"

rows_screen:
  .a16
  .i16
  pha
  lda #$0000
  jsr zt_load_font
  sep #$20
  .a8
  stz BGMODE
  lda #(ROWS_MAP >> 10) << 2
  sta BG1SC
  stz BG12NBA
  lda #$01
  sta TM
  stz CGADD
  ldx #$0000
@pal:
  lda rows_palette,x
  sta CGDATA
  inx
  cpx #8
  bne @pal
  rep #$20
  .a16
  plx
  lda #ROWPOS(1, 1)
  jsr zt_print
  rts

rows_run:
  .a16
  .i16
  stx R_TABLE
  stz R_ROW
  stz R_FAILS
@entry:
  ldy #0
  lda (R_TABLE),y
  bne @more
  jmp @done
@more:
  sta R_NAME
  ldy #2
  lda (R_TABLE),y
  sta R_ACT
  ldy #4
  lda (R_TABLE),y
  sta R_EXP
  ldy #6
  lda (R_TABLE),y
  sta R_LEN
  sep #$20
  .a8
  ldy #$0000
  ldx #$0001
@cmp:
  lda (R_ACT),y
  cmp (R_EXP),y
  beq @same
  ldx #$00FF
@same:
  iny
  cpy R_LEN
  bne @cmp
  txa
  ldx R_ROW
  sta ZT_RESULTS,x
  cmp #$01
  beq @ok
  lda R_FAILS
  bne @ok
  lda R_ROW
  inc a
  sta R_FAILS
@ok:
  rep #$20
  .a16
  lda R_ROW
  clc
  adc #3
  asl a
  asl a
  asl a
  asl a
  asl a
  adc #ROWPOS(0, 1)
  pha
  ldx R_NAME
  jsr zt_print
  pla
  clc
  adc #13
  pha
  ldx R_ROW
  lda ZT_RESULTS,x
  and #$00FF
  ldx #.loword(str_pass)
  cmp #$0001
  beq @say
  ldx #.loword(str_fail)
@say:
  pla
  jsr zt_print
  inc R_ROW
  lda R_TABLE
  clc
  adc #8
  sta R_TABLE
  jmp @entry
@done:
  sep #$20
  .a8
  lda R_FAILS
  sta ZT_DETAIL
  beq @all
  lda #ZT_FAIL
  bra @status
@all:
  lda #ZT_PASS
@status:
  sta ZT_STATUS
  rep #$20
  .a16
  rts

rows_idle:
  sep #$20
  .a8
  lda #$0F
  sta INIDISP
  lda #$80
  sta NMITIMEN
  cli
  rep #$20
  .a16
@spin:
  inc ROWS_SPIN
  bra @spin

rows_palette:
  .word $5000, $7FFF, $03E0, $001F
str_pass: .asciiz "PASS"
str_fail: .asciiz "FAIL"
