; SA-1 events between the two CPUs, recorded for a run to read back:
;  - the SA-1's timer in H/V mode with only VEN: one IRQ a frame at the
;    start of line VCNT, three times, each latching the H and V counters;
;  - normal DMA ROM -> BW-RAM while BW-RAM is write-protected (nothing is
;    written, the DMA still ends), then again once CBWE lifts protection;
;  - an NMI the S-CPU sends to the SA-1 through CCNT, taken once;
;  - an IRQ from the SA-1 whose vector the SA-1 replaced through SIV: the
;    S-CPU, asleep in WAI with I clear, runs the replacement handler and not
;    the one in the ROM's vector.
;
; WRAM results:
;  $0300 $A5 once the S-CPU has finished
;  $0301 timer IRQs taken, $0302 of them without the timer flag in CFR
;  $0304-$0309 V counter latched in each timer IRQ (u16 each)
;  $030A-$030C H counter latched in each (low byte)
;  $030D SA-1 NMIs taken, $030E CFR's NMI flag seen in the handler (count)
;  $0310 1 when the protected DMA left BW-RAM as it was, $0311 CFR & $20 after it
;  $0312 1 when the unprotected DMA wrote the source bytes
;  $0314 IRQs taken through the replaced vector, $0315 through the ROM's
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
SNES_HEADER_SA1 "ZT SA1 EVENTS", 6, 3
SNES_VECTORS zt_nmi, s_irq_rom, zt_reset

CCNT = $2200
SIE  = $2201
SIC  = $2202
CRV  = $2203
CNV  = $2205
CIV  = $2207
SCNT = $2209
CIE  = $220A
CIC  = $220B
SIV  = $220E
TMC  = $2210
CTR  = $2211
VCNT = $2214
CBWE = $2227
CIWP = $222A
DCNT = $2230
SDA  = $2232
DDA  = $2235
DTC  = $2238
CFR  = $2301
HCR  = $2302
VCR  = $2304

LINE = 100          ; the timer's line
BW_DST = $0100      ; BW-RAM offset the DMAs write to

; I-RAM as the SA-1 sees it; the S-CPU sees it at $3000.
I_RES  = $10        ; $10-$25: the results, copied to WRAM $0300 + 1
I_STAGE = $40       ; 1: timer and DMA done, waiting for the NMI
I_WORK = $60        ; 16 bytes: BW-RAM before the protected DMA

.define RES(n) I_RES + (n)

W_DONE = $0300
W_ALT  = $0314
W_ROM  = $0315

.segment "CODE"

main:
  .a16
  .i16
  lda #.loword(sa1_main)
  sta CRV
  lda #.loword(sa1_nmi)
  sta CNV
  lda #.loword(sa1_irq)
  sta CIV
  sep #$20
  .a8
  stz W_ALT
  stz W_ROM
  lda #$80
  sta SIE                 ; the SA-1's IRQ reaches the S-CPU
  stz CCNT                ; start the SA-1
@stage:
  lda $3000 + I_STAGE
  beq @stage
  lda #$10
  sta CCNT                ; NMI to the SA-1
  stz CCNT
  cli
@sleep:
  wai                     ; the SA-1 interrupts once, through SIV
  lda W_ALT               ; (the frame's NMI may wake the CPU first)
  ora W_ROM
  beq @sleep
  sei
  ldx #$0000
@copy:
  lda $3000 + I_RES,x
  sta $0300,x
  inx
  cpx #$14
  bne @copy
  lda #$A5
  sta W_DONE
@idle:
  bra @idle

s_irq_alt:
  sep #$20
  pha
  lda #$80
  sta SIC
  inc W_ALT
  pla
  rti

s_irq_rom:
  sep #$20
  pha
  lda #$80
  sta SIC
  inc W_ROM
  pla
  rti

; ---------------------------------------------------------------------------
; SA-1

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
  sta CIWP
  ldx #$0000
@clr:
  stz I_RES,x
  inx
  cpx #$40
  bne @clr

  ; DMA ROM -> BW-RAM with BW-RAM protected (the reset state).
  ldx #$0000
@keep:
  lda f:$400000 + BW_DST,x
  sta I_WORK,x
  inx
  cpx #16
  bne @keep
  jsr dma_to_bwram
  lda CFR
  and #$20
  sta RES($11)
  lda #$20
  sta CIC
  lda #1
  sta RES($10)
  ldx #$0000
@cmp1:
  lda f:$400000 + BW_DST,x
  cmp I_WORK,x
  beq :+
  stz RES($10)
: inx
  cpx #16
  bne @cmp1

  ; The same DMA with BW-RAM writable.
  lda #$80
  sta CBWE
  jsr dma_to_bwram
  lda #$20
  sta CIC
  lda #1
  sta RES($12)
  ldx #$0000
@cmp2:
  lda f:$400000 + BW_DST,x
  cmp dma_src,x
  beq :+
  stz RES($12)
: inx
  cpx #16
  bne @cmp2

  ; Timer: H/V mode, VEN only, line LINE.
  rep #$20
  .a16
  lda #LINE
  sta VCNT
  sep #$20
  .a8
  lda #$50                ; timer IRQ and NMI
  sta CIE
  stz CTR
  lda #$02
  sta TMC
  cli
@tm:
  lda RES($01)
  cmp #3
  bcc @tm
  stz TMC

  lda #1
  sta I_STAGE
@nmi:
  lda RES($0D)
  beq @nmi
  ; Some time for a second, wrong NMI to show.
  ldx #$4000
: dex
  bne :-
  rep #$20
  .a16
  lda #.loword(s_irq_alt)
  sta SIV                 ; the S-CPU's IRQ vector while SCNT bit 6 is set
  sep #$20
  .a8
  lda #$C0                ; IRQ to the S-CPU through SIV
  sta SCNT
@spin:
  bra @spin

dma_to_bwram:
  lda #$84                ; ROM -> BW-RAM
  sta DCNT
  rep #$20
  .a16
  lda #16
  sta DTC
  lda #.loword(dma_src)
  sta SDA
  lda #BW_DST
  sta DDA
  sep #$20
  .a8
  stz SDA + 2
  stz DDA + 2             ; starts the transfer
  rts

sa1_irq:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda CFR
  and #$40
  bne :+
  inc RES($02)
: lda #$40
  sta CIC
  lda RES($01)
  cmp #3
  bcs @out
  rep #$20
  .a16
  and #$00FF
  tax
  lda HCR                 ; latches H and V
  sep #$20
  .a8
  sta RES($0A),x
  txa
  asl
  tax
  rep #$20
  .a16
  lda VCR
  sta RES($04),x
  sep #$20
  .a8
  inc RES($01)
@out:
  rep #$30
  plx
  pla
  rti

sa1_nmi:
  rep #$20
  .a16
  pha
  sep #$20
  .a8
  lda CFR
  and #$10
  beq :+
  inc RES($0E)
: lda #$10
  sta CIC
  inc RES($0D)
  rep #$20
  .a16
  pla
  rti

.segment "RODATA"
dma_src:
  .byte $11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $F0, $0F
