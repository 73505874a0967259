"""Drawing helpers: shapes are drawn as masks at SCALE times the final size, filled with
flat colours or gradients, then averaged down (premultiplied) for clean anti-aliased edges."""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

SCALE = 4


class scale:
    """Draw at another supersampling factor inside a with-block (large images)."""

    def __init__(self, k):
        self.k = k

    def __enter__(self):
        global SCALE
        self.old, SCALE = SCALE, self.k

    def __exit__(self, *exc):
        global SCALE
        SCALE = self.old


def rgb(hex_text):
    h = hex_text.lstrip('#')
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def lighten(c, t):
    return mix(c, (255, 255, 255), t)


def darken(c, t):
    return mix(c, (0, 0, 0), t)


def luminance(c):
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]


class Mask:
    """A greyscale coverage mask in final-pixel coordinates (drawn at self.k)."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.k = SCALE
        self.img = Image.new('L', (w * self.k, h * self.k), 0)
        self.d = ImageDraw.Draw(self.img)

    def _p(self, points):
        return [(x * self.k, y * self.k) for x, y in points]

    def polygon(self, points, fill=255):
        self.d.polygon(self._p(points), fill=fill)
        return self

    def ellipse(self, cx, cy, rx, ry=None, fill=255):
        ry = rx if ry is None else ry
        self.d.ellipse([(cx - rx) * self.k, (cy - ry) * self.k,
                        (cx + rx) * self.k - 1, (cy + ry) * self.k - 1], fill=fill)
        return self

    def circle(self, cx, cy, r, fill=255):
        return self.ellipse(cx, cy, r, r, fill)

    def ring(self, cx, cy, r, width, fill=255):
        self.circle(cx, cy, r, fill)
        return self.circle(cx, cy, r - width, 0 if fill else 255)

    def rect(self, x0, y0, x1, y1, fill=255):
        self.d.rectangle([x0 * self.k, y0 * self.k, x1 * self.k - 1, y1 * self.k - 1], fill=fill)
        return self

    def rrect(self, x0, y0, x1, y1, r, fill=255):
        self.d.rounded_rectangle([x0 * self.k, y0 * self.k, x1 * self.k - 1, y1 * self.k - 1],
                                 radius=r * self.k, fill=fill)
        return self

    def line(self, points, width, fill=255, round_caps=True):
        pts = self._p(points)
        self.d.line(pts, fill=fill, width=int(round(width * self.k)), joint='curve')
        if round_caps:
            r = width * self.k / 2
            for x, y in (pts[0], pts[-1]):
                self.d.ellipse([x - r, y - r, x + r, y + r], fill=fill)
        return self

    def arc_points(self, cx, cy, r, a0, a1, n=48):
        """Points on an arc; angles in degrees, 0 = right, clockwise on screen."""
        return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
                 cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]

    def arc(self, cx, cy, r, a0, a1, width, fill=255):
        return self.line(self.arc_points(cx, cy, r, a0, a1), width, fill)

    def paste(self, other, op='max'):
        a = np.asarray(self.img, dtype=np.int16)
        b = np.asarray(other.img, dtype=np.int16)
        if op == 'max':
            r = np.maximum(a, b)
        elif op == 'sub':
            r = np.clip(a - b, 0, 255)
        elif op == 'mul':
            r = a * b // 255
        else:
            raise ValueError(op)
        self._set(r)
        return self

    def _set(self, arr):
        self.img = Image.fromarray(arr.astype(np.uint8), 'L')
        self.d = ImageDraw.Draw(self.img)

    def copy(self):
        m = Mask(self.w, self.h)
        m._set(np.asarray(self.img))
        return m

    def grown(self, px):
        """The mask dilated by about px final pixels (blur, then a steep ramp)."""
        if px <= 0:
            return self.copy()
        sigma = px * self.k / 1.6
        blurred = np.asarray(self.img.filter(ImageFilter.GaussianBlur(sigma)), dtype=np.float64)
        out = np.clip((blurred - 6.0) * (255.0 / 40.0), 0, 255)
        m = Mask(self.w, self.h)
        m._set(np.maximum(out, np.asarray(self.img)))
        return m

    def blurred(self, px):
        m = Mask(self.w, self.h)
        m._set(np.asarray(self.img.filter(ImageFilter.GaussianBlur(px * self.k)), dtype=np.uint8))
        return m

    def shifted(self, dx, dy):
        m = Mask(self.w, self.h)
        m.img.paste(self.img, (int(round(dx * self.k)), int(round(dy * self.k))))
        m.d = ImageDraw.Draw(m.img)
        return m

    def transformed(self, fn):
        """Apply a PIL transform function to the image (rotate, flip ...)."""
        m = Mask(self.w, self.h)
        m.img = fn(self.img)
        m.d = ImageDraw.Draw(m.img)
        return m

    def array(self):
        return np.asarray(self.img, dtype=np.float64) / 255.0


class Canvas:
    """Premultiplied RGBA float canvas at self.k times the final size."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.k = SCALE
        self.px = np.zeros((h * self.k, w * self.k, 4), dtype=np.float64)

    def coords(self):
        """Final-pixel coordinates of every sample's centre: (x, y) arrays."""
        ys, xs = np.mgrid[0:self.h * self.k, 0:self.w * self.k].astype(np.float64)
        return (xs + 0.5) / self.k, (ys + 0.5) / self.k

    def fill(self, mask, colour, alpha=1.0):
        """Paint colour (an RGB tuple, or an HxWx3 array of 0..255) through the mask."""
        a = mask.array() * alpha if isinstance(mask, Mask) else mask * alpha
        if isinstance(colour, np.ndarray):
            c = colour / 255.0
        else:
            c = np.array(colour[:3], dtype=np.float64) / 255.0
            if len(colour) == 4:
                a = a * (colour[3] / 255.0)
        a3 = a[..., None]
        self.px[..., :3] = c * a3 + self.px[..., :3] * (1 - a3)
        self.px[..., 3] = a + self.px[..., 3] * (1 - a)
        return self

    def shadow(self, mask, dx=0.0, dy=2.0, blur=2.0, alpha=0.45, colour=(0, 0, 0)):
        return self.fill(mask.shifted(dx, dy).blurred(blur), colour, alpha)

    def linear(self, c0, c1, x0, y0, x1, y1):
        """A linear gradient array from c0 at (x0, y0) to c1 at (x1, y1)."""
        xs, ys = self.coords()
        dx, dy = x1 - x0, y1 - y0
        t = np.clip(((xs - x0) * dx + (ys - y0) * dy) / (dx * dx + dy * dy), 0, 1)[..., None]
        return np.array(c0, dtype=np.float64) * (1 - t) + np.array(c1, dtype=np.float64) * t

    def radial(self, c0, c1, cx, cy, r):
        xs, ys = self.coords()
        t = np.clip(np.sqrt((xs - cx) ** 2 + (ys - cy) ** 2) / r, 0, 1)[..., None]
        return np.array(c0, dtype=np.float64) * (1 - t) + np.array(c1, dtype=np.float64) * t

    def image(self):
        """Average down to the final size and return an RGBA PIL image."""
        h, w = self.h, self.w
        p = self.px.reshape(h, self.k, w, self.k, 4).mean(axis=(1, 3))
        a = p[..., 3]
        safe = np.where(a > 1e-9, a, 1.0)
        out = np.zeros((h, w, 4), dtype=np.float64)
        out[..., :3] = np.where(a[..., None] > 1e-9, p[..., :3] / safe[..., None], 0.0)
        out[..., 3] = a
        out = np.clip(np.floor(out * 255.0 + 0.5), 0, 255).astype(np.uint8)
        # Fully transparent pixels carry no colour, so files do not depend on stray values.
        out[out[..., 3] == 0] = 0
        return Image.fromarray(out, 'RGBA')


def save_png(img, path):
    """Write an RGBA PNG without metadata chunks (no time, no text): byte-for-byte stable."""
    img.convert('RGBA').save(path, 'PNG', compress_level=9)
