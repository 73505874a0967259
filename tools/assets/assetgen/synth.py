"""Small additive synthesiser: instruments as functions of (frequency, duration, velocity)
returning mono sample arrays, a circular buffer so that notes ringing past a loop's end come
back at its start, FFT filters and a circular reverb (seamless loops by construction)."""
import math

import numpy as np

from . import detmath as dm

SR = 44100


def midi_hz(m):
    return 440.0 * 2.0 ** ((m - 69) / 12.0)


def times(dur):
    return np.arange(int(round(dur * SR)), dtype=np.float64) / SR


def env_adr(n, attack, release, decay=None, sustain=1.0):
    """Linear attack, then an exponential decay towards sustain (or none), linear release."""
    t = np.arange(n, dtype=np.float64) / SR
    e = np.minimum(1.0, t / max(attack, 1e-4))
    if decay is not None:
        e = e * (sustain + (1.0 - sustain) * dm.exp(-np.maximum(0.0, t - attack) / decay))
    r = int(release * SR)
    if r > 0 and n > 0:
        r = min(r, n)
        e[n - r:] *= np.linspace(1.0, 0.0, r)
    return e


def partials(freq, dur, harmonics, attack=0.005, release=0.05, vibrato=(0.0, 5.0, 0.0), detune=0.0):
    """Sum of sine partials [(ratio, amp, decay seconds or None)] with an envelope."""
    t = times(dur)
    n = len(t)
    depth, rate, delay = vibrato
    vib = 0.0
    if depth > 0:
        ramp = np.clip((t - delay) / 0.3, 0.0, 1.0)
        vib = ramp * depth * dm.sin_cycles(rate * t) / rate
    out = np.zeros(n)
    f0 = freq * (1.0 + detune)
    for ratio, amp, decay in harmonics:
        f = f0 * ratio
        if f >= SR * 0.45:
            continue
        ph = f * t + f * vib
        e = dm.exp(-t / decay) if decay else 1.0
        out += amp * e * dm.sin_cycles(ph)
    return out * env_adr(n, attack, release)


def bell(f, dur, v=1.0):
    return v * partials(f, dur + 1.2, [(1, 1.0, 1.1), (2, 0.35, 0.5), (3, 0.16, 0.3),
                                       (4.16, 0.1, 0.2), (5.43, 0.05, 0.12)], 0.003, 0.2)


def piano(f, dur, v=1.0):
    harmonics = [(k, 1.0 / k ** 1.4, 2.2 / k ** 0.8) for k in range(1, 9)]
    a = partials(f, dur + 0.3, harmonics, 0.004, 0.3, detune=0.0007)
    b = partials(f, dur + 0.3, harmonics, 0.004, 0.3, detune=-0.0007)
    return v * 0.5 * (a + b)


def pad(f, dur, v=1.0, bright=4.0):
    harmonics = [(k, (1.0 / k) * float(dm.exp(np.array([-k / bright]))[0]), None) for k in range(1, 13)]
    out = 0.0
    for d in (-0.004, 0.0, 0.0045):
        out = out + partials(f, dur, harmonics, 0.0, 0.0, detune=d)
    return v * out * env_adr(len(out), min(0.9, dur * 0.3), min(1.0, dur * 0.35))


def flute(f, dur, v=1.0):
    return v * partials(f, dur, [(1, 1.0, None), (2, 0.22, None), (3, 0.08, None)],
                        0.07, 0.18, vibrato=(0.004, 5.2, 0.25))


def bass(f, dur, v=1.0):
    return v * partials(f, dur, [(1, 1.0, None), (2, 0.45, 0.25), (3, 0.2, 0.15), (4, 0.1, 0.1)],
                        0.006, 0.06)


def lead(f, dur, v=1.0):
    harmonics = [(k, (1.0 / k) * float(dm.exp(np.array([-k / 6.0]))[0]), None) for k in range(1, 14, 2)]
    harmonics += [(2, 0.12, None), (4, 0.05, None)]
    return v * partials(f, dur, harmonics, 0.01, 0.06, vibrato=(0.005, 5.5, 0.18))


def stab(f, dur, v=1.0):
    harmonics = [(k, 1.0 / k, 0.14 / k ** 0.3) for k in range(1, 10)]
    return v * partials(f, dur, harmonics, 0.004, 0.05)


def fft_filter(x, lo=None, hi=None, width=0.25):
    """Smooth band filter on the whole array (circular). lo/hi in Hz; the edges ramp over
    width times the cut-off frequency."""
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / SR)
    g = np.ones_like(f)
    if lo:
        g *= np.clip((f - lo) / (lo * width) + 0.5, 0.0, 1.0)
    if hi:
        g *= np.clip((hi - f) / (hi * width) + 0.5, 0.0, 1.0)
    return np.fft.irfft(spectrum * g, len(x))


def noise(rng, n):
    return rng.random(n) * 2.0 - 1.0


def kick(rng, v=1.0):
    t = times(0.45)
    ph = 46.0 * t + 90.0 * 0.045 * (1.0 - dm.exp(-t / 0.045))
    body = dm.sin_cycles(ph) * dm.exp(-t / 0.22)
    click = fft_filter(noise(rng, len(t)), 800, 5000) * dm.exp(-t / 0.004) * 0.25
    return v * (body + click) * env_adr(len(t), 0.001, 0.03)


def snare(rng, v=1.0):
    t = times(0.3)
    nz = fft_filter(noise(rng, len(t)), 900, 7000, 0.6) * dm.exp(-t / 0.075)
    tone = dm.sin_cycles(185.0 * t) * dm.exp(-t / 0.05) * 0.45
    return v * (0.9 * nz + tone) * env_adr(len(t), 0.001, 0.03)


def hat(rng, v=1.0, open_=False):
    t = times(0.35 if open_ else 0.09)
    nz = fft_filter(noise(rng, len(t)), 6500, None, 0.5)
    return v * nz * dm.exp(-t / (0.12 if open_ else 0.022)) * env_adr(len(t), 0.0005, 0.02)


class Loop:
    """A stereo buffer of exactly n samples that wraps: whatever is written past the end comes
    back at the start, so the loop joins without a click."""

    def __init__(self, seconds):
        self.n = int(round(seconds * SR))
        self.buf = np.zeros((2, self.n))

    def add(self, start_s, mono, pan=0.0, gain=1.0):
        a = (pan + 1.0) * 0.125                      # 0..0.25 cycles: constant-power law
        left = float(dm.sin_cycles(np.array([a + 0.25]))[0])
        right = float(dm.sin_cycles(np.array([a]))[0])
        sig = np.vstack([mono * left * gain, mono * right * gain])
        pos = int(round(start_s * SR)) % self.n
        while sig.shape[1] > 0:
            take = min(sig.shape[1], self.n - pos)
            self.buf[:, pos:pos + take] += sig[:, :take]
            sig = sig[:, take:]
            pos = 0

    def reverb(self, rng, seconds=1.8, decay=0.45, mix=0.25, hi=6000.0):
        """Circular convolution with a decaying noise tail, one per channel."""
        n_ir = int(seconds * SR)
        t = np.arange(n_ir) / SR
        wet = np.zeros_like(self.buf)
        for ch in range(2):
            ir = np.zeros(self.n)
            tail = fft_filter(noise(rng, n_ir), 120, hi, 0.8) * dm.exp(-t / decay)
            tail[: int(0.012 * SR)] = 0.0             # a short pre-delay
            ir[:n_ir] = tail[: self.n]
            ir /= math.sqrt(math.fsum((tail * tail).tolist())) + 1e-12
            wet[ch] = np.fft.irfft(np.fft.rfft(self.buf[ch]) * np.fft.rfft(ir), self.n)
        self.buf = self.buf * (1.0 - mix) + wet * mix * 3.0

    def master(self, peak=0.84, drive=1.2):
        x = self.buf / (np.max(np.abs(self.buf)) + 1e-12)
        x = dm.tanh(x * drive) / float(dm.tanh(np.array([drive]))[0])
        return x * peak


def to_int16(x):
    return np.clip(np.round(x * 32767.0), -32767, 32767).astype('<i2')
