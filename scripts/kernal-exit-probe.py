#!/usr/bin/env python3
"""Measures how often a tune's raster interrupt handler runs when it leaves
through the KERNAL's entry points, on zirpel-cli's C64 machine and on the
peer player (sidplayfp, run as a black box), with probe tunes of our own.

    scripts/kernal-exit-probe.py [--cli build/cli/zirpel-cli] [--peer sidplayfp]

Each probe is an RSID tune: its init sets a sawtooth sounding, enables the
raster interrupt at line 128 through the RAM vector at $0314 and idles; the
handler acknowledges the VIC-II, counts, gates the voice off at the 200th
call and leaves one of four ways: its own PLA/TAY/PLA/TAX/PLA/RTI; JMP $EA81
(the KERNAL's exit, which restores the registers); JMP $EA31 (the KERNAL's
handler, which acknowledges CIA 1 and ends in that exit); JSR $EA87 (the
keyboard scan) then JMP $EA81. On a C64 every one of them is called once a
frame, 50 times a second on PAL, and the sound stops after 4 s. The script
renders 8 s of each with both players and prints the handler's calls a
second from where the sound stops. A player without the KERNAL's code at
those addresses calls the handler far more often, or never again.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

INIT = [
    0x78,                                # SEI
    0xA9, 0x80, 0x8D, 0x14, 0x03,        # LDA #<$1080, STA $0314
    0xA9, 0x10, 0x8D, 0x15, 0x03,        # LDA #>$1080, STA $0315
    0xA9, 0x1B, 0x8D, 0x11, 0xD0,        # LDA #$1B, STA $D011
    0xA9, 0x80, 0x8D, 0x12, 0xD0,        # LDA #$80, STA $D012: line 128
    0xA9, 0x7F, 0x8D, 0x0D, 0xDC,        # LDA #$7F, STA $DC0D: CIA 1 quiet
    0xAD, 0x0D, 0xDC,                    # LDA $DC0D
    0xA9, 0x0F, 0x8D, 0x18, 0xD4,        # volume 15
    0xA9, 0xF0, 0x8D, 0x06, 0xD4,        # sustain 15
    0xA9, 0x00, 0x8D, 0x05, 0xD4,        # attack, decay 0
    0xA9, 0x00, 0x8D, 0x00, 0xD4,        # frequency $1000
    0xA9, 0x10, 0x8D, 0x01, 0xD4,
    0xA9, 0x21, 0x8D, 0x04, 0xD4,        # sawtooth, gate on
    0xA9, 0xFF, 0x8D, 0x19, 0xD0,        # acknowledge the VIC-II
    0xA9, 0x01, 0x8D, 0x1A, 0xD0,        # the raster interrupt on
    0x58,                                # CLI
]
HANDLER = [
    0xA9, 0xFF, 0x8D, 0x19, 0xD0,        # acknowledge the VIC-II
    0xEE, 0xF0, 0x10,                    # INC $10F0
    0xAD, 0xF0, 0x10, 0xC9, 200,         # the 200th call:
    0xD0, 0x05, 0xA9, 0x20, 0x8D, 0x04, 0xD4,  # gate off
]
EXITS = {
    'own RTI': [0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40],
    'JMP $EA81': [0x4C, 0x81, 0xEA],
    'JMP $EA31': [0x4C, 0x31, 0xEA],
    'JSR $EA87, JMP $EA81': [0x20, 0x87, 0xEA, 0x4C, 0x81, 0xEA],
}


def probe(exit_code):
    init = INIT + [0x4C, (0x1000 + len(INIT)) & 0xFF, 0x10]  # JMP to itself
    code = init + [0xEA] * (0x80 - len(init))
    handler = HANDLER + exit_code
    code += handler + [0] * (0x80 - len(handler))
    header = bytearray(0x7C)
    header[0:4] = b'RSID'
    header[4:6] = struct.pack('>H', 2)
    header[6:8] = struct.pack('>H', 0x7C)
    header[10:12] = struct.pack('>H', 0x1000)  # init; load and play 0
    header[14:18] = struct.pack('>HH', 1, 1)
    header[0x16:0x1B] = b'probe'
    header[0x76:0x78] = struct.pack('>H', 0x0014)  # PAL, 6581
    return bytes(header) + b'\x00\x10' + bytes(code)


def calls_per_second(path):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float)
    if channels == 2:
        x = x.reshape(-1, 2).mean(1)
    block = rate // 100
    rms = [np.std(x[i:i + block]) for i in range(0, len(x) - block, block)]
    loud = [i for i, r in enumerate(rms) if r > 0.3 * max(rms)]
    if not loud:
        return None
    seconds = (loud[-1] - loud[0] + 1) / 100
    return 200 / seconds, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--cli', default='build/cli/zirpel-cli')
    parser.add_argument('--peer', default='sidplayfp')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        print('%-22s %28s %28s' % ('handler leaves by', 'zirpel-cli --mode c64', 'peer'))
        for name, code in EXITS.items():
            tune = os.path.join(tmp, 'probe.sid')
            with open(tune, 'wb') as f:
                f.write(probe(code))
            ours, peer = os.path.join(tmp, 'ours.wav'), os.path.join(tmp, 'peer.wav')
            subprocess.run([args.cli, 'render', tune, '--mode', 'c64', '--seconds', '8', '-o',
                            ours, '--force', '--no-config'], check=True, capture_output=True)
            subprocess.run([args.peer, '-t8', '-w' + peer, tune], capture_output=True)
            cells = []
            for path in (ours, peer):
                r = calls_per_second(path) if os.path.exists(path) else None
                cells.append('silent' if r is None else '%7.1f a second (%.2f s)' % r)
            print('%-22s %28s %28s' % (name, cells[0], cells[1]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
