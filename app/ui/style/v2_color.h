// An sRGB colour with alpha, free of any toolkit, so that the themes and the presenters stay plain
// C++.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillmere::ui::design {

struct Color {
  std::uint32_t argb = 0xFF000000u;

  static constexpr Color rgb(std::uint32_t rgb) { return Color{0xFF000000u | (rgb & 0xFFFFFFu)}; }
  constexpr int alpha() const { return static_cast<int>(argb >> 24); }
  constexpr int red() const { return static_cast<int>((argb >> 16) & 0xFF); }
  constexpr int green() const { return static_cast<int>((argb >> 8) & 0xFF); }
  constexpr int blue() const { return static_cast<int>(argb & 0xFF); }
  constexpr std::uint32_t rgbValue() const { return argb & 0xFFFFFFu; }

  // The same colour at `opacity` (0 to 1) of full alpha, as a toolkit's withOpacity.
  Color withAlpha(double opacity) const {
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    const auto a = static_cast<std::uint32_t>(std::lround(clamped * 255.0));
    return Color{(a << 24) | rgbValue()};
  }

  // Linear interpolation of each channel, t from 0 (this) to 1 (other).
  Color lerp(Color other, double t) const {
    auto mix = [t](int a, int b) {
      return static_cast<std::uint32_t>(std::lround(a + (b - a) * std::clamp(t, 0.0, 1.0)));
    };
    return Color{(mix(alpha(), other.alpha()) << 24) | (mix(red(), other.red()) << 16) |
                 (mix(green(), other.green()) << 8) | mix(blue(), other.blue())};
  }

  bool operator==(const Color&) const = default;
};

}  // namespace quillmere::ui::design
