#!/usr/bin/python3
"""Draws the embedded artwork of Nebelgrund into this folder.

Run from anywhere: python3 resources/make_artwork.py
Needs only Python 3 and Pillow (Debian: python3-pil). Everything is drawn
supersampled and scaled down, so edges stay smooth without adding noise that
would bloat the PNG files.
"""

import math
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

HERE = Path(__file__).resolve().parent

# Palette: cold night greens and fog greys, one pale teal accent for light.
FOG = (196, 212, 208)
ACCENT = (132, 232, 208)
ACCENT_DEEP = (48, 150, 132)

SUPERSAMPLE = 4


def solid(size, colour, alpha=255):
    return Image.new("RGBA", size, colour[:3] + (alpha,))


def vertical_gradient(size, top, bottom):
    """RGBA image running from colour `top` at the top row to `bottom` at the last."""
    mask = Image.linear_gradient("L").resize(size, Image.BICUBIC)
    return Image.composite(solid(size, bottom), solid(size, top), mask)


def disc_mask(size, box):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).ellipse(box, fill=255)
    return mask


def ring_mask(size, centre, outer, inner):
    cx, cy = centre
    mask = disc_mask(size, (cx - outer, cy - outer, cx + outer, cy + outer))
    hole = disc_mask(size, (cx - inner, cy - inner, cx + inner, cy + inner))
    return ImageChops.subtract(mask, hole)


def paste_masked(canvas, layer, mask):
    """Composite `layer` over `canvas` where `mask` allows, keeping the layer's own alpha."""
    alpha = ImageChops.multiply(layer.getchannel("A"), mask)
    canvas.alpha_composite(Image.merge("RGBA", layer.split()[:3] + (alpha,)))


def glow(mask, colour, radius, strength=1.0):
    """A soft light of `colour` around the shape in `mask`."""
    blurred = mask.filter(ImageFilter.GaussianBlur(radius))
    if strength != 1.0:
        blurred = blurred.point(lambda v: min(255, int(v * strength)))
    layer = solid(mask.size, colour, 0)
    layer.putalpha(blurred)
    return layer


def tinted(mask, colour):
    layer = solid(mask.size, colour, 0)
    layer.putalpha(mask)
    return layer


def sheen(size, box, strength):
    """White light falling off from the top of `box` to nothing at its bottom."""
    x0, y0, x1, y1 = (int(v) for v in box)
    fade = Image.linear_gradient("L").resize((x1 - x0, y1 - y0))
    alpha = Image.new("L", size, 0)
    alpha.paste(fade.point(lambda v: (255 - v) * strength // 255), (x0, y0))
    layer = solid(size, (255, 255, 255), 0)
    layer.putalpha(alpha)
    return layer


def downsample(image, size):
    return image.resize(size, Image.LANCZOS)


def save_png(image, name):
    path = HERE / name
    image.save(path, optimize=True)
    return path


# --- Bypass switch ----------------------------------------------------------

def power_symbol_mask(size, centre, radius, stroke):
    """The usual power sign: an open ring with a bar through its gap."""
    mask = Image.new("L", size, 0)
    draw = ImageDraw.Draw(mask)
    cx, cy = centre
    gap = 40
    draw.arc((cx - radius, cy - radius, cx + radius, cy + radius),
             -90 + gap, 270 - gap, fill=255, width=stroke)
    half = stroke / 2
    for angle in (-90 + gap, 270 - gap):
        mid = radius - half
        ex = cx + mid * math.cos(math.radians(angle))
        ey = cy + mid * math.sin(math.radians(angle))
        draw.ellipse((ex - half, ey - half, ex + half, ey + half), fill=255)
    top = cy - radius - stroke * 0.35
    bottom = cy - radius * 0.05
    draw.rectangle((cx - half, top, cx + half, bottom), fill=255)
    for y in (top, bottom):
        draw.ellipse((cx - half, y - half, cx + half, y + half), fill=255)
    return mask


def draw_bypass(effect_running):
    """Round switch; lit in teal while the effect runs, dark while bypassed."""
    s = SUPERSAMPLE
    size = (250 * s, 250 * s)
    c = 125 * s
    canvas = solid(size, (0, 0, 0), 0)

    shadow = disc_mask(size, (c - 112 * s, c - 106 * s, c + 112 * s, c + 118 * s))
    canvas.alpha_composite(glow(shadow, (0, 0, 0), 6 * s, 0.85))

    bezel = vertical_gradient(size, (112, 124, 122), (22, 28, 28))
    paste_masked(canvas, bezel, ring_mask(size, (c, c), 114 * s, 96 * s))
    inner_edge = vertical_gradient(size, (10, 14, 14), (86, 98, 96))
    paste_masked(canvas, inner_edge, ring_mask(size, (c, c), 98 * s, 92 * s))

    if effect_running:
        face = vertical_gradient(size, (38, 56, 54), (14, 22, 22))
    else:
        face = vertical_gradient(size, (30, 36, 36), (12, 15, 15))
    paste_masked(canvas, face, disc_mask(size, (c - 92 * s, c - 92 * s, c + 92 * s, c + 92 * s)))

    sheen_box = (c - 78 * s, c - 88 * s, c + 78 * s, c + 10 * s)
    paste_masked(canvas, sheen(size, sheen_box, 34), disc_mask(size, sheen_box))

    symbol = power_symbol_mask(size, (c, c + 6 * s), 44 * s, 15 * s)
    if effect_running:
        ring = ring_mask(size, (c, c), 92 * s, 87 * s)
        canvas.alpha_composite(glow(ring, ACCENT, 7 * s, 1.3))
        paste_masked(canvas, tinted(ring, ACCENT_DEEP), ring)
        canvas.alpha_composite(glow(symbol, ACCENT, 14 * s, 1.6))
        canvas.alpha_composite(tinted(symbol, (214, 255, 244)))
    else:
        recess = symbol.filter(ImageFilter.GaussianBlur(2 * s))
        canvas.alpha_composite(tinted(ImageChops.offset(recess, 0, -2 * s), (0, 0, 0)))
        canvas.alpha_composite(tinted(symbol, (70, 82, 80)))

    return downsample(canvas, (250, 250))


def main():
    save_png(draw_bypass(True), "BypassAn.png")
    save_png(draw_bypass(False), "BypassAus.png")


if __name__ == "__main__":
    main()
