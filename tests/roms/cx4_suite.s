; CX4 suite: HG51B programs carried in bank $01 of the ROM (program base
; $018000, LoROM layout on the chip's bus), started by the S-CPU through
; $7F4D-$7F4F; results come back through the chip's registers and RAM.
;
; Rows (ZT_RESULTS + n - 1 = 1 pass, $FF fail; ZT_DETAIL = first failing row):
;  1. shifts by 0, 24 and 25: LSR 0 keeps A, LSR 24 gives 0, ASR 24 the
;     sign, ROR 24 and SHL 25 keep A
;  2. page 0 runs on into page 1 (the page P names) and the end of page 1
;     stops the chip after its last word ran
;  3. the 8-entry call stack: nine nested calls drop the oldest return
;     address, so the last return pops an emptied entry and lands on word
;     0 of program page 0 (the shift program runs again), not after the
;     first call
;  4. with both cache pages locked a program whose page is not cached
;     stops at once; unlocked it runs
;  5. bus transfers: a ROM byte read through register $2F and the wait
;     instruction, a byte written into the chip's RAM through $2E
;  6. a RAM address above 3071 loses 1024 ($C10 lands at $810)
;  7. reading $7F4F does not start the chip; writing it does
;  8. suspend: a counting loop stands still while suspended and goes on
;     after resume and after a suspension with a duration
;  9. the chip's IRQ reaches the S-CPU when $7F51 bit 0 is clear, once
;     (acknowledged through $7F5E), and not while it is set
; 10. a ROM-to-ROM DMA locks the chip: a later start runs nothing
;
; The screen shows "CX4 SUITE" and "PASS", or "FAIL ROW" and the failing
; row's number.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
.include "rows.inc"
.include "hg51b.inc"

SNES_HEADER_CX4 "ZT CX4 SUITE", 6
SNES_VECTORS zt_nmi, s_irq, zt_reset

CX4_DMA_SRC  = $7F40
CX4_DMA_LEN  = $7F43
CX4_DMA_DST  = $7F45
CX4_BASE     = $7F49
CX4_LOCK     = $7F4C
CX4_PAGE     = $7F4D
CX4_START    = $7F4F
CX4_WAITS    = $7F50
CX4_IRQOFF   = $7F51
CX4_MAP      = $7F52
CX4_HALT     = $7F53
CX4_SUSPEND  = $7F55
CX4_SUSPEND7 = $7F5C
CX4_RESUME   = $7F5D
CX4_STATUS   = $7F5E     ; read: status; write: clear the IRQ
CX4_R0       = $7F80

BG_MAP = $1000                              ; BG1 map, word address in VRAM

.segment "BSS"
str_digit:
  .res 2                     ; the failing row's digit and the string's end
.segment "CODE"

IRQ_COUNT = $0120
SAVED     = $0124        ; 3 bytes

.macro set24 reg, value
  lda #<(value)
  sta CX4_R0 + 3 * (reg)
  lda #>(value)
  sta CX4_R0 + 3 * (reg) + 1
  lda #^(value)
  sta CX4_R0 + 3 * (reg) + 2
.endmacro

; Z set when general register `reg` holds `value`.
.macro is24 reg, value
  .local done
  lda CX4_R0 + 3 * (reg)
  cmp #<(value)
  bne done
  lda CX4_R0 + 3 * (reg) + 1
  cmp #>(value)
  bne done
  lda CX4_R0 + 3 * (reg) + 2
  cmp #^(value)
done:
.endmacro

; A clear Z marks the current row failed.
.macro check
  .local ok
  beq ok
  lda #1
  sta ZT_ROW_BAD
ok:
.endmacro

; Starts the program at word `pc` of program page `page`.
.macro run page, pc
  lda #<(page)
  sta CX4_PAGE
  lda #>(page)
  sta CX4_PAGE + 1
  lda #(pc)
  sta CX4_START
.endmacro

.segment "CODE"

.export main
main:
  .a16
  .i16
  sep #$20
  .a8
  stz NMITIMEN
  stz IRQ_COUNT
  ldx #0                  ; row index
  stz CX4_MAP             ; LoROM layout on the chip's bus
  lda #1
  sta CX4_IRQOFF
  lda #<cx4_prog
  sta CX4_BASE
  lda #>cx4_prog
  sta CX4_BASE + 1
  lda #^cx4_prog
  sta CX4_BASE + 2

  ; Row 1: shifts.
  stz ZT_ROW_BAD
  set24 0, $812345
  run 0, 0
  jsr wait_idle
  is24 1, $812345
  check
  is24 2, $000000
  check
  is24 3, $FFFFFF
  check
  is24 4, $812345
  check
  is24 5, $812345
  check
  jsr zt_row_record

  ; Row 2: page 0 into page 1 (the first load went into cache page 1, so
  ; this one fills page 0).
  stz ZT_ROW_BAD
  run 2, 0
  jsr wait_idle
  is24 3, $000033
  check
  is24 4, $000077
  check
  jsr zt_row_record

  ; Row 3: the call stack.
  stz ZT_ROW_BAD
  set24 1, 0
  set24 2, $000099
  run 4, 3
  jsr wait_idle
  is24 1, $812345
  check
  is24 2, 0
  check
  jsr zt_row_record

  ; Row 4: both pages locked.
  stz ZT_ROW_BAD
  set24 5, 0
  lda #3
  sta CX4_LOCK
  run 5, 0
  jsr wait_idle
  is24 5, 0
  check
  stz CX4_LOCK
  run 5, 0
  jsr wait_idle
  is24 5, $000011
  check
  jsr zt_row_record

  ; Row 5: bus transfers.
  stz ZT_ROW_BAD
  set24 8, bus_byte
  set24 9, $006200
  lda #$21
  sta CX4_WAITS           ; ROM 1, RAM 2
  run 6, 0
  jsr wait_idle
  lda f:bus_byte
  cmp CX4_R0 + 3 * 7
  check
  lda $6200
  cmp #$5C
  check
  jsr zt_row_record

  ; Row 6: RAM above 3071.
  stz ZT_ROW_BAD
  set24 11, $000C10
  run 7, 0
  jsr wait_idle
  lda $6810
  cmp #$9A
  check
  jsr zt_row_record

  ; Row 7: reading the start register.
  stz ZT_ROW_BAD
  set24 12, 0
  lda #8
  sta CX4_PAGE
  stz CX4_PAGE + 1
  lda CX4_START
  jsr delay
  lda CX4_STATUS
  and #$40
  check
  is24 12, 0
  check
  lda #0
  sta CX4_START
  jsr wait_idle
  is24 12, $000042
  check
  jsr zt_row_record

  ; Row 8: suspend.
  stz ZT_ROW_BAD
  set24 10, 0
  run 9, 0
  jsr delay
  sta CX4_SUSPEND
  jsr save10
  jsr delay
  jsr same10
  check
  sta CX4_RESUME
  jsr delay
  jsr same10
  beq @moved_not          ; must have moved
  lda #0                  ; Z set: fine
  bra @moved
@moved_not:
  lda #1
@moved:
  check
  jsr save10
  sta CX4_SUSPEND7
  jsr delay
  jsr same10
  bne @ok8
  lda #1
  sta ZT_ROW_BAD
@ok8:
  sta CX4_HALT
  jsr wait_idle
  jsr zt_row_record

  ; Row 9: the IRQ.
  stz ZT_ROW_BAD
  stz CX4_IRQOFF
  cli
  run 0, 0
  ldy #0
@irq_wait:
  lda IRQ_COUNT
  bne @irq_seen
  dey
  bne @irq_wait
@irq_seen:
  jsr wait_idle
  lda #1
  sta CX4_IRQOFF
  run 0, 0
  jsr wait_idle
  jsr delay
  sei
  lda IRQ_COUNT
  cmp #1
  check
  jsr zt_row_record

  ; Row 10: the ROM-to-ROM DMA lock.
  stz ZT_ROW_BAD
  set24 1, 0
  lda #<cx4_prog
  sta CX4_DMA_SRC
  lda #>cx4_prog
  sta CX4_DMA_SRC + 1
  lda #^cx4_prog
  sta CX4_DMA_SRC + 2
  lda #4
  sta CX4_DMA_LEN
  stz CX4_DMA_LEN + 1
  lda #<(cx4_prog + $100)
  sta CX4_DMA_DST
  lda #>(cx4_prog + $100)
  sta CX4_DMA_DST + 1
  lda #^(cx4_prog + $100)
  sta CX4_DMA_DST + 2
  jsr delay
  run 0, 0
  jsr delay
  is24 1, 0
  check
  jsr zt_row_record

  ldx #0
@scan:
  lda ZT_RESULTS,x
  cmp #$01
  bne @fail
  inx
  cpx #10
  bne @scan
  lda #ZT_PASS
  sta ZT_STATUS
  bra @show
@fail:
  inx
  txa
  sta ZT_DETAIL
  lda #ZT_FAIL
  sta ZT_STATUS
@show:
  jsr show
@done:
  bra @done

; The verdict on BG1 (mode 0, white text on dark blue), then the screen on.
show:
  .a8
  rep #$30
  .a16
  lda #$0000
  jsr zt_load_font
  sep #$20
  .a8
  stz BGMODE
  lda #(BG_MAP >> 10) << 2
  sta BG1SC
  stz BG12NBA
  lda #$01
  sta TM
  stz CGADD
  ldx #$0000
@pal:
  lda palette,x
  sta CGDATA
  inx
  cpx #4
  bne @pal
  rep #$20
  .a16
  lda #BG_MAP + 2 * 32 + 2
  ldx #.loword(str_title)
  jsr zt_print
  sep #$20
  .a8
  lda ZT_STATUS
  cmp #ZT_PASS
  rep #$20
  .a16
  bne @failed
  lda #BG_MAP + 4 * 32 + 2
  ldx #.loword(str_pass)
  jsr zt_print
  bra @on
@failed:
  lda #BG_MAP + 4 * 32 + 2
  ldx #.loword(str_fail)
  jsr zt_print
  lda ZT_DETAIL
  and #$00FF
  clc
  adc #'0'                   ; rows 1-9 as digits, row 10 as ":"
  sta str_digit
  lda #BG_MAP + 4 * 32 + 11
  ldx #str_digit
  jsr zt_print
@on:
  sep #$20
  .a8
  lda #$0F
  sta INIDISP
  rts

palette:
  .word $2800, $7FFF          ; colour 0 dark blue, colour 1 white
str_title:
  .asciiz "CX4 SUITE"
str_pass:
  .asciiz "PASS"
str_fail:
  .asciiz "FAIL ROW"

ZT_ROW_RECORDER

; Waits until the chip neither runs nor is busy.
wait_idle:
  lda CX4_STATUS
  and #$C0
  bne wait_idle
  rts

delay:
  ldy #$0800
@d:
  dey
  bne @d
  rts

save10:
  lda CX4_R0 + 30
  sta SAVED
  lda CX4_R0 + 31
  sta SAVED + 1
  lda CX4_R0 + 32
  sta SAVED + 2
  rts

; Z set when r10 still holds the saved value.
same10:
  lda CX4_R0 + 30
  cmp SAVED
  bne @out
  lda CX4_R0 + 31
  cmp SAVED + 1
  bne @out
  lda CX4_R0 + 32
  cmp SAVED + 2
@out:
  rts

s_irq:
  pha
  php
  sep #$20
  .a8
  inc IRQ_COUNT
  sta CX4_STATUS          ; acknowledge
  plp
  pla
  rti

; ---- CX4 programs: one page (256 words) each ----

.segment "FARDATA" : far
cx4_prog:

; Page 0: shifts of r0 into r1-r5.
  hg_ld HG_R0 + 0
  hg_lsri 0
  hg_st HG_R0 + 1
  hg_ld HG_R0 + 0
  hg_lsri 24
  hg_st HG_R0 + 2
  hg_ld HG_R0 + 0
  hg_asri 24
  hg_st HG_R0 + 3
  hg_ld HG_R0 + 0
  hg_rori 24
  hg_st HG_R0 + 4
  hg_ld HG_R0 + 0
  hg_shli 25
  hg_st HG_R0 + 5
  hg_stop

; Page 2: P = 3, then nothing until the end of the page.
  hg_org cx4_prog + 2 * 512, 0
  hg_setp 3
; Page 3: reached through the end of page 0; its last word runs, then the
; chip stops.
  hg_org cx4_prog + 3 * 512, 0
  hg_lda $33
  hg_st HG_R0 + 3
  hg_org cx4_prog + 3 * 512, 254
  hg_lda $77
  hg_st HG_R0 + 4

; Page 4: started at word 3; nine nested calls.
  hg_org cx4_prog + 4 * 512, 0
  hg_lda $55
  hg_st HG_R0 + 2
  hg_stop
  hg_call 7
  hg_lda $AA
  hg_st HG_R0 + 2
  hg_stop
  .repeat 8, i
    hg_call 9 + 2 * i
    hg_ret
  .endrepeat
  hg_ret

; Page 5: r5 = $11.
  hg_org cx4_prog + 5 * 512, 0
  hg_lda $11
  hg_st HG_R0 + 5
  hg_stop

; Page 6: bus read of the byte r8 names into r7; bus write of $5C to r9.
  hg_org cx4_prog + 6 * 512, 0
  hg_ldbusaddr HG_R0 + 8
  hg_ld HG_BUSROM
  hg_wait
  hg_stbus HG_R0 + 7
  hg_ldbusaddr HG_R0 + 9
  hg_busdata $5C
  hg_st HG_BUSRAM
  hg_wait
  hg_stop

; Page 7: RAM[r11] = $9A.
  hg_org cx4_prog + 7 * 512, 0
  hg_lda $9A
  hg_st HG_RAMDATA
  hg_ld HG_R0 + 11
  hg_ramw 0
  hg_stop

; Page 8: r12 = $42.
  hg_org cx4_prog + 8 * 512, 0
  hg_lda $42
  hg_st HG_R0 + 12
  hg_stop

; Page 9: r10 counts up forever.
  hg_org cx4_prog + 9 * 512, 0
  hg_ld HG_R0 + 10
  hg_addi 1, 0
  hg_st HG_R0 + 10
  hg_jmp 0

  hg_org cx4_prog + 10 * 512, 0
bus_byte:
  .byte $C7
