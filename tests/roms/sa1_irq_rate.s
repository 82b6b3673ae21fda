; The SA-1 interrupts the S-CPU every couple of thousand master clocks, far
; more often than once a slice of the frame driver. The SA-1 counts the
; requests it makes in I-RAM; the S-CPU's handler acknowledges each one and
; counts it, and copies the SA-1's count, so a run can compare the two.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
SNES_HEADER_SA1 "ZT SA1 IRQ RATE", 6, 3
SNES_VECTORS zt_nmi, s_irq, zt_reset
CCNT = $2200
SIE = $2201
SIC = $2202
CRV = $2203
SCNT = $2209
CIWP = $222A
PERIOD = 200       ; SA-1 delay loop passes between two requests
RAISED = $3010     ; u16 in I-RAM: requests the SA-1 made
W_IRQS = $0300     ; u16: interrupts the S-CPU took
W_RAISED = $0302   ; u16: the SA-1's count as the latest handler saw it
W_LOOP = $0304     ; u16: passes of the S-CPU's main loop
.segment "CODE"
main:
  .a16
  .i16
  stz W_IRQS
  stz W_RAISED
  stz W_LOOP
  lda #.loword(sa1_main)
  sta CRV
  sep #$20
  .a8
  lda #$80
  sta SIE            ; the SA-1's IRQ reaches the S-CPU
  stz CCNT           ; start the SA-1
  rep #$20
  .a16
  cli
@loop:
  inc W_LOOP
  bra @loop
s_irq:
  rep #$20
  pha
  sep #$20
  lda #$80
  sta SIC            ; acknowledge
  rep #$20
  inc W_IRQS
  lda RAISED
  sta W_RAISED
  pla
  rti
sa1_main:
  sei
  clc
  xce
  rep #$30
  .a16
  .i16
  ldx #$07FF
  txs
  sep #$20
  .a8
  lda #$FF
  sta CIWP           ; I-RAM writable for the SA-1
  rep #$20
  .a16
  stz RAISED
  sep #$20
  .a8
@again:
  lda #$80
  sta SCNT           ; interrupt the S-CPU
  rep #$20
  .a16
  inc RAISED
  sep #$20
  .a8
  ldx #PERIOD
@d:
  dex
  bne @d
  bra @again
