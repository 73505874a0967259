"""The three music tracks, each a whole number of bars rendered into a wrapping buffer."""
import numpy as np

from . import synth as s
from .synth import midi_hz as hz


def _place(loop, spb, notes, inst, pan=0.0, gain=1.0, rng=None, swing=0.0):
    for m, beat, dur in notes:
        jitter = (rng.random() - 0.5) * swing if rng is not None else 0.0
        vel = 0.85 + 0.15 * rng.random() if rng is not None else 1.0
        loop.add(beat * spb + jitter, inst(hz(m), dur * spb, vel), pan, gain)


def _bars(bar_notes, beats_per_bar=4):
    """[(bar index, [(midi, beat in bar, beats)])] -> [(midi, beat, beats)]."""
    out = []
    for bar, notes in bar_notes:
        out += [(m, bar * beats_per_bar + b, d) for m, b, d in notes]
    return out


def title():
    """Calm and inviting: D major, 90 beats a minute, twelve bars."""
    bpm, bars = 90, 12
    spb = 60.0 / bpm
    loop = s.Loop(bars * 4 * spb)
    rng = np.random.default_rng(9001)
    chords = {
        'D': [50, 57, 62, 66], 'Bm': [47, 54, 59, 62], 'G': [43, 55, 59, 62],
        'A': [45, 57, 61, 64], 'F#m': [42, 54, 57, 61], 'Em': [40, 55, 59, 64],
    }
    prog = ['D', 'Bm', 'G', 'A', 'D', 'F#m', 'G', 'A', 'Bm', 'G', 'Em', 'A']
    for i, name in enumerate(prog):
        c = chords[name]
        for m in c[1:]:
            loop.add(i * 4 * spb, s.pad(hz(m), 4 * spb + 0.9, 0.16, 3.0), 0.0)
        loop.add(i * 4 * spb, s.bass(hz(c[0]), 2 * spb, 0.45), 0.0)
        loop.add((i * 4 + 2) * spb, s.bass(hz(c[0] + 12 if c[0] < 45 else c[0]), 2 * spb, 0.35), 0.0)
        tones = [c[1] + 12, c[2] + 12, c[3] + 12, c[1] + 24]
        for k, idx in enumerate([0, 1, 2, 3, 2, 1, 2, 1]):
            pan = -0.5 + 0.14 * idx
            loop.add((i * 4 + k * 0.5) * spb + (rng.random() - 0.5) * 0.008,
                     s.bell(hz(tones[idx]), 0.4 * spb, 0.16 + 0.04 * rng.random()), pan)
    melody = _bars([
        (4, [(78, 0, 2), (81, 2, 1), (79, 3, 1)]),
        (5, [(78, 0, 1.5), (76, 1.5, 0.5), (73, 2, 2)]),
        (6, [(74, 0, 1), (76, 1, 1), (79, 2, 1), (83, 3, 1)]),
        (7, [(81, 0, 3)]),
        (8, [(83, 0, 1.5), (81, 1.5, 0.5), (78, 2, 2)]),
        (9, [(79, 0, 1), (78, 1, 1), (76, 2, 1), (74, 3, 1)]),
        (10, [(76, 0, 2), (79, 2, 1), (78, 3, 1)]),
        (11, [(76, 0, 2), (73, 2, 1), (69, 3, 1)]),
    ])
    _place(loop, spb, melody, s.flute, 0.15, 0.3, rng, 0.01)
    loop.reverb(rng, 2.4, 0.6, 0.32)
    return loop.master(0.8, 1.1)


def battle():
    """Driving: A minor, 140 beats a minute, sixteen bars of bass, drums, stabs and a lead."""
    bpm, bars = 140, 16
    spb = 60.0 / bpm
    loop = s.Loop(bars * 4 * spb)
    rng = np.random.default_rng(9002)
    chords = {'Am': (45, [57, 60, 64]), 'F': (41, [57, 60, 65]), 'G': (43, [55, 59, 62]),
              'E': (40, [56, 59, 64]), 'Dm': (38, [57, 62, 65])}
    prog = ['Am', 'Am', 'F', 'G', 'Am', 'Am', 'F', 'E', 'Am', 'Am', 'F', 'G', 'Dm', 'Dm', 'E', 'E']
    k_, sn_, h_, ho_ = s.kick(rng), s.snare(rng), s.hat(rng), s.hat(rng, open_=True)
    for i, name in enumerate(prog):
        root, tones = chords[name]
        b0 = i * 4
        for k, off in enumerate([0, 0, 12, 0, 0, 12, 0, 7]):
            loop.add((b0 + k * 0.5) * spb, s.bass(hz(root + off), 0.45 * spb, 0.55 if k % 2 == 0 else 0.42))
        for beat in (0.5, 1.5, 2.5, 3.5):
            for j, m in enumerate(tones):
                loop.add((b0 + beat) * spb, s.stab(hz(m), 0.3 * spb, 0.11), -0.3 + 0.3 * j)
        for beat in (0, 2, 2.5):
            loop.add((b0 + beat) * spb, k_, 0.0, 0.9)
        fill = i == bars - 1
        for beat in ((1, 3) if not fill else (1, 2, 2.5, 3, 3.25, 3.5, 3.75)):
            loop.add((b0 + beat) * spb, sn_, 0.05, 0.55 if beat in (1, 3) else 0.4)
        for k in range(8):
            if k == 7 and i % 2 == 1:
                loop.add((b0 + 3.5) * spb, ho_, 0.3, 0.28)
            else:
                loop.add((b0 + k * 0.5) * spb, h_, 0.3, 0.3 if k % 2 else 0.2)
    lead = _bars([
        (4, [(69, 0, .5), (72, .5, .5), (76, 1, 1), (74, 2, .5), (72, 2.5, .5), (71, 3, .5), (72, 3.5, .5)]),
        (5, [(69, 0, 1.5), (64, 1.5, .5), (69, 2, .5), (71, 2.5, .5), (72, 3, 1)]),
        (6, [(77, 0, 1), (76, 1, .5), (74, 1.5, .5), (72, 2, 1), (69, 3, 1)]),
        (7, [(68, 0, 1), (71, 1, 1), (76, 2, 2)]),
        (8, [(76, 0, .5), (81, .5, 1), (79, 1.5, .5), (76, 2, 1), (72, 3, 1)]),
        (9, [(74, 0, .5), (76, .5, .5), (72, 1, 1), (69, 2, 2)]),
        (10, [(72, 0, .5), (77, .5, 1), (76, 1.5, .5), (77, 2, .5), (81, 2.5, .5), (79, 3, 1)]),
        (11, [(74, 0, 1), (71, 1, 1), (67, 2, 1), (71, 3, 1)]),
        (12, [(74, 0, 1), (77, 1, 1), (81, 2, 1.5), (79, 3.5, .5)]),
        (13, [(77, 0, 1), (76, 1, 1), (74, 2, 2)]),
        (14, [(76, 0, 1), (80, 1, 1), (83, 2, 1), (80, 3, 1)]),
        (15, [(76, 0, 2)]),
    ])
    _place(loop, spb, [(m, b, d * 0.92) for m, b, d in lead], s.lead, -0.1, 0.3, rng, 0.004)
    loop.reverb(rng, 1.2, 0.3, 0.16)
    return loop.master(0.84, 1.4)


def sad():
    """Slow minor: D minor, 64 beats a minute, eight bars of strings, piano and bass."""
    bpm, bars = 64, 8
    spb = 60.0 / bpm
    loop = s.Loop(bars * 4 * spb)
    rng = np.random.default_rng(9003)
    chords = {'Dm': [38, 57, 62, 65], 'Bb': [34, 58, 62, 65], 'Gm': [31, 58, 62, 67],
              'A': [33, 57, 61, 64]}
    prog = ['Dm', 'Bb', 'Gm', 'A', 'Dm', 'Gm', 'Bb', 'A']
    for i, name in enumerate(prog):
        c = chords[name]
        for m in c[1:]:
            loop.add(i * 4 * spb, s.pad(hz(m), 4 * spb + 1.4, 0.13, 2.5), 0.0)
        loop.add(i * 4 * spb, s.bass(hz(c[0] + 12), 3.8 * spb, 0.4), 0.0)
        arp = [c[0] + 24, c[1], c[2], c[1]]
        for k, m in enumerate(arp):
            loop.add((i * 4 + k) * spb + 0.5 * spb, s.piano(hz(m), 0.9 * spb, 0.12), -0.3)
    melody = _bars([
        (0, [(69, 0, 1), (74, 1, 1), (77, 2, 1.5), (76, 3.5, .5)]),
        (1, [(74, 0, 2), (77, 2, 1), (74, 3, 1)]),
        (2, [(70, 0, 1), (74, 1, 1), (79, 2, 1.5), (77, 3.5, .5)]),
        (3, [(76, 0, 2), (73, 2, 2)]),
        (4, [(74, 0, 1), (77, 1, 1), (81, 2, 2)]),
        (5, [(79, 0, 1.5), (77, 1.5, .5), (74, 2, 1), (70, 3, 1)]),
        (6, [(77, 0, 1), (74, 1, 1), (70, 2, 1), (74, 3, 1)]),
        (7, [(73, 0, 1), (76, 1, 1), (69, 2, 2)]),
    ])
    _place(loop, spb, melody, s.piano, 0.2, 0.32, rng, 0.02)
    loop.reverb(rng, 3.0, 0.8, 0.38, 5000.0)
    return loop.master(0.8, 1.05)


TRACKS = {'title': title, 'battle': battle, 'sad': sad}
