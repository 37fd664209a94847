#!/usr/bin/env python3
"""Probe tunes of our own for fitting the chip model's analogue figures.

Each probe is a PSID tune whose init routine sets the SID's registers and
returns (play does nothing); it is rendered by the peer emulation
(sidplayfp --residfp, a 6581 or an 8580 forced) and by zirpel-cli --sid
6581|8580, and the renders are measured the same way:

  filter   noise on voice 1 through the low-pass at cutoff registers 0..2047
           (and resonance 0..15 at one cutoff): the filtered spectrum over the
           unfiltered one, fitted with a two-pole low-pass, gives f0 and Q.
  drive    the same low-pass fit against the level the filter is driven at: noise
           on one voice at envelope sustain 15, 8, 4, on three voices, and on one
           voice with silent voices routed beside it (--drives voices:sustain[:route]).
  tone     the low-pass fitted over a tone's harmonics: a pulse, sawtooth or
           triangle near 110 Hz at a sustain level on one or three voices
           (--tones wave:sustain:voices), filtered against the same tone past it.
  polarity a pulse gated on and off, past the filter and through each of its
           outputs: the pulse's skew and the gate's step say which way each faces.
  leak     what the band- and high-pass carry besides their band: noise through
           each against the noise past the filter, and a triangle through each
           beside the same triangle past it (which way the share faces).
  level    a full sawtooth, and volume-register steps with the voices silent:
           the DC step per volume step against the sawtooth's amplitude.
  waves    one voice at frequency 0x0040 with waveform $30, $50, $60, $70 at
           full envelope: the waveform over one period, as the DAC gives it.
  mixer    the 6581's volume stage and mixer (peer only): one triangle at
           20 Hz and full level at every volume against volume 15, the levels
           sid/chip_analog.h's kVolumeLevel6581 holds; and one, two and three
           triangles in phase (their sum swept over its whole range) against
           the linear sum of the voices as the model's waveform DAC gives it,
           fitted with a quartic of the absolute sum (DC level and waveform
           zero level included): how far the peer's mixer bends the sum.
  fit      (after waves) the combined-waveform model's parameters per model
           (threshold, decay, up, down, pulse stiffness: sid/chip_waves.cpp),
           fitted to the peer's renders folded over one period.

    scripts/chip-probes.py filter|drive|tone|polarity|leak|level|waves|mixer|fit [--out DIR] [--engine both|peer|zirpel]
"""
import argparse
import os
import struct
import subprocess
import sys
import wave

import numpy as np
from scipy.optimize import least_squares
from scipy.signal import welch

SR = 44100
HERE = os.path.dirname(os.path.abspath(__file__))


def psid(init_code, title='probe', model=1):
    """A PSID v2 tune: load $1000, init = the code, play = an RTS after it."""
    code = bytes(init_code) + b'\x60'
    play = 0x1000 + len(code)
    code += b'\x60'
    h = bytearray(0x7C)
    h[0:4] = b'PSID'
    struct.pack_into('>HHHHHHHI', h, 4, 2, 0x7C, 0, 0x1000, play, 1, 1, 0)
    h[0x16:0x16 + len(title)] = title.encode()
    struct.pack_into('>H', h, 0x76, (model << 4) | 0x04)
    return bytes(h) + b'\x00\x10' + code


def writes(regs):
    """LDA #v, STA $D4rr for each (reg, value)."""
    out = []
    for r, v in regs:
        out += [0xA9, v, 0x8D, r, 0xD4]
    return out


def render(engine, model, tune_bytes, name, out, seconds=3):
    path = os.path.join(out, name + '.sid')
    with open(path, 'wb') as f:
        f.write(tune_bytes)
    wav = os.path.join(out, '%s-%s-%s.wav' % (name, engine, model))
    if not os.path.exists(wav):
        if engine == 'peer':
            cmd = ['sidplayfp', '--residfp', '-m', '-t%d' % seconds,
                   '-mof' if model == '6581' else '-mnf', '-w' + wav, path]
        else:
            zcli = os.environ.get('ZCLI', os.path.join(HERE, '..', 'build', 'cli', 'zirpel-cli'))
            cmd = [zcli, 'render', path, '--sid', model, '--cpu', 'nmos', '--seconds',
                   str(seconds), '-o', wav, '--force']
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with wave.open(wav) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)
        if w.getnchannels() > 1:
            x = x.reshape(-1, w.getnchannels()).mean(axis=1)
    return x[SR // 2:]  # past the start


def noise_voice(filtered, fc, res, mode=0x10):
    return writes([(0x18, mode | 0x0F), (0x17, (res << 4) | (1 if filtered else 0)),
                   (0x15, fc & 7), (0x16, fc >> 3), (0x05, 0x00), (0x06, 0xF0),
                   (0x00, 0xFF), (0x01, 0xFF), (0x04, 0x81)])


def fit_lowpass(f, ratio_db):
    sel = (f > 20) & (f < 19000)
    f, r = f[sel], ratio_db[sel]

    def model(p):
        f0, q, g = np.exp(p[0]), np.exp(p[1]), p[2]
        x = f / f0
        return g - 10 * np.log10((1 - x * x) ** 2 + (x / q) ** 2)

    best = None
    for f0 in (100, 300, 1000, 3000, 10000):
        s = least_squares(lambda p: np.clip(model(p) - r, -40, 40), [np.log(f0), np.log(0.7), 0.0])
        if best is None or s.cost < best.cost:
            best = s
    return float(np.exp(best.x[0])), float(np.exp(best.x[1])), float(best.x[2])


def probe_filter(out, engines, cutoffs, resonances):
    for model in ('6581', '8580'):
        for engine in engines:
            ref = render(engine, model, psid(noise_voice(False, 0, 0)), 'noise-direct', out)
            f, pref = welch(ref, SR, nperseg=4096)
            for fc in cutoffs:
                for res in resonances:
                    x = render(engine, model, psid(noise_voice(True, fc, res)), 'lp-%d-%d' % (fc, res), out)
                    _, p = welch(x, SR, nperseg=4096)
                    ratio = 10 * np.log10(np.maximum(p, 1e-12) / np.maximum(pref, 1e-12))
                    f0, q, g = fit_lowpass(f, ratio)
                    band = ratio[(f > 20) & (f < 200)].mean()
                    below = f[(ratio < band - 3) & (f > 20)]
                    m3 = float(below[0]) if len(below) else float('nan')
                    print('%s %-6s fc %4d res %2d: f0 %8.1f Hz  Q %.3f  gain %+.2f dB  -3dB %8.1f Hz'
                          % (model, engine, fc, res, f0, q, g, m3), flush=True)


def noise_voices(filtered, fc, res, voices, sustain, route=0, mode=0x10):
    """Noise on the first `voices` voices at envelope sustain `sustain`, each at its own
    frequency (so their noises are unrelated), all routed through the filter or past it
    (or the voices of `route` routed, silent ones among them)."""
    route = route or (1 << voices) - 1
    regs = [(0x18, mode | 0x0F), (0x17, (res << 4) | (route if filtered else 0)),
            (0x15, fc & 7), (0x16, fc >> 3)]
    for v, freq in zip(range(voices), (0xFFFF, 0xE3F1, 0xC8D3)):
        b = 7 * v
        regs += [(b + 5, 0x00), (b + 6, sustain << 4), (b + 0, freq & 0xFF), (b + 1, freq >> 8),
                 (b + 4, 0x81)]
    return writes(regs)


def probe_drive(out, engines, cutoffs, resonances, drives):
    """The low-pass's f0, Q and pass band against the level it is driven at: noise on one
    voice at envelope sustain 15, 8 and 4, and on three voices at 15, each set against the
    same voices past the filter."""
    for model in ('6581', '8580'):
        for engine in engines:
            for drive in drives:
                voices, sustain, route = (drive + (0,))[:3]
                tag = '%dv%d' % (voices, sustain) + ('r%d' % route if route else '')
                ref = render(engine, model, psid(noise_voices(False, 0, 0, voices, sustain)),
                             'noise-direct-%dv%d' % (voices, sustain), out)
                f, pref = welch(ref, SR, nperseg=4096)
                for fc in cutoffs:
                    for res in resonances:
                        x = render(engine, model,
                                   psid(noise_voices(True, fc, res, voices, sustain, route)),
                                   'lp-%d-%d-%s' % (fc, res, tag), out)
                        _, p = welch(x, SR, nperseg=4096)
                        ratio = 10 * np.log10(np.maximum(p, 1e-12) / np.maximum(pref, 1e-12))
                        f0, q, g = fit_lowpass(f, ratio)
                        print('%s %-6s %-7s fc %4d res %2d: f0 %8.1f Hz  Q %.3f  gain %+.2f dB'
                              '  rms %7.1f / %7.1f' % (model, engine, tag, fc, res, f0,
                                                       q, g, x.std(), ref.std()), flush=True)


def tone_voices(filtered, fc, res, wave, sustain, voices=1, mode=0x10):
    """A tone near 110 Hz on the first `voices` voices (each a little apart), waveform
    `wave` ($10 triangle, $20 sawtooth, $40 pulse at half width), through the filter or
    past it."""
    route = (1 << voices) - 1
    regs = [(0x18, mode | 0x0F), (0x17, (res << 4) | (route if filtered else 0)),
            (0x15, fc & 7), (0x16, fc >> 3)]
    for v, freq in zip(range(voices), (0x0751, 0x0763, 0x0777)):
        b = 7 * v
        regs += [(b + 2, 0x00), (b + 3, 0x08), (b + 5, 0x00), (b + 6, sustain << 4),
                 (b + 0, freq & 0xFF), (b + 1, freq >> 8), (b + 4, wave | 1)]
    return writes(regs)


def harmonics(x, hz, top=16000):
    """The power at each harmonic of hz up to top: the peak of a long spectrum near it."""
    f, p = welch(x, SR, nperseg=32768)
    ks = np.arange(1, int(top / hz) + 1)
    step = f[1] - f[0]
    out = []
    for k in ks:
        i = int(round(k * hz / step))
        out.append(p[max(i - 4, 0):i + 5].max())
    return ks * hz, np.array(out)


def probe_tone(out, engines, cutoffs, resonances, drives):
    """The low-pass's f0, Q and pass band for a tone's harmonics: a triangle, sawtooth or
    pulse near 110 Hz at envelope sustain s on one voice or three, the harmonics through
    the filter against the same past it."""
    hz = 0x0751 * 985248 / 2 ** 24
    for model in ('6581',):
        for engine in engines:
            for drive in drives:
                wave, sustain, voices = drive
                tag = 'w%02x-s%d-%dv' % (wave, sustain, voices)
                ref = render(engine, model, psid(tone_voices(False, 0, 0, wave, sustain, voices)),
                             'tone-direct-' + tag, out)
                f, pref = harmonics(ref, hz)
                for fc in cutoffs:
                    for res in resonances:
                        x = render(engine, model,
                                   psid(tone_voices(True, fc, res, wave, sustain, voices)),
                                   'tone-%d-%d-%s' % (fc, res, tag), out)
                        _, p = harmonics(x, hz)
                        ok = pref > pref.max() * 1e-6
                        ratio = 10 * np.log10(np.maximum(p[ok], 1e-12) / pref[ok])
                        f0, q, g = fit_lowpass(f[ok], ratio)
                        print('%s %-6s %-11s fc %4d res %2d: f0 %8.1f Hz  Q %.3f  gain %+.2f dB'
                              '  rms %7.1f / %7.1f' % (model, engine, tag, fc, res, f0, q, g,
                                                       x.std(), ref.std()), flush=True)


def gate_toggle(route, mode, fc, pw=0x400):
    """A pulse at a quarter's width near 110 Hz on voice 1, its gate set and cleared about
    three times a second by a loop in init, through the filter (route 1) or past it."""
    pre = writes([(0x18, mode | 0x0F), (0x17, route), (0x15, fc & 7), (0x16, fc >> 3),
                  (0x02, pw & 0xFF), (0x03, pw >> 8), (0x05, 0x00), (0x06, 0xF0),
                  (0x00, 0x51), (0x01, 0x07)])
    base = 0x1000 + len(pre)
    loop = [0xA2, 0x00,                                      # LDX #0
            0xA9, 0x41, 0x8D, 0x04, 0xD4,                    # gate on
            0xA0, 0x00, 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xF8,  # delay
            0xA9, 0x40, 0x8D, 0x04, 0xD4,                    # gate off
            0xA0, 0x00, 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xF8,
            0x4C, base & 0xFF, base >> 8]
    return psid(pre + loop)


def probe_polarity(out, engines):
    """Which way the filter's outputs face against the voice past it: the pulse's skew (its
    short high part up or down) and its gate's step, past the filter and through the low-,
    band- and high-pass."""
    from scipy.ndimage import uniform_filter1d
    for model in ('6581', '8580'):
        for engine in engines:
            for route, mode, fc, name in ((0, 0x10, 2047, 'direct'), (1, 0x10, 2047, 'low'),
                                          (1, 0x20, 200, 'band'), (1, 0x40, 0, 'high')):
                x = render(engine, model, gate_toggle(route, mode, fc),
                           'polarity-' + name, out)
                smooth = uniform_filter1d(x, 401)
                env = uniform_filter1d(np.abs(x - smooth), 401)
                on = env > 0.5 * env.max()
                ac = x[on] - smooth[on]
                skew = float(np.mean(ac ** 3) / np.std(ac) ** 3)
                edges = np.where(np.diff(on.astype(int)) == 1)[0]
                steps = [smooth[e + 600] - smooth[e - 300] for e in edges
                         if e > 300 and e + 600 < len(x)]
                print('%s %-6s %-6s skew %+.2f  gate step %+7.0f' % (model, engine, name, skew,
                                                                   float(np.mean(steps))), flush=True)


def two_triangles(mode, fc, route):
    """The same triangle near 110 Hz on voices 1 and 2, started together; `route` picks
    the voices through the filter."""
    regs = [(0x18, mode | 0x0F), (0x17, route), (0x15, fc & 7), (0x16, fc >> 3)]
    for b in (0, 7):
        regs += [(b + 5, 0x00), (b + 6, 0xF0), (b + 0, 0x51), (b + 1, 0x07)]
    regs += [(0x04, 0x11), (0x0B, 0x11)]
    return psid(writes(regs))


def probe_leak(out, engines):
    """What the band- and high-pass carry besides their own band: noise through each
    against the noise past the filter (power ratios, at sustain 15 and 4), and a triangle
    through it beside the same triangle past it, against both past it (1 + share) / 2: the
    way the share faces. Unlike the tones of one render, two renders of the peer are not
    aligned to the sample, so only power ratios and sums within one render are compared."""
    for engine in engines:
        for sustain in (15, 4):
            ref = render(engine, '6581', psid(noise_voices(False, 0, 0, 1, sustain)),
                         'noise-direct-1v%d' % sustain, out)
            f, pref = welch(ref, SR, nperseg=4096)
            for mode, name in ((0x20, 'band'), (0x40, 'high'), (0x10, 'low')):
                for fc in (0, 512, 1024, 2047):
                    x = render(engine, '6581', psid(noise_voices(True, fc, 0, 1, sustain, 0, mode)),
                               'leak-%s-%d-s%d' % (name, fc, sustain), out)
                    _, p = welch(x, SR, nperseg=4096)
                    at = [int(round(hz / (f[1] - f[0]))) for hz in (100, 300, 1000, 3000, 8000)]
                    print('6581 %-6s s%2d %-4s fc %4d: ' % (engine, sustain, name, fc) +
                          '  '.join('%5d Hz %+6.1f dB' % (f[i], 10 * np.log10(p[i] / pref[i]))
                                    for i in at), flush=True)
        both = render(engine, '6581', two_triangles(0x10, 2047, 0), 'leak-two-past', out).std()
        for mode, name in ((0x10, 'low'), (0x20, 'band'), (0x40, 'high')):
            x = render(engine, '6581', two_triangles(mode, 2047, 1), 'leak-two-%s' % name, out)
            print('6581 %-6s triangle through the %-4s beside it past: %.3f of both past'
                  % (engine, name, x.std() / both), flush=True)


def probe_level(out, engines):
    saw = writes([(0x18, 0x0F), (0x05, 0x00), (0x06, 0xF0), (0x00, 0x00), (0x01, 0x08), (0x04, 0x21)])
    # volume steps 0 <-> 15 every 1/4 s is too slow for init alone: a loop toggles it
    toggle = [0xA2, 0x00,                    # LDX #0
              0xA9, 0x00, 0x8D, 0x18, 0xD4,  # LDA #0, STA $D418
              0xA0, 0x00, 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xF8,  # delay
              0xA9, 0x0F, 0x8D, 0x18, 0xD4,  # LDA #15, STA $D418
              0xA0, 0x00, 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xF8,
              0x4C, 0x00, 0x10]
    for model in ('6581', '8580'):
        for engine in engines:
            x = render(engine, model, psid(saw), 'level-saw', out)
            amp = (np.percentile(x, 99.5) - np.percentile(x, 0.5)) / 2
            y = render(engine, model, psid(toggle), 'level-vol', out)
            step = (np.percentile(y, 99.5) - np.percentile(y, 0.5)) / 2
            print('%s %-6s sawtooth half-swing %8.1f   volume 0-15 step half-swing %8.1f  ratio %.4f'
                  % (model, engine, amp, step, step / max(amp, 1e-9)), flush=True)


def probe_waves(out, engines):
    for model in ('6581', '8580'):
        for engine in engines:
            for w in (0x10, 0x20, 0x30, 0x50, 0x60, 0x70):
                code = writes([(0x18, 0x0F), (0x02, 0x00), (0x03, 0x08), (0x05, 0x00), (0x06, 0xF0),
                               (0x00, 0x40), (0x01, 0x00), (0x04, w | 1)])
                x = render(engine, model, psid(code), 'wave-%02x' % w, out)
                # one period: 2^24 / 0x40 cycles = 262144 cycles = 11733 samples
                period = 2 ** 24 / 0x40 / 985248 * SR
                n = int(period * 4)
                seg = x[:n]
                np.save(os.path.join(out, 'wave-%02x-%s-%s.npy' % (w, engine, model)), seg)
                print('%s %-6s $%02x rms %8.1f  p2p %8.1f' % (model, engine, w, seg.std(), np.ptp(seg)),
                      flush=True)


def combine(anded, p, with_pulse):
    """The model of sid/chip_waves.cpp: bits pulled down by their low neighbours."""
    thr, decay, up, down, stiff = p
    out = np.zeros_like(anded)
    bits = [(anded >> i) & 1 for i in range(12)]
    for i in range(12):
        pull = np.zeros(anded.shape, dtype=float)
        for j in range(12):
            if j == i:
                continue
            w = (up if j > i else down) * decay ** (abs(j - i) - 1)
            pull += (1 - bits[j]) * w
        if with_pulse:
            pull = pull * stiff
        out |= ((bits[i] == 1) & (pull < thr)).astype(anded.dtype) << i
    return out


def fold(x, period):
    """The average of x over each of 512 phase bins of one period."""
    ph = (np.arange(len(x)) % period) / period
    b = np.minimum((ph * 512).astype(int), 511)
    return np.bincount(b, x, 512) / np.maximum(np.bincount(b, None, 512), 1)


def probe_fit(out):
    from scipy.optimize import minimize
    period = 2 ** 24 / 0x40 / 985248 * SR
    acc = (np.arange(4096) << 12) + 2048                  # the 12-bit top of the accumulator
    saw = acc >> 12
    tri = np.where(acc & 0x800000, (~acc >> 11) & 0xFFF, (acc >> 11) & 0xFFF)
    pulse_high = saw >= 0x800                             # width 0x800
    for model in ('6581', '8580'):
        y = {w: fold(np.load(os.path.join(out, 'wave-%02x-peer-%s.npy' % (w, model))), period)
             for w in (0x20, 0x30, 0x50, 0x60, 0x70)}
        # The sawtooth gives the phase (its wrap) and the scale of a DAC step.
        ys = y[0x20]
        shift = int(np.argmin(np.diff(ys))) + 1
        y = {w: np.roll(v, -shift) for w, v in y.items()}
        scale = np.ptp(y[0x20]) / 4095.0
        sign = 1.0 if y[0x20][400] > y[0x20][100] else -1.0

        def shape(w, p):
            if w == 0x30:
                v = combine(saw & tri, p, False)
            elif w == 0x50:
                v = np.where(pulse_high, combine(tri, p, True), 0)
            elif w == 0x60:
                v = np.where(pulse_high, combine(saw, p, True), 0)
            else:
                v = np.where(pulse_high, combine(saw & tri, p, True), 0)
            return fold(np.repeat(v.astype(float), 8), 4096 * 8)

        # Each mixture on its own (the pulse stiffness is folded into the
        # threshold, so four parameters each).
        for w in (0x30, 0x50, 0x60, 0x70):
            target = y[w] - y[w].mean()

            def cost(q):
                m = sign * scale * shape(w, [q[0], q[1], q[2], q[3], 1.0])
                m = m - m.mean()
                # Each render starts at a cycle of its own (the peer's start
                # is not the same from run to run): the model is compared at
                # the phase where it fits best.
                corr = np.fft.irfft(np.fft.rfft(target) * np.conj(np.fft.rfft(m)), len(m))
                d = target - np.roll(m, int(np.argmax(corr)))
                return float((d * d).mean())
            best = None
            for start in ([0.9, 0.55, 1.0, 0.75], [1.3, 0.5, 1.0, 0.6], [0.5, 0.7, 1.0, 1.0],
                          [2.0, 0.4, 1.0, 0.5], [0.3, 0.3, 0.5, 0.2], [3.0, 0.8, 1.0, 1.0]):
                r = minimize(cost, start, method='Nelder-Mead',
                             options=dict(maxiter=300, xatol=1e-3, fatol=1e-2))
                if best is None or r.fun < best.fun:
                    best = r
            print('%s $%02x threshold %.3f decay %.3f up %.3f down %.3f  rms error %.1f of %.1f'
                  % ((model, w) + tuple(best.x) + (np.sqrt(best.fun), y[w].std())), flush=True)


def ladder_weights(n=12, ratio=2.2, terminated=False):
    """The R-2R ladder of sid/chip_analog.cpp: each bit's weight, all bits summing to 2^n - 1."""
    g = np.zeros((n, n))
    for k in range(n):
        g[k, k] = 1 / ratio + (k > 0) + (k < n - 1) + (1 / ratio if k == 0 and terminated else 0)
        if k > 0:
            g[k, k - 1] = g[k - 1, k] = -1
    w = np.array([np.linalg.solve(g, np.eye(n)[b] / ratio)[n - 1] for b in range(n)])
    return w * ((1 << n) - 1) / w.sum()


def triangles_in_phase(n, vol, freq=0x0158):
    w = [(0x18, vol)]
    for v in range(3):
        b = 7 * v
        w += [(b + 5, 0x00), (b + 6, 0xF0 if v < n else 0x00), (b + 0, freq & 0xFF), (b + 1, freq >> 8)]
    return writes(w + [(7 * v + 4, 0x11) for v in range(3)])


def probe_mixer(out, wave_zero=0x380, mixer_dc=1.32):
    # The linear sum the chip model feeds its mixer, in units of one voice's
    # full span: n x (triangle - zero) / 4096 + the DC level, its triangle
    # sampled at the output rate (a 20 Hz triangle is 2,205 samples a period,
    # so the board's filters leave it alone). Aligned with the render by
    # cross-correlation: the peer starts at a cycle of its own.
    freq = 0x0158
    cycles = np.arange(int(985248 * 1.2)).astype(np.int64)
    acc = (cycles * freq) & 0xFFFFFF
    tri = np.where(acc & 0x800000, (~acc >> 11) & 0xFFF, (acc >> 11) & 0xFFF)
    weights = ladder_weights()  # the model's waveform DAC
    tri = sum(((tri >> k) & 1) * weights[k] for k in range(12))
    # Each output sample the mean of its cycles, as the resampler hears them.
    edges = np.floor(np.arange(SR + 1) * (985248.0 / SR)).astype(np.int64)
    tri = np.add.reduceat(tri[:edges[-1]], edges[:-1]) / np.diff(edges)
    rows, rhs, scale = [], [], None
    for n in (1, 2, 3):
        y = render('peer', '6581', psid(triangles_in_phase(n, 15)), 'mixer-%d' % n, out)
        lin = n * (tri - wave_zero) / 4096 + mixer_dc
        c = np.correlate(y[:SR] - y[:SR].mean(), lin[:SR // 2] - lin[:SR // 2].mean(), 'valid')
        lag = int(np.argmax(c[:4400]))  # two periods
        x, yy = lin[:SR], y[lag:lag + SR]
        if scale is None:  # one voice: the output's units per unit of the sum
            scale = np.polyfit(x, yy, 1)[0]
        d = np.stack([x ** j for j in range(1, 5)], 1)
        rows.append(d - d.mean(0))
        rhs.append((yy - yy.mean()) / scale)
    a = np.concatenate(rows)
    coef, *_ = np.linalg.lstsq(a, np.concatenate(rhs), rcond=None)
    # The constant: the silent chip's sum (the DC level alone) stays where the
    # level probe measures it.
    c0 = mixer_dc - sum(coef[j] * mixer_dc ** (j + 1) for j in range(4))
    print('6581 mixer: scale %.1f per unit; curve %.5f %+.5f x %+.5f x^2 %+.5f x^3 %+.5f x^4'
          % ((scale, c0) + tuple(coef)))
    for k, (d, r) in enumerate(zip(rows, rhs)):
        lin_res = (r - (d[:, 0])).std()
        print('  %d voices: residual against the sum %.4f, against the curve %.4f'
              % (k + 1, lin_res, (r - d @ coef).std()))
    levels = []
    for vol in range(1, 16):
        y = render('peer', '6581', psid(triangles_in_phase(1, vol)), 'mixer-vol-%d' % vol, out)
        levels.append(y.std())
    print('6581 volume levels 0..15: 0.0 ' + ' '.join('%.4f' % (v / levels[-1]) for v in levels))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('what', choices=['filter', 'drive', 'tone', 'polarity', 'leak', 'level', 'waves', 'mixer', 'fit'])
    ap.add_argument('--out', default='build/chip-probes')
    ap.add_argument('--engine', default='both', choices=['both', 'peer', 'zirpel'])
    ap.add_argument('--cutoffs', default='0,64,128,192,256,384,512,640,768,1024,1280,1536,1792,2047')
    ap.add_argument('--res', default='0')
    ap.add_argument('--drives', default='1:15,1:8,1:4,3:15', help='drive: voices:sustain[:route],...')
    ap.add_argument('--tones', default='0x40:15:1,0x40:6:1,0x20:15:1,0x10:15:1,0x40:15:3',
                    help='tone: wave:sustain:voices,...')
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    engines = ['peer', 'zirpel'] if a.engine == 'both' else [a.engine]
    if a.what == 'filter':
        probe_filter(a.out, engines, [int(c) for c in a.cutoffs.split(',')],
                     [int(r) for r in a.res.split(',')])
    elif a.what == 'drive':
        probe_drive(a.out, engines, [int(c) for c in a.cutoffs.split(',')],
                    [int(r) for r in a.res.split(',')],
                    [tuple(int(x) for x in d.split(':')) for d in a.drives.split(',')])
    elif a.what == 'tone':
        probe_tone(a.out, engines, [int(c) for c in a.cutoffs.split(',')],
                   [int(r) for r in a.res.split(',')],
                   [tuple(int(x, 0) for x in d.split(':')) for d in a.tones.split(',')])
    elif a.what == 'polarity':
        probe_polarity(a.out, engines)
    elif a.what == 'leak':
        probe_leak(a.out, engines)
    elif a.what == 'level':
        probe_level(a.out, engines)
    elif a.what == 'waves':
        probe_waves(a.out, engines)
    elif a.what == 'mixer':
        probe_mixer(a.out)
    else:
        probe_fit(a.out)


if __name__ == '__main__':
    sys.exit(main())
