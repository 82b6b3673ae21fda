; Sound-port polls against an SPC700 counter: the sound unit counts on port
; 0 about every 390 of its cycles, with the count's nibbles swapped on port 1.
; The CPU waits for values of it in short loops of the forms LDA/AND/CMP,
; CMP abs, BIT (both ways), LDA/EOR/AND and LDA/ORA/CMP, each a read and a
; branch back with immediate operations between, and logs the beam's
; position after each wait to $7F0000 on (H and V low bytes). An NMI counts
; the frames at $0000, so the polls are interrupted once a frame. Any read
; that saw the port a cycle early or late moves the waits and the log.
.include "runtime_common.inc"

LOG = $7F0000

.macro LOG_BEAM
  lda $2137            ; latch H/V
  lda $213C
  sta f:LOG,x
  lda $213D
  sta f:LOG+1,x
  lda $213F            ; resets the latch's byte flip-flops
  inx
  inx
  cpx #$4000
  bne :+
  ldx #$0000
:
.endmacro

main:
  rep #$10
  sep #$20
  ; --- IPL upload of the counter at $0200 ---
  IPL_UPLOAD spc_code, spc_end, $0200
  rep #$20
  stz $0000
  sep #$20
  lda #$80
  sta $4200            ; NMI on
  ldx #$0000
@waits:
@and:                  ; until the count's low three bits are 3
  lda $2140
  and #$07
  cmp #$03
  bne @and
  LOG_BEAM
  lda $2140            ; until the count has moved on by two
  inc a
  inc a
@cmp:
  cmp $2140
  bne @cmp
  LOG_BEAM
@bitset:               ; until bit 3 of the count is set (port 1 bit 7)
  bit $2141
  bpl @bitset
@bitclear:             ; and clear again
  bit $2141
  bmi @bitclear
  LOG_BEAM
@eor:                  ; until the count's low three bits are 5
  lda $2140
  eor #$05
  and #$07
  bne @eor
  LOG_BEAM
@ora:                  ; until the count's low nibble is 8
  lda $2140
  ora #$F0
  cmp #$F8
  bne @ora
  LOG_BEAM
  jmp @waits

COUNTING_NMI_HANDLER

irq_handler:
  rti

spc_code:
  .byte $E8, $00       ; mov a,#0
  .byte $8D, $40       ; loop: mov y,#$40
  .byte $FE, $FE       ; delay: dbnz y,delay
  .byte $BC            ; inc a
  .byte $C4, $F4       ; mov $f4,a
  .byte $9F            ; xcn a
  .byte $C4, $F5       ; mov $f5,a
  .byte $9F            ; xcn a
  .byte $2F, $F3       ; bra loop
spc_end:
