#!/usr/bin/python3
"""Draws the three Home pictures (ui/hero/*.jpg): soft illustrated landscapes of
our own, no game art. Deterministic: the same script gives the same pictures.
Needs Pillow (Debian package python3-pil). The result is committed."""
import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

OUT_W, OUT_H = 1200, 900          # the slideshow fills its box, cropping the sides
SS = 2                            # drawn at twice the size, then scaled down for smooth edges
W, H = OUT_W * SS, OUT_H * SS


def rgb(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (1, 3, 5))


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def gradient(stops, size=(W, H)):
    """A vertical gradient through (position 0..1, colour) stops."""
    w, h = size
    column = Image.new("RGB", (1, h))
    px = column.load()
    for y in range(h):
        t = y / (h - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                px[0, y] = mix(rgb(c0), rgb(c1), (t - p0) / (p1 - p0 or 1))
                break
    return column.resize((w, h))


def paste_fill(canvas, fill, mask):
    """Lays a colour or an image over the canvas where the mask is set."""
    layer = fill if isinstance(fill, Image.Image) else Image.new("RGB", canvas.size, rgb(fill))
    canvas.paste(layer, (0, 0), mask)


def ridge(base, waves, rng):
    """Heights of a hill line across the picture: a base height plus a few sine waves."""
    phases = [rng.uniform(0, math.tau) for _ in waves]
    points = []
    for x in range(0, W + 8, 8):
        y = base + sum(a * math.sin(x / W * f * math.tau + p) for (a, f), p in zip(waves, phases))
        points.append((x, y))
    return points


def hill(canvas, points, fill, blur=0, shade=None):
    mask = Image.new("L", canvas.size, 0)
    ImageDraw.Draw(mask).polygon(points + [(W, H), (0, H)], fill=255)
    if blur:
        mask = mask.filter(ImageFilter.GaussianBlur(blur))
    if shade:
        top = min(y for _, y in points)
        fill = gradient([(0, fill), (max(0.01, top / H), fill), (1, shade)])
    paste_fill(canvas, fill, mask)


def glow(canvas, centre, radius, colour, strength=255):
    mask = Image.new("L", canvas.size, 0)
    cx, cy = centre
    ImageDraw.Draw(mask).ellipse((cx - radius, cy - radius, cx + radius, cy + radius), fill=strength)
    paste_fill(canvas, colour, mask.filter(ImageFilter.GaussianBlur(radius * 0.6)))


def disc(canvas, centre, radius, colour):
    ImageDraw.Draw(canvas).ellipse((centre[0] - radius, centre[1] - radius,
                                    centre[0] + radius, centre[1] + radius), fill=rgb(colour))


def cloud(canvas, x, y, scale, colour="#ffffff", shadow="#e9e4f6", alpha=235):
    puffs = [(-1.0, 0.15, 0.55), (-0.45, -0.2, 0.75), (0.25, -0.3, 0.85), (0.9, 0.05, 0.6), (0.0, 0.25, 0.7)]
    mask = Image.new("L", canvas.size, 0)
    d = ImageDraw.Draw(mask)
    for dx, dy, r in puffs:
        r *= 90 * scale
        cx, cy = x + dx * 110 * scale, y + dy * 80 * scale
        d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=alpha)
    d.rectangle((0, y + 30 * scale, W, H), fill=0)    # flat bottom
    mask = mask.filter(ImageFilter.GaussianBlur(3 * scale))
    paste_fill(canvas, shadow, mask)
    paste_fill(canvas, colour, ImageChops.offset(mask, 0, -int(12 * scale)))


def round_tree(canvas, x, ground, size, leaf, leaf_hi, trunk="#8a5a3c"):
    d = ImageDraw.Draw(canvas)
    d.rounded_rectangle((x - size * 0.09, ground - size * 1.05, x + size * 0.09, ground + 4),
                        radius=size * 0.06, fill=rgb(trunk))
    disc(canvas, (x, ground - size * 1.25), size * 0.55, leaf)
    disc(canvas, (x - size * 0.16, ground - size * 1.42), size * 0.22, leaf_hi)


def flowers(canvas, rng, area, count, colours):
    x0, y0, x1, y1 = area
    for _ in range(count):
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        r = rng.uniform(5, 10) * (0.6 + 0.8 * (y - y0) / max(1, y1 - y0))
        disc(canvas, (x, y), r, rng.choice(colours))
        disc(canvas, (x, y), r * 0.35, "#fff6c9")


def finish(canvas, path):
    """Scales down, adds a faint grain against banding, writes the JPEG."""
    small = canvas.resize((OUT_W, OUT_H), Image.LANCZOS)
    noise = Image.effect_noise((OUT_W, OUT_H), 2.5).convert("RGB")
    grey = Image.new("RGB", small.size, (128, 128, 128))
    small = ImageChops.add(small, ImageChops.subtract(noise, grey), 1, 0)
    small = ImageChops.subtract(small, ImageChops.subtract(grey, noise), 1, 0)
    small.save(path, "JPEG", quality=84, optimize=True, progressive=True)


def spriggle_world(rng):
    """A bright playful world: candy sky, floating isles, round hills and lollipop trees."""
    c = gradient([(0, "#8fc9ff"), (0.45, "#c8e4ff"), (0.7, "#ffe3f1"), (1, "#fff2d6")])
    glow(c, (W * 0.78, H * 0.2), 260, "#fff7cf")
    disc(c, (W * 0.78, H * 0.2), 120, "#fff3b0")
    for x, y, s in [(0.18, 0.16, 1.5), (0.5, 0.1, 1.1), (0.62, 0.3, 0.8), (0.92, 0.38, 0.9)]:
        cloud(c, W * x, H * y, s)
    # a floating isle with a waterfall
    isle = [(W * (0.38 + 0.08 * math.cos(a)), H * (0.36 + 0.15 * math.sin(a) ** 1.6)) for a in [i * math.pi / 30 for i in range(31)]]
    ImageDraw.Draw(c).polygon(isle, fill=rgb("#b48ad6"))
    shade = [(x, y) for x, y in isle if x > W * 0.39] + [(W * 0.39, H * 0.36)]
    ImageDraw.Draw(c).polygon(shade, fill=rgb("#9c72c4"))
    ImageDraw.Draw(c).ellipse((W * 0.29, H * 0.33, W * 0.47, H * 0.39), fill=rgb("#7fd68c"))
    round_tree(c, W * 0.35, H * 0.355, 90, "#58c06a", "#8fe49a")
    round_tree(c, W * 0.41, H * 0.355, 60, "#4fb562", "#8fe49a")
    ImageDraw.Draw(c).rectangle((W * 0.44, H * 0.38, W * 0.447, H * 0.58), fill=rgb("#dff4ff"))
    hill(c, ridge(H * 0.58, [(40, 1.3), (25, 3.1)], rng), "#a7e3a0", blur=6)
    hill(c, ridge(H * 0.66, [(55, 1.1), (20, 2.7)], rng), "#7fd07f", shade="#5fb76a")
    for x, size in ((0.1, 170), (0.18, 120), (0.3, 140), (0.64, 130), (0.84, 180), (0.93, 120)):
        round_tree(c, W * x, H * 0.69 + 30 * math.sin(x * 9), size, "#3fae5e", "#77d488")
    hill(c, ridge(H * 0.8, [(45, 0.9), (18, 2.2)], rng), "#5fc06c", shade="#3d9a55")
    # a winding path
    flowers(c, rng, (0, H * 0.82, W, H), 140, ["#ff8fb8", "#ffd166", "#b39cff", "#ffffff", "#ff9f7a"])
    steps = [i / 60 for i in range(61)]
    centre = [(W * (0.5 + 0.12 * math.sin(t * 3.5)) + (t - 0.5) * 300, H * (0.68 + t * 0.34)) for t in steps]
    half = [8 + t * t * 260 for t in steps]
    edge = [(x - h, y) for (x, y), h in zip(centre, half)] + [(x + h, y) for (x, y), h in reversed(list(zip(centre, half)))]
    d = ImageDraw.Draw(c)
    d.polygon(edge, fill=rgb("#f6e2b0"))
    # toadstools
    for x, s in [(0.2, 1.0), (0.24, 0.7), (0.8, 1.2)]:
        gx, gy = W * x, H * 0.9
        d.rounded_rectangle((gx - 14 * s, gy - 60 * s, gx + 14 * s, gy), radius=8, fill=rgb("#fff4e6"))
        d.pieslice((gx - 50 * s, gy - 100 * s, gx + 50 * s, gy - 20 * s), 180, 360, fill=rgb("#ff5f7e"))
        for dx, dy in [(-22, -78), (8, -84), (26, -68)]:
            disc(c, (gx + dx * s, gy + dy * s), 7 * s, "#ffffff")
    return c


def schoolyard(rng):
    """A schoolyard on a sunny morning: the school, a clock, a fence, swings and hopscotch."""
    c = gradient([(0, "#9fd3ff"), (0.55, "#dff0ff"), (1, "#fff8e8")])
    for x, y, s in [(0.14, 0.12, 1.2), (0.7, 0.08, 1.4), (0.95, 0.22, 0.8)]:
        cloud(c, W * x, H * y, s)
    hill(c, ridge(H * 0.46, [(30, 1.0), (12, 3.0)], rng), "#b9dfb2", blur=8)
    d = ImageDraw.Draw(c)
    # the school: a long building, a middle block with a gable and a clock
    d.rectangle((W * 0.08, H * 0.3, W * 0.92, H * 0.62), fill=rgb("#f3c9a4"))
    d.rectangle((W * 0.08, H * 0.3, W * 0.92, H * 0.33), fill=rgb("#d99a78"))
    d.rectangle((W * 0.38, H * 0.2, W * 0.62, H * 0.62), fill=rgb("#f6d7b8"))
    d.polygon([(W * 0.36, H * 0.21), (W * 0.5, H * 0.1), (W * 0.64, H * 0.21)], fill=rgb("#c9665a"))
    disc(c, (W * 0.5, H * 0.25), 58, "#fffaf0")
    d.ellipse((W * 0.5 - 58, H * 0.25 - 58, W * 0.5 + 58, H * 0.25 + 58), outline=rgb("#7b4a3c"), width=8)
    d.line((W * 0.5, H * 0.25, W * 0.5, H * 0.25 - 40), fill=rgb("#4d2f27"), width=8)
    d.line((W * 0.5, H * 0.25, W * 0.5 + 30, H * 0.25 + 8), fill=rgb("#4d2f27"), width=8)
    for row in (0.38, 0.49):
        for i in range(12):
            x = W * (0.1 + i * 0.07)
            if W * 0.4 < x < W * 0.58:
                continue
            d.rounded_rectangle((x, H * row, x + W * 0.04, H * (row + 0.07)), radius=10, fill=rgb("#bfe3ff"),
                                outline=rgb("#ffffff"), width=6)
    d.rounded_rectangle((W * 0.46, H * 0.47, W * 0.54, H * 0.62), radius=24, fill=rgb("#6a8fd6"))
    d.rectangle((W * 0.4990, H * 0.47, W * 0.5010, H * 0.62), fill=rgb("#4c6fb8"))
    # the yard: grass, a paved play area, trees and bushes behind the fence
    hill(c, [(0, H * 0.62), (W, H * 0.62)], "#a3d897", shade="#79bf70")
    round_tree(c, W * 0.05, H * 0.64, 200, "#5cb85c", "#8fd88b")
    round_tree(c, W * 0.95, H * 0.63, 180, "#4fae5a", "#84d488")
    for i in range(14):
        disc(c, (W * (0.03 + i * 0.075), H * 0.63), 46 + 10 * (i % 3), "#6cc070")
    d.polygon([(W * 0.28, H * 0.67), (W * 0.72, H * 0.67), (W * 0.9, H), (W * 0.1, H)], fill=rgb("#e7def0"))
    for i in range(60):
        x = i * W / 59
        d.rounded_rectangle((x - 8, H * 0.585, x + 8, H * 0.65), radius=6, fill=rgb("#ffffff"))
    d.rectangle((0, H * 0.6, W, H * 0.61), fill=rgb("#ffffff"))
    # hopscotch squares, in perspective
    for i, (cx, cy, s) in enumerate([(0.5, 0.94, 1.0), (0.5, 0.85, 0.9), (0.455, 0.77, 0.8), (0.545, 0.77, 0.8), (0.5, 0.7, 0.72)]):
        hw, hh = 85 * s, 60 * s
        d.rectangle((W * cx - hw, H * cy - hh, W * cx + hw, H * cy + hh), fill=rgb(("#ffd6e4", "#d8ecff", "#fff1c2")[i % 3]),
                    outline=rgb("#ffffff"), width=10)
    # swings
    d.line((W * 0.74, H * 0.92, W * 0.8, H * 0.64), fill=rgb("#e0564f"), width=18)
    d.line((W * 0.96, H * 0.92, W * 0.9, H * 0.64), fill=rgb("#e0564f"), width=18)
    d.line((W * 0.78, H * 0.64, W * 0.92, H * 0.64), fill=rgb("#e0564f"), width=20)
    for sx in (0.815, 0.875):
        d.line((W * sx - 22, H * 0.64, W * sx - 22, H * 0.82), fill=rgb("#8a8a9a"), width=5)
        d.line((W * sx + 22, H * 0.64, W * sx + 22, H * 0.82), fill=rgb("#8a8a9a"), width=5)
        d.rounded_rectangle((W * sx - 34, H * 0.815, W * sx + 34, H * 0.835), radius=8, fill=rgb("#f2b84b"))
    # slide
    d.line((W * 0.1, H * 0.95, W * 0.22, H * 0.72), fill=rgb("#4fa3e0"), width=34)
    d.line((W * 0.22, H * 0.72, W * 0.22, H * 0.95), fill=rgb("#3d7fb8"), width=14)
    d.line((W * 0.26, H * 0.72, W * 0.26, H * 0.95), fill=rgb("#3d7fb8"), width=14)
    for k in range(5):
        y = H * (0.76 + k * 0.045)
        d.line((W * 0.22, y, W * 0.26, y), fill=rgb("#3d7fb8"), width=10)
    # a ball
    disc(c, (W * 0.64, H * 0.88), 34, "#ff7a59")
    d.arc((W * 0.64 - 34, H * 0.88 - 34, W * 0.64 + 34, H * 0.88 + 34), 200, 340, fill=rgb("#ffd3c4"), width=8)
    return c


def dusk(rng):
    """Dusk over a hill village: a violet and apricot sky, first stars, lit windows."""
    c = gradient([(0, "#2b2356"), (0.35, "#6a4a8c"), (0.58, "#e3869a"), (0.72, "#ffc48a"), (1, "#ffd9a0")])
    for _ in range(90):
        x, y = rng.uniform(0, W), rng.uniform(0, H * 0.3)
        r = rng.choice([2, 2, 3, 4])
        disc(c, (x, y), r, "#fff6e0")
    glow(c, (W * 0.7, H * 0.6), 330, "#ffd9a8")
    disc(c, (W * 0.7, H * 0.6), 110, "#ffe7b8")
    disc(c, (W * 0.18, H * 0.13), 46, "#fff4d6")
    disc(c, (W * 0.18 + 22, H * 0.13 - 10), 42, "#3a2c64")
    for x, y, s in [(0.36, 0.36, 1.3), (0.88, 0.44, 1.0)]:
        cloud(c, W * x, H * y, s, colour="#f2a6b4", shadow="#b9739a", alpha=200)
    hill(c, ridge(H * 0.64, [(40, 1.2), (18, 3.3)], rng), "#8a5a9a", blur=6)
    hill(c, ridge(H * 0.72, [(50, 0.9), (22, 2.4)], rng), "#5e3f7e")
    d = ImageDraw.Draw(c)
    # houses on the near hill, windows lit
    for i, x in enumerate([0.08, 0.19, 0.31, 0.55, 0.66, 0.83]):
        bx, by = W * x, H * (0.76 + 0.02 * math.sin(i * 1.7))
        bw, bh = 150 + 20 * (i % 2), 120 + 25 * (i % 3)
        d.rectangle((bx, by - bh, bx + bw, by + 40), fill=rgb("#3b2856"))
        d.polygon([(bx - 14, by - bh), (bx + bw / 2, by - bh - 80), (bx + bw + 14, by - bh)], fill=rgb("#2e1f46"))
        for wx in (0.2, 0.6):
            d.rounded_rectangle((bx + bw * wx, by - bh + 34, bx + bw * wx + 38, by - bh + 78), radius=6,
                                fill=rgb("#ffd36e"))
    for x in (0.45, 0.95):
        d.line((W * x, H * 0.9, W * x, H * 0.7), fill=rgb("#2a1d3f"), width=10)
        glow(c, (W * x, H * 0.7), 60, "#ffe29a")
        disc(c, (W * x, H * 0.7), 16, "#fff1c4")
    hill(c, ridge(H * 0.86, [(30, 0.8), (14, 2.8)], rng), "#3d2a5c", shade="#2a1d42")
    for x in (0.03, 0.24, 0.74):
        round_tree(c, W * x, H * 0.88, 150, "#2c2046", "#3a2a5a", trunk="#21172f")
    # fireflies
    for _ in range(30):
        x, y = rng.uniform(0, W), rng.uniform(H * 0.8, H)
        glow(c, (x, y), 14, "#fff1a0")
    return c


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "ui" / "hero")
    out.mkdir(parents=True, exist_ok=True)
    for seed, (name, draw) in enumerate([("1-spriggle-world", spriggle_world),
                                         ("2-schoolyard", schoolyard),
                                         ("3-dusk", dusk)]):
        finish(draw(random.Random(seed)), out / f"{name}.jpg")


if __name__ == "__main__":
    main()
