; Zirpel's system ROM for the C64 machine: the 8 KiB at $E000-$FFFF, written
; for Zirpel. It gives a tune what it finds after the machine has started a
; program: the hardware vectors, the interrupt entries and exits at the
; addresses programs know, the RAM vectors at $0314-$0319, and CIA 1 timer A
; interrupting 60 times a second. Every other byte is an RTS, so that a call
; into the rest of the ROM returns at once.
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

        * = $e000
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
        lda #$37                ; BASIC, KERNAL and I/O in, once the lines are outputs
        sta $01
        lda #$2f                ; processor port: bits 0-3 and 5 outputs
        sta $00
        ldx #5
-       lda VECTORS,x
        sta CINV,x
        dex
        bpl -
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
        lda #$1b                ; screen on, raster compare line 0
        sta VIC + $11
        lda #$00
        sta VIC + $12
        lda #<$4025             ; CIA 1 timer A: 60 interrupts a second
        sta CIA1 + $04
        lda #>$4025
        sta CIA1 + $05
        lda #$81
        sta CIA1 + $0d
        lda #$11                ; continuous, force load, start
        sta CIA1 + $0e
        jmp READY

VECTORS
        .word IRQ_DEFAULT, BRK_DEFAULT, NMI_DEFAULT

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
BRK_DEFAULT                     ; a BRK returns past its signature byte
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
        .cerror IRQ_ENTRY != $ff48
