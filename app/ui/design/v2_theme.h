// The light and the dark theme, built by one builder from one table of colour pairs; the Material
// roles the table does not set come from the generated tonal-spot scheme of each theme's accent.
// Plain C++: widgets turn colours and text styles into toolkit values when they paint.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ui/design/material_scheme_table.h"
#include "ui/design/v2_color.h"
#include "ui/design/v2_icons.h"

namespace quillmere::ui::design {

inline constexpr const char* kFontFamily = "Inter";

// One text style: size in logical pixels, weight 100..900, letter spacing in logical pixels and
// line height as a multiple of the size.
struct V2TextStyle {
  double size = 14;
  int weight = 400;
  double letterSpacing = 0;
  double lineHeight = 1.43;
  Color color;

  V2TextStyle withWeight(int w) const {
    V2TextStyle s = *this;
    s.weight = w;
    return s;
  }
  V2TextStyle withSize(double px) const {
    V2TextStyle s = *this;
    s.size = px;
    return s;
  }
  V2TextStyle withColor(Color c) const {
    V2TextStyle s = *this;
    s.color = c;
    return s;
  }
  V2TextStyle withLetterSpacing(double px) const {
    V2TextStyle s = *this;
    s.letterSpacing = px;
    return s;
  }
  bool operator==(const V2TextStyle&) const = default;
};

// The Material 3 type scale, in ink, with the medium headline of this design.
struct V2Typography {
  V2TextStyle headlineMedium;  // 28, weight 700, spacing -0.6, line height 1.1
  V2TextStyle headlineSmall;
  V2TextStyle titleLarge;
  V2TextStyle titleMedium;
  V2TextStyle titleSmall;
  V2TextStyle bodyLarge;
  V2TextStyle bodyMedium;
  V2TextStyle bodySmall;
  V2TextStyle labelLarge;
  V2TextStyle labelMedium;
  V2TextStyle labelSmall;
};

struct V2CardStyle {
  Color fill;    // surface at 0.78 (dark) or 0.86 (light)
  Color border;  // outline at 0.45
  double radius = 22;
  double borderWidth = 1;
  int inset = 20;
  int titleGap = 14;
};

struct V2ChipStyle {
  Color fill;           // surface at 0.6 (dark) or 0.8 (light)
  Color border;         // outline
  Color label;          // ink
  Color selectedFill;   // ink
  Color selectedLabel;  // page background, also the check mark
  int paddingHorizontal = 10;
  int paddingVertical = 8;
  int labelWeight = 600;
  int selectedLabelWeight = 700;
};

enum class V2ButtonKind { filled, outlined, text, icon };

struct V2ButtonStyle {
  Color foreground;
  Color fill;       // transparent except for filled buttons
  Color border;     // transparent when there is none
  Color focusRing;  // ink
  int minWidth = 44;
  int minHeight = 44;
  double radius = 12;  // ignored when pill
  bool pill = false;
  double borderWidth = 0;
  double focusedBorderWidth = 0;  // the ring's width while keyboard-focused
};

struct V2InputStyle {
  Color fill;  // surface at 0.78 (dark) or 0.9 (light)
  Color border;
  Color focusedBorder;  // ink
  Color label;          // muted
  Color text;           // ink
  double radius = 16;
  double borderWidth = 1;
  double focusedBorderWidth = 2;
};

struct V2SwitchStyle {
  Color selectedThumb;          // #06201C dark, white light
  Color unselectedThumb;        // muted
  Color selectedTrack;          // teal
  Color unselectedTrack;        // the Material default: surface container highest
  Color unselectedTrackBorder;  // the Material default: outline
};

// A country flag: its corners, and a hairline inside its edge so that a flag whose field is the
// card's colour (white in the light theme) keeps its shape.
struct V2FlagStyle {
  double radius = 4;
  Color hairline;  // ink at 0.16
  double hairlineWidth = 1;
};

// The favourite button of a location row: a filled star in accent when the location is a
// favourite, an outlined one in muted otherwise.
struct V2FavouriteStyle {
  Color on;   // accent
  Color off;  // muted
  int box = 40;
  int iconSize = 24;
};

// How every painted control marks hover, press, keyboard focus and the disabled state.
struct V2InteractionStyle {
  Color stateLayer;  // ink; laid over the control at the alphas below
  double hoverLayer = 0.08;
  double pressLayer = 0.10;
  Color focusRing;  // ink
  double focusRingWidth = 2;
  double disabledOpacity = 0.38;
};

// The orbit control of the home screen: the colours of one of its modes.
struct V2OrbitModeStyle {
  Color accent;                  // orbit, satellite, arc and the failed ring
  Color glow;                    // the disc's two shadows
  std::vector<Color> discStops;  // the disc's radial gradient, evenly spaced
  Color content;                 // icon and label
  V2Icon icon = V2Icon::power;
};

// The orbit control: its modes' colours in the order of the modes (idle, connecting, connected,
// disconnecting, failed, paused), the globe drawing, the disc, the button and the column. The
// alphas are applied to their colours where they are drawn.
struct V2OrbitStyle {
  std::array<V2OrbitModeStyle, 6> modes{};
  // The globe: outline, parallels and meridians in one pen.
  Color line;  // ink, at lineAlpha
  double lineAlpha = 0.12;
  double lineWidth = 1;
  double orbitAlpha = 0.4;  // the orbit line, in the accent
  double orbitWidth = 1.4;
  double arcWidth = 2.5;
  double haloAlpha = 0.18;  // the satellite's halo, in the accent
  double ringWidth = 1.4;   // the failed ring
  // The disc: a border in white, and with a press handler a blurred and a spread shadow.
  Color discBorder;               // white, at discBorderAlpha
  double discBorderAlpha = 0.16;  // 0.5 in the light theme
  double glowAlpha = 0.38;
  double glowSpread = 4;
  double glowBlur = 60;
  double spreadAlpha = 0.14;
  double spreadWidth = 10;
  int glowMargin = 78;  // room around the disc for the blurred shadow
  // The button inside the disc.
  double disabledOpacity = 0.55;  // without a press handler
  Color hoverTint;                // white at 20 of 255
  Color pressTint;                // white at 46 of 255
  Color focusRing;                // ink
  double focusRingWidth = 3;
  int buttonInset = 16;
  int iconSize = 36;
  int iconGap = 10;
  int labelSize = 19;
  int labelWeight = 700;
  // The column: headline, disc and caption.
  V2TextStyle headline;  // title medium, weight 700, ink
  V2TextStyle caption;   // body small, muted
  int headlineHeight = 24;
  int headlineGap = 14;
  int captionGap = 16;
  int captionHeight = 16;

  const V2OrbitModeStyle& mode(int index) const { return modes[static_cast<std::size_t>(index)]; }
};

class V2Theme {
 public:
  static V2Theme light();
  static V2Theme dark();
  // A theme between `from` (t = 0) and `to` (t = 1): every colour interpolated, the rest of `to`.
  static V2Theme lerp(const V2Theme& from, const V2Theme& to, double t);

  bool isDark = true;
  // Every Material role, after the table's replacements.
  std::array<Color, kMaterialRoleCount> scheme{};
  Color role(MaterialRole r) const { return scheme[static_cast<std::size_t>(r)]; }

  // The table's roles.
  Color pageBackground;
  Color surface;
  Color ink;
  Color accent;
  Color onAccent;
  Color muted;
  Color outline;
  Color secondary;
  Color error;

  Color divider;  // outline at 0.5
  V2Typography text;
  V2CardStyle card;
  V2ChipStyle chip;
  V2ButtonStyle filledButton;
  V2ButtonStyle outlinedButton;
  V2ButtonStyle textButton;
  V2ButtonStyle iconButton;
  V2InputStyle input;
  V2SwitchStyle switches;
  V2InteractionStyle interaction;
  V2FavouriteStyle favourite;
  V2FlagStyle flag;
  V2OrbitStyle orbit;

  const V2ButtonStyle& button(V2ButtonKind kind) const;

 private:
  static V2Theme build(bool dark);
};

}  // namespace quillmere::ui::design
