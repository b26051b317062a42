#pragma once
// How sprites look to players with the common colour-vision deficiencies, so
// the art can be checked (and shown) for kinds that differ by colour alone.
// Dichromacy follows the full-severity matrices of Machado, Oliveira and
// Fernandes (2009), applied in linear light; greyscale is Rec. 709 luminance.
#include <array>
#include <string_view>

#include "assetgen/art/ArtSources.h"

namespace rr::art {

enum class Vision { Normal, Deuteranopia, Protanopia, Greyscale };
inline constexpr std::array<Vision, 4> kVisions{Vision::Normal, Vision::Deuteranopia, Vision::Protanopia,
                                                Vision::Greyscale};
std::string_view VisionName(Vision v);

// An opaque sRGB colour as seen with `v` (alpha is kept).
Rgba Simulate(Rgba c, Vision v);

// The image laid over an opaque background (sprites are seen over the
// playfield, not over nothing), as seen with `v`.
Image SeenOver(const Image& image, Rgba background, Vision v);

// How alike two same-sized ladder segments look to someone who only has what
// `v` leaves: the correlation of their luminance, pixel by pixel, over the
// background, at the best of every row offset (segments stack) and up to two
// pixels sideways. 1 for the same pattern in other colours or brightness,
// near 0 for unrelated patterns; 1 as well when either image is flat.
double PatternLikeness(const Image& a, const Image& b, Rgba background, Vision v);

// `rows` copies of the image stacked top to bottom, as a ladder's segments stand.
Image Stacked(const Image& segment, int rows);

// Images side by side with `gap` pixels of `fill` between and around them,
// tops aligned, every pixel then scaled up `scale` times.
Image SideBySide(const std::vector<Image>& images, int gap, Rgba fill, int scale);

}  // namespace rr::art
