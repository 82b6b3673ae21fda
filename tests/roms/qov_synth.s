; The program of the synthetic game image (tools/qov_synth builds the image
; around it). It runs a scene script that the generator plants in the ROM,
; one step list per frame, and shows chosen work-RAM cells as hex on BG1,
; so a screenshot tells what the game layer wrote.
;
; Layout (ROM offsets; the generator's qov_image.h holds the same numbers):
;   $1F000        tag word, copied to WRAM $1F00 at start
;   $1F010        cell list: count (word), then that many WRAM addresses
;   $1F080        24-bit pointer to a dialogue text drawn on BG3, 0: none
;   $100000       script ($D0:0000): 8-byte records until frame $FFFF
;                   frame (word), op (byte), bank (byte), a (word), b (word)
;   op 1  WRAM word a = b            op 2  WRAM byte a = b
;   op 3  APU port (a & 3) = b       op 4  PPU register $2100 + a = b
;   op 5  VRAM word a = b            op 6  OAM sprite a: x = b low, y = b high
;   op 7  3 bytes bank:a -> WRAM b   op 8  word bank:a -> WRAM b
;   op 9  CGRAM colour a = b
;
; VRAM: BG1 map $7800, BG1 font at 0; BG3 map $7C00, BG3 characters
; $2000 with the font from tile $20 (so tile "0" is the digit 0).
; WRAM: $0036 frame counter (low byte of the frame count), $1F80 script
; position, $1F90 the joypad word read after each NMI, $1F92 the presses of
; A counted there (released, then held).
;
; The game's menu: while $1FA0 is nonzero, Select opens it four frames
; later: game mode $0644 = $00FF, sprites 0-15 at the slot table's
; positions (x - 8, y - 16) and a white message window (BG3 tile $90) over
; picture rows 152-215, columns 8-87. Down and then A in the menu show the
; status screen: a red backdrop whose green counts the Downs and whose blue
; counts the frames it has shown. BG3 also holds lowercase letters at
; $61-$7A and the accented letters at $83-$8C.
.p816
.smart -
.include "snes.inc"
.include "zt.inc"
.include "header.inc"
.import zt_font: far

TAG      = $C1F000
CELLS    = $C1F010
SCRIPT   = $D00000
POS      = $1F80
PAD      = $1F90
PRESSES  = $1F92
HELD     = $1F94
SHOWING  = $1F96               ; a dialogue text is drawn each NMI
SHOWN    = $1F98               ; glyphs drawn so far this frame
SHOWTEXT = $C1F080             ; 24-bit pointer to that text, 0: none
MENU_OK  = $1FA0               ; nonzero: Select opens the menu
MENU_T   = $1FA2               ; frames until the menu shows
MENU_PREV = $1FA4              ; the pad word the menu saw last
MENU_DOWN = $1FA6              ; Downs seen in the menu
MENU_STAT = $1FA8              ; frames the status screen has shown, 0: not up
STAT_TMP = $1FAA
EDGES    = $EE                 ; direct page: pressed edges
SLOTS    = $C2EB86             ; the game's slot table
PTR      = $F0                 ; direct-page long pointer
BG1MAP   = $7800
BG3MAP   = $7C00

SNES_HEADER "QUILLANE SYNTHETIC", SNES_MAP_HIROM, 7, 3
SNES_VECTORS zt_nmi, zt_irq, zt_reset

.segment "CODE"

main:
  .a16
  .i16
  sep #$20
  .a8
  stz BGMODE               ; mode 0: four 2bpp layers
  lda #(BG1MAP >> 8)
  sta BG1SC
  lda #(BG3MAP >> 8)
  sta BG3SC
  stz BG12NBA              ; BG1 characters at word 0
  lda #$02
  sta BG34NBA              ; BG3 characters at $2000
  stz OBSEL
  lda #$15
  sta TM                   ; BG1, BG3 and sprites
  rep #$20
  .a16
  lda #$0000
  jsr zt_load_font
  lda #$2100
  jsr zt_load_font
  jsr load_bg3_extra        ; (a dialogue text's font replaces all of it)
  jsr show_init
  ; backdrop dark blue, text white
  sep #$20
  .a8
  stz CGADD
  lda #$00
  sta CGDATA
  lda #$30
  sta CGDATA
  lda #$FF
  sta CGDATA
  lda #$7F
  sta CGDATA
  lda #$FF
  sta CGDATA
  lda #$7F
  sta CGDATA
  rep #$20
  .a16
  lda f:TAG
  sta $1F00
  stz POS
  lda #.loword(on_nmi)
  sta ZT_NMI_HOOK
  sep #$20
  .a8
  lda #ZT_PASS
  sta ZT_STATUS
  lda #$0F
  sta INIDISP
  lda RDNMI
  lda #$81
  sta NMITIMEN             ; NMI and the automatic joypad read
@frame:
  wai
@joy:
  lda HVBJOY
  and #$01
  bne @joy
  rep #$20
  .a16
  lda JOY1L
  sta PAD
  and #$0080               ; A
  beq @up
  lda HELD
  bne @held
  inc PRESSES
@held:
  lda #$0001
  sta HELD
  bra @counted
@up:
  stz HELD
@counted:
  sep #$20
  .a8
  bra @frame

; From zt_nmi: A/X/Y 16-bit, DB = D = $00.
on_nmi:
  .a16
  .i16
  lda ZT_FRAMES
  sep #$20
  .a8
  sta $0036
  rep #$20
  .a16
  jsr menu_step
  jsr run_script
  jsr show_cells
  jsr show_text
  rts

; The game's menu, from the pad word of the previous frame.
menu_step:
  .a16
  .i16
  lda MENU_PREV
  eor #$FFFF
  and PAD
  sta EDGES
  lda PAD
  sta MENU_PREV
  lda $0644
  cmp #$00FF
  beq @inmenu
  lda MENU_T
  bne @count
  lda MENU_OK
  beq @done
  lda EDGES
  and #$2000               ; Select
  beq @done
  lda #4
  sta MENU_T
  rts
@count:
  dec MENU_T
  bne @done
  lda #$00FF
  sta $0644
  stz MENU_DOWN
  stz MENU_STAT
  jsr draw_menu
  rts
@inmenu:
  lda MENU_STAT
  beq @choosing
  inc MENU_STAT            ; the status screen stays up and takes no input
  jmp status_colour
@choosing:
  lda EDGES
  and #$0400               ; Down
  beq @noDown
  inc MENU_DOWN
@noDown:
  lda EDGES
  and #$0080               ; A
  beq @done
  lda MENU_DOWN
  beq @done
  lda #1
  sta MENU_STAT
  jmp status_colour
@done:
  rts

; The status screen's backdrop: red, green 8 for each Down seen before A
; (at most 3), blue the frames it has shown (at most 31).
status_colour:
  .a16
  .i16
  lda MENU_STAT
  cmp #32
  bcc @blue
  lda #31
@blue:
  xba
  asl a
  asl a
  sta STAT_TMP             ; blue << 10
  lda MENU_DOWN
  cmp #4
  bcc @green
  lda #3
@green:
  xba                      ; (Downs * 8) << 5
  ora #$001F
  ora STAT_TMP
  sep #$20
  .a8
  stz CGADD
  sta CGDATA
  xba
  sta CGDATA
  rep #$20
  .a16
  rts

draw_menu:
  .a16
  .i16
  ldx #$0000               ; slot
@sprite:
  txa
  asl a                    ; OAM word address of sprite i: 2 * i
  sep #$20
  .a8
  sta OAMADDL
  stz OAMADDH
  rep #$20
  .a16
  phx
  txa
  asl a
  asl a
  tax                      ; 4 bytes a slot in the table
  lda f:SLOTS,x
  sec
  sbc #8
  sep #$20
  .a8
  sta OAMDATA
  rep #$20
  .a16
  lda f:SLOTS + 2,x
  sec
  sbc #16
  sep #$20
  .a8
  sta OAMDATA
  rep #$20
  .a16
  plx
  inx
  cpx #16
  bne @sprite
  ; the message window: BG3 map rows 19-26, columns 1-10, in white
  sep #$20
  .a8
  lda #69                  ; BG3 palette 1, colour 1
  sta CGADD
  lda #$FF
  sta CGDATA
  lda #$7F
  sta CGDATA
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  ldy #19
@row:
  tya
  asl a
  asl a
  asl a
  asl a
  asl a
  clc
  adc #(BG3MAP + 1)
  sta VMADDL
  ldx #10
@col:
  lda #$0490               ; palette 1
  sta VMDATAL
  dex
  bne @col
  iny
  cpy #27
  bne @row
  rts

; BG3 characters past the font: lowercase letters drawn apart from the
; capitals, the accented letters with a mark in the second colour on their
; top row (the inverted marks upside down), and the window tile.
load_bg3_extra:
  php
  rep #$30
  .a16
  .i16
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  lda #($2000 + $61 * 8)
  sta VMADDL
  ldx #($21 * 8)           ; glyph "A" of the font
@lower:
  ; a lowercase letter is its capital one pixel to the right, with a pixel
  ; of the second colour at the bottom left
  sep #$20
  .a8
  lda f:zt_font,x
  lsr a
  sta VMDATAL
  rep #$20
  .a16
  txa
  and #$0007
  cmp #$0007
  sep #$20
  .a8
  bne @plain
  lda #$80
  sta VMDATAH
  bra @lowdone
@plain:
  stz VMDATAH
@lowdone:
  rep #$20
  .a16
  inx
  cpx #($3B * 8)
  bne @lower
  ldy #$0000
@accent:
  tya
  asl a
  asl a
  asl a
  clc
  adc #($2000 + $83 * 8)
  sta VMADDL
  tyx
  lda f:accent_flip,x
  and #$00FF
  sta $EC
  lda f:accent_base,x
  and #$00FF
  asl a
  asl a
  asl a
  tax
  lda $EC
  bne @flipped
  sep #$20
  .a8
  lda f:zt_font,x          ; the mark: two pixels of the second colour
  sta VMDATAL              ; at the top right
  lda #$03
  sta VMDATAH
  rep #$20
  .a16
  inx
  phy
  ldy #7
@rows:
  sep #$20
  .a8
  lda f:zt_font,x
  sta VMDATAL
  stz VMDATAH
  rep #$20
  .a16
  inx
  dey
  bne @rows
  ply
  bra @nextaccent
@flipped:
  txa
  clc
  adc #7
  tax
  phy
  ldy #8
@up:
  sep #$20
  .a8
  lda f:zt_font,x
  sta VMDATAL
  stz VMDATAH
  rep #$20
  .a16
  dex
  dey
  bne @up
  ply
@nextaccent:
  iny
  cpy #10
  bne @accent
  lda #($2000 + $90 * 8)
  sta VMADDL
  ldx #8
@solid:
  lda #$00FF
  sta VMDATAL
  dex
  bne @solid
  plp
  rts

; $83 u, $84 e, $85 a, $86 i, $87 o, $88 u, $89 n, $8A N, $8B ?, $8C !
; (font glyph numbers: the character minus $20)
accent_base:
  .byte $35, $25, $21, $29, $2F, $35, $2E, $2E, $1F, $01
accent_flip:
  .byte 0, 0, 0, 0, 0, 0, 0, 0, 1, 1

run_script:
  .a16
  .i16
@next:
  ldx POS
  lda f:SCRIPT,x
  cmp #$FFFF
  beq @done
  cmp ZT_FRAMES
  beq @take
  bcs @done                ; a later frame
@take:
  lda f:SCRIPT + 2,x       ; op, bank
  and #$00FF
  asl a
  tay
  lda f:SCRIPT + 4,x
  sta $F4                  ; a
  lda f:SCRIPT + 6,x
  sta $F6                  ; b
  lda f:SCRIPT + 3,x
  and #$00FF
  sta $F8                  ; bank
  txa
  clc
  adc #8
  sta POS
  tyx
  jsr (ops,x)
  bra @next
@done:
  rts

ops:
  .word op_none, op_word, op_byte, op_apu, op_ppu, op_vram, op_oam, op_ptr, op_rword, op_cgram

op_none:
  rts
op_word:
  ldx $F4
  lda $F6
  sta a:$0000,x
  rts
op_byte:
  ldx $F4
  sep #$20
  .a8
  lda $F6
  sta a:$0000,x
  rep #$20
  .a16
  rts
op_apu:
  lda $F4
  and #$0003
  tax
  sep #$20
  .a8
  lda $F6
  sta APUIO0,x
  rep #$20
  .a16
  rts
op_ppu:
  lda $F4
  and #$00FF
  tax
  sep #$20
  .a8
  lda $F6
  sta $2100,x
  rep #$20
  .a16
  rts
op_vram:
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  lda $F4
  sta VMADDL
  lda $F6
  sta VMDATAL
  rts
op_oam:
  lda $F4
  asl a
  sep #$20
  .a8
  sta OAMADDL
  stz OAMADDH
  lda $F6
  sta OAMDATA
  lda $F7
  sta OAMDATA
  rep #$20
  .a16
  rts
op_ptr:
  jsr set_ptr
  ldx $F6
  ldy #$0000
  lda [PTR],y
  sta a:$0000,x
  iny
  iny
  sep #$20
  .a8
  lda [PTR],y
  sta a:$0002,x
  rep #$20
  .a16
  rts
op_rword:
  jsr set_ptr
  ldx $F6
  lda [PTR]
  sta a:$0000,x
  rts
op_cgram:
  sep #$20
  .a8
  lda $F4
  sta CGADD
  lda $F6
  sta CGDATA
  lda $F7
  sta CGDATA
  rep #$20
  .a16
  rts
set_ptr:
  lda $F4
  sta PTR
  lda $F8
  sta PTR + 2
  rts

; Row 2 + i: the address of cell i at column 1, its word at column 6.
show_cells:
  .a16
  .i16
  ldx #$0000
@cell:
  txa
  lsr a
  cmp f:CELLS
  bcs @done
  phx
  asl a
  asl a
  asl a
  asl a
  asl a
  clc
  adc #(BG1MAP + 2 * 32 + 1)
  sta $FA                  ; map address of the row
  lda f:CELLS + 2,x
  sta $FC                  ; the cell
  ldy $FA
  jsr zt_print_hex16
  ldx $FC
  lda a:$0000,x
  pha
  lda $FA
  clc
  adc #5
  tay
  pla
  jsr zt_print_hex16
  plx
  inx
  inx
  bra @cell
@done:
  rts

; ---- the dialogue text shown on BG3 (when the image names one) ----
; At start: the game's font, raw at $D6:0000, goes to BG3's characters at
; $2000 (8 KiB), and BG3's colours 1-3 (CGRAM 65-67) are set: white, and
; green and yellow for a font's second plane.
; Every NMI: the text at the pointer is drawn into BG3 row 24 as the
; game's dialogue engine reads it: glyphs $00-$BF are tiles, CD continues
; at its 24-bit address (the language pages at $A0+ included), D1 at its
; address in the same bank, D8 skips its string, C0 and CA end the text,
; other codes skip their arguments. At most 30 glyphs; the rest of the row
; is blank (tile $1FF).
show_init:
  .a16
  .i16
  lda f:SHOWTEXT
  ora f:SHOWTEXT + 1
  bne @on
  stz SHOWING
  rts
@on:
  lda #$0001
  sta SHOWING
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  lda #$2000
  sta VMADDL
  sep #$20
  .a8
  lda #$01
  sta DMAP0
  lda #<VMDATAL
  sta BBAD0
  rep #$20
  .a16
  lda #$0000
  sta A1T0L
  lda #$2000
  sta DAS0L
  sep #$20
  .a8
  lda #$D6
  sta A1B0
  lda #$01
  sta MDMAEN
  lda #65                  ; BG3's first palette in mode 0
  sta CGADD
  lda #$FF                 ; colour 1: white
  sta CGDATA
  lda #$7F
  sta CGDATA
  lda #$E0                 ; colour 2: green
  sta CGDATA
  lda #$03
  sta CGDATA
  lda #$FF                 ; colour 3: yellow
  sta CGDATA
  lda #$03
  sta CGDATA
  rep #$20
  .a16
  rts

show_text:
  .a16
  .i16
  lda SHOWING
  bne @go
  rts
@go:
  lda f:SHOWTEXT
  sta PTR
  lda f:SHOWTEXT + 2
  and #$00FF
  sta PTR + 2
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  lda #(BG3MAP + 24 * 32 + 1)
  sta VMADDL
  stz SHOWN
  ldx #$0000               ; steps
@step:
  inx
  cpx #400
  bcs @fill
  lda [PTR]
  and #$00FF
  cmp #$00C0
  bcs @code
  sta VMDATAL              ; tile = glyph, palette 0
  inc PTR
  inc SHOWN
  lda SHOWN
  cmp #30
  bcc @step
  bra @fill
@code:
  cmp #$00CA
  beq @fill
  cmp #$00C0
  beq @fill
  cmp #$00CD
  bne @notcd
  ldy #$0001
  lda [PTR],y
  pha
  iny
  iny
  lda [PTR],y
  and #$00FF
  sta PTR + 2
  pla
  sta PTR
  bra @step
@notcd:
  cmp #$00D1
  bne @notd1
  ldy #$0001
  lda [PTR],y
  sta PTR
  bra @step
@notd1:
  cmp #$00D8
  bne @args
@str:
  inc PTR
  lda [PTR]
  and #$00FF
  bne @str
  inc PTR
  bra @step
@args:
  phx
  sec
  sbc #$00C0
  tax
  lda f:text_args,x
  plx
  and #$00FF
  inc a
  clc
  adc PTR
  sta PTR
  bra @step
@fill:
  lda SHOWN
  cmp #30
  bcs @done
  lda #$01FF
  sta VMDATAL
  inc SHOWN
  bra @fill
@done:
  rts

; Argument bytes of the codes $C0-$DA.
text_args:
  .byte 0, 2, 1, 1, 0, 4, 4, 2, 0, 1, 0, 0, 1, 3, 0, 0, 0, 2, 1, 0, 3, 1, 1, 1, 0, 1, 1, 0
