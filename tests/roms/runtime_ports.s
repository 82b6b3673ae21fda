; Port traffic and trace triggers: one COP, one call into work RAM below
; $8000 from ROM code, then CPU writes to $2140 as fast as the loop goes
; (about 5400 a frame), the value counting up.
.include "runtime_common.inc"

main:
  .byte $02, $00      ; COP #$00: the COP vector returns at once
  lda #$60
  sta $0100          ; RTS at $00:0100
  jsr $0100          ; execution below $8000, entered from ROM
  lda #$00
@loop:
  sta $2140
  inc a
  bra @loop

nmi_handler:
irq_handler:
  rti
