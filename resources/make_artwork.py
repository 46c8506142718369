#!/usr/bin/python3
"""Draws the embedded artwork of Nebelgrund into this folder.

Run from anywhere: python3 resources/make_artwork.py
Needs only Python 3 and Pillow (Debian: python3-pil); the lettering uses the
embedded typeface beside this script. Everything is drawn
supersampled and scaled down, so edges stay smooth without adding noise that
would bloat the PNG files.
"""

import math
import random
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = Path(__file__).resolve().parent

# Palette: cold night greens and fog greys, one pale teal accent for light.
FOG = (196, 212, 208)
ACCENT = (132, 232, 208)
ACCENT_DEEP = (48, 150, 132)

SUPERSAMPLE = 4
TYPEFACE = HERE / "ZazoradiRegular.ttf"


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


def tracked_text(draw, position, text, font, fill, tracking, anchor="left"):
    """Text with extra space between letters; `position` is the left, centre or
    right end of the baseline, as `anchor` says."""
    widths = [font.getlength(ch) for ch in text]
    total = sum(widths) + tracking * (len(text) - 1)
    x, y = position
    x -= {"left": 0, "centre": total / 2, "right": total}[anchor]
    for ch, width in zip(text, widths):
        draw.text((x, y), ch, font=font, fill=fill, anchor="ls")
        x += width + tracking


def downsample(image, size):
    return image.resize(size, Image.LANCZOS)


def save_png(image, name):
    image.save(HERE / name, optimize=True)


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


# --- Knob film strip --------------------------------------------------------

KNOB_FRAMES = 256
KNOB_SIZE = 128
# The framework's default rotary travel, clockwise from twelve o'clock:
# 1.2 pi to 2.8 pi, i.e. from about seven to about five o'clock.
KNOB_START_DEGREES = -144.0
KNOB_END_DEGREES = 144.0


def pil_angle(clock_degrees):
    """ImageDraw counts angles clockwise from three o'clock."""
    return clock_degrees - 90.0


def knob_arc_mask(size, centre, radius, width, end_degrees):
    mask = Image.new("L", size, 0)
    cx, cy = centre
    box = (cx - radius, cy - radius, cx + radius, cy + radius)
    draw = ImageDraw.Draw(mask)
    draw.arc(box, pil_angle(KNOB_START_DEGREES), pil_angle(end_degrees), fill=255, width=width)
    half = width / 2
    for angle in (KNOB_START_DEGREES, end_degrees):
        a = math.radians(pil_angle(angle))
        ex, ey = cx + (radius - half) * math.cos(a), cy + (radius - half) * math.sin(a)
        draw.ellipse((ex - half, ey - half, ex + half, ey + half), fill=255)
    return mask


def knob_body(size, c, s):
    """The part of the knob that does not turn: shadow, rim and face."""
    body = solid(size, (0, 0, 0), 0)
    shadow = disc_mask(size, (c - 44 * s, c - 40 * s, c + 44 * s, c + 50 * s))
    body.alpha_composite(glow(shadow, (0, 0, 0), 5 * s, 0.9))
    rim = vertical_gradient(size, (104, 116, 114), (18, 24, 24))
    paste_masked(body, rim, disc_mask(size, (c - 44 * s, c - 44 * s, c + 44 * s, c + 44 * s)))
    face = vertical_gradient(size, (40, 50, 50), (20, 27, 27))
    paste_masked(body, face, disc_mask(size, (c - 40 * s, c - 40 * s, c + 40 * s, c + 40 * s)))
    top_box = (c - 34 * s, c - 39 * s, c + 34 * s, c + 4 * s)
    paste_masked(body, sheen(size, top_box, 26), disc_mask(size, top_box))
    return body


def knob_pointer_mask(size, c, s, clock_degrees):
    mask = Image.new("L", size, 0)
    draw = ImageDraw.Draw(mask)
    a = math.radians(pil_angle(clock_degrees))
    half = 3.5 * s
    ends = [(c + r * s * math.cos(a), c + r * s * math.sin(a)) for r in (14, 36)]
    draw.line(ends, fill=255, width=int(2 * half))
    for x, y in ends:
        draw.ellipse((x - half, y - half, x + half, y + half), fill=255)
    return mask


def draw_knob_strip():
    """All knob positions from minimum (top frame) to maximum (bottom frame)."""
    s = SUPERSAMPLE
    size = (KNOB_SIZE * s, KNOB_SIZE * s)
    c = KNOB_SIZE * s // 2
    ring_radius, ring_width = 56 * s, 5 * s

    track = solid(size, (0, 0, 0), 0)
    track_mask = knob_arc_mask(size, (c, c), ring_radius, ring_width, KNOB_END_DEGREES)
    track.alpha_composite(tinted(track_mask, (10, 16, 16)))
    inner_track = knob_arc_mask(size, (c, c), ring_radius - s, ring_width - 2 * s, KNOB_END_DEGREES)
    track.alpha_composite(tinted(inner_track, (46, 60, 58)))
    body = knob_body(size, c, s)

    strip = Image.new("RGBA", (KNOB_SIZE, KNOB_SIZE * KNOB_FRAMES), (0, 0, 0, 0))
    for frame in range(KNOB_FRAMES):
        position = frame / (KNOB_FRAMES - 1)
        angle = KNOB_START_DEGREES + position * (KNOB_END_DEGREES - KNOB_START_DEGREES)
        canvas = track.copy()
        if frame > 0:
            lit = knob_arc_mask(size, (c, c), ring_radius - s, ring_width - 2 * s, angle)
            canvas.alpha_composite(glow(lit, ACCENT, 3 * s, 1.2))
            canvas.alpha_composite(tinted(lit, ACCENT))
        canvas.alpha_composite(body)
        pointer = knob_pointer_mask(size, c, s, angle)
        canvas.alpha_composite(glow(pointer, ACCENT, 3 * s, 0.7))
        canvas.alpha_composite(tinted(pointer, (226, 240, 236)))
        strip.paste(downsample(canvas, (KNOB_SIZE, KNOB_SIZE)), (0, frame * KNOB_SIZE))
    return strip


# --- Main page background ---------------------------------------------------

PAGE_SIZE = (800, 178)
BACKGROUND_SIZE = (800, 177)

# Where the page puts its widgets, in page units (x, y, width, height).
KNOBS = {
    "INPUT": (86, 104, 40, 40),
    "PRE-DELAY": (184, 104, 40, 40),
    "SIZE": (380, 104, 40, 40),
    "DENSITY": (257, 39, 40, 40),
    "DECAY": (504, 39, 40, 40),
    "MIX": (576, 104, 40, 40),
    "OUTPUT": (674, 104, 40, 40),
}
READOUTS = [
    (131, 115, 50, 22), (202, 50, 53, 22), (239, 121, 29, 12), (439, 121, 24, 11),
    (626, 121, 35, 10), (530, 121, 35, 10), (559, 56, 29, 9),
]
BYPASS = (271, 101, 60, 60)
METER = (386, 45, 28, 28)


def centre_of(bounds):
    x, y, w, h = bounds
    return x + w / 2, y + h / 2


class PageCanvas:
    """Draws in page units onto the supersampled background picture, which the
    page stretches from 177 to 178 rows."""

    def __init__(self):
        self.s = SUPERSAMPLE
        self.size = (BACKGROUND_SIZE[0] * self.s, BACKGROUND_SIZE[1] * self.s)
        self.sy = self.s * BACKGROUND_SIZE[1] / PAGE_SIZE[1]
        self.image = vertical_gradient(self.size, (26, 36, 36), (10, 15, 16))

    def point(self, x, y):
        return x * self.s, y * self.sy

    def box(self, cx, cy, rx, ry=None):
        ry = rx if ry is None else ry
        return (cx - rx) * self.s, (cy - ry) * self.sy, (cx + rx) * self.s, (cy + ry) * self.sy

    def mask(self):
        return Image.new("L", self.size, 0)

    def add(self, layer):
        self.image.alpha_composite(layer)


def spruce(draw, x, base, height, s, sy):
    """A fir-tree silhouette: drooping branch tiers narrowing to a thin tip."""
    tiers = 7
    for i in range(tiers):
        bottom = base - height * 0.08 - height * 0.8 * i / tiers
        top = bottom - height * 0.32
        half = height * 0.2 * (1 - i / tiers) + height * 0.02
        draw.polygon([((x - half) * s, bottom * sy), ((x - half * 0.25) * s, (bottom - height * 0.04) * sy),
                      (x * s, top * sy), ((x + half * 0.25) * s, (bottom - height * 0.04) * sy),
                      ((x + half) * s, bottom * sy)], fill=255)
    draw.rectangle(((x - height * 0.015) * s, (base - height * 0.1) * sy,
                    (x + height * 0.015) * s, base * sy), fill=255)


def forest_layer(page, seed, base, min_height, max_height, colour, alpha, blur):
    rng = random.Random(seed)
    mask = page.mask()
    draw = ImageDraw.Draw(mask)
    x = rng.uniform(-10, 10)
    while x < PAGE_SIZE[0] + 20:
        spruce(draw, x, base + rng.uniform(-4, 4), rng.uniform(min_height, max_height), page.s, page.sy)
        x += rng.uniform(7, 20)
    mask = mask.filter(ImageFilter.GaussianBlur(blur * page.s)).point(lambda v: v * alpha // 255)
    page.add(tinted(mask, colour))


def fog_bank(page, cx, cy, rx, ry, alpha, blur):
    mask = page.mask()
    ImageDraw.Draw(mask).ellipse(page.box(cx, cy, rx, ry), fill=alpha)
    page.add(tinted(mask.filter(ImageFilter.GaussianBlur(blur * page.s)), FOG))


def draw_scenery(page):
    """Distant forest sinking into fog, kept faint so the controls lead."""
    forest_layer(page, 7, 124, 30, 58, (64, 82, 80), 95, 1.0)
    fog_bank(page, 400, 140, 520, 30, 44, 14)
    forest_layer(page, 11, 190, 44, 80, (30, 42, 42), 140, 0.8)
    for cx, cy, rx, ry, alpha in [(120, 95, 260, 26, 22), (560, 80, 300, 22, 20),
                                  (380, 178, 520, 40, 48), (700, 150, 200, 30, 26)]:
        fog_bank(page, cx, cy, rx, ry, alpha, 10)
    vignette = page.mask()
    ImageDraw.Draw(vignette).rectangle((0, 0) + page.size, fill=120)
    ImageDraw.Draw(vignette).ellipse(page.box(400, 95, 470, 140), fill=0)
    page.add(tinted(vignette.filter(ImageFilter.GaussianBlur(40 * page.s)), (4, 7, 8)))


def recess(page, mask, depth=1.2):
    """A shallow hollow in the panel: dark inside, lit on its lower edge."""
    s = page.s
    page.add(tinted(mask.point(lambda v: v * 150 // 255), (4, 8, 9)))
    shade = ImageChops.subtract(mask, ImageChops.offset(mask, 0, int(depth * s)))
    page.add(tinted(shade.filter(ImageFilter.GaussianBlur(s)), (0, 0, 0)))
    lip = ImageChops.subtract(mask, ImageChops.offset(mask, 0, -int(depth * s)))
    page.add(tinted(lip.filter(ImageFilter.GaussianBlur(s * 0.5)).point(lambda v: v * 90 // 255), FOG))


def draw_knob_seat(page, bounds):
    """Hollow under a knob with a dotted scale over the knob's travel."""
    cx, cy = centre_of(bounds)
    mask = page.mask()
    ImageDraw.Draw(mask).ellipse(page.box(cx, cy, 21), fill=255)
    recess(page, mask)
    dots = page.mask()
    draw = ImageDraw.Draw(dots)
    steps = 10
    for i in range(steps + 1):
        a = math.radians(KNOB_START_DEGREES + i * (KNOB_END_DEGREES - KNOB_START_DEGREES) / steps)
        x, y = cx + 24 * math.sin(a), cy - 24 * math.cos(a)
        r = 1.0 if i in (0, steps) else 0.65
        draw.ellipse(page.box(x, y, r), fill=255 if i in (0, steps) else 170)
    page.add(tinted(dots, (150, 170, 166)))


def draw_readout_slot(page, bounds):
    """Dark window behind a value read-out, centred on the read-out."""
    cx, cy = centre_of(bounds)
    mask = page.mask()
    x0, y0, x1, y1 = page.box(cx, cy, 15, 6.5)
    ImageDraw.Draw(mask).rounded_rectangle((x0, y0, x1, y1), radius=3 * page.s, fill=255)
    recess(page, mask, 1.0)
    page.add(tinted(mask.point(lambda v: v * 110 // 255), (2, 5, 6)))


def draw_meter_seat(page):
    cx, cy = centre_of(METER)
    mask = page.mask()
    ImageDraw.Draw(mask).ellipse(page.box(cx, cy, 16), fill=255)
    recess(page, mask)
    guide = page.mask()
    ImageDraw.Draw(guide).ellipse(page.box(cx, cy, 7.2), outline=255, width=page.s // 2)
    page.add(tinted(guide.point(lambda v: v * 90 // 255), ACCENT))


def draw_bypass_seat(page):
    cx, cy = centre_of(BYPASS)
    mask = page.mask()
    ImageDraw.Draw(mask).ellipse(page.box(cx, cy, 30), fill=255)
    recess(page, mask, 1.5)


def draw_caption(page, text, centre_x, baseline, size=7.2, colour=(170, 188, 184), tracking=1.1):
    font = ImageFont.truetype(str(TYPEFACE), int(size * page.s))
    draw = ImageDraw.Draw(page.image)
    x, y = page.point(centre_x, baseline)
    tracked_text(draw, (x, y), text, font, colour + (255,), tracking * page.s, "centre")


def fog_emblem_mask(size, centre, radius, stroke):
    """Maker's mark: a moon rising behind three strands of mist."""
    mask = Image.new("L", size, 0)
    draw = ImageDraw.Draw(mask)
    cx, cy = centre
    strands = [(0.15, 1.25, -0.12), (0.5, 1.0, 0.18), (0.85, 0.72, -0.12)]
    draw.ellipse((cx - radius, cy - radius, cx + radius, cy + radius), outline=255, width=stroke)
    horizon = cy + radius * strands[0][0] - stroke * 1.4
    draw.rectangle((0, horizon, size[0], size[1]), fill=0)
    for offset, half, shift in strands:
        y = cy + radius * offset
        draw.rounded_rectangle((cx + radius * (shift - half), y - stroke / 2,
                                cx + radius * (shift + half), y + stroke / 2),
                               radius=stroke / 2, fill=255)
    return mask


def draw_title(page):
    s = page.s
    emblem = fog_emblem_mask(page.size, page.point(34, 30), 11 * s, int(1.6 * s))
    page.add(glow(emblem, ACCENT, 3 * s, 0.6))
    page.add(tinted(emblem, (200, 236, 226)))
    title_font = ImageFont.truetype(str(TYPEFACE), int(22 * s))
    draw = ImageDraw.Draw(page.image)
    text_layer = page.mask()
    tracked_text(ImageDraw.Draw(text_layer), page.point(54, 38), "NEBELGRUND", title_font, 255, 2.2 * s)
    page.add(glow(text_layer, ACCENT, 4 * s, 0.35))
    page.add(tinted(text_layer, (222, 234, 230)))
    small = ImageFont.truetype(str(TYPEFACE), int(7 * s))
    tracked_text(draw, page.point(55, 52), "STEREO REVERB", small, (120, 170, 160, 255), 2.4 * s)
    tracked_text(draw, page.point(776, 24), "ORBENWALD", ImageFont.truetype(str(TYPEFACE), int(9 * s)),
                 (150, 170, 166, 255), 3.2 * s, "right")


def draw_background():
    """Main page: fog scenery, seats for every widget and the captions."""
    page = PageCanvas()
    draw_scenery(page)
    draw_title(page)
    for name, bounds in KNOBS.items():
        draw_knob_seat(page, bounds)
        cx, cy = centre_of(bounds)
        draw_caption(page, name, cx, cy + 31)
    for bounds in READOUTS:
        draw_readout_slot(page, bounds)
    draw_meter_seat(page)
    draw_caption(page, "LEVEL", centre_of(METER)[0], centre_of(METER)[1] + 31, colour=(130, 150, 146))
    draw_bypass_seat(page)
    return downsample(page.image, BACKGROUND_SIZE)


# --- About window logo --------------------------------------------------------

LOGO_SIZE = (2000, 282)
# The about window stretches the logo into 200 x 36, so it is drawn at that
# shape (2000 x 360) and squeezed to its stored height: it looks right once shown.
LOGO_DRAWN = (2000, 360)


def draw_logo():
    """Maker's mark and both names, light on transparent."""
    s = 2
    size = (LOGO_DRAWN[0] * s, LOGO_DRAWN[1] * s)
    canvas = solid(size, (0, 0, 0), 0)
    emblem = fog_emblem_mask(size, (190 * s, 172 * s), 128 * s, 22 * s)
    canvas.alpha_composite(tinted(emblem, (200, 240, 228)))
    draw = ImageDraw.Draw(canvas)
    maker_font = ImageFont.truetype(str(TYPEFACE), 96 * s)
    tracked_text(draw, (410 * s, 104 * s), "ORBENWALD", maker_font, (190, 232, 220, 255), 34 * s)
    name_font = ImageFont.truetype(str(TYPEFACE), 240 * s)
    tracked_text(draw, (400 * s, 320 * s), "NEBELGRUND", name_font, (255, 255, 255, 255), 22 * s)
    return downsample(canvas, LOGO_SIZE)


def main():
    save_png(draw_bypass(True), "BypassAn.png")
    save_png(draw_bypass(False), "BypassAus.png")
    save_png(draw_knob_strip(), "KnobEnd.png")
    save_png(draw_background().convert("RGB"), "Oberflache_Nebelgrund_V1_00_5_800.png")
    save_png(draw_logo(), "logo.png")


if __name__ == "__main__":
    main()
