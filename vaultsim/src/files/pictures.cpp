/*
 * Draws the seeded sample artwork and renders previews of real files through libvips. make_picture
 * seeds an Rng from the recipe, picks a palette, draws one of seven styles onto a Canvas of RGB
 * bytes, stamps the title, and saves the result as JPEG, PNG or TIFF through libvips or as PDF
 * through qpdf. Other formats get placeholder bytes of the estimated size. Output goes to a
 * temporary name beside the target and is renamed into place. init_pictures must run before any
 * libvips call here.
 */
#include "files/pictures.h"

#include "base/rng.h"
#include "files/pdf.h"

#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <mutex>
#include <vector>

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

struct Rgb {
  float r, g, b;
};

// Linear interpolation per channel: t = 0 gives a, t = 1 gives b, and t = 0.35 moves 35 % of the
// way from a towards b.
Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Splits a 0xRRGGBB value into three channels in the range 0..255, kept as floats for blending.
Rgb hex(std::uint32_t v) {
  return {float((v >> 16) & 255), float((v >> 8) & 255), float(v & 255)};
}

// `night` adds stars in draw_sky and is cleared for storyboard panels; `paper` is the background
// of the flat styles.
struct Palette {
  Rgb sky_top, sky_bottom, sun, far, mid, near, accent, paper;
  bool night;
};

// Built once and never changed. make_picture indexes it with rng.below(size), so a seed keeps
// picking the same palette only while the order and count of entries stay as they are.
const std::vector<Palette>& palettes() {
  static const std::vector<Palette> list = {
      {hex(0x23305e), hex(0xf2a96b), hex(0xffe3a3), hex(0x8c6f8f), hex(0x4f4670), hex(0x221f3a),
       hex(0xffb347), hex(0xf3ead8), false},
      {hex(0x0b1d3a), hex(0x2f5d8a), hex(0xf5f1d0), hex(0x35557a), hex(0x1f3554), hex(0x0d1a2c),
       hex(0x8fd3ff), hex(0xe9eef2), true},
      {hex(0x7ec8e3), hex(0xe8f6f3), hex(0xfffbe0), hex(0x9cc5a1), hex(0x5c9a6b), hex(0x2e5e3f),
       hex(0xe85d4a), hex(0xf6f1e3), false},
      {hex(0x3d1e4f), hex(0xe07a5f), hex(0xffd29d), hex(0xa0526f), hex(0x6b2f52), hex(0x2a1330),
       hex(0xf2cc8f), hex(0xf4e8de), false},
      {hex(0x0f3b3a), hex(0x5fa8a0), hex(0xe7f7d4), hex(0x3e7c74), hex(0x21524d), hex(0x0b2624),
       hex(0xf4d35e), hex(0xeaf2ea), false},
      {hex(0x141414), hex(0x4a4a58), hex(0xe9e4d4), hex(0x5a5a66), hex(0x35353f), hex(0x15151a),
       hex(0xd64545), hex(0xecebe6), true},
  };
  return list;
}

class Canvas {
 public:
  // px_ starts as w × h × 3 zero bytes (black). clip_ holds x0, y0, x1, y1 with x1 and y1
  // exclusive, and starts as the whole canvas.
  Canvas(int w, int h) : w_(w), h_(h), px_(std::size_t(w) * h * 3), clip_{0, 0, w, h} {}
  int width() const { return w_; }
  int height() const { return h_; }
  std::vector<std::uint8_t>& pixels() { return px_; }
  void clip(int x0, int y0, int x1, int y1) {
    // Clamped to the canvas, so a clip can never let blend index outside px_.
    clip_ = {std::max(0, x0), std::max(0, y0), std::min(w_, x1), std::min(h_, y1)};
  }
  void unclip() { clip_ = {0, 0, w_, h_}; }

  void blend(int x, int y, Rgb c, float a) {
    // This is the only bounds check. The drawing methods pass coordinates freely, even off the
    // canvas, and rely on this line to drop them.
    if (x < clip_[0] || y < clip_[1] || x >= clip_[2] || y >= clip_[3] || a <= 0) return;
    a = std::min(a, 1.0f);
    auto* p = &px_[(std::size_t(y) * w_ + x) * 3];
    // Moves each channel a fraction `a` of the way towards the colour, truncated: p = 100, c =
    // 200, a = 0.25 gives 125.
    p[0] = static_cast<std::uint8_t>(p[0] + (c.r - p[0]) * a);
    p[1] = static_cast<std::uint8_t>(p[1] + (c.g - p[1]) * a);
    p[2] = static_cast<std::uint8_t>(p[2] + (c.b - p[2]) * a);
  }

  void gradient(Rgb top, Rgb bottom) {
    for (int y = clip_[1]; y < clip_[3]; ++y) {
      // Colour runs from `top` at the clip's first row to `bottom` at its last. The max(1, …)
      // avoids dividing by zero for a one-row clip. With 101 rows, row 50 gets t = 0.5.
      Rgb c = mix(top, bottom, float(y - clip_[1]) / float(std::max(1, clip_[3] - clip_[1] - 1)));
      for (int x = clip_[0]; x < clip_[2]; ++x) blend(x, y, c, 1);
    }
  }

  void rect(float x0, float y0, float x1, float y1, Rgb c, float a) {
    // Corners are truncated to whole pixels and the right and bottom edges are exclusive.
    for (int y = int(y0); y < int(y1); ++y)
      for (int x = int(x0); x < int(x1); ++x) blend(x, y, c, a);
  }

  // An ellipse with an anti-aliased edge and an optional glow of `glow` pixels around it.
  void ellipse(float cx, float cy, float rx, float ry, Rgb c, float a, float glow = 0) {
    // At d = 6 × glow the glow is 0.55 × e⁻⁶ ≈ 0.0014, below 1/255 ≈ 0.0039, so pixels beyond that
    // distance are not visited.
    float ext = glow * 6;  // the glow has faded below one level of 255 there
    int x0 = int(cx - rx - ext), x1 = int(cx + rx + ext) + 1;
    int y0 = int(cy - ry - ext), y1 = int(cy + ry + ext) + 1;
    float r = std::min(rx, ry);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        float dx = (x - cx) / rx, dy = (y - cy) / ry;
        // Exact for a circle; for an ellipse it is an approximation scaled by the smaller radius.
        float d = (std::sqrt(dx * dx + dy * dy) - 1) * r;  // distance outside the edge, in pixels
        // Full cover at d ≤ −0.5 and none at d ≥ 0.5, which gives a soft edge about one pixel
        // wide.
        float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
        if (glow > 0 && d > 0) cover = std::max(cover, 0.55f * std::exp(-d / glow));
        blend(x, y, c, a * cover);
      }
    }
  }

  void triangle(float apex_x, float apex_y, float half_width, float height, Rgb c, float a) {
    for (int y = int(apex_y); y < int(apex_y + height); ++y) {
      // The half width grows linearly from 0 at the apex to half_width at the bottom row.
      float t = (y - apex_y) / height;
      float hw = half_width * t;
      for (int x = int(apex_x - hw); x <= int(apex_x + hw); ++x) blend(x, y, c, a);
    }
  }

  // A mountain ridge: everything below a wavy line, shaded darker towards the bottom.
  void ridge(Rng& rng, float base, float amplitude, Rgb c, float jag) {
    float f[4], p[4], amp[4];
    for (int i = 0; i < 4; ++i) {
      // Four octaves: octave i runs at 2^i times a base of 0.5–1.6 cycles per canvas width, its
      // amplitude halves each octave, and octaves 2 and 3 are further scaled by `jag`. Each call
      // draws eight values from rng, so the order of drawing calls decides every later value for
      // the seed.
      f[i] = rng.uniform(0.5f, 1.6f) * float(1 << i) * 6.2832f / float(w_);
      p[i] = rng.uniform(0, 6.2832f);
      amp[i] = amplitude / float(1 << i) * (i >= 2 ? jag : 1.0f);
    }
    for (int x = clip_[0]; x < clip_[2]; ++x) {
      float y = base;
      for (int i = 0; i < 4; ++i) y -= amp[i] * std::sin(f[i] * x + p[i]);
      int top = std::max(clip_[1], int(y));
      for (int yy = top; yy < clip_[3]; ++yy) {
        // The colour darkens towards 60 % over h / 1.4 rows below the ridge line. With h = 700, a
        // pixel 250 rows below reaches shade 0.5.
        float shade = std::min(1.0f, float(yy - top) / float(h_) * 1.4f);
        blend(x, yy, mix(c, Rgb{c.r * 0.6f, c.g * 0.6f, c.b * 0.6f}, shade), 1);
      }
    }
  }

 private:
  int w_, h_;
  std::vector<std::uint8_t> px_;
  std::array<int, 4> clip_;
};

void draw_sky(Canvas& cv, Rng& rng, const Palette& p) {
  cv.gradient(p.sky_top, p.sky_bottom);
  float w = float(cv.width()), h = float(cv.height());
  // Night palettes scatter 120 stars over the upper 55 % of the picture, before the sun is drawn.
  if (p.night)
    for (int i = 0; i < 120; ++i)
      cv.ellipse(rng.uniform(0, w), rng.uniform(0, h * 0.55f), 1.2f, 1.2f, hex(0xffffff),
                 rng.uniform(0.3f, 0.9f));
  // The sun's radius is 6–11 % of the shorter side, with a glow 60 % of the radius wide.
  float r = std::min(w, h) * rng.uniform(0.06f, 0.11f);
  cv.ellipse(rng.uniform(w * 0.15f, w * 0.85f), rng.uniform(h * 0.15f, h * 0.4f), r, r, p.sun, 1,
             r * 0.6f);
}

void draw_landscape(Canvas& cv, Rng& rng, const Palette& p, bool forest) {
  float w = float(cv.width()), h = float(cv.height());
  draw_sky(cv, rng, p);
  // The far ridge is mixed 35 % towards the horizon colour so it reads as distant; later ridges
  // paint over it.
  cv.ridge(rng, h * 0.55f, h * 0.12f, mix(p.far, p.sky_bottom, 0.35f), 0.6f);
  cv.ridge(rng, h * 0.66f, h * 0.09f, p.mid, 0.8f);
  if (forest) {
    Rgb tones[3] = {mix(p.mid, p.near, 0.3f), mix(p.mid, p.near, 0.65f), p.near};
    for (int layer = 0; layer < 3; ++layer) {
      float base = h * (0.68f + 0.1f * layer);
      float size = h * (0.10f + 0.07f * layer);
      // Tree count scales with width: w = 1000, h = 700 gives size 70 in layer 0, and 1000 / 31.5
      // gives 31 trees.
      int count = int(w / (size * 0.45f));
      for (int i = 0; i < count; ++i) {
        float x = rng.uniform(-size, w + size);
        float s = size * rng.uniform(0.7f, 1.3f);
        cv.triangle(x, base - s, s * 0.32f, s, tones[layer], 1);
        cv.rect(x - s * 0.03f, base, x + s * 0.03f, base + s * 0.12f, tones[layer], 1);
      }
      // Fills the ground below each layer so the gaps between trunks do not show the ridges
      // behind.
      cv.rect(0, base + size * 0.1f, w, h, tones[layer], 1);
    }
    cv.rect(0, h * 0.6f, w, h * 0.75f, p.sky_bottom, 0.12f);
  } else {
    // The lake and its glints come after the near ridge so they lie over its lower edge.
    cv.ridge(rng, h * 0.8f, h * 0.07f, p.near, 1.0f);
    // A lake catching the light.
    cv.rect(0, h * 0.88f, w, h, mix(p.sky_bottom, p.near, 0.5f), 0.8f);
    for (int i = 0; i < 30; ++i) {
      float y = rng.uniform(h * 0.89f, h);
      float x = rng.uniform(0, w);
      cv.rect(x, y, x + rng.uniform(w * 0.02f, w * 0.1f), y + 2, p.sun, 0.35f);
    }
  }
}

void draw_creature(Canvas& cv, Rng& rng, const Palette& p) {
  float w = float(cv.width()), h = float(cv.height());
  draw_sky(cv, rng, p);
  cv.ridge(rng, h * 0.78f, h * 0.05f, p.near, 0.5f);
  // Size, place, facing, colouring and features vary per picture.
  const float s = std::min(w, h) * rng.uniform(0.15f, 0.24f);
  const float cx = w * rng.uniform(0.35f, 0.65f), cy = h * rng.uniform(0.48f, 0.6f);
  // The sign flips every horizontal offset below, putting the tail on one side and the head on the
  // other.
  const float dir = rng.chance(50) ? 1.0f : -1.0f;  // 1: head on the left
  const Rgb tints[3] = {p.accent, p.sun, p.far};
  Rgb body = mix(tints[rng.below(3)], p.mid, rng.uniform(0.1f, 0.4f));
  Rgb shade = mix(body, p.near, 0.55f);
  const float bx = rng.uniform(0.9f, 1.25f), by = rng.uniform(0.6f, 0.85f);
  if (rng.chance(70)) {  // wings behind the body
    cv.triangle(cx - s * 0.7f, cy - s * 1.3f, s * 0.6f, s * 1.3f, shade, 0.85f);
    cv.triangle(cx + s * 0.7f, cy - s * 1.3f, s * 0.6f, s * 1.3f, shade, 0.85f);
  }
  // Tail: a chain of shrinking discs.
  float tx = cx + dir * s * bx * 0.9f, ty = cy + s * 0.3f, tr = s * rng.uniform(0.22f, 0.34f);
  const float rise = rng.uniform(0.1f, 0.5f);
  // Each disc moves 1.1 radii outwards, rises rise × radius, and shrinks by 15 %; the ninth disc's
  // radius is 0.85⁸ ≈ 0.27 of the first.
  for (int i = 0; i < 9; ++i, tx += dir * tr * 1.1f, ty -= tr * rise, tr *= 0.85f)
    cv.ellipse(tx, ty, tr, tr, body, 1);
  cv.ellipse(cx - s * 0.5f, cy + s * by, s * 0.18f, s * 0.3f, shade, 1);
  cv.ellipse(cx + s * 0.5f, cy + s * by, s * 0.18f, s * 0.3f, shade, 1);
  // Wings, tail and legs are drawn before the body, and horns before the head, so that later
  // shapes cover their roots.
  cv.ellipse(cx, cy, s * bx, s * by, body, 1);
  cv.ellipse(cx, cy + s * 0.25f, s * bx * 0.7f, s * by * 0.45f, mix(body, p.paper, 0.3f), 0.6f);
  const float hx = cx - dir * s * bx * 0.9f, hy = cy - s * by * 0.9f,
              hr = s * rng.uniform(0.4f, 0.6f);
  // Zero to two horns: i == 0 goes to the left of the head centre, the second to the right.
  for (int i = 0, horns = rng.below(3); i < horns; ++i)
    cv.triangle(hx + (i == 0 ? -1 : 1) * hr * 0.4f, hy - hr * 1.6f, hr * 0.2f, hr * 1.0f, shade, 1);
  cv.ellipse(hx, hy, hr, hr * 0.85f, body, 1);
  const float eye = rng.uniform(0.16f, 0.26f);
  for (float ex : {hx - hr * 0.35f, hx + hr * 0.35f}) {
    cv.ellipse(ex, hy - hr * 0.1f, hr * eye, hr * eye * 1.1f, hex(0xfffbe8), 1);
    cv.ellipse(ex - dir * hr * 0.05f, hy - hr * 0.05f, hr * eye * 0.5f, hr * eye * 0.6f,
               hex(0x1a1a1a), 1);
  }
}

void draw_portrait(Canvas& cv, Rng& rng, const Palette& p) {
  float w = float(cv.width()), h = float(cv.height());
  cv.gradient(mix(p.sky_top, p.paper, 0.2f), p.sky_bottom);
  float s = std::min(w, h);
  const float x = w * rng.uniform(0.4f, 0.6f);
  cv.ellipse(x + s * rng.uniform(-0.1f, 0.1f), h * 0.45f, s * 0.45f, s * 0.45f, p.sun, 0.35f,
             s * 0.1f);
  static const std::uint32_t skins[] = {0xf1c7a5, 0xd9a066, 0x9c6b43, 0x6b4430, 0xe8b894};
  static const std::uint32_t hairs[] = {0x2b1d14, 0x5a3825, 0xc9a25a, 0x9b2f24, 0xd8d8d8, 0x1d2a4a};
  // The bounds passed to below equal the two tables' lengths, so changing a table means changing
  // its bound too.
  Rgb skin = hex(skins[rng.below(5)]);
  Rgb hair = hex(hairs[rng.below(6)]);
  Rgb cloth = mix(p.accent, p.near, rng.uniform(0.2f, 0.6f));
  const float fw = s * rng.uniform(0.14f, 0.19f), fh = s * rng.uniform(0.2f, 0.24f);
  // Drawn before the face and a little larger, so only an outline of hair shows around it.
  cv.ellipse(x, h * 0.45f, fw * 1.25f, fh * 1.1f, hair, 1);  // hair behind the face
  cv.ellipse(x, h * 1.02f, s * 0.42f, s * 0.3f, cloth, 1);
  cv.rect(x - s * 0.06f, h * 0.55f, x + s * 0.06f, h * 0.76f, mix(skin, p.near, 0.2f), 1);
  cv.ellipse(x, h * 0.47f, fw, fh, skin, 1);
  cv.ellipse(x, h * 0.47f - fh * 0.75f, fw * 1.05f, fh * 0.4f, hair, 1);  // fringe
  for (float ex : {x - fw * 0.38f, x + fw * 0.38f})
    cv.ellipse(ex, h * 0.47f, s * 0.018f, s * 0.012f, hex(0x202020), 1);
  cv.ellipse(x, h * 0.47f + fh * 0.5f, fw * 0.3f, fh * 0.05f, mix(skin, hex(0x8a3030), 0.5f), 1);
  // A faint glowing streak of the sun colour beside the face.
  cv.ellipse(x + fw * 0.9f, h * 0.5f, s * 0.03f, s * 0.2f, p.sun, 0.25f, s * 0.02f);
}

void draw_storyboard(Canvas& cv, Rng& rng, const Palette& p) {
  float w = float(cv.width()), h = float(cv.height());
  cv.gradient(p.paper, mix(p.paper, hex(0xd8d0c0), 0.5f));
  Palette grey = p;
  // Weighted grey: the weights sum to 1.0, so white stays white and each colour keeps its
  // brightness.
  auto g = [](Rgb c) {
    float v = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    return Rgb{v, v, v};
  };
  grey.sky_top = g(p.sky_top), grey.sky_bottom = g(p.sky_bottom), grey.sun = g(p.sun);
  grey.far = g(p.far), grey.mid = g(p.mid), grey.near = g(p.near), grey.accent = g(p.accent);
  grey.night = false;
  // Four panels in two columns and two rows, spread over the top 80 % of the height. For w = 1000,
  // h = 800: m = 40, pw = 440, ph = 260.
  float m = w * 0.04f, pw = (w - 3 * m) / 2, ph = (h * 0.8f - 3 * m) / 2;
  for (int i = 0; i < 4; ++i) {
    float x = m + (i % 2) * (pw + m), y = m + (i / 2) * (ph + m);
    // The frame is drawn before clipping and 3 pixels larger on every side, so it shows as a
    // border around the panel.
    cv.rect(x - 3, y - 3, x + pw + 3, y + ph + 3, hex(0x2a2a2a), 1);
    // Clipping keeps the gradient and the ridges, which fill down to the clip's bottom, inside
    // this panel.
    cv.clip(int(x), int(y), int(x + pw), int(y + ph));
    Canvas* c = &cv;
    c->gradient(grey.sky_top, grey.sky_bottom);
    c->ridge(rng, y + ph * 0.6f, ph * 0.12f, grey.mid, 0.8f);
    c->ridge(rng, y + ph * 0.8f, ph * 0.06f, grey.near, 1.0f);
    float fx = x + pw * rng.uniform(0.2f, 0.8f);
    c->ellipse(fx, y + ph * 0.55f, ph * 0.05f, ph * 0.05f, grey.near, 1);
    c->rect(fx - ph * 0.04f, y + ph * 0.6f, fx + ph * 0.04f, y + ph * 0.8f, grey.near, 1);
    // Must be undone before the next panel, or its frame would be cut to this panel's clip.
    cv.unclip();
  }
}

void draw_graphic(Canvas& cv, Rng& rng, const Palette& p) {
  float w = float(cv.width()), h = float(cv.height());
  cv.gradient(p.paper, p.paper);
  Rgb colors[4] = {p.accent, p.mid, p.near, p.sky_bottom};
  // A random start into the four colours, so pictures with the same layout differ in colouring.
  const int first = rng.below(4);
  if (rng.chance(50)) {  // concentric rings
    float cx = w * rng.uniform(0.3f, 0.7f), cy = h * rng.uniform(0.3f, 0.6f);
    float r = std::max(w, h) * rng.uniform(0.35f, 0.55f);
    // Each ring is 78 % of the one before. They are drawn largest first, so each smaller disc lies
    // on top.
    for (int i = 0; i < 7; ++i, r *= 0.78f) cv.ellipse(cx, cy, r, r, colors[(first + i) % 4], 1);
  } else {  // a grid of discs of varying size
    // A 3 × 3 to 5 × 5 grid, one disc centred in each cell.
    const int n = 3 + rng.below(3);
    for (int gy = 0; gy < n; ++gy)
      for (int gx = 0; gx < n; ++gx) {
        float r = std::min(w, h) / float(n) * rng.uniform(0.2f, 0.48f);
        cv.ellipse((gx + 0.5f) * w / float(n), (gy + 0.5f) * h / float(n), r, r,
                   colors[(first + gx + gy) % 4], 1);
      }
  }
  for (int i = 0; i < 12; ++i) {
    float x = rng.uniform(0, w), y = rng.uniform(0, h), s = rng.uniform(w * 0.02f, w * 0.06f);
    cv.rect(x, y, x + s, y + s, colors[rng.below(4)], 0.85f);
  }
  // Five dark bars down the left quarter.
  for (int i = 0; i < 5; ++i)
    cv.rect(0, h * (0.1f + 0.05f * i), w * 0.25f, h * (0.12f + 0.05f * i), p.near, 0.9f);
}

void draw_map(Canvas& cv, Rng& rng, const Palette& p) {
  float w = float(cv.width()), h = float(cv.height());
  cv.gradient(hex(0xe9dcc0), hex(0xd9c49c));
  Rgb sea = mix(hex(0x8fb8c8), p.sky_top, 0.2f), land = hex(0xa7b77f);
  cv.rect(0, 0, w, h, sea, 0.35f);
  for (int island = 0; island < 3; ++island) {
    float cx = rng.uniform(w * 0.2f, w * 0.8f), cy = rng.uniform(h * 0.2f, h * 0.7f);
    for (int i = 0; i < 14; ++i) {
      float r = std::min(w, h) * rng.uniform(0.04f, 0.1f);
      cv.ellipse(cx + rng.uniform(-w * 0.12f, w * 0.12f), cy + rng.uniform(-h * 0.1f, h * 0.1f), r,
                 r * rng.uniform(0.7f, 1.2f), land, 1);
    }
  }
  float x = w * 0.1f, y = h * 0.8f;
  // A dotted route of 40 dots, 2 % of the width apart. The vertical step is drawn from −1 % to 3 %
  // of the height, so the route tends upwards.
  for (int i = 0; i < 40; ++i) {
    cv.ellipse(x, y, 3, 3, hex(0x8a2d1f), 1);
    x += w * 0.02f;
    y -= h * rng.uniform(-0.01f, 0.03f);
  }
  float rx = w * 0.88f, ry = h * 0.18f, rs = std::min(w, h) * 0.08f;
  cv.triangle(rx, ry - rs, rs * 0.2f, rs, hex(0x5a3a22), 1);
  cv.ellipse(rx, ry, rs * 0.15f, rs * 0.15f, hex(0x5a3a22), 1);
}

// vips_text reads its text as Pango markup, so a title containing &, < or > is escaped to be drawn
// as written.
std::string escape_markup(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Draws the title in white on a darkened band at the bottom of the picture.
void draw_title(Canvas& cv, const std::string& title) {
  int w = cv.width(), h = cv.height();
  // The font size is 1/18 of the shorter side, at least 9: a 1080-pixel side gives 60.
  int size = std::max(9, std::min(w, h) / 18);
  int margin = size;
  std::string font = "DejaVu Sans Bold " + std::to_string(size);
  VipsImage* text = nullptr;
  // vips_text keeps a global font cache that is not safe to enter from several threads at once.
  static std::mutex text_mutex;
  {
    std::lock_guard lock(text_mutex);
    // The text wraps at the canvas width less both margins. If it fails, the picture keeps no
    // title, and the error is cleared so it is not reported by a later vips_error_text.
    if (vips_text(&text, escape_markup(title).c_str(), "font", font.c_str(), "width",
                  w - 2 * margin, "dpi", 72, nullptr) != 0) {
      vips_error_clear();
      return;
    }
  }
  int tw = vips_image_get_width(text), th = vips_image_get_height(text);
  std::size_t bytes = 0;
  // One byte per pixel, tw × th, used as the coverage of each text pixel.
  auto* mask = static_cast<std::uint8_t*>(vips_image_write_to_memory(text, &bytes));
  g_object_unref(text);
  if (!mask) return;
  int band = th + 2 * margin;
  // The band is the text height plus two margins, darkening from 0.15 at its top towards 0.6 at
  // the bottom.
  for (int y = h - band; y < h; ++y) {
    float t = float(y - (h - band)) / float(band);
    for (int x = 0; x < w; ++x) cv.blend(x, y, Rgb{8, 8, 14}, 0.15f + 0.45f * t);
  }
  int ox = margin, oy = h - margin - th;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      cv.blend(ox + x, oy + y, Rgb{250, 248, 240}, float(mask[std::size_t(y) * tw + x]) / 255.0f);
  g_free(mask);
}

// Writes a format's leading bytes and then seeded pseudo-random bytes, so the file reaches
// estimated_bytes.
Result<void> write_placeholder(const PictureRecipe& r, const fs::path& tmp) {
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  if (!out) return Error{"Cannot write " + tmp.string() + ": " + os_error_text(errno)};
  std::string header;
  if (r.format == "PSD" || r.format == "PSB")
    header = std::string("8BPS\0\1", 6);
  else if (r.format == "MP4" || r.format == "MOV")
    header = std::string(
        "\0\0\0\x18"
        "ftypmp42",
        12);
  else if (r.format == "EPS")
    header = "%!PS-Adobe-3.0 EPSF-3.0\n";
  else if (r.format == "ZIP")
    header = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  out << header;
  // A ZIP gets 4 + 18 = 22 bytes, the same as estimated_bytes, and nothing more.
  if (r.format == "ZIP") return {};
  Rng rng(r.seed);
  // For a PSD of 1000 × 1000: 1,000,000 estimated bytes less the 6 header bytes leaves 999,994
  // random bytes, written in 64 KiB chunks.
  std::int64_t remaining = estimated_bytes(r) - static_cast<std::int64_t>(header.size());
  std::vector<char> chunk(64 * 1024);
  while (remaining > 0) {
    // Seeded from the recipe, so the same recipe writes the same bytes.
    for (auto& c : chunk) c = static_cast<char>(rng.next());
    auto n =
        static_cast<std::streamsize>(std::min<std::int64_t>(remaining, std::int64_t(chunk.size())));
    out.write(chunk.data(), n);
    remaining -= n;
  }
  if (!out) return Error{"Cannot write " + tmp.string() + ": " + os_error_text(errno)};
  return {};
}

fs::path temp_name(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  // The shared counter gives concurrent writers distinct names beside the same target, such as
  // "a.png.tmp0" and "a.png.tmp1", and keeps each temporary file on the target's file system for
  // the rename.
  return target.string() + ".tmp" + std::to_string(counter++);
}

bool huge(const PictureRecipe& r) {
  // Compares the RGB size with 32 MiB: 4000 × 3000 × 3 = 36,000,000 exceeds 33,554,432, so the
  // picture counts as huge.
  return std::int64_t(r.width) * r.height * 3 > (32ll << 20);
}

}  // namespace

std::string vips_error_text(const std::string& fallback) {
  // Takes the messages libvips has collected and clears them, so the next failure does not repeat
  // them; trailing newlines and spaces are trimmed.
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? fallback : text;
}

void init_pictures() {
  static std::once_flag once;
  std::call_once(once, [] {
    vips_init("zavo-vaultsim");
    // Runs once however many threads call it.
    vips_cache_set_max(0);  // every rendition is written to disk once; nothing to gain from a cache
    // One worker thread per operation; parallelism comes from callers running several renders at
    // once.
    vips_concurrency_set(1);
  });
}

bool is_picture_format(const std::string& format) {
  return format == "JPEG" || format == "PNG" || format == "TIFF";
}

std::int64_t estimated_bytes(const PictureRecipe& r) {
  std::int64_t px = std::int64_t(r.width) * r.height;
  if (r.format == "JPEG") return px / 5;
  if (r.format == "PNG") return px;
  // Huge TIFFs are saved uncompressed (see make_picture), so their estimate is the full RGB size
  // plus 1024 bytes.
  if (r.format == "TIFF") return huge(r) ? px * 3 + 1024 : px * 2;
  if (r.format == "ZIP") return 22;
  if (r.format == "PDF") return px * 3 + 1024;  // the page's picture, uncompressed
  return px;                                    // placeholders: width * height bytes
}

Result<void> make_picture(const PictureRecipe& r) {
  std::error_code ec;
  // The parent directory is created first; a failure here is reported before anything is drawn.
  fs::create_directories(r.disk_path.parent_path(), ec);
  if (ec)
    return Error{"Cannot create " + r.disk_path.parent_path().string() + ": " + os_error_text(ec)};
  fs::path tmp = temp_name(r.disk_path);
  if (!is_picture_format(r.format) && r.format != "PDF") {
    auto written = write_placeholder(r, tmp);
    if (!written) return written;
  } else {
    Canvas cv(r.width, r.height);
    Rng rng(r.seed);
    // The palette takes the first value from rng, so every later draw depends on the number of
    // palettes.
    const Palette& p = palettes()[rng.below(int(palettes().size()))];
    switch (r.style) {
      case PictureStyle::landscape:
        draw_landscape(cv, rng, p, false);
        break;
      case PictureStyle::forest:
        draw_landscape(cv, rng, p, true);
        break;
      case PictureStyle::creature:
        draw_creature(cv, rng, p);
        break;
      case PictureStyle::portrait:
        draw_portrait(cv, rng, p);
        break;
      case PictureStyle::storyboard:
        draw_storyboard(cv, rng, p);
        break;
      case PictureStyle::graphic:
        draw_graphic(cv, rng, p);
        break;
      case PictureStyle::map:
        draw_map(cv, rng, p);
        break;
    }
    // Drawn last so the title lies over every style.
    draw_title(cv, r.title);
    // The PDF path renames its own file and returns, and does not reach the libvips save below.
    if (r.format == "PDF") {
      auto written = write_picture_pdf(cv.pixels(), r.width, r.height, tmp);
      if (!written) {
        fs::remove(tmp, ec);
        return written;
      }
      fs::rename(tmp, r.disk_path, ec);
      if (ec) {
        fs::remove(tmp, ec);
        return Error{"Cannot write " + r.disk_path.string() + ": " + os_error_text(ec)};
      }
      return {};
    }
    // libvips wraps the canvas bytes here, so `cv` must stay alive until the image is unreferenced
    // below.
    VipsImage* image = vips_image_new_from_memory(cv.pixels().data(), cv.pixels().size(), r.width,
                                                  r.height, 3, VIPS_FORMAT_UCHAR);
    if (!image) return Error{vips_error_text("unknown libvips error")};
    int rc = 0;
    if (r.format == "JPEG") {
      rc = vips_jpegsave(image, tmp.c_str(), "Q", 88, nullptr);
    } else if (r.format == "PNG") {
      rc = vips_pngsave(image, tmp.c_str(), "compression", 4, nullptr);
    } else {
      // Huge pictures are saved uncompressed, which is what estimated_bytes assumes for them.
      auto compression =
          huge(r) ? VIPS_FOREIGN_TIFF_COMPRESSION_NONE : VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE;
      rc = vips_tiffsave(image, tmp.c_str(), "compression", compression, nullptr);
    }
    g_object_unref(image);
    if (rc != 0) {
      fs::remove(tmp, ec);
      return Error{"Cannot write " + r.disk_path.string() + ": " +
                   vips_error_text("unknown libvips error")};
    }
  }
  // The rename puts the finished file under its final name in one step, so a reader finds either
  // no file or a complete one.
  fs::rename(tmp, r.disk_path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Error{"Cannot write " + r.disk_path.string() + ": " + os_error_text(ec)};
  }
  return {};
}

namespace {

// The whole file behind `fd`, from its start.
bool read_all(int fd, std::string& bytes) {
  // pread with an explicit offset reads from the start whatever the descriptor's position is, and
  // does not move that position.
  bytes.clear();
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    // A read interrupted by a signal is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace

Result<std::pair<int, int>> picture_size(const Source& source) {
  VipsImage* image = nullptr;
  // A negative descriptor means the source is read by its file name.
  if (source.fd < 0) {
    image = vips_image_new_from_file(source.file.c_str(), nullptr);
  } else {
    // Through a source over the descriptor, as render_rendition reads.
    ::lseek(source.fd, 0, SEEK_SET);
    if (VipsSource* input = vips_source_new_from_descriptor(source.fd)) {
      image = vips_image_new_from_source(input, "", nullptr);
      g_object_unref(input);
    }
  }
  if (!image) return Error{vips_error_text("the picture could not be processed")};
  std::pair size{vips_image_get_width(image), vips_image_get_height(image)};
  g_object_unref(image);
  return size;
}

Result<void> render_rendition(int source, const std::string& name, int max_edge,
                              const fs::path& out) {
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  // Read through a source over the descriptor: libvips's cache of files by name never hands
  // back another file's picture.
  ::lseek(source, 0, SEEK_SET);
  VipsSource* input = vips_source_new_from_descriptor(source);
  VipsImage* thumb = nullptr;
  // max_edge is both the width and the height limit, and VIPS_SIZE_DOWN never enlarges. A 4000 ×
  // 2000 source with max_edge 512 gives 512 × 256; a 300 × 200 source stays 300 × 200.
  int read = input ? vips_thumbnail_source(input, &thumb, max_edge, "height", max_edge, "size",
                                           VIPS_SIZE_DOWN, nullptr)
                   : -1;
  if (input) g_object_unref(input);
  // Loaders without a source form (ImageMagick's: PSD, BMP, TGA, ICO, EPS…) read the bytes.
  std::string bytes;
  // Only after the source route fails, and only when the whole file could be read.
  if (read != 0 && read_all(source, bytes)) {
    // Drops the first attempt's messages so that a failure here reports the second attempt's.
    vips_error_clear();
    read = vips_thumbnail_buffer(bytes.data(), bytes.size(), &thumb, max_edge, "height", max_edge,
                                 "size", VIPS_SIZE_DOWN, nullptr);
  }
  if (read != 0)
    return Error{"Cannot read " + name + ": " + vips_error_text("unknown libvips error")};
  fs::path tmp = temp_name(out);
  // Quality 82, with metadata stripped from the preview.
  int rc = vips_jpegsave(thumb, tmp.c_str(), "Q", 82, "strip", TRUE, nullptr);
  g_object_unref(thumb);
  if (rc != 0) {
    fs::remove(tmp, ec);
    return Error{"Cannot write the preview: " + vips_error_text("unknown libvips error")};
  }
  fs::rename(tmp, out, ec);
  if (ec) return Error{"Cannot write the preview: " + os_error_text(ec)};
  return {};
}

}  // namespace zavo::vaultsim
