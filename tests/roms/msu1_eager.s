; MSU-1 ROM that does not wait: a few frames after boot it asks for track 1
; and for play in the same breath, before the track can be ready, and from
; then on reads one byte of the data file per frame without seeking first.
;
; Results (zt.inc block):
;   ZT_STATUS      ZT_PASS once playing was seen
;   ZT_RESULTS+0   frame on which playing was first seen (u16)
;   ZT_RESULTS+2   status byte read the frame after the request
;   $0300-$03FF    data file bytes, one per frame from the request on
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"

MSU_STATUS = $2000
MSU_DATA   = $2001
MSU_TRACK  = $2004
MSU_VOLUME = $2006
MSU_CTRL   = $2007

DATA_BYTES = $0300
DATA_AT    = ZT_RESULTS + 4   ; u16: next slot in DATA_BYTES

SNES_HEADER "ZORVANE MSU1 EAGER", SNES_MAP_LOROM, 6, 0
SNES_VECTORS zt_nmi, zt_irq, zt_reset

.segment "CODE"

main:
  .a16
  .i16
  sep #$20
  .a8
  lda #$0F
  sta INIDISP
  lda #$80
  sta NMITIMEN
  jsr next_frame
  jsr next_frame
  jsr next_frame
  lda #$01
  sta MSU_TRACK
  stz MSU_TRACK + 1
  lda #$FF
  sta MSU_VOLUME
  lda #$01
  sta MSU_CTRL              ; play at once
  jsr next_frame
  lda MSU_STATUS
  sta ZT_RESULTS + 2
@frame:
  ldx DATA_AT
  cpx #$0100
  bcs @status
  lda MSU_DATA
  sta DATA_BYTES,x
  inx
  stx DATA_AT
@status:
  lda MSU_STATUS
  bit #$10
  beq @next
  lda ZT_STATUS
  bne @next
  lda #ZT_PASS
  sta ZT_STATUS
  rep #$20
  .a16
  lda ZT_FRAMES
  sta ZT_RESULTS
  sep #$20
  .a8
@next:
  jsr next_frame
  bra @frame

; Waits for the next NMI (A 8-bit).
next_frame:
  .a8
  ldx ZT_FRAMES
@wait:
  cpx ZT_FRAMES
  beq @wait
  rts
