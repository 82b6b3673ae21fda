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
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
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

  ldx #0
@scan:
  lda ZT_RESULTS,x
  cmp #$01
  bne @fail
  inx
  cpx #5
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

.segment "FARDATA" : far
  .byte $11, $22
far_byte:
  .byte $C3
