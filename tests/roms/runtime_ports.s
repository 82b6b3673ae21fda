; Port traffic and trace triggers: one COP, one call into work RAM below
; $8000 from ROM code, 40 rounds of a $4200 write and a one-byte DMA
; (channel 0, work RAM to the work-RAM port), then CPU writes to $2140 as
; fast as the loop goes (about 5400 a frame), the value counting up.
.include "runtime_common.inc"

main:
  .byte $02, $00      ; COP #$00: the COP vector returns at once
  lda #$60
  sta $0100          ; RTS at $00:0100
  jsr $0100          ; execution below $8000, entered from ROM
  ldx #40
@regs:
  stz $4200
  stz $4300          ; A to B, one register
  lda #$80
  sta $4301          ; $2180
  lda #$01
  sta $4305          ; one byte
  stz $4306
  stz $4302          ; from $00:0000
  stz $4303
  stz $4304
  sta $420B          ; channel 0
  dex
  bne @regs
  lda #$00
@loop:
  sta $2140
  inc a
  bra @loop

nmi_handler:
irq_handler:
  rti
