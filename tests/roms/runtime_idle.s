; Idle loop: the main loop polls a flag in bank $7E that only the NMI
; handler sets. Between NMIs the loop repeats one state without writes or
; volatile reads, so the bridge may skip it; the work done per NMI, and so
; work RAM, must not depend on that.
.include "runtime_common.inc"

main:
  lda #$80
  sta $4200
@wait:
  lda f:$7E1000
  beq @wait
  lda #$00
  sta f:$7E1000
  ; The NMI frame left the interrupted address below the stack pointer; it
  ; depends on where the wait was cut, so it is cleared to keep work RAM a
  ; function of the work alone.
  rep #$20
  stz $1FFC
  stz $1FFE
  lda f:$7E1002      ; a little work per frame
  clc
  adc #$0123
  sta f:$7E1002
  eor f:$7E1004
  asl a
  sta f:$7E1004
  sep #$20
  bra @wait

nmi_handler:
  php
  sep #$20
  pha
  lda #$01
  sta f:$7E1000
  lda $4210
  pla
  plp
  rti

irq_handler:
  rti
