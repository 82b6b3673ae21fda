; IRQ at a programmed line: vertical IRQ at line 100. The handler latches
; the beam counters and keeps the last line in $0030 and a count in $0032.
.include "runtime_common.inc"

main:
  lda #100
  sta $4209
  stz $420A          ; VTIME = 100
  lda #$20
  sta $4200          ; vertical IRQ on, NMI off
  cli
@loop:
  inc $0020
  bra @loop

irq_handler:
  rep #$30
  pha
  sep #$20
  lda $4211          ; acknowledge
  lda $213F          ; reset the counter read toggle
  lda $2137          ; latch H/V
  lda $213D          ; V low
  sta $0030
  lda $213D          ; V high (bit 0)
  and #$01
  sta $0031
  rep #$20
  lda $0032
  inc a
  sta $0032
  pla
  rti

nmi_handler:
  rti
