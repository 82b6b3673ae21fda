; Sound test ROM: uploads a small SPC700 driver through the IPL handshake
; ($2140-$2143), which keys on one voice playing a looped one-block BRR
; square wave at pitch $0400 (64 output samples per period: 500.625 Hz at
; 32040 Hz) with full direct gain and volumes, then answers $55 on port 0.
;
; Results (zt.inc block):
;   ZT_STATUS      ZT_PASS once the driver answered
;   ZT_RESULTS+0   bytes uploaded (u16)
; The driver image also sits at $00:C000 as a u16 length followed by the
; bytes, so a test can load it without running the 65816 side.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
.include "spc700.inc"

SNES_HEADER "ZORVANE AUDIO TONE", SNES_MAP_LOROM, 6, 0
SNES_VECTORS zt_nmi, zt_irq, zt_reset

SPC_DEST = $0200

.segment "CODE"

main:
  .a16
  .i16
  sep #$20
  .a8
  ; --- IPL: wait for $AA/$BB ---
@ready:
  ldx APUIO0
  cpx #$BBAA
  bne @ready
  ldx #SPC_DEST
  stx APUIO2
  lda #$01
  sta APUIO1
  lda #$CC
  sta APUIO0
@kick:
  cmp APUIO0
  bne @kick
  ; --- one byte per handshake: data on port 1, index on port 0 ---
  ldx #$0000
@byte:
  lda spc_blob + 2,x
  sta APUIO1
  txa
  sta APUIO0
@echo:
  cmp APUIO0
  bne @echo
  inx
  cpx spc_blob
  bne @byte
  stx ZT_RESULTS
  ; --- terminator: entry address, port 1 = 0, index + 2 (never 0) ---
  ldy #SPC_DEST
  sty APUIO2
  stz APUIO1
  txa
  inc a
  inc a
  bne @nz
  inc a
@nz:
  sta APUIO0
@term:
  cmp APUIO0
  bne @term
  ; --- the driver says it runs ---
  lda #$55
@alive:
  cmp APUIO0
  bne @alive
  lda #ZT_PASS
  sta ZT_STATUS
  lda #$80
  sta NMITIMEN
@forever:
  wai
  bra @forever

.segment "DRIVER"
; u16 length, then the image assembled for ARAM $0200.
spc_blob:
  .word spc_end - spc_start
.org SPC_DEST
spc_start:
  spc_dsp $6C, $20          ; FLG: run, unmuted, echo writes off
  spc_dsp $5D, >spc_dir     ; DIR page
  spc_dsp $00, $7F          ; V0 VOL L
  spc_dsp $01, $7F          ; V0 VOL R
  spc_dsp $02, $00          ; V0 pitch $0400
  spc_dsp $03, $04
  spc_dsp $04, $00          ; V0 SRCN 0
  spc_dsp $05, $00          ; V0 ADSR off: GAIN
  spc_dsp $07, $7F          ; direct gain 2032
  spc_dsp $0C, $7F          ; MVOL L
  spc_dsp $1C, $7F          ; MVOL R
  spc_dsp $2C, $00          ; EVOL L
  spc_dsp $3C, $00          ; EVOL R
  spc_dsp $2D, $00          ; PMON
  spc_dsp $3D, $00          ; NON
  spc_dsp $4D, $00          ; EON
  spc_dsp $5C, $00          ; KOF
  spc_dsp $4C, $01          ; KON voice 0
  spc_mov_dp_imm $F4, $55   ; tell the CPU
idle:
  spc_bra idle
  .res $0300 - *, $00
spc_dir:
  .word spc_square, spc_square
  .res $0400 - *, $00
spc_square:
  ; range 11, filter 0, end + loop: eight samples of +7168, eight of -7168
  .byte $B3, $77, $77, $77, $77, $99, $99, $99, $99
spc_end:
.reloc
