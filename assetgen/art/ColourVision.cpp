/*
 * Simulates how art looks under several kinds of colour vision and scores how alike two patterns
 * appear. Colours are converted to linear light, transformed and converted back; whole images are
 * first blended over a background, and the likeness score compares the luminance of two such
 * results. Two further helpers build larger images by repeating one or by laying several out on a
 * filled canvas. No state is kept between calls.
 */
#include "assetgen/art/ColourVision.h"

#include <algorithm>
#include <cmath>

namespace rr::art {
namespace {

using Mat = std::array<std::array<double, 3>, 3>;

constexpr int kSlack = 2;  // pixels sideways that two patterns may be offset by

// Each row yields one output channel from linear red, green and blue. Rows sum to 1 within
// rounding, so greys stay grey.
constexpr Mat kDeuteranopia{{{0.367322, 0.860646, -0.227968},
                             {0.280085, 0.672501, 0.047413},
                             {-0.011820, 0.042940, 0.968881}}};
constexpr Mat kProtanopia{{{0.152286, 1.052583, -0.204868},
                           {0.114503, 0.786281, 0.099216},
                           {-0.003882, -0.048116, 1.051998}}};

// Undoes the sRGB curve, giving 0 to 1; bytes up to 10 fall on its straight part near black.
double ToLinear(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t ToSrgb(double c) {
  // The matrices have negative terms, so results can leave 0 to 1: pure blue gives -0.228 for red
  // under deuteranopia.
  c = std::clamp(c, 0.0, 1.0);
  const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(s * 255.0));
}

double Luminance(Rgba c) { return 0.2126 * ToLinear(c.r) + 0.7152 * ToLinear(c.g) + 0.0722 * ToLinear(c.b); }

// Does no bounds check; x and y must lie inside the image.
Rgba Pixel(const Image& im, int x, int y) {
  const std::uint8_t* p = &im.px[(static_cast<size_t>(y) * static_cast<size_t>(im.w) + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

std::string_view VisionName(Vision v) {
  switch (v) {
    case Vision::Normal: return "normal";
    case Vision::Deuteranopia: return "deuteranopia";
    case Vision::Protanopia: return "protanopia";
    case Vision::Greyscale: return "greyscale";
  }
  return "?";
}

// Alpha passes through unchanged, and Normal returns the colour without any conversion.
Rgba Simulate(Rgba c, Vision v) {
  if (v == Vision::Normal) return c;
  if (v == Vision::Greyscale) {
    const std::uint8_t l = ToSrgb(Luminance(c));
    return {l, l, l, c.a};
  }
  const Mat& m = v == Vision::Deuteranopia ? kDeuteranopia : kProtanopia;
  const double in[3] = {ToLinear(c.r), ToLinear(c.g), ToLinear(c.b)};
  std::uint8_t out[3];
  for (int i = 0; i < 3; ++i) out[i] = ToSrgb(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2]);
  return {out[0], out[1], out[2], c.a};
}

Image SeenOver(const Image& image, Rgba background, Vision v) {
  Image out{image.w, image.h, std::vector<std::uint8_t>(image.px.size())};
  for (int y = 0; y < image.h; ++y) {
    for (int x = 0; x < image.w; ++x) {
      const Rgba c = Pixel(image, x, y);
      const double a = c.a / 255.0;
      // Blends in linear light: white at alpha 128 over black gives 188, not 128. The background's
      // own alpha is ignored.
      auto mix = [&](std::uint8_t f, std::uint8_t b) { return ToSrgb(ToLinear(f) * a + ToLinear(b) * (1 - a)); };
      const Rgba seen = Simulate({mix(c.r, background.r), mix(c.g, background.g), mix(c.b, background.b), 255}, v);
      std::uint8_t* p = &out.px[(static_cast<size_t>(y) * static_cast<size_t>(image.w) + static_cast<size_t>(x)) * 4];
      p[0] = seen.r, p[1] = seen.g, p[2] = seen.b, p[3] = 255;
    }
  }
  return out;
}

// Returns the highest correlation of luminance over all the shifts tried, at most 1 up to
// rounding; images of different or empty size score 0.
double PatternLikeness(const Image& a, const Image& b, Rgba background, Vision v) {
  if (a.w != b.w || a.h != b.h || a.w <= 0 || a.h <= 0) return 0;
  const Image sa = SeenOver(a, background, v), sb = SeenOver(b, background, v);
  // Simulated like the images, so pixels shifted in from outside match their transparent areas.
  const double sky = Luminance(Simulate(background, v));
  auto lum = [](const Image& im, int x, int y) {
    const std::uint8_t* p = &im.px[(static_cast<size_t>(y) * static_cast<size_t>(im.w) + static_cast<size_t>(x)) * 4];
    return Luminance({p[0], p[1], p[2], 255});
  };
  const double n = static_cast<double>(a.w) * static_cast<double>(a.h);
  double best = -1;
  // Segments stack, so any row of one may stand beside any row of the other;
  // a pixel or two sideways is no difference to the eye either.
  for (int dy = 0; dy < a.h; ++dy) {
    for (int dx = -kSlack; dx <= kSlack; ++dx) {
      double ma = 0, mb = 0, sab = 0, saa = 0, sbb = 0;
      for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
          const double la = lum(sa, x, y);
          const int bx = x - dx;
          // Rows wrap but columns do not: with height 8 and dy 3, row 6 meets row 1, while dx 2
          // puts background beside column 0.
          const double lb = bx >= 0 && bx < b.w ? lum(sb, bx, (y + dy) % b.h) : sky;
          ma += la, mb += lb, sab += la * lb, saa += la * la, sbb += lb * lb;
        }
      }
      ma /= n, mb /= n;
      const double cov = sab / n - ma * mb, va = saa / n - ma * ma, vb = sbb / n - mb * mb;
      // Correlation divides by both variances, so a nearly flat pattern on either side ends the
      // search with 1.
      if (va < 1e-12 || vb < 1e-12) return 1;
      best = std::max(best, cov / std::sqrt(va * vb));
    }
  }
  return best;
}

// Appending whole buffers works because rows are stored top to bottom at full width; zero or fewer
// rows give an image of height 0.
Image Stacked(const Image& segment, int rows) {
  Image out{segment.w, segment.h * std::max(rows, 0), {}};
  for (int r = 0; r < rows; ++r) out.px.insert(out.px.end(), segment.px.begin(), segment.px.end());
  return out;
}

// Images are top-aligned, and the gap is scaled too: two 8 x 10 images with gap 2 and scale 3 need
// 22 x 14 units, so 66 x 42 pixels.
Image SideBySide(const std::vector<Image>& images, int gap, Rgba fill, int scale) {
  int w = gap, h = 0;
  for (const Image& im : images) w += im.w + gap, h = std::max(h, im.h);
  h += 2 * gap;
  scale = std::max(scale, 1);
  Image out{w * scale, h * scale, {}};
  out.px.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h) * 4);
  for (size_t i = 0; i < out.px.size(); i += 4) out.px[i] = fill.r, out.px[i + 1] = fill.g, out.px[i + 2] = fill.b, out.px[i + 3] = fill.a;
  int left = gap;
  for (const Image& im : images) {
    for (int y = 0; y < im.h * scale; ++y) {
      for (int x = 0; x < im.w * scale; ++x) {
        // Integer division repeats each source pixel in a scale x scale block, keeping edges
        // sharp.
        const Rgba c = Pixel(im, x / scale, y / scale);
        // Fully transparent pixels leave the fill showing; others replace it unblended, alpha
        // included.
        if (c.a == 0) continue;
        std::uint8_t* p = &out.px[(static_cast<size_t>(gap * scale + y) * static_cast<size_t>(out.w) +
                                   static_cast<size_t>(left * scale + x)) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    }
    left += im.w + gap;
  }
  return out;
}

}  // namespace rr::art
