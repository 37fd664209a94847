; Zirpel's system ROM for the C64 machine: the 8 KiB at $E000-$FFFF, written
; for Zirpel. It gives a tune what it finds after the machine has started a
; program: the memory a C64's reset and BASIC's cold start leave behind (the
; tables of start-up facts below), the hardware vectors, the interrupt entries
; and exits at the addresses programs know, the RAM vectors at $0314-$0319,
; CIA 1 timer A interrupting 60 times a second on either clock, and the SID's
; volume at 15. Every other byte is an RTS, so that a call into the rest of
; the ROM returns at once.
;
; Assemble with 64tass into the raw 8 KiB image:
;     64tass --nostart -o system-rom.bin system-rom.asm
;
; The player starts the machine at the reset vector and waits until pc
; reaches READY; there it calls the tune's init routine with its return
; address at AFTER_INIT, which enables interrupts and idles.

        .cpu "6502"

CINV    = $0314                 ; IRQ vector
CBINV   = $0316                 ; BRK vector
NMINV   = $0318                 ; NMI vector
CIA1    = $dc00
CIA2    = $dd00
VIC     = $d000
SID     = $d400

        * = $e000

; ---------------------------------------------------------------------------
; The start-up state: what a C64's RAM holds once its KERNAL's reset and
; BASIC's cold start have run, as the machine's memory maps document it, in
; the pages those routines set up: zero page, page 2 and page 3. Each fact is
; an address and its value; every byte not listed is 0 there (the KERNAL
; clears these pages; the player's RAM starts out cleared, and the reset
; leaves a tune's loaded bytes alone but for the facts). The reset below
; copies them into place; the player reads the same tables, through the
; directory at $E000, to give a tune on the routine-call path the same
; memory (c64/startup.cpp).
;
; The directory: for zero page, page 2 and page 3 the page, the length of
; its table in bytes and the table's address; then the address of the clock
; table. A table is pairs of (the address's low byte, the value).

STARTUP_DIRECTORY                       ; $e000
        .byte $00, ZP_FACTS_END - ZP_FACTS
        .word ZP_FACTS
        .byte $02, PAGE2_FACTS_END - PAGE2_FACTS
        .word PAGE2_FACTS
        .byte $03, PAGE3_FACTS_END - PAGE3_FACTS
        .word PAGE3_FACTS
        .word CLOCK_FACTS

; One fact: the byte at address, in the page of the table it stands in.
PAGE    := 0
fact    .macro address, value
        .cerror (\address) >> 8 != PAGE, "a fact outside its table's page"
        .byte <(\address), \value
        .endm
; A word, low byte first.
wordfact .macro address, value
        #fact \address, <(\value)
        #fact (\address) + 1, >(\value)
        .endm

PAGE    := $00
ZP_FACTS
        #fact $0001, $37        ; R6510: BASIC, KERNAL and I/O in (first: the lines are still inputs)
        #fact $0000, $2f        ; D6510: port lines 0-3 and 5 outputs
        #wordfact $0003, $b1aa  ; ADRAY1: BASIC's float-to-integer routine
        #wordfact $0005, $b391  ; ADRAY2: BASIC's integer-to-float routine
        #fact $0016, $19        ; TEMPPT: the temporary string stack is empty
        #wordfact $002b, $0801  ; TXTTAB: BASIC text starts at $0801
        ; VARTAB, ARYTAB, STREND: an empty program, whose variables start after
        ; its two zero bytes, no variables, no arrays. The player then writes
        ; the loaded tune's end into all three, as LOAD and RUN's CLR leave
        ; them (c64_startup_program_end(), c64/startup.h).
        #wordfact $002d, $0803
        #wordfact $002f, $0803
        #wordfact $0031, $0803
        #wordfact $0033, $a000  ; FRETOP: no strings, BASIC's memory ends at $A000
        #wordfact $0037, $a000  ; MEMSIZ: the top of BASIC's memory
        #fact $0054, $4c        ; JMPER: the JMP opcode before BASIC's function vector
        #fact $0091, $ff        ; STKEY: no key of the STOP row pressed
        #fact $009a, $03        ; DFLTO: output goes to the screen
        #wordfact $00b2, $033c  ; TAPE1: the cassette buffer
        #fact $00c5, $40        ; LSTX: no key pressed
        #fact $00cb, $40        ; SFDX: no key pressed
        #fact $00d5, $27        ; LNMX: a screen line has 40 columns
        ; LDTB1: each of the 25 screen lines starts a logical line (bit 7)
        ; and lies in the page of $0400 + 40 x line.
        .for LINE = 0, LINE < 25, LINE += 1
        #fact $00d9 + LINE, $80 | >($0400 + 40 * LINE)
        .next
        #wordfact $00f5, $eb81  ; KEYTAB: the unshifted keyboard table
ZP_FACTS_END

PAGE    := $02
PAGE2_FACTS
        #wordfact $0281, $0800  ; MEMSTR: the start of BASIC's memory
        #wordfact $0283, $a000  ; MEMSIZ: the end of BASIC's memory
        #fact $0286, $0e        ; COLOR: light blue text
        #fact $0288, $04        ; HIBASE: the screen at $0400
        #fact $0289, $0a        ; XMAX: a keyboard buffer of 10 keys
        #wordfact $028f, $eb48  ; KEYLOG: the keyboard table setup routine
        ; $02A6 (PAL or NTSC) comes from the clock table.
PAGE2_FACTS_END

PAGE    := $03
PAGE3_FACTS
        #wordfact $0300, $e38b  ; IERROR: BASIC's error handler
        #wordfact $0302, $a483  ; IMAIN: BASIC's main loop
        #wordfact $0304, $a57c  ; ICRNCH: BASIC's tokeniser
        #wordfact $0306, $a71a  ; IQPLOP: BASIC's token lister
        #wordfact $0308, $a7e4  ; IGONE: BASIC's statement dispatch
        #wordfact $030a, $ae86  ; IEVAL: BASIC's expression evaluator
        #fact $0310, $4c        ; USRPOK: JMP, for USR()
        #wordfact $0311, $b248  ; USRADD: USR() gives ILLEGAL QUANTITY
        #wordfact $0314, IRQ_DEFAULT  ; CINV: the IRQ handler, $EA31
        #wordfact $0316, BRK_DEFAULT  ; CBINV: the BRK handler, $FE66
        #wordfact $0318, NMI_DEFAULT  ; NMINV: the NMI handler, $FE47
        #wordfact $031a, $f34a  ; IOPEN: the KERNAL's OPEN
        #wordfact $031c, $f291  ; ICLOSE: CLOSE
        #wordfact $031e, $f20e  ; ICHKIN: CHKIN
        #wordfact $0320, $f250  ; ICKOUT: CHKOUT
        #wordfact $0322, $f333  ; ICLRCH: CLRCHN
        #wordfact $0324, $f157  ; IBASIN: CHRIN
        #wordfact $0326, $f1ca  ; IBSOUT: CHROUT
        #wordfact $0328, $f6ed  ; ISTOP: STOP
        #wordfact $032a, $f13e  ; IGETIN: GETIN
        #wordfact $032c, $f32f  ; ICLALL: CLALL
        #wordfact $032e, $fe66  ; USRCMD: the user command vector, as BRK
        #wordfact $0330, $f4a5  ; ILOAD: LOAD
        #wordfact $0332, $f5ed  ; ISAVE: SAVE
PAGE3_FACTS_END

; Per clock, PAL first, then NTSC: the byte at $02A6 (1 on a PAL machine, 0
; on an NTSC one, as the KERNAL finds from the raster) and CIA 1 timer A's
; latch for 60 interrupts a second (the KERNAL's values for 985,248 Hz and
; 1,022,727 Hz).
CLOCK_FACTS
        .byte 1, <$4025, >$4025  ; PAL: 16,422 cycles a period, 59.995 Hz
        .byte 0, <$4295, >$4295  ; NTSC: 17,046 cycles a period, 59.998 Hz

        .fill $ea31 - *, $60

; The default IRQ handler: acknowledge CIA 1 and return.
IRQ_DEFAULT                     ; $ea31
        lda CIA1 + $0d
        jmp IRQ_EXIT
        .fill $ea7e - *, $60
IRQ_ACK_EXIT                    ; $ea7e: acknowledge CIA 1, then the exit
        lda CIA1 + $0d
IRQ_EXIT                        ; $ea81: restore y, x, a and return
        pla
        tay
        pla
        tax
        pla
        rti

        .fill $fce2 - *, $60
RESET                           ; $fce2
        jmp START
READY                           ; $fce5: the player takes over here
        jmp READY
AFTER_INIT                      ; $fce8: init returns here
        cli
IDLE
        jmp IDLE

START
        sei
        cld
        ldx #$ff
        txs
        ldx #0                  ; the start-up facts, the processor port first
-       ldy ZP_FACTS,x
        lda ZP_FACTS+1,x
        sta $0000,y
        inx
        inx
        cpx #ZP_FACTS_END - ZP_FACTS
        bne -
        ldx #0
-       ldy PAGE2_FACTS,x
        lda PAGE2_FACTS+1,x
        sta $0200,y
        inx
        inx
        cpx #PAGE2_FACTS_END - PAGE2_FACTS
        bne -
        ldx #0
-       ldy PAGE3_FACTS,x
        lda PAGE3_FACTS+1,x
        sta $0300,y
        inx
        inx
        cpx #PAGE3_FACTS_END - PAGE3_FACTS
        bne -
        ; Which clock: a PAL VIC-II counts 312 lines, an NTSC one 263. Wait
        ; for line 256, then see whether line 264 comes before line 0.
-       bit VIC + $11
        bpl -
-       bit VIC + $11
        bpl +                   ; back at line 0: NTSC
        lda VIC + $12
        cmp #<264
        bcc -
        ldx #0                  ; PAL
        beq ++
+       ldx #3
+       lda CLOCK_FACTS,x
        sta $02a6
        lda CLOCK_FACTS+1,x     ; CIA 1 timer A: 60 interrupts a second
        sta CIA1 + $04
        lda CLOCK_FACTS+2,x
        sta CIA1 + $05
        lda #$0f                ; the SID's volume at 15, as start-up code leaves it
        sta SID + $18
        lda #$7f                ; every CIA interrupt off and acknowledged
        sta CIA1 + $0d
        sta CIA2 + $0d
        lda CIA1 + $0d
        lda CIA2 + $0d
        lda #$00
        sta CIA1 + $0e
        sta CIA1 + $0f
        sta CIA2 + $0e
        sta CIA2 + $0f
        sta VIC + $1a           ; no raster interrupt
        lda #$0f
        sta VIC + $19
        lda #$9b                ; screen on; with $d012 the raster compare line $137,
        sta VIC + $11           ; as the KERNAL's table of VIC-II values leaves them
        lda #$37
        sta VIC + $12
        ; The KERNAL tells the clock by that compare line, which an NTSC
        ; VIC-II never reaches: after its table it waits for the raster and
        ; reads the raster flag of $d019, and leaves the flag as it found
        ; it. A PAL machine thus starts a program with the flag set (the
        ; raster has passed line $137 since), an NTSC one with it clear.
        cpx #0
        bne +
-       lda VIC + $19
        lsr a
        bcc -
+       lda #$81
        sta CIA1 + $0d
        lda #$11                ; continuous, force load, start
        sta CIA1 + $0e
        jmp READY

        .fill $fe43 - *, $60
NMI_ENTRY                       ; $fe43
        sei
        jmp (NMINV)
NMI_DEFAULT                     ; $fe47: acknowledge CIA 2 and return
        pha
        txa
        pha
        tya
        pha
        lda CIA2 + $0d
        jmp NMI_EXIT

        .fill $fe66 - *, $60
BRK_DEFAULT                     ; $fe66: a BRK returns past its signature byte
        jmp IRQ_EXIT

        .fill $febc - *, $60
NMI_EXIT                        ; $febc
        pla
        tay
        pla
        tax
        pla
        rti

        .fill $ff48 - *, $60
IRQ_ENTRY                       ; $ff48: save a, x, y; BRK or IRQ
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the pushed status: B set for a BRK
        and #$10
        beq +
        jmp (CBINV)
+       jmp (CINV)

        .fill $fffa - *, $60
        .word NMI_ENTRY, RESET, IRQ_ENTRY

        .cerror IRQ_DEFAULT != $ea31 || IRQ_EXIT != $ea81 || IRQ_ACK_EXIT != $ea7e
        .cerror READY != $fce5 || AFTER_INIT != $fce8
        .cerror NMI_ENTRY != $fe43 || NMI_DEFAULT != $fe47 || NMI_EXIT != $febc
        .cerror BRK_DEFAULT != $fe66 || STARTUP_DIRECTORY != $e000
        .cerror IRQ_ENTRY != $ff48
