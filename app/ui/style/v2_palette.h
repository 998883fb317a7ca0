// The two status tones and the colours that the screens use whatever the theme.
#pragma once

#include "ui/style/v2_color.h"

namespace quillmere::ui::design {

struct V2Palette {
  // Protected, active, good latency.
  static constexpr Color teal(bool dark) {
    return dark ? Color::rgb(0x2DD4BF) : Color::rgb(0x0F766E);
  }
  // Caution: recovery required, degraded location.
  static constexpr Color amber(bool dark) {
    return dark ? Color::rgb(0xFFC55C) : Color::rgb(0x9A5B00);
  }

  static constexpr Color warmOrange = Color::rgb(0xFF7A45);   // background glow, idle orbit glow
  static constexpr Color tealGlow = Color::rgb(0x2DD4BF);     // background glow, connected orbit
  static constexpr Color amberGlow = Color::rgb(0xF59E0B);    // paused orbit glow
  static constexpr Color updateGreen = Color::rgb(0x16A34A);  // update available mark
};

}  // namespace quillmere::ui::design
