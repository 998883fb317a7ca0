// The icons of the screens, as code points of the bundled outlined Material Icons font.
#pragma once

namespace quillmere::ui::design {

inline constexpr const char* kIconFontFamily = "Material Icons Outlined";
inline constexpr const char* kIconFontFile = "material-icons-outlined.ttf";

enum class V2Icon : char32_t {
  none = 0,
  android = 0xE859,
  check = 0xE5CA,
  close = 0xE5CD,
  construction = 0xEA3C,
  darkMode = 0xE51C,    // moon
  expandMore = 0xE5CF,  // down chevron
  globe = 0xE80B,       // "public"
  hourglass = 0xE88B,
  info = 0xE88E,
  lightMode = 0xE518,  // sun
  maximise = 0xE3C6,   // "crop_square"
  minimise = 0xE15B,   // "remove"
  openInNew = 0xE89E,
  phone = 0xE325,
  power = 0xE8AC,
  refresh = 0xE5D5,
  search = 0xE8B6,
  shield = 0xE9E0,
  sort = 0xE164,
  sparkle = 0xE65F,  // "auto_awesome"
  star = 0xE838,
  starOutline = 0xE83A,
  swap = 0xE8D4,  // two opposed arrows
  tune = 0xE429,  // sliders
  update = 0xE923,
  updateDownload = 0xE8D7,  // "system_update_alt"
  verifiedUser = 0xE8E8,
};

}  // namespace quillmere::ui::design
