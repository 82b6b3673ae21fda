; More of each traced event than the traces print: 12 COPs, 12 calls into
; work RAM below $8000 from ROM code, then an IPL upload of 300 bytes whose
; echo waits read $2140 as a word, so port 0 changes about 300 times.
.include "runtime_common.inc"

main:
  .repeat 12
  .byte $02, $00      ; COP #$00: the COP vector returns at once
  .endrepeat
  lda #$60
  sta $0100          ; RTS at $00:0100
  .repeat 12
  jsr $0100          ; execution below $8000, entered from ROM
  .endrepeat
  IPL_BEGIN $0200
  stz $10            ; index
  ldy #300
@byte:
  stz $2141          ; data 0
  lda $10
  sta $2140
@echo:
  ldx $2140          ; word read; the low byte is the echoed index
  txa
  cmp $10
  bne @echo
  inc $10
  dey
  bne @byte
@done:
  bra @done

nmi_handler:
irq_handler:
  rti
