; MSU-1 playback ROM: looks for the "S-MSU1" identity at $2002-$2007,
; requests track 1, waits for the busy bit to drop, starts it at full volume
; without repeat, and then watches the status every frame. The backdrop
; tells what happened:
;   red     no MSU-1, or the track is missing
;   blue    the track is playing
;   green   the track played and has ended (its audio was consumed)
;
; Results (zt.inc block):
;   ZT_STATUS      ZT_PASS once the track played and ended, ZT_FAIL when no
;                  MSU-1 answered or the track was missing
;   ZT_DETAIL      1 no identity, 2 track missing
;   ZT_RESULTS+0   frame on which playing was first seen (u16)
;   ZT_RESULTS+2   frame on which playing dropped (u16)
;   ZT_RESULTS+4   status byte read right after the busy bit dropped
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"

MSU_STATUS = $2000
MSU_ID     = $2002
MSU_TRACK  = $2004
MSU_VOLUME = $2006
MSU_CTRL   = $2007

COLOUR_RED   = $001F
COLOUR_BLUE  = $7C00
COLOUR_GREEN = $03E0

SEEN = ZT_RESULTS + 6      ; u8: playing was seen

SNES_HEADER "ZORVANE MSU1 PLAY", SNES_MAP_LOROM, 6, 0
SNES_VECTORS zt_nmi, zt_irq, zt_reset

.segment "RODATA"
msu_id: .byte "S-MSU1"

.segment "CODE"

main:
  .a16
  .i16
  sep #$20
  .a8
  ldx #$0000
@id:
  lda MSU_ID,x
  cmp msu_id,x
  bne @no_msu
  inx
  cpx #6
  bne @id
  lda #$01
  sta MSU_TRACK
  stz MSU_TRACK + 1
@busy:
  lda MSU_STATUS
  bit #$40
  bne @busy
  sta ZT_RESULTS + 4
  bit #$08
  bne @missing
  lda #$FF
  sta MSU_VOLUME
  lda #$01
  sta MSU_CTRL              ; play, no repeat
  rep #$20
  .a16
  lda #COLOUR_BLUE
  jsr set_backdrop
  bra watch
@no_msu:
  .a8
  lda #1
  bra fail
@missing:
  .a8
  lda #2
fail:
  .a8
  sta ZT_DETAIL
  lda #ZT_FAIL
  sta ZT_STATUS
  rep #$20
  .a16
  lda #COLOUR_RED
  jsr set_backdrop
  jsr display_on
  .a8
@forever:
  wai
  bra @forever

watch:
  .a16
  jsr display_on
  .a8
@frame:
  jsr next_frame
  lda MSU_STATUS
  bit #$10
  beq @not_playing
  lda SEEN
  bne @frame
  inc SEEN
  rep #$20
  .a16
  lda ZT_FRAMES
  sta ZT_RESULTS
  sep #$20
  .a8
  bra @frame
@not_playing:
  lda SEEN
  beq @frame
  rep #$20
  .a16
  lda ZT_FRAMES
  sta ZT_RESULTS + 2
  lda #COLOUR_GREEN
  jsr set_backdrop
  sep #$20
  .a8
  lda #ZT_PASS
  sta ZT_STATUS
@done:
  jsr next_frame
  bra @done

; Waits for the next NMI while polling the sound unit's port, as a game
; talking to its sound driver does (A 8-bit).
next_frame:
  .a8
  ldx ZT_FRAMES
@wait:
  lda APUIO0
  cpx ZT_FRAMES
  beq @wait
  rts

; Full brightness and the NMI on (A 16-bit on entry, 8-bit on exit).
display_on:
  .a16
  sep #$20
  .a8
  lda #$0F
  sta INIDISP
  lda #$80
  sta NMITIMEN
  rts

; A = BGR555 colour of CGRAM entry 0 (A 16-bit on entry and exit). Written
; during forced blank or vertical blank only.
set_backdrop:
  .a16
  tax
  sep #$20
  .a8
  stz CGADD
  txa
  sta CGDATA
  xba
  sta CGDATA
  rep #$20
  .a16
  rts
