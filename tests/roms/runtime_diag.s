; Run-loop diagnostics ROM (HiROM, 256 KiB). After start-up in bank $C0 it
; moves the direct page there and back, calls a routine at $C2:FC40 with
; JSL and a local one with JSR, then polls the vertical-blank flag at
; $C0:849E (LDA $4212 / BPL, then LDA $4212 / BMI) and counts each blank:
;   $7E:0010 (u16)  blanks seen by the poll loop
;   $7E:0012 (u16)  the value the $C2 routine (called once per blank) left:
;                   the blank count + 1
;   $7E:0014 (u16)  the value the local routine left ($1234)
; When the host sets a nonzero blank limit in $7E:0020 (u16), the loop stops
; there with a WAI once the count reaches it.
.p816
.smart -
.include "header.inc"

SNES_HEADER "ZORVANE RUNTIME DIAG", SNES_MAP_HIROM, 8, 0

.segment "CODE"
reset:
  sei
  clc
  xce
  rep #$38
  .a16
  .i16
  ldx #$1FFF
  txs
  jml f:hi_start

hi_start:
  lda #$0100
  tcd                     ; direct page at $0100
  lda #$0000
  tcd                     ; and back
  sep #$20
  .a8
  pha
  plb                     ; DB = $00
  stz $4200               ; no NMI, no IRQ
  rep #$20
  .a16
  lda #$0041
  jsl f:far_routine
  sta f:$7E0012
  jsr near_routine
  sta f:$7E0014
  lda #$0000
  sta f:$7E0010
  sep #$20
  .a8
  jml f:poll

near_routine:
  .a16
  lda #$1234
  rts

nmi:
zt_irq:
irq:
  rti

.segment "POLL"
  .a8
poll:                     ; $C0:849E
  lda a:$4212
  bpl poll                ; $C0:84A1
@blank:                   ; $C0:84A3
  lda a:$4212
  bmi @blank              ; $C0:84A6
  rep #$20
  .a16
  lda f:$7E0010
  inc a
  sta f:$7E0010
  jsl f:far_routine
  sta f:$7E0012
  lda f:$7E0010           ; a host-set limit at $7E:0020 (0 = none)
  cmp f:$7E0020
  sep #$20
  .a8
  bne poll
@rest:
  wai                     ; the limit reached: wait for good
  bra @rest

.segment "C2CODE"
  .a16
far_routine:              ; $C2:FC40
  inc a
  nop
  rtl

SNES_VECTORS nmi, irq, reset
