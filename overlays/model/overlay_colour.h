#pragma once
// Colours of the newer overlay model, 0xAARRGGBB: the settings' texts ("#" and hexadecimal
// digits) and the components 0..1 of the exchange files' opacity.
#include <cstdint>
#include <string>
#include <string_view>

class COverlayColour {
 public:
  // "#RGB", "#ARGB" (a digit d gives the byte d x 16), "#RRGGBB" (alpha 0xFF when not given)
  // or "#AARRGGBB" into 0xAARRGGBB. Other texts leave argb unchanged and give false.
  static bool Parse(std::string_view text, uint32_t& argb);
  // "#AARRGGBB", upper case.
  static std::string Format(uint32_t argb);
  // Four components 0..1 into 0xAARRGGBB: each times 255, truncated (outside 0..1, or not a
  // number, taken as the nearer end).
  static uint32_t FromFloats(float red, float green, float blue, float alpha);
  // The four bytes as components 0..1; FromFloats gives the same colour back.
  static void ToFloats(uint32_t argb, float& red, float& green, float& blue, float& alpha);
};
