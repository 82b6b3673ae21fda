; WAI loop: the main loop waits for each NMI and counts its wake-ups in
; $0040; the handler counts NMIs in $0042.
.include "runtime_common.inc"

main:
  lda #$80
  sta $4200
  rep #$20
@loop:
  wai
  lda $0040
  inc a
  sta $0040
  bra @loop

nmi_handler:
  rep #$20
  pha
  lda $0042
  inc a
  sta $0042
  sep #$20
  lda $4210
  rep #$20
  pla
  rti

irq_handler:
  rti
