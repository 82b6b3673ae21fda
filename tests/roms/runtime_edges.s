; Frame-driver edges, one scenario per run, chosen by the test in $0010
; after the first frame (the ROM spins until then):
;   1  NMI left disabled: the main loop counts frames whose $4210 read
;      shows the NMI flag ($0042); the NMI handler counts its calls ($0044).
;   2  V-IRQ at line 50 with I set: the IRQ handler counts its calls
;      ($0048); the frame must not take it, the drawing must.
;   3  As 2, and the handler moves VTIME from 40 to 120 and back (its
;      copy in $0050), keeping the VTIME of each call in $0060.. (one byte
;      each; $004A counts).
;   4  V-IRQ at line 50 with I clear and a handler that never acknowledges
;      ($4211 unread): every slice ends in an IRQ; $004C counts them.
.include "runtime_common.inc"

main:
  stz $4200          ; NMI and IRQs off
@pick:
  lda $0010
  beq @pick
  cmp #1
  beq nmi_off
  cmp #2
  beq masked
  cmp #3
  beq moving
  bra storm

nmi_off:
@loop:
  lda $4210
  bpl @loop
  inc $0042
  bra @loop

masked:
  lda #50
  sta $4209
  stz $420A
  lda #$20
  sta $4200          ; V-IRQ on, NMI off
  sei
@loop:
  inc $0020
  bra @loop

moving:
  lda #40
  sta $0050
  sta $4209
  stz $420A
  lda #$20
  sta $4200
  sei
@loop:
  inc $0020
  bra @loop

storm:
  lda #50
  sta $4209
  stz $420A
  lda #$20
  sta $4200
  cli
@loop:
  inc $0020
  bra @loop

irq_handler:
  rep #$30
  pha
  phx
  sep #$20
  lda $0010
  cmp #4
  beq @storm
  cmp #3
  beq @moving
  lda $4211
  inc $0048
  bra @done
@moving:
  lda $4211
  rep #$20
  lda $004A
  and #$00FF
  tax
  sep #$20
  lda $0050
  sta $0060,x
  inc $004A
  cmp #40
  bne @back
  lda #120
  bra @set
@back:
  lda #40
@set:
  sta $0050
  sta $4209
  bra @done
@storm:
  rep #$20
  inc $004C
@done:
  rep #$30
  plx
  pla
  rti

nmi_handler:
  rep #$20
  inc $0044
  rti
