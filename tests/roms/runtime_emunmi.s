; NMI in emulation mode: the main loop never leaves emulation mode and runs
; in bank $80 (the LoROM mirror of bank $00). Each pass stores its program
; bank in $20; the handler counts NMIs in $0000. After the handler's RTI the
; loop must still run in bank $80.
.p816
.smart +

.segment "HEADER"
  .byte "ZORVANE RUNTIME TEST "
  .byte $20, $00, $05, $00, $01, $00, $00
  .word $FFFF, $0000

.segment "VECTORS"
  .word 0, 0, nmi_handler, nmi_handler, 0, nmi_handler, 0, nmi_handler
  .word 0, 0, 0, 0, 0, nmi_handler, reset, nmi_handler

.segment "CODE"
reset:
  sei
  jml main + $800000

main:
  lda #$80
  sta $4200
@loop:
  phk
  pla
  sta $20
  inc $10
  bra @loop

nmi_handler:
  pha
  inc $00
  bne @done
  inc $01
@done:
  lda $4210
  pla
  rti
