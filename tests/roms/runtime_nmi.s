; NMI counter: the handler counts NMIs in $0000 (16-bit); the main loop
; keeps writing so it never idles. The count must follow the frame count.
.include "runtime_common.inc"

main:
  lda #$80
  sta $4200          ; NMI on
  rep #$20
@loop:
  lda $0010
  inc a
  sta $0010
  bra @loop

nmi_handler:
  rep #$20
  pha
  lda $0000
  inc a
  sta $0000
  sep #$20
  lda $4210          ; acknowledge
  rep #$20
  pla
  rti

irq_handler:
  rti
