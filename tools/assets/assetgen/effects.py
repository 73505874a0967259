"""Short effects: quiet, soft-edged, each normalised to the same peak level."""
import math

import numpy as np

from . import synth as s
from . import detmath as dm

PEAK = 0.5          # -6 dBFS: effects sit under the music, never harsh


def _finish(x):
    x = x - math.fsum(x.tolist()) / len(x)
    n = len(x)
    fade_in, fade_out = int(0.002 * s.SR), int(0.012 * s.SR)
    x[:fade_in] *= np.linspace(0.0, 1.0, fade_in)
    x[n - fade_out:] *= np.linspace(1.0, 0.0, fade_out)
    return x / (np.max(np.abs(x)) + 1e-12) * PEAK


def button():
    t = s.times(0.09)
    f = 900.0 + 500.0 * dm.exp(-t / 0.012)
    ph = np.cumsum(f) / s.SR
    body = dm.sin_cycles(ph) * dm.exp(-t / 0.02)
    body += 0.25 * dm.sin_cycles(2.0 * ph) * dm.exp(-t / 0.01)
    return _finish(body)


def screen_transition(rng):
    t = s.times(0.6)
    n = len(t)
    nz = s.noise(rng, n)
    low = s.fft_filter(nz, 200, 1200, 0.5)
    high = s.fft_filter(nz, 1200, 4500, 0.5)
    u = t / t[-1]
    sweep = np.clip(u * 1.6, 0.0, 1.0)
    bell_shape = dm.sin_cycles(u * 0.5) ** 2
    x = (low * (1.0 - sweep) + high * sweep * 0.6) * bell_shape
    ph = np.cumsum(220.0 + 380.0 * u) / s.SR
    x += 0.08 * dm.sin_cycles(ph) * bell_shape
    return _finish(x)


def fire_spell(rng):
    t = s.times(0.5)
    n = len(t)
    f = 420.0 + 1100.0 * (1.0 - dm.exp(-t / 0.08))
    ph = np.cumsum(f) / s.SR
    index = 1.6 * dm.exp(-t / 0.12)
    zap = dm.sin_cycles(ph + index * dm.sin_cycles(ph * 2.0) / 6.283) * dm.exp(-t / 0.14)
    sparkle = np.zeros(n)
    for k in range(7):
        start = int((0.03 + 0.05 * k + 0.02 * rng.random()) * s.SR)
        fk = 2400.0 + 2200.0 * rng.random()
        tk = s.times(0.08)
        blip = dm.sin_cycles(fk * tk) * dm.exp(-tk / 0.018) * (0.3 - 0.03 * k)
        end = min(n, start + len(blip))
        sparkle[start:end] += blip[:end - start]
    whoosh = s.fft_filter(s.noise(rng, n), 600, 3000, 0.5) * dm.exp(-t / 0.1) * 0.3
    return _finish(zap + sparkle + whoosh)


def lose_health(rng):
    t = s.times(0.42)
    n = len(t)
    thud = dm.sin_cycles(60.0 * t + 90.0 * 0.05 * (1.0 - dm.exp(-t / 0.05))) * dm.exp(-t / 0.09)
    hit = s.fft_filter(s.noise(rng, n), 150, 1500, 0.6) * dm.exp(-t / 0.03) * 0.5
    f = 420.0 * (1.0 - 0.35 * np.clip(t / 0.3, 0.0, 1.0))
    ph = np.cumsum(f) / s.SR
    groan = (dm.sin_cycles(ph) + 0.3 * dm.sin_cycles(3 * ph)) * 0.35 * \
        np.clip(t / 0.02, 0.0, 1.0) * dm.exp(-t / 0.12)
    return _finish(thud + hit + groan)


def build():
    rng = np.random.default_rng(4242)
    return {
        'button': button(),
        'screen_transition': screen_transition(rng),
        'fire_spell': fire_spell(rng),
        'lose_health': lose_health(rng),
    }
