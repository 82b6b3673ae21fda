; SuperFX suite: GSU programs carried in the ROM, started by the S-CPU
; through R15 ($301E/$301F), each leaving its result in game-pak RAM.
;
; Rows (ZT_RESULTS + n - 1 = 1 pass, $FF fail; ZT_DETAIL = first failing row):
;  1. delay slots: a taken BRA and a JMP each run the INC after them and
;     skip the next, so R0 counts 2 ($70:0000 word)
;  2. a program written into the cache through $3100-$310F (its line made
;     valid by the last byte) runs at $0000 instead of the ROM there
;     ($70:0002 = $77)
;  3. RAMB waits for the RAM buffer: STB into bank $71 after RAMB 1 and a
;     switch back to bank $70 ($71:0010 = $5A)
;  4. ROMB and GETB wait for the ROM buffer: a byte of bank $01 read
;     through ROMBR:R14 ($70:0004 = $C3)
;  5. the STOP interrupt ends the S-CPU's WAI (NMI off), and $3031 read in
;     the handler has bit 7 set
;  6. the multiplier's costs under CFGR bit 5: 2000 MULTs and 1000 FMULTs
;     each take longer with the slow multiplier (bit 5 clear) than with the
;     fast one
;  7. cache fill costs: a 497-byte program run cold (its lines filled from
;     ROM) takes longer than the same program run again from the cache, with
;     CLSR set and with it clear
;  8. the pixel caches: 512 PLOTs that keep one row of eight pixels (flushed
;     as plain writes) take less time than 512 PLOTs alternating between two
;     rows (each flush a read-modify-write of one pixel)
;
; Rows 6-8 time the chip by counting the S-CPU's polls of SFR until GO
; clears; the counts are kept at POLLS (eight words) for the tests.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
.include "rows.inc"
.include "gsu.inc"

SNES_HEADER_GSU "ZT GSU SUITE", 6, 0
SNES_VECTORS zt_nmi, s_irq, zt_reset

GSU_R14  = $301C
GSU_R15  = $301E
GSU_SFR  = $3030
GSU_SFRH = $3031
GSU_PBR  = $3034
GSU_CFGR = $3037
GSU_SCBR = $3038
GSU_CLSR = $3039
GSU_SCMR = $303A
GSU_CACHE = $3100

IRQ_SEEN = $0120
IRQ_SFR  = $0121
POLLS    = $0130   ; words: MULT slow/fast, FMULT slow/fast, cold/warm CLSR 1,
                   ; cold/warm CLSR 0, plot one row / two rows

.segment "CODE"

.export main
main:
  .a16
  .i16
  sep #$20
  .a8
  stz NMITIMEN
  stz IRQ_SEEN
  stz IRQ_SFR
  lda #$01
  sta GSU_CLSR
  lda #$80
  sta GSU_CFGR          ; STOP interrupts masked for rows 1-4
  stz GSU_SCBR
  lda #$08
  sta GSU_SCMR          ; the GSU owns game-pak RAM while it runs
  stz GSU_PBR

  ldx #gsu_delay
  jsr run_gsu

  ldx #0
@copy:
  lda cached_prog,x
  sta GSU_CACHE,x
  inx
  cpx #16
  bne @copy
  ldx #$0000
  jsr run_gsu

  ldx #gsu_buffers
  jsr run_gsu

  ; Row 5: the interrupt of STOP wakes the CPU.
  stz GSU_CFGR
  cli
  ldx #gsu_spin
  stx GSU_R15
  wai
  sei

  ; Row 6: the multiplier. CFGR bit 7 masks the STOP interrupt again.
  lda #$80
  sta GSU_CFGR
  ldx #gsu_mult_loop
  jsr run_count
  sty POLLS
  lda #$A0
  sta GSU_CFGR
  ldx #gsu_mult_loop
  jsr run_count
  sty POLLS + 2
  lda #$80
  sta GSU_CFGR
  ldx #gsu_fmult_loop
  jsr run_count
  sty POLLS + 4
  lda #$A0
  sta GSU_CFGR
  ldx #gsu_fmult_loop
  jsr run_count
  sty POLLS + 6
  lda #$80
  sta GSU_CFGR

  ; Row 7: cache fills. Another program's CACHE moves the cache base first,
  ; which empties the cache.
  ldx #gsu_other_base
  jsr run_gsu
  ldx #gsu_straight
  jsr run_count
  sty POLLS + 8
  ldx #gsu_straight
  jsr run_count
  sty POLLS + 10
  stz GSU_CLSR
  ldx #gsu_other_base
  jsr run_gsu
  ldx #gsu_straight
  jsr run_count
  sty POLLS + 12
  ldx #gsu_straight
  jsr run_count
  sty POLLS + 14
  lda #$01
  sta GSU_CLSR

  ; Row 8: the pixel caches, 2 bpp, 128 lines, screen at $70:4000.
  lda #$10
  sta GSU_SCBR
  ldx #gsu_plot_one_row
  jsr run_count
  sty POLLS + 16
  ldx #gsu_plot_two_rows
  jsr run_count
  sty POLLS + 18

  ; Results
  ldx #0
  rep #$20
  .a16
  lda f:$700000
  cmp #$0002
  jsr record
  sep #$20
  .a8
  lda f:$700002
  cmp #$77
  jsr record
  lda f:$710010
  cmp #$5A
  jsr record
  lda f:$700004
  cmp #$C3
  jsr record
  lda IRQ_SFR
  and #$80
  ora IRQ_SEEN
  cmp #$81
  jsr record

  ; Row 6: slow - fast >= 8 polls for both multiplications.
  stz ZT_ROW_BAD
  ldy #POLLS
  jsr longer
  ldy #POLLS + 4
  jsr longer
  jsr zt_row_record
  ; Row 7: cold > warm with CLSR set and clear.
  stz ZT_ROW_BAD
  ldy #POLLS + 8
  jsr longer
  ldy #POLLS + 12
  jsr longer
  jsr zt_row_record
  ; Row 8: two rows (read-modify-write) > one row (plain writes).
  stz ZT_ROW_BAD
  rep #$20
  .a16
  lda POLLS + 18
  sta POLLS + 28
  lda POLLS + 16
  sta POLLS + 30
  sep #$20
  .a8
  ldy #POLLS + 28
  jsr longer
  jsr zt_row_record

  ldx #0
@scan:
  lda ZT_RESULTS,x
  cmp #$01
  bne @fail
  inx
  cpx #8
  bne @scan
  lda #ZT_PASS
  sta ZT_STATUS
  bra @done
@fail:
  inx
  txa
  sta ZT_DETAIL
  lda #ZT_FAIL
  sta ZT_STATUS
@done:
  bra @done

; Z from the comparison before the call: 1 when equal, else $FF, at
; ZT_RESULTS + X; X moves on.
record:
  beq @ok
  sep #$20
  .a8
  lda #$FF
  bra @store
@ok:
  sep #$20
  lda #$01
@store:
  sta ZT_RESULTS,x
  inx
  rts

; Marks the row failed unless the word at Y exceeds the word after it by
; at least 8.
longer:
  rep #$20
  .a16
  lda 0,y
  sec
  sbc 2,y
  bcc @bad
  cmp #8
  bcs @ok
@bad:
  sep #$20
  .a8
  lda #1
  sta ZT_ROW_BAD
  rts
@ok:
  sep #$20
  rts

ZT_ROW_RECORDER

; Starts the program at X; Y = the polls of SFR until it stops.
run_count:
  .a8
  ldy #0
  stx GSU_R15
@wait:
  iny
  lda GSU_SFR
  and #$20
  bne @wait
  rts

; Starts the program at X and waits until it stops.
run_gsu:
  .a8
  stx GSU_R15
@wait:
  lda GSU_SFR
  and #$20
  bne @wait
  rts

s_irq:
  pha
  php
  sep #$20
  .a8
  lda GSU_SFRH
  sta IRQ_SFR
  lda #$01
  sta IRQ_SEEN
  plp
  pla
  rti

; ---- GSU programs ----

gsu_delay:
  gsu_ibt 0, 0
  gsu_bra delay_1
  gsu_inc 0             ; delay slot
  gsu_inc 0             ; skipped
delay_1:
  gsu_iwt 8, delay_2
  gsu_jmp 8
  gsu_inc 0             ; delay slot
  gsu_inc 0             ; skipped
delay_2:
  gsu_sm $0000, 0
  gsu_stop
  gsu_nop

; Copied into the cache (16 bytes, one line) and run at $0000.
cached_prog:
  gsu_ibt 0, $77
  gsu_sm $0002, 0
  gsu_stop
  .repeat 9
    gsu_nop
  .endrepeat

gsu_buffers:
  gsu_ibt 0, 1
  gsu_ramb
  gsu_iwt 3, $0010
  gsu_ibt 0, $5A
  gsu_stb 3
  gsu_ibt 0, 0
  gsu_ramb
  gsu_ibt 0, 1
  gsu_romb
  gsu_iwt 14, .loword(far_byte)
  gsu_getb
  gsu_sm $0004, 0
  gsu_stop
  gsu_nop

gsu_spin:
  gsu_iwt 12, 2000
  gsu_iwt 13, spin_loop
spin_loop:
  gsu_loop
  gsu_nop
  gsu_stop
  gsu_nop

; 2000 MULTs and 1000 FMULTs (R12 counts, R13 is the loop's start).
gsu_mult_loop:
  gsu_iwt 12, 2000
  gsu_iwt 13, mult_1
mult_1:
  gsu_mult 6
  gsu_loop
  gsu_nop
  gsu_stop
  gsu_nop

gsu_fmult_loop:
  gsu_iwt 12, 1000
  gsu_iwt 13, fmult_1
fmult_1:
  gsu_fmult
  gsu_loop
  gsu_nop
  gsu_stop
  gsu_nop

; CACHE, then 496 bytes of straight code run from the cache.
gsu_straight:
  gsu_cache
  .repeat 494
    gsu_nop
  .endrepeat
  gsu_stop
  gsu_nop

; 64 times 8 PLOTs: into one row (x 0-7 of line 0) or alternating between
; lines 0 and 8 at x 0. The instruction streams have the same length.
gsu_plot_one_row:
  gsu_ibt 0, 1
  gsu_color
  gsu_iwt 12, 64
  gsu_iwt 13, one_row_1
one_row_1:
  .repeat 8, k
    gsu_ibt 2, 0
    gsu_ibt 1, k
    gsu_plot
  .endrepeat
  gsu_loop
  gsu_nop
  gsu_rpix
  gsu_stop
  gsu_nop

gsu_plot_two_rows:
  gsu_ibt 0, 1
  gsu_color
  gsu_iwt 12, 64
  gsu_iwt 13, two_rows_1
two_rows_1:
  .repeat 8, k
    gsu_ibt 2, (k & 1) * 8
    gsu_ibt 1, 0
    gsu_plot
  .endrepeat
  gsu_loop
  gsu_nop
  gsu_rpix
  gsu_stop
  gsu_nop

; Moves the cache base away from gsu_straight's (emptying the cache).
gsu_other_base:
  gsu_cache
  gsu_stop
  gsu_nop

.segment "FARDATA" : far
  .byte $11, $22
far_byte:
  .byte $C3
