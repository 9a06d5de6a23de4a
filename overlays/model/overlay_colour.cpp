/*
 * Converts overlay colours between 0xAARRGGBB words, "#" hexadecimal texts and float components
 * 0..1. Parse checks the length and every digit before it writes anything, so a rejected text
 * leaves argb untouched. FromFloats and ToFloats convert each byte on its own.
 */
#include "overlays/model/overlay_colour.h"

#include "platform/os/numbers.h"

using vd::os::HexDigit;

bool COverlayColour::Parse(std::string_view text, uint32_t& argb) {
  if (text.empty() || text.front() != '#') return false;
  const std::string_view digits = text.substr(1);
  const size_t n = digits.size();
  // Only 3, 4, 6 or 8 digits are accepted; "#12345" or a bare "#" fails here.
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  for (char c : digits) {
    if (HexDigit(c) < 0) return false;
  }
  // The components in text order; one-digit forms give d x 16.
  const size_t width = n <= 4 ? 1 : 2;
  uint32_t parts[4] = {};
  // Three or four parts: n = 3 or 6 gives three, n = 4 or 8 gives four, and only four means the
  // first part is alpha. For example "#ABC" gives parts 0xA0, 0xB0 and 0xC0 with alpha 0xFF, so
  // the result is 0xFFA0B0C0.
  const size_t count = n / width;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t high = static_cast<uint32_t>(HexDigit(digits[i * width]));
    const uint32_t low =
        width == 1 ? 0 : static_cast<uint32_t>(HexDigit(digits[i * width + 1]));
    parts[i] = high * 16 + low;
  }
  const bool has_alpha = count == 4;
  const uint32_t alpha = has_alpha ? parts[0] : 0xFF;
  const uint32_t* rgb = has_alpha ? parts + 1 : parts;
  argb = alpha << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
  return true;
}

std::string COverlayColour::Format(uint32_t argb) {
  // The alpha byte needs no mask because shifting a 32-bit value right by 24 leaves only that
  // byte.
  return vd::os::FormatC("#%02X%02X%02X%02X", argb >> 24, argb >> 16 & 0xFF, argb >> 8 & 0xFF,
                         argb & 0xFF);
}

namespace {
// 1/255, a hair above it, so that a byte's component times 255 is not below the byte.
constexpr float kByteToFloat = 0.003921569f;

uint32_t ComponentByte(float value) {
  if (!(value > 0.0f)) return 0;  // also not a number
  if (value >= 1.0f) return 255;
  // Values strictly between 0 and 1 are truncated; for example 0.5 gives 127.5 and so 127.
  return static_cast<uint32_t>(static_cast<double>(value) * 255.0);
}
}  // namespace

uint32_t COverlayColour::FromFloats(float red, float green, float blue, float alpha) {
  return ComponentByte(alpha) << 24 | ComponentByte(red) << 16 | ComponentByte(green) << 8 |
         ComponentByte(blue);
}

void COverlayColour::ToFloats(uint32_t argb, float& red, float& green, float& blue,
                              float& alpha) {
  red = static_cast<float>(argb >> 16 & 0xFF) * kByteToFloat;
  green = static_cast<float>(argb >> 8 & 0xFF) * kByteToFloat;
  blue = static_cast<float>(argb & 0xFF) * kByteToFloat;
  alpha = static_cast<float>(argb >> 24) * kByteToFloat;
}
