#include "length/length_finder.h"

#include <algorithm>
#include <cmath>

#include "sid/synth.h"

namespace zirpel {

NoteFrame note_frame(const SidRegisterFile& regs) {
    NoteFrame n{};
    for (int v = 0; v < 3; ++v) {
        n.freq[v] = regs.voice[v].freq;
        n.control[v] = regs.voice[v].control;
        n.attack_decay[v] = regs.voice[v].attack_decay;
        n.sustain_release[v] = regs.voice[v].sustain_release;
    }
    n.volume = regs.mode_vol & kModeVolumeMask;
    for (int v = 0; v < 3; ++v) {
        if (n.control[v] & kControlGate) n.sounding |= static_cast<std::uint8_t>(1u << v);
    }
    return n;
}

bool note_frame_silent(const NoteFrame& notes) {
    return notes.samples == 0 && (notes.volume == 0 || notes.sounding == 0);
}

NoteFrame NoteListener::hear(const SidRegisterFile& regs) {
    NoteFrame n = note_frame(regs);
    n.sounding = 0;
    for (int v = 0; v < 3; ++v) {
        if (n.control[v] & kControlGate) {
            release_left_[v] = 1.0;
        } else if (release_left_[v] > 0) {
            release_left_[v] -=
                1.0 / (decay_release_times[n.sustain_release[v] & 0x0F] * calls_per_second_);
            // A release of a whole number of frames ends on its last frame,
            // whatever the rounding of the steps.
            if (release_left_[v] < 1e-9) release_left_[v] = 0;
        }
        // At frequency 0 the oscillator stands still: its output is a
        // constant level, which is not heard.
        const bool heard = n.volume != 0 && n.freq[v] != 0 &&
                           ((n.control[v] & kControlGate) || release_left_[v] > 0);
        if (heard) {
            n.sounding |= static_cast<std::uint8_t>(1u << v);
        } else {
            n.freq[v] = 0;
            n.control[v] = n.attack_decay[v] = n.sustain_release[v] = 0;
        }
    }
    return n;
}

namespace {

// The note stream as heard, and the register hashes, frame by frame; past
// its end it goes on from frame `first` with period `period` (period 0: it
// has no continuation).
struct Stream {
    std::vector<NoteFrame> heard;
    std::vector<std::uint64_t> regs;
    std::int64_t first = 0, period = 0;
    std::int64_t first_gate[3] = {};  // the first frame that gates each voice
    std::int64_t control_window = 0;  // FinderLimits::control_window_frames

    // The voices that frame k has not yet gated once and frame k + q
    // sounds only as the release of an earlier note: the song's first pass
    // starts from silence where a later one carries the last notes' tails.
    std::uint8_t unplayed_tails(std::int64_t k, std::int64_t q) const {
        std::uint8_t mask = 0;
        for (int v = 0; v < 3; ++v) {
            if (k < first_gate[v] && (notes(k + q).control[v] & kControlGate) == 0) {
                mask = static_cast<std::uint8_t>(mask | 1u << v);
            }
        }
        return mask;
    }

    std::size_t index(std::int64_t k) const {
        const auto n = static_cast<std::int64_t>(heard.size());
        if (k >= n) k = first + (k - first) % period;
        return static_cast<std::size_t>(k);
    }
    const NoteFrame& notes(std::int64_t k) const { return heard[index(k)]; }
    std::uint64_t regs_hash(std::int64_t k) const { return regs[index(k)]; }
};

// The first frame of the run that reaches frame `last` while `same` holds
// for every frame in it (frame 0, after the init call, is never heard).
template <typename Same>
std::int64_t run_start(std::int64_t last, Same same) {
    std::int64_t s = last;
    while (s > 1 && same(s - 1)) --s;
    return s;
}

bool voice_equal(const NoteFrame& a, const NoteFrame& b, int v) {
    return a.freq[v] == b.freq[v] && a.control[v] == b.control[v] &&
           a.attack_decay[v] == b.attack_decay[v] && a.sustain_release[v] == b.sustain_release[v];
}

// Two frames a listener takes for the same: of the voices sounding in
// either, two of three equal, or all of them when fewer sound.
bool sounds_alike(const NoteFrame& a, const NoteFrame& b, std::uint8_t ignored = 0) {
    int sounding = 0, same = 0;
    for (int v = 0; v < 3; ++v) {
        if ((((a.sounding | b.sounding) & ~ignored) >> v & 1) == 0) continue;
        ++sounding;
        same += voice_equal(a, b, v);
    }
    return sounding == 0 || (same > 0 && same + (3 - sounding) >= 2);
}

// Frame k and frame k + q differ only in the pitch of their notes, as a
// vibrato or an arpeggio that runs on a counter of its own, out of step with
// the song, makes the passes differ: every voice sounding in either sounds
// in both with the same control and envelope registers (or, with a control
// window, in a frame that many either side of k + q), and its frequency
// in frame k is within a semitone of its frequency in one of the frames
// around k + q, `window` frames either side (the chord of an arpeggio,
// entered at another step). With `any_loudness` the two may be played at
// other volumes (a first pass that fades in).
bool pitch_alike(const Stream& f, std::int64_t k, std::int64_t q, std::int64_t window,
                 bool any_loudness = false) {
    const NoteFrame &a = f.notes(k), &b = f.notes(k + q);
    // Frames k + q + j, |j| <= w, from frame 1 on and, with no continuation,
    // up to the last.
    const auto first_j = [&](std::int64_t w) { return std::max(-w, 1 - (k + q)); };
    const auto last_j = [&](std::int64_t w) {
        return f.period != 0 ? w
                             : std::min(w, static_cast<std::int64_t>(f.heard.size()) - 1 - (k + q));
    };
    const std::int64_t lo_j = first_j(window), hi_j = last_j(window);
    const std::int64_t lo_c = first_j(f.control_window), hi_c = last_j(f.control_window);
    bool loud = a.volume == b.volume || (any_loudness && a.volume != 0 && b.volume != 0);
    for (std::int64_t j = lo_c; j <= hi_c && !loud; ++j)
        loud = a.volume == f.notes(k + q + j).volume;
    if (!loud) return false;
    const std::uint8_t ignored = f.unplayed_tails(k, q);
    const auto same_note = [&a](const NoteFrame& other, int v) {
        return (a.sounding >> v & 1) == (other.sounding >> v & 1) &&
               a.control[v] == other.control[v] && a.attack_decay[v] == other.attack_decay[v] &&
               a.sustain_release[v] == other.sustain_release[v];
    };
    for (int v = 0; v < 3; ++v) {
        const bool in_a = (a.sounding >> v & 1) != 0, in_b = (b.sounding >> v & 1) != 0;
        if ((!in_a && !in_b) || (ignored >> v & 1) != 0) continue;
        bool set = same_note(b, v);
        for (std::int64_t j = lo_c; j <= hi_c && !set; ++j) set = same_note(f.notes(k + q + j), v);
        if (!set) return false;
        bool near = false;
        for (std::int64_t j = lo_j; j <= hi_j && !near; ++j) {
            const std::uint32_t x = a.freq[v], y = f.notes(k + q + j).freq[v];
            const std::uint32_t lo = std::min(x, y), hi = std::max(x, y);
            // hi / lo at most 2^(1/12): 1.0595.
            near = std::uint64_t{hi} * 10000 <= std::uint64_t{lo} * 10595;
        }
        if (!near) return false;
    }
    return true;
}

// Frame k and frame k + q alike, exactly or but for their pitches.
bool same_but_pitch(const Stream& f, std::int64_t k, std::int64_t q, std::int64_t window,
                    bool any_loudness = false) {
    return f.notes(k) == f.notes(k + q) || pitch_alike(f, k, q, window, any_loudness);
}

// The loop's start moved back over frames k that a listener hears as the
// same as frame k + q (`alike(k)`), across stretches shorter than `gap`
// frames where they differ (a note the first pass attacks differently, say).
template <typename Alike>
std::int64_t heard_start(std::int64_t start, std::int64_t gap, Alike alike) {
    std::int64_t s = start;
    for (;;) {
        s = run_start(s, alike);
        std::int64_t k = s - 1, differing = 0;
        while (k >= 1 && !alike(k)) {
            if (++differing > gap) return s;
            --k;
        }
        if (k < 1) return s;
        s = k + 1;
    }
}

std::int64_t heard_start(const Stream& f, std::int64_t start, std::int64_t q, std::int64_t gap) {
    return heard_start(start, gap, [&](std::int64_t k) {
        return sounds_alike(f.notes(k), f.notes(k + q), f.unplayed_tails(k, q));
    });
}

std::int64_t heard_start_but_pitch(const Stream& f, std::int64_t start, std::int64_t q,
                                   const FinderLimits& limits) {
    return heard_start(start, limits.gap_frames, [&](std::int64_t k) {
        return same_but_pitch(f, k, q, limits.pitch_window_frames, true);
    });
}

// The same, found from the end of the scan: the start moves back a second
// at a time while 80 % of the second's frames sound alike, then forward to
// the first that does.
std::int64_t tail_start_but_pitch(const Stream& f, std::int64_t start, std::int64_t q,
                                  const FinderLimits& limits) {
    const auto alike = [&](std::int64_t k) {
        return same_but_pitch(f, k, q, limits.pitch_window_frames, true);
    };
    const std::int64_t second =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(limits.calls_per_second)));
    std::int64_t s = start;
    while (s > 1) {
        const std::int64_t from = std::max<std::int64_t>(1, s - second);
        std::int64_t count = 0;
        for (std::int64_t k = from; k < s; ++k) count += alike(k);
        if (count * 10 < (s - from) * 8) break;
        s = from;
    }
    while (s < start && !alike(s)) ++s;
    return s;
}

// How frames k in [from, to) repeat q frames on: all exactly, and the share
// (per mille) that do so or differ only in the pitch of their notes; of the
// voices' pitches that differ, how many are higher in the next pass and how
// many lower.
struct PassMatch {
    bool exact = true;
    std::int64_t permille = 1000;
    std::int64_t higher = 0, lower = 0;
};

PassMatch pass_match(const Stream& f, std::int64_t from, std::int64_t to, std::int64_t q,
                     std::int64_t window) {
    PassMatch m;
    std::int64_t alike = 0;
    for (std::int64_t k = from; k < to; ++k) {
        const NoteFrame &a = f.notes(k), &b = f.notes(k + q);
        if (a == b) {
            ++alike;
            continue;
        }
        m.exact = false;
        if (!pitch_alike(f, k, q, window)) continue;
        ++alike;
        for (int v = 0; v < 3; ++v) {
            m.higher += b.freq[v] > a.freq[v];
            m.lower += b.freq[v] < a.freq[v];
        }
    }
    if (to > from) m.permille = alike * 1000 / (to - from);
    return m;
}

// A pass that repeats but for its pitches is the loop heard where nearly
// all of its frames do, and where its pitches move both ways: a vibrato or
// an arpeggio goes up and down, a note that slides on and on is no loop.
bool holds_but_pitch(const PassMatch& m, const FinderLimits& limits) {
    return m.permille >= limits.pitch_alike_permille &&
           std::min(m.higher, m.lower) * 4 >= std::max(m.higher, m.lower);
}

std::vector<std::int64_t> divisors(std::int64_t n) {
    std::vector<std::int64_t> low, high;
    for (std::int64_t d = 1; d * d <= n; ++d) {
        if (n % d != 0) continue;
        low.push_back(d);
        if (d != n / d) high.push_back(n / d);
    }
    low.insert(low.end(), high.rbegin(), high.rend());
    return low;
}

// The frame registers of a NoteFrame, for the listener.
SidRegisterFile registers_of(const NoteFrame& n) {
    SidRegisterFile r{};
    for (int v = 0; v < 3; ++v) {
        r.voice[v].freq = n.freq[v];
        r.voice[v].control = n.control[v];
        r.voice[v].attack_decay = n.attack_decay[v];
        r.voice[v].sustain_release = n.sustain_release[v];
    }
    r.mode_vol = n.volume;
    return r;
}

LoopFinding from_exact_repeat(const Stream& f, ExactRepeat exact, const FinderLimits& limits) {
    LoopFinding found;
    found.exact = exact;
    const std::int64_t mu = f.first, lambda = f.period;

    bool silent = true, unchanged = true;
    for (std::int64_t k = mu; k < mu + lambda; ++k) {
        silent = silent && note_frame_silent(f.notes(k));
        unchanged = unchanged && f.regs_hash(k) == f.regs_hash(mu) && f.notes(k).samples == 0;
    }
    if (silent || unchanged) {
        found.kind = LengthKind::End;
        found.start =
            silent ? run_start(mu, [&](std::int64_t k) { return note_frame_silent(f.notes(k)); })
                   : run_start(mu, [&](std::int64_t k) {
                         return f.regs_hash(k) == f.regs_hash(mu) && f.notes(k) == f.notes(mu);
                     });
        return found;
    }

    found.kind = LengthKind::Loop;
    for (const std::int64_t q : divisors(lambda)) {
        if (q < limits.min_period_frames && q != lambda) continue;
        // Over one whole pass of the repeat, which goes on for ever.
        const PassMatch match = pass_match(f, mu, mu + lambda, q, limits.pitch_window_frames);
        if (match.exact) {
            found.period = q;
            found.start =
                run_start(mu, [&](std::int64_t k) { return f.notes(k) == f.notes(k + q); });
            found.start = heard_start(f, found.start, q, limits.gap_frames);
            return found;
        }
        if (holds_but_pitch(match, limits)) {
            found.period = q;
            found.start = heard_start_but_pitch(f, mu, q, limits);
            return found;
        }
    }
    return found;  // not reached: lambda itself always holds
}

// With no tail that repeats exactly, the smallest period q over which the
// last two passes of the scan repeat but for the pitch of their notes: each
// q is first tried on a sample of the last pass's frames, then on every
// frame from the loop's start to the end.
LoopFinding pitch_loop_of_tail(const Stream& f, const FinderLimits& limits) {
    LoopFinding found;
    const auto n = static_cast<std::int64_t>(f.heard.size());
    // One sound held to the end (a chord, a drone under a pulse sweep)
    // repeats at every period; it is not a loop.
    const std::int64_t held_from = n - 1 - 2 * limits.confirm_frames;
    bool held = held_from >= 1;
    for (std::int64_t k = held_from + 1; k < n && held; ++k) {
        held = f.notes(k) == f.notes(held_from) || pitch_alike(f, k, held_from - k, 0);
    }
    if (held) return found;
    // The share (per mille) of a sample of the last pass's frames, [n - 2q,
    // n - q), that sound alike q frames on, a note's pitch looked for
    // `window` frames either side.
    const auto sampled = [&](std::int64_t q, std::int64_t window) {
        constexpr std::int64_t kSamples = 256;
        std::int64_t alike = 0, tried = 0;
        const std::int64_t step = std::max<std::int64_t>(1, q / kSamples);
        for (std::int64_t k = n - 1 - q; k >= n - 2 * q && tried < kSamples; k -= step) {
            ++tried;
            alike += same_but_pitch(f, k, q, window);
        }
        return alike * 1000 / tried;
    };
    const std::int64_t window = limits.pitch_window_frames;
    for (std::int64_t first = limits.min_period_frames; 2 * first + 1 < n; ++first) {
        if (sampled(first, window) < limits.pitch_alike_permille) continue;
        // The window lets periods a few frames short of the loop pass too:
        // those near the first that does are tried best first, and of
        // equals the one whose pitches match best without the window.
        std::vector<std::pair<std::int64_t, std::int64_t>> near;  // score, period
        for (std::int64_t c = first; c <= first + 2 * window && 2 * c + 1 < n; ++c) {
            near.emplace_back(-(sampled(c, window) * 1001 + sampled(c, 0)), c);
        }
        std::sort(near.begin(), near.end());
        for (const auto& [score, q] : near) {
            // The loop holds over the second half of the scan at least: a
            // phrase that a long song repeats near its end is not its loop.
            const std::int64_t start = tail_start_but_pitch(f, n - 1 - q, q, limits);
            if (start > n / 2 || n - q - start < std::max(q, limits.confirm_frames)) continue;
            if (!holds_but_pitch(pass_match(f, start, n - q, q, window), limits)) continue;
            found.kind = LengthKind::Loop;
            found.start = start;
            found.period = q;
            return found;
        }
        first += 2 * window;
    }
    return found;
}

LoopFinding from_tail(const Stream& f, const FinderLimits& limits) {
    LoopFinding found;
    const auto n = static_cast<std::int64_t>(f.heard.size());
    if (n < 2) return found;
    const std::int64_t last = n - 1;

    if (note_frame_silent(f.notes(last))) {
        const std::int64_t s =
            run_start(last, [&](std::int64_t k) { return note_frame_silent(f.notes(k)); });
        if (n - s >= limits.silence_frames) {
            found.kind = LengthKind::End;
            found.start = s;
            return found;
        }
    }
    // Registers that no longer change end a tune, unless samples play on
    // through the volume register.
    const std::int64_t s = run_start(last, [&](std::int64_t k) {
        return f.regs_hash(k) == f.regs_hash(last) && f.notes(k) == f.notes(last);
    });
    if (f.notes(last).samples == 0 && n - s >= limits.silence_frames) {
        found.kind = LengthKind::End;
        found.start = s;
        return found;
    }

    // The smallest period of every tail of the note stream: the prefix
    // function of the stream read backwards from the last frame. A tail of
    // m frames has smallest period m - border[m - 1]; the longest tail whose
    // repeat overlaps it by the confirming span gives the loop.
    const std::int64_t len = n - 1;  // frames 1..last
    struct Tail {
        std::int64_t m = 0, q = 0;
    };
    auto longest_tail = [&](auto same) {
        std::vector<std::int32_t> border(static_cast<std::size_t>(len), 0);
        for (std::int64_t i = 1; i < len; ++i) {
            std::int64_t b = border[static_cast<std::size_t>(i - 1)];
            while (b > 0 && !same(last - i, last - b)) b = border[static_cast<std::size_t>(b - 1)];
            if (same(last - i, last - b)) ++b;
            border[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(b);
        }
        for (std::int64_t m = len; m > 0; --m) {
            const std::int64_t q = m - border[static_cast<std::size_t>(m - 1)];
            if (q >= limits.min_period_frames && m - q >= limits.confirm_frames) return Tail{m, q};
        }
        return Tail{};
    };
    Tail tail =
        longest_tail([&](std::int64_t a, std::int64_t b) { return f.notes(a) == f.notes(b); });
    if (tail.m == 0) {
        // No exact repeat of all three voices: a period that one voice
        // repeats exactly, taken where the listener hears the whole tail
        // repeat with it (noise drums on a random pitch, say).
        for (int v = 0; v < 3; ++v) {
            const Tail t = longest_tail([&](std::int64_t a, std::int64_t b) {
                const NoteFrame &x = f.notes(a), &y = f.notes(b);
                return ((x.sounding ^ y.sounding) >> v & 1) == 0 && voice_equal(x, y, v);
            });
            if (t.m == 0 || t.m <= tail.m) continue;
            std::int64_t alike = 0;
            for (std::int64_t k = n - t.m; k + t.q < n; ++k) {
                alike += sounds_alike(f.notes(k), f.notes(k + t.q));
            }
            if (alike * 100 >= (t.m - t.q) * 95) tail = t;
        }
    }
    if (tail.m == 0) return pitch_loop_of_tail(f, limits);
    found.kind = LengthKind::Loop;
    // A shorter loop that the tail repeats but for the fine pitch.
    for (const std::int64_t p : divisors(tail.q)) {
        if (p < limits.min_period_frames || p == tail.q) continue;
        if (holds_but_pitch(pass_match(f, n - tail.m, n - p, p, limits.pitch_window_frames),
                            limits)) {
            found.period = p;
            found.start = heard_start_but_pitch(f, n - tail.m, p, limits);
            return found;
        }
    }
    // Where the machine's interrupts tick out of step with the frames, the
    // tail repeats exactly only once both come round together, which need
    // not be a whole number of the music's passes.
    if (f.control_window > 0) {
        const LoopFinding heard = pitch_loop_of_tail(f, limits);
        if (heard.kind == LengthKind::Loop && heard.period < tail.q) return heard;
    }
    found.period = tail.q;
    found.start = heard_start(f, n - tail.m, tail.q, limits.gap_frames);
    return found;
}

}  // namespace

std::int64_t longest_release_frames(double calls_per_second) {
    return static_cast<std::int64_t>(std::ceil(decay_release_times[15] * calls_per_second));
}

LoopFinding find_loop(const std::vector<ScanFrame>& frames, std::optional<ExactRepeat> exact,
                      const FinderLimits& limits) {
    const bool repeats = exact && exact->period > 0 && exact->first >= 0 &&
                         exact->first + exact->period < static_cast<std::int64_t>(frames.size());
    // With a repeat, the listener runs on past it until every release that
    // was sounding there has died away; from then on what is heard repeats.
    const std::int64_t settle = repeats ? longest_release_frames(limits.calls_per_second) : 0;
    const std::int64_t n =
        repeats ? exact->first + settle + exact->period : static_cast<std::int64_t>(frames.size());
    Stream stream;
    stream.control_window = limits.control_window_frames;
    stream.heard.reserve(static_cast<std::size_t>(n));
    stream.regs.reserve(static_cast<std::size_t>(n));
    NoteListener listener(limits.calls_per_second);
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t at = k;
        if (repeats && k > exact->first + exact->period) {
            at = exact->first + (k - exact->first) % exact->period;
        }
        const ScanFrame& raw = frames[static_cast<std::size_t>(at)];
        NoteFrame heard = listener.hear(registers_of(raw.notes));
        heard.samples = raw.notes.samples;
        stream.heard.push_back(heard);
        stream.regs.push_back(raw.regs_hash);
    }
    for (int v = 0; v < 3; ++v) {
        std::int64_t k = 1;
        while (k < n && (stream.heard[static_cast<std::size_t>(k)].control[v] & kControlGate) == 0)
            ++k;
        stream.first_gate[v] = k;
    }
    if (!repeats) return from_tail(stream, limits);
    stream.first = exact->first + settle;
    stream.period = exact->period;
    return from_exact_repeat(stream, *exact, limits);
}

}  // namespace zirpel
