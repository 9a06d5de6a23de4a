/*
 * Loads icon images within size limits, makes opaque white transparent in images without alpha,
 * and builds a coloured icon by recolouring a "_c" layer and blending it over the base. Loading
 * goes through LoadBitmapWithWhiteKey, which reads the file and hands its bytes to
 * DecodeBitmapWithWhiteKey; that checks the size stated in the header before decoding and the real
 * size after. LoadWithLayer loads the layer and the base separately and passes both to
 * ComposeIconLayers, which uses RecolourBitmap and DrawImageOver. RecolourBitmap rests on the
 * integer RgbToHls and HlsToRgb pair, whose rounding is fixed by the arithmetic here.
 */
#include "platform/ui/icon_bitmaps.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/os/files.h"

namespace vd::ui {
namespace {

constexpr int kHueSixth = kHlsMax / 6;  // 42
constexpr int kHueThird = kHlsMax / 3;  // 84
constexpr int kHalfHls = kHlsMax / 2;   // 126
constexpr Argb kOpaqueWhite = 0xFFFFFFFF;
constexpr Argb kTransparentWhite = 0x00FFFFFF;
constexpr uint8_t kOpaqueAlphaFloor = 0xF0;  // pixels above it count as opaque

// Within the icon limits (kMaxIconSide, kMaxIconPixels).
bool IsIconSize(int64_t width, int64_t height) {
  // The product is taken in 64 bits, so two sides up to the side limit cannot overflow; 1024 x 256
  // passes (262144 pixels, exactly the limit) while 1024 x 512 fails on the pixel count.
  return width <= kMaxIconSide && height <= kMaxIconSide && width * height <= kMaxIconPixels;
}

// Clamps before narrowing, so out-of-range arithmetic saturates at 0 or 255 instead of wrapping.
uint8_t ToChannel(int value) { return static_cast<uint8_t>(std::clamp(value, 0, kRgbMax)); }

// The image made transparent where it is opaque white, unless it has an alpha channel.
std::optional<Image> WhiteKeyed(std::optional<Image> image) {
  // An image with an alpha channel comes back untouched, as does nullopt.
  if (!image || image->HasAlphaChannel()) return image;
  for (int y = 0; y < image->Height(); ++y) {
    uint32_t* row = image->Row(y);
    // Only the exact value 0xFFFFFFFF is keyed; near-white pixels stay opaque. Writing through Row
    // gives this image its own pixels when they are shared.
    std::replace(row, row + image->Width(), kOpaqueWhite, kTransparentWhite);
  }
  return image;
}

std::optional<Image> LoadWithLayer(const std::string& path, std::optional<ColourRef> colour,
                                   bool& has_layer) {
  // The layer is loaded first, so has_layer is set even when the base fails to load; an oversized
  // or undecodable layer counts as none.
  const std::optional<Image> layer = LoadBitmapWithWhiteKey(ColourLayerPath(path));
  has_layer = layer.has_value();
  return ComposeIconLayers(LoadBitmapWithWhiteKey(path), layer, colour);
}

}  // namespace

Hls RgbToHls(uint8_t r, uint8_t g, uint8_t b) {
  const int max = std::max({r, g, b});
  const int min = std::min({r, g, b});
  Hls hls;
  // Lightness is (max + min) / 2 rescaled to 0..kHlsMax and rounded: for pure red (255, 0, 0) it
  // is (255 * 252 + 255) / 510 = 126.
  hls.l = ((max + min) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  // Greys get no saturation and the undefined hue, and return before any division by d.
  if (max == min) {
    hls.s = 0;
    hls.h = kUndefinedHue;
    return hls;
  }
  const int d = max - min;
  const int sum = max + min;
  // Saturation divides the spread by the sum at or below half lightness and by its complement
  // above; pure red gives (255 * 252 + 127) / 255 = 252.
  if (hls.l <= kHalfHls) {
    hls.s = (d * kHlsMax + sum / 2) / sum;
  } else {
    const int rest = 2 * kRgbMax - sum;
    hls.s = (d * kHlsMax + rest / 2) / rest;
  }
  // Each channel's distance from the maximum, as a fraction of a sixth of the hue circle; for pure
  // red gd and bd are both 42 and rd is 0, so the hue is 42 - 42 = 0.
  const int rd = ((max - r) * kHueSixth + d / 2) / d;
  const int gd = ((max - g) * kHueSixth + d / 2) / d;
  const int bd = ((max - b) * kHueSixth + d / 2) / d;
  if (r == max) {
    hls.h = bd - gd;
  } else if (g == max) {
    hls.h = kHueThird + rd - bd;
  } else {
    hls.h = 2 * kHueThird + gd - rd;
  }
  // The red sector can give a negative hue, and this brings it back into 0..kHlsMax.
  if (hls.h < 0) hls.h += kHlsMax;
  if (hls.h > kHlsMax) hls.h -= kHlsMax;
  return hls;
}

int HueToRgb(int m1, int m2, int hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  // A piecewise ramp: rising over the first sixth, flat at m2 up to half a turn, falling until two
  // thirds, then m1.
  if (hue < kHueSixth) return m1 + ((m2 - m1) * hue + kHueSixth / 2) / kHueSixth;
  if (hue < kHalfHls) return m2;
  if (hue < 2 * kHueThird) {
    return m1 + ((m2 - m1) * (2 * kHueThird - hue) + kHueSixth / 2) / kHueSixth;
  }
  return m1;
}

Rgb HlsToRgb(int h, int l, int s) {
  if (s == 0) {
    const uint8_t grey = ToChannel(l * kRgbMax / kHlsMax);
    return {grey, grey, grey};
  }
  // m1 and m2 bound the channel values; for hue 0, lightness 126 and saturation 252, m2 is 252 and
  // m1 is 0, and the channels come out as (255, 0, 0), the inverse of pure red above.
  const int m2 = l <= kHalfHls ? (l * (kHlsMax + s) + kHalfHls) / kHlsMax
                               : l + s - (l * s + kHalfHls) / kHlsMax;
  const int m1 = 2 * l - m2;
  const auto channel = [&](int hue) {
    return ToChannel((HueToRgb(m1, m2, hue) * kRgbMax + kHalfHls) / kHlsMax);
  };
  // Red, green and blue sit a third of a turn apart, which is why HueToRgb may get a hue up to one
  // turn out of range.
  return {channel(h + kHueThird), channel(h), channel(h - kHueThird)};
}

std::string ColourLayerPath(std::string_view path) {
  // The extension is sought only in the last path component: for "dir.v2/flag" the dot lies before
  // the name, which gives "dir.v2/flag_c.".
  const size_t slash = path.find_last_of("/\\");
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < name_start) return std::string(path) + "_c.";
  return std::string(path.substr(0, dot)) + "_c" + std::string(path.substr(dot));
}

std::optional<QSize> OversizedIconSize(std::span<const uint8_t> bytes) {
  const std::optional<QSize> size = Image::StatedSize(bytes);
  // Files whose header states no size pass here and are checked after decoding instead.
  if (!size || IsIconSize(size->width(), size->height())) return std::nullopt;
  return size;
}

std::string OversizedIconText(const std::string& file, QSize size) {
  return "The image \"" + file + "\" is too large for an icon: it is " +
         std::to_string(size.width()) + " x " + std::to_string(size.height()) +
         " pixels, and an icon may be at most " + std::to_string(kMaxIconSide) +
         " pixels wide or high and " + std::to_string(kMaxIconPixels) + " pixels in all.";
}

std::optional<Image> LoadBitmapWithWhiteKey(const std::string& path, QSize* oversized) {
  std::string bytes;
  if (!vd::os::FileExists(path) || vd::os::IsDirectory(path) ||
      !vd::os::ReadWholeFile(path, bytes)) {
    return std::nullopt;
  }
  return DecodeBitmapWithWhiteKey(
      {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, oversized);
}

std::optional<Image> DecodeBitmapWithWhiteKey(std::span<const uint8_t> bytes, QSize* oversized) {
  if (const std::optional<QSize> size = OversizedIconSize(bytes)) {
    if (oversized) *oversized = *size;
    return std::nullopt;
  }
  // A format whose header states no size is held to the limits while it decodes (the
  // decoder's memory, with room for formats of more than 4 bytes a pixel) and after.
  constexpr int kDecodeLimitMb = 4 * int(kMaxIconPixels * 4 >> 20);
  std::optional<Image> image = Image::Decode(bytes, kDecodeLimitMb);
  // The decoded size is checked too, since a header may state no size.
  if (image && !IsIconSize(image->Width(), image->Height())) {
    if (oversized) *oversized = QSize(image->Width(), image->Height());
    return std::nullopt;
  }
  return WhiteKeyed(std::move(image));
}

std::optional<Image> ComposeIconLayers(const std::optional<Image>& base,
                                       const std::optional<Image>& layer,
                                       std::optional<ColourRef> colour) {
  // Without a layer the base is returned as it is, including nullopt.
  if (!layer) return base;
  // The layer is copied, so recolouring never alters the caller's image.
  Image top = *layer;
  if (colour) RecolourBitmap(top, *colour);
  if (!base) return top;
  Image result = *base;
  DrawImageOver(result, top);
  return result;
}

std::optional<Image> LoadIconBitmapWithColourLayer(const std::string& path, bool& has_layer) {
  return LoadWithLayer(path, std::nullopt, has_layer);
}

std::optional<Image> LoadColouredIconBitmap(const std::string& path, ColourRef colour,
                                            bool& has_layer) {
  return LoadWithLayer(path, colour, has_layer);
}

void RecolourBitmap(Image& image, ColourRef colour) {
  // Only the target's hue and saturation are used; a grey target (saturation 0) turns every pixel
  // into a grey of its own lightness, since HlsToRgb then ignores the hue.
  const Hls target = RgbToHls(ColourRefRed(colour), ColourRefGreen(colour), ColourRefBlue(colour));
  for (int y = 0; y < image.Height(); ++y) {
    uint32_t* row = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      const Argb pixel = row[x];
      // Fully transparent pixels keep their colour values.
      if (ArgbAlpha(pixel) == 0) continue;
      const int l = RgbToHls(ArgbRed(pixel), ArgbGreen(pixel), ArgbBlue(pixel)).l;
      const Rgb rgb = HlsToRgb(target.h, l, target.s);
      row[x] = MakeArgb(ArgbAlpha(pixel), rgb.r, rgb.g, rgb.b);
    }
  }
}

ColourRef GetMostSaturatedColour(const Image& image) {
  ColourRef best = 0;
  // Starting below zero lets the first qualifying pixel win even when it is grey; the strict
  // comparison keeps the first pixel on ties.
  int best_saturation = -1;
  for (int y = 0; y < image.Height(); ++y) {
    const uint32_t* row = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      const Argb pixel = row[x];
      // Pixels at or below the floor, such as half-transparent edges, are not considered.
      if (ArgbAlpha(pixel) <= kOpaqueAlphaFloor) continue;
      const int s = RgbToHls(ArgbRed(pixel), ArgbGreen(pixel), ArgbBlue(pixel)).s;
      if (s > best_saturation) {
        best_saturation = s;
        best = ColourRefFromArgb(pixel);
      }
    }
  }
  return best;
}

void DrawImageOver(Image& base, const Image& layer) {
  // Only the overlap is drawn, with both images anchored at the top left.
  const int width = std::min(base.Width(), layer.Width());
  const int height = std::min(base.Height(), layer.Height());
  for (int y = 0; y < height; ++y) {
    uint32_t* dst = base.Row(y);
    const uint32_t* src = layer.Row(y);
    for (int x = 0; x < width; ++x) {
      const int sa = ArgbAlpha(src[x]);
      if (sa == 0) continue;
      // A fully transparent source pixel leaves the destination as it is, and an opaque one
      // replaces it.
      if (sa == 0xFF) {
        dst[x] = src[x];
        continue;
      }
      // Source over, on colours that are not premultiplied: the weights of source and
      // destination are sa and da * (1 - sa), both on the 0..255 * 255 scale.
      const int da = ArgbAlpha(dst[x]);
      const int ws = sa * 255;
      const int wd = da * (255 - sa);
      // wa is never zero here because sa is at least 1. For sa 128 over an opaque pixel, ws is
      // 32640, wd is 32385 and the resulting alpha is (65025 + 127) / 255 = 255.
      const int wa = ws + wd;
      const auto mix = [&](uint8_t s, uint8_t d) {
        return static_cast<uint8_t>((s * ws + d * wd + wa / 2) / wa);
      };
      dst[x] = MakeArgb(static_cast<uint8_t>((wa + 127) / 255), mix(ArgbRed(src[x]), ArgbRed(dst[x])),
                        mix(ArgbGreen(src[x]), ArgbGreen(dst[x])),
                        mix(ArgbBlue(src[x]), ArgbBlue(dst[x])));
    }
  }
}

}  // namespace vd::ui
