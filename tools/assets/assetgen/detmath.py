"""sin and exp built from + * and floor only, so that sounds come out bit for bit the same on
every machine (numpy's own sin and exp may take vectorised paths that differ in the last bit)."""
import numpy as np

TWO_PI = 2.0 * np.pi
LN2 = 0.6931471805599453
LOG2E = 1.4426950408889634


def sin_cycles(t):
    """sin(2*pi*t) for t in cycles."""
    t = np.asarray(t, dtype=np.float64)
    t = t - np.floor(t + 0.5)                       # [-0.5, 0.5)
    t = np.where(t > 0.25, 0.5 - t, t)
    t = np.where(t < -0.25, -0.5 - t, t)            # [-0.25, 0.25]
    x = t * TWO_PI
    x2 = x * x
    # sin(x)/x = 1 - x^2/3! + x^4/5! - ... to x^16/17!: error below 1e-13 on [-pi/2, pi/2]
    coeffs = [1.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0,
              1.0 / 6227020800.0, -1.0 / 1307674368000.0, 1.0 / 355687428096000.0]
    acc = np.full_like(x2, coeffs[-1])
    for c in reversed(coeffs[:-1]):
        acc = acc * x2 + c
    return x * acc


def exp(x):
    x = np.clip(np.asarray(x, dtype=np.float64), -700.0, 700.0)
    n = np.floor(x * LOG2E + 0.5)
    r = x - n * LN2                                  # |r| <= ln2/2
    acc = np.full_like(r, 1.0 / 479001600.0)        # 1/12!
    fact = [1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
            1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0]
    for c in fact:
        acc = acc * r + c
    return np.ldexp(acc, n.astype(np.int64))


def tanh(x):
    e = exp(-2.0 * np.abs(x))
    return np.sign(x) * (1.0 - e) / (1.0 + e)
