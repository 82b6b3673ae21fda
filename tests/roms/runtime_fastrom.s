; FastROM switching under the CPU: the main loop runs in the $80 mirror of
; its bank and turns FastROM on and off through $420D, each time followed by
; instructions that touch only ROM and work RAM, so the speed of every fetch
; follows the last write to $420D and nothing else. The loop's rounds per
; frame (and with them the work RAM) depend on that speed.
;
; WRAM results: $0000 frames (NMI), $0010 and $0012 the two halves' rounds,
; $7E:2000 and $7E:2002 values mixed from them.
.include "runtime_common.inc"

MEMSEL = $420D

main:
  lda #$80
  sta $4200
  jml $800000 + fast

fast:
  rep #$20
@loop:
  sep #$20
  lda #$01
  sta MEMSEL            ; FastROM on
  rep #$20
  inc $10
  lda $10
  eor #$5A5A
  sta f:$7E2000
  sep #$20
  stz MEMSEL            ; FastROM off
  rep #$20
  inc $12
  lda $12
  clc
  adc f:$7E2000
  sta f:$7E2002
  bra @loop

COUNTING_NMI_HANDLER

irq_handler:
  rti
