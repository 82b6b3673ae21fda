; CPU-bound workload for the speed benchmark: table walks, 16-bit
; arithmetic, shifts, calls and stores to work RAM, never idle. The NMI
; handler counts frames in $0000.
.include "runtime_common.inc"

main:
  lda #$80
  sta $4200
  rep #$30
@outer:
  ldx #$0000
@inner:
  lda f:$7E2000,x
  clc
  adc table,x
  sta f:$7E2000,x
  jsr mix
  inx
  inx
  cpx #$0100
  bne @inner
  lda $0004
  inc a
  sta $0004
  bra @outer

mix:
  pha
  asl a
  eor $0002
  lsr a
  ror a
  sta $0002
  sep #$20
  lda $0006
  adc #$11
  sta $0006
  rep #$20
  pla
  rts

COUNTING_NMI_HANDLER

irq_handler:
  rti

.segment "RODATA"
table:
  .repeat 128, i
    .word (i * 2654435761) & $FFFF
  .endrepeat
