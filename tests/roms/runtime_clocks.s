; Clock reads at pseudo-random beam positions: the H/V latch by read and by
; WRIO, $213C/$213D/$213F, $4210-$4212 and $4218, byte and word reads of the
; APU ports while an SPC700 loop counts on ports 0/1, one-byte DMAs, MEMSEL
; toggles and an H+V IRQ whose position moves every time. Everything read is
; logged to $7F0000 on, so any clock seen a cycle early or late shows in work
; RAM.
.include "runtime_common.inc"

LOG = $7F0000
; dp: $10 lfsr (16), $12 log index (16), $14 frame count, $16 irq count,
;     $18 mode bits
main:
  rep #$10
  sep #$20
  ; --- IPL upload of a counter loop at $0200 ---
  IPL_UPLOAD spc_code, spc_end, $0200
  ; --- state ---
  rep #$20
  lda #$ACE1
  sta $10
  stz $12
  stz $14
  stz $16
  sep #$20
  lda #$FF
  sta $4201          ; WRIO: latch enabled
  lda #40
  sta $4207
  stz $4208          ; HTIME 40
  lda #100
  sta $4209
  stz $420A          ; VTIME 100
  lda #$B1           ; NMI, H+V IRQ, auto joypad
  sta $4200
  cli
  jml fast_loop | $800000

; 16-bit LFSR step; A (16) = new value
.macro RND
  rep #$20
  lda $10
  lsr a
  bcc :+
  eor #$B400
:
  sta $10
  sep #$20
.endmacro

.macro LOGA
  sta LOG,x
  inx
.endmacro

fast_loop:
  RND
  ; delay: low byte
  ldy $10
  tya
  and #$3F
  tay
@d1:
  dey
  bpl @d1
  ; a mix of 6- and 8-cycle work by bit 8
  lda $11
  and #$07
  tay
@d2:
  xba
  nop
  lda $7E1000
  dey
  bpl @d2
  ldx $12
  ; H/V latch by read
  lda $213F
  lda $2137
  lda $213C
  LOGA
  lda $213C
  LOGA
  lda $213D
  LOGA
  lda $213D
  LOGA
  lda $213F
  LOGA
  lda $4212
  LOGA
  lda $2140
  LOGA
  lda $2141
  LOGA
  lda $4212
  LOGA
  lda $4218
  LOGA
  lda $4210
  LOGA
  lda $4211
  LOGA
  ; word reads
  rep #$20
  lda $4212
  sep #$20
  LOGA
  xba
  LOGA
  rep #$20
  lda $2140
  sep #$20
  LOGA
  xba
  LOGA
  ; back-to-back port reads with short gaps
  lda $2140
  LOGA
  nop
  lda $2140
  LOGA
  lda $4212
  LOGA
  nop
  lda $4212
  LOGA
  ; latch by WRIO
  lda $11
  bit #$10
  beq @nowrio
  lda #$7F
  sta $4201
  lda #$FF
  sta $4201
  lda $213F
  lda $213C
  LOGA
  lda $213D
  LOGA
@nowrio:
  ; a one-byte DMA now and then
  lda $11
  bit #$20
  beq @nodma
  stz $4300
  lda #$80
  sta $4301
  lda #$01
  sta $4305
  stz $4306
  lda #$10
  sta $4302
  stz $4303
  stz $4304
  lda #$01
  sta $420B
@nodma:
  ; MEMSEL by bit 14
  lda $11
  and #$40
  beq :+
  lda #$01
:
  sta $420D
  stx $12
  jml fast_loop | $800000

irq_handler:
  rep #$30
  pha
  phx
  phy
  sep #$20
  lda $4211
  lda $213F
  lda $2137
  ldx $12
  lda $213C
  LOGA
  lda $213D
  LOGA
  lda $4212
  LOGA
  lda $2140
  LOGA
  stx $12
  rep #$20
  inc $16
  ; next HTIME/VTIME from the lfsr
  lda $10
  and #$00FF
  sta $4207
  lda $10
  xba
  and #$00FF
  clc
  adc #$0010
  sta $4209
  sep #$20
  rep #$30
  ply
  plx
  pla
  rti

nmi_handler:
  rep #$20
  pha
  sep #$20
  lda $4210
  rep #$20
  inc $14
  pla
  rti

spc_code:
  .byte $E8, $00       ; mov a,#0
  .byte $BC            ; inc a
  .byte $C4, $F4       ; mov $f4,a
  .byte $C4, $F5       ; mov $f5,a
  .byte $2F, $F9       ; bra inc
spc_end:
