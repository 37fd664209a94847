; Zirpel demo tune: three voices, a resonant filter sweep and two subsongs.
; Music and code written for Zirpel.
;
; Assemble with 64tass into a PSID v2 file:
;     64tass --nostart -o zirpel-demo.sid zirpel-demo.asm
;
; The engine steps each voice through a track of patterns. A pattern is 16
; steps; a step byte is a note (1-72, C-1 to B-6), HOLD (the note goes on) or
; OFF (the gate closes: release). Voice 3 plays each note as a chord
; arpeggio, major, or minor when the note has bit 7 set. A track is a list of
; (pattern, transpose) pairs ended by END, after which it starts again.
; A new note closes the gate in its first frame and opens it in the next:
; the chip's registers are sampled once per frame, so a gate closed and
; opened within one play call would never be seen closed.

        .cpu "6502"

LOAD    = $1000
SID     = $d400
HOLD    = 0
OFF     = $fe
END     = $7f                   ; ends a track (pattern numbers stay below it)
MINOR   = $80
ptr     = $fb                   ; zero-page pointer for track and pattern reads
tmp     = $fd

; Note numbers, C-1 = 1 ... B-6 = 72.
C1  = 1
Cs1  = 2
D1  = 3
Ds1  = 4
E1  = 5
F1  = 6
Fs1  = 7
G1  = 8
Gs1  = 9
A1  = 10
As1  = 11
B1  = 12
C2  = 13
Cs2  = 14
D2  = 15
Ds2  = 16
E2  = 17
F2  = 18
Fs2  = 19
G2  = 20
Gs2  = 21
A2  = 22
As2  = 23
B2  = 24
C3  = 25
Cs3  = 26
D3  = 27
Ds3  = 28
E3  = 29
F3  = 30
Fs3  = 31
G3  = 32
Gs3  = 33
A3  = 34
As3  = 35
B3  = 36
C4  = 37
Cs4  = 38
D4  = 39
Ds4  = 40
E4  = 41
F4  = 42
Fs4  = 43
G4  = 44
Gs4  = 45
A4  = 46
As4  = 47
B4  = 48
C5  = 49
Cs5  = 50
D5  = 51
Ds5  = 52
E5  = 53
F5  = 54
Fs5  = 55
G5  = 56
Gs5  = 57
A5  = 58
As5  = 59
B5  = 60
C6  = 61
Cs6  = 62
D6  = 63
Ds6  = 64
E6  = 65
F6  = 66
Fs6  = 67
G6  = 68
Gs6  = 69
A6  = 70
As6  = 71
B6  = 72

; Player variables, one byte per voice where there are three.
vars      = $1f00
song_base = vars + $00          ; subsong x 4: index into the per-song tables
tempo     = vars + $01          ; frames per step minus 1
tick      = vars + $02
sweep     = vars + $03          ; filter cutoff, high byte
sweep_dir = vars + $04          ; 0 rising, 1 falling
trk_lo    = vars + $10
trk_hi    = vars + $13
trk_pos   = vars + $16
pat_lo    = vars + $19
pat_hi    = vars + $1c
pat_pos   = vars + $1f
transp    = vars + $22
note      = vars + $25          ; current note, 0 before the first
gate_wait = vars + $28          ; frames until the gate opens
wave      = vars + $2b          ; waveform bits, gate clear
arp       = vars + $2e          ; arpeggio step 0-2
pw_lo     = vars + $31
pw_hi     = vars + $34

; ---- PSID header, big-endian fields ----------------------------------------

        * = 0
        .text "PSID"
        .byte 0, 2              ; version
        .byte 0, $7c            ; data offset
        .byte 0, 0              ; load address: the first two data bytes
        .byte >init, <init
        .byte >play, <play
        .byte 0, 2              ; subsongs
        .byte 0, 1              ; start song
        .byte 0, 0, 0, 0        ; speed: 50 play calls a second for every subsong
title   .text "Zirpel Demo"
        .fill 32 - (* - title), 0
author  .text "Zirpel Developers"
        .fill 32 - (* - author), 0
release .text "2026 Zirpel"
        .fill 32 - (* - release), 0
        .byte 0, $14            ; flags: PAL, 6581
        .byte 0, 0, 0, 0        ; start page, page length, second and third SID
        .word LOAD              ; the load address in front of the data

; ---- player -----------------------------------------------------------------

        .logical LOAD
init    jmp do_init
play    jmp do_play

; init: A = subsong, 0 or 1.
do_init and #1
        tax
        lda tempo_of,x
        sta tempo
        txa
        asl
        asl
        sta song_base
        lda #0
        sta tick                ; the first play call starts the first step
        sta sweep_dir
        ldy #$18
-       sta SID,y               ; all registers to 0
        dey
        bpl -
        lda #$10
        sta sweep
        sta SID+$16
        lda #$c5                ; resonance 12; voices 1 and 3 through the filter
        sta SID+$17
        lda #$1f                ; low-pass, volume 15
        sta SID+$18
        ldx #2
-       jsr voice_init
        dex
        bpl -
        rts

; voice_init: X = voice 0-2.
voice_init
        txa
        clc
        adc song_base
        tay                     ; song x 4 + voice
        lda track_lo,y
        sta trk_lo,x
        lda track_hi,y
        sta trk_hi,x
        lda wave_of,y
        sta wave,x
        lda ad_of,y
        sta tmp
        lda sr_of,y
        ldy voice_ofs,x
        sta SID+6,y
        lda tmp
        sta SID+5,y
        lda #0
        sta trk_pos,x
        sta pat_pos,x
        sta gate_wait,x
        sta note,x
        sta arp,x
        sta pw_lo,x
        lda #8
        sta pw_hi,x
        rts

do_play dec tick
        bpl effects
        lda tempo
        sta tick
        ldx #2
-       jsr voice_step
        dex
        bpl -
effects ldx #2
-       jsr voice_frame
        dex
        bpl -
        jmp filter_sweep

; voice_step: the next step of voice X's pattern.
voice_step
        lda pat_pos,x
        bne +
        jsr next_pattern
+       lda pat_lo,x
        sta ptr
        lda pat_hi,x
        sta ptr+1
        ldy pat_pos,x
        lda (ptr),y
        sta tmp
        iny
        tya
        and #15
        sta pat_pos,x
        lda tmp
        beq _done               ; HOLD
        ldy voice_ofs,x
        cmp #OFF
        bne _note
        lda wave,x              ; release
        sta SID+4,y
        lda #0
        sta gate_wait,x
_done   rts
_note   clc
        adc transp,x            ; the transpose keeps the chord bit
        sta note,x
        lda wave,x              ; gate closed in this frame...
        sta SID+4,y
        lda #2                  ; ...and open in the next
        sta gate_wait,x
        lda #0
        sta arp,x
        rts

; next_pattern: voice X's next (pattern, transpose) pair from its track.
next_pattern
        lda trk_lo,x
        sta ptr
        lda trk_hi,x
        sta ptr+1
        ldy trk_pos,x
        lda (ptr),y
        cmp #END
        bne +
        ldy #0                  ; the track starts again
        lda (ptr),y
+       asl
        sta tmp                 ; pattern number x 2
        iny
        lda (ptr),y
        sta transp,x
        iny
        tya
        sta trk_pos,x
        ldy tmp
        lda patterns,y
        sta pat_lo,x
        lda patterns+1,y
        sta pat_hi,x
        rts

; voice_frame: gate, frequency (with the arpeggio on voice 3) and pulse
; width of voice X, once per frame.
voice_frame
        ldy voice_ofs,x
        lda gate_wait,x
        beq _freq
        dec gate_wait,x
        bne _freq
        lda wave,x
        ora #1
        sta SID+4,y             ; gate open
_freq   lda note,x
        beq _pulse
        and #$7f
        cpx #2
        bne _set
        sta tmp                 ; voice 3: root, third, fifth, a frame each
        lda note,x
        and #MINOR
        beq +
        lda #3
+       clc
        adc arp,x
        tay
        lda arp_ofs,y
        clc
        adc tmp
        sta tmp
        ldy arp,x
        iny
        cpy #3
        bne +
        ldy #0
+       tya
        sta arp,x
        lda tmp
_set    tay
        lda freq_lo-1,y
        sta tmp
        lda freq_hi-1,y
        ldy voice_ofs,x
        sta SID+1,y
        lda tmp
        sta SID+0,y
_pulse  lda pw_lo,x             ; pulse width climbs from $200 to $dff, then again
        clc
        adc #48
        sta pw_lo,x
        sta SID+2,y
        lda pw_hi,x
        adc #0
        cmp #$0e
        bcc +
        lda #2
+       sta pw_hi,x
        sta SID+3,y
        rts

; filter_sweep: the cutoff rises from $10 to $90 and falls back, a step a
; frame: 256 frames a sweep, a whole number of sweeps in each subsong.
filter_sweep
        lda sweep_dir
        bne _down
        inc sweep
        lda sweep
        cmp #$90
        bne _write
        inc sweep_dir
        bne _write
_down   dec sweep
        lda sweep
        cmp #$10
        bne _write
        ldy #0
        sty sweep_dir
_write  sta SID+$16
        rts

; ---- tables -------------------------------------------------------------------

voice_ofs .byte 0, 7, 14
arp_ofs   .byte 0, 4, 7, 0, 3, 7    ; major, minor

; Per song (song x 4 + voice): frames per step minus 1, tracks, sounds.
tempo_of  .byte 5, 7
track_lo  .byte <s1_bass, <s1_lead, <s1_chords, 0, <s2_bass, <s2_lead, <s2_chords, 0
track_hi  .byte >s1_bass, >s1_lead, >s1_chords, 0, >s2_bass, >s2_lead, >s2_chords, 0
wave_of   .byte $40, $20, $40, 0, $20, $40, $10, 0      ; pulse saw pulse / saw pulse triangle
ad_of     .byte $09, $26, $00, 0, $0a, $4a, $66, 0
sr_of     .byte $40, $a9, $80, 0, $60, $b8, $b4, 0

; PAL frequency register values, C-1 to B-6.
freq_lo
        .byte $2d, $4e, $71, $96, $be, $e7, $14, $42, $74, $a9, $e0, $1b
        .byte $5a, $9c, $e2, $2d, $7b, $cf, $27, $85, $e8, $51, $c1, $37
        .byte $b4, $38, $c4, $59, $f7, $9d, $4e, $0a, $d0, $a2, $81, $6d
        .byte $67, $70, $89, $b2, $ed, $3b, $9c, $13, $a0, $45, $02, $da
        .byte $ce, $e0, $11, $64, $da, $76, $39, $26, $40, $89, $04, $b4
        .byte $9c, $c0, $23, $c8, $b4, $eb, $72, $4c, $80, $12, $08, $68
freq_hi
        .byte $02, $02, $02, $02, $02, $02, $03, $03, $03, $03, $03, $04
        .byte $04, $04, $04, $05, $05, $05, $06, $06, $06, $07, $07, $08
        .byte $08, $09, $09, $0a, $0a, $0b, $0c, $0d, $0d, $0e, $0f, $10
        .byte $11, $12, $13, $14, $15, $17, $18, $1a, $1b, $1d, $1f, $20
        .byte $22, $24, $27, $29, $2b, $2e, $31, $34, $37, $3a, $3e, $41
        .byte $45, $49, $4e, $52, $57, $5c, $62, $68, $6e, $75, $7c, $83

; ---- music ----------------------------------------------------------------------

; Pattern numbers.
BASS    = 0
BASS2   = 1
MINCH   = 2
MAJCH   = 3
LEAD    = 4                     ; LEAD+0 ... LEAD+11

patterns .word p_bass, p_bass2, p_minor, p_major
        .word p_l0, p_l1, p_l2, p_l3, p_l4, p_l5, p_l6, p_l7, p_l8, p_l9, p_l10, p_l11

; Subsong 1, A minor, 6 frames a step: 16 bars, 30.7 s.
; Chords: Am F C G Am F G E, twice.
s1_bass   .char BASS,0, BASS,-4, BASS,3, BASS,-2, BASS,0, BASS,-4, BASS,-2, BASS,-5
          .char BASS2,0, BASS2,-4, BASS2,3, BASS2,-2, BASS2,0, BASS2,-4, BASS2,-2, BASS2,-5, END
s1_lead   .char LEAD+0,0, LEAD+1,0, LEAD+2,0, LEAD+3,0, LEAD+4,0, LEAD+5,0, LEAD+6,0, LEAD+7,0
          .char LEAD+0,12, LEAD+1,12, LEAD+2,12, LEAD+3,12, LEAD+8,0, LEAD+9,0, LEAD+10,0, LEAD+11,0, END
s1_chords .char MINCH,0, MAJCH,-4, MAJCH,3, MAJCH,-2, MINCH,0, MAJCH,-4, MAJCH,-2, MAJCH,-5, END

; Subsong 2, D minor, 8 frames a step: 16 bars, 41 s.
; Chords: Dm Bb C A twice, Dm Bb F C, Dm Bb C A.
s2_bass   .char BASS2,5, BASS2,1, BASS2,3, BASS2,0, BASS2,5, BASS2,1, BASS2,3, BASS2,0
          .char BASS,5, BASS,1, BASS,8, BASS,3, BASS,5, BASS,1, BASS,3, BASS,0, END
s2_lead   .char LEAD+4,5, LEAD+5,5, LEAD+6,5, LEAD+7,5, LEAD+8,5, LEAD+9,5, LEAD+10,5, LEAD+11,5
          .char LEAD+0,5, LEAD+1,5, LEAD+2,5, LEAD+3,5, LEAD+4,5, LEAD+5,5, LEAD+6,5, LEAD+7,5, END
s2_chords .char MINCH,5, MAJCH,1, MAJCH,3, MAJCH,0, MINCH,5, MAJCH,1, MAJCH,3, MAJCH,0
          .char MINCH,5, MAJCH,1, MAJCH,8, MAJCH,3, MINCH,5, MAJCH,1, MAJCH,3, MAJCH,0, END

p_bass  .byte A1,OFF,A2,OFF, A1,OFF,A2,OFF, A1,OFF,A2,OFF, A1,A2,A1,A2
p_bass2 .byte A1,HOLD,HOLD,A1, HOLD,HOLD,A2,HOLD, A1,HOLD,HOLD,A1, HOLD,A2,A1,OFF
p_minor .byte A3|MINOR, HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD
p_major .byte A3, HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD

; Melody over Am F C G.
p_l0    .byte E4,HOLD,HOLD,HOLD, A4,HOLD,C5,HOLD, B4,HOLD,A4,HOLD, E4,HOLD,HOLD,OFF
p_l1    .byte F4,HOLD,HOLD,HOLD, A4,HOLD,C5,HOLD, D5,HOLD,C5,HOLD, A4,HOLD,HOLD,OFF
p_l2    .byte G4,HOLD,HOLD,HOLD, C5,HOLD,E5,HOLD, D5,HOLD,C5,HOLD, G4,HOLD,HOLD,OFF
p_l3    .byte D5,HOLD,HOLD,HOLD, B4,HOLD,G4,HOLD, A4,HOLD,B4,HOLD, D5,HOLD,HOLD,OFF
; Answer over Am F G E.
p_l4    .byte E5,HOLD,HOLD,HOLD, D5,HOLD,C5,HOLD, B4,HOLD,C5,HOLD, A4,HOLD,HOLD,HOLD
p_l5    .byte A4,HOLD,HOLD,OFF, C5,HOLD,HOLD,OFF, F5,HOLD,E5,HOLD, D5,HOLD,C5,HOLD
p_l6    .byte B4,HOLD,HOLD,HOLD, D5,HOLD,HOLD,HOLD, G5,HOLD,F5,HOLD, E5,HOLD,D5,HOLD
p_l7    .byte E5,HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD, Gs4,HOLD,B4,HOLD, E5,HOLD,HOLD,OFF
; Running lines over Am F G E.
p_l8    .byte A5,HOLD,G5,HOLD, E5,HOLD,C5,HOLD, A4,HOLD,C5,HOLD, E5,HOLD,G5,HOLD
p_l9    .byte F5,HOLD,E5,HOLD, C5,HOLD,A4,HOLD, F4,HOLD,A4,HOLD, C5,HOLD,E5,HOLD
p_l10   .byte D5,HOLD,HOLD,HOLD, G5,HOLD,HOLD,HOLD, F5,HOLD,E5,HOLD, D5,HOLD,B4,HOLD
p_l11   .byte E5,HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD, HOLD,HOLD,HOLD,HOLD, OFF,HOLD,HOLD,HOLD

        .cerror * > vars, "the player has grown into its variables"
        .here
