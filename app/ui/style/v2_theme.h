// The light and the dark theme, built by one builder from one table of colour pairs; the Material
// roles the table does not set come from the generated tonal-spot scheme of each theme's accent.
// Plain C++: widgets turn colours and text styles into toolkit values when they paint.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ui/style/material_scheme_table.h"
#include "ui/style/v2_color.h"
#include "ui/style/v2_icons.h"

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

// ---- The home screen's elements and the spacing of its page ----

// The smart-pick tile: a surface tinted with the accent, a sparkle and the suggestion's text. Its
// surface (an ink ripple) moves between rest, hover and press over the motion duration.
struct V2SmartPickStyle {
  Color fill;       // accent at 0.1
  Color border;     // accent at 0.35
  Color content;    // ink: the sparkle and the text
  Color ripple;     // ink, at `rippleAlpha` times the surface's strength
  Color focusRing;  // ink
  double borderWidth = 1;
  double radius = 14;
  double focusRingWidth = 2;
  double hoverSurface = 0.1;
  double pressSurface = 0.22;
  double rippleAlpha = 0.5;
  int insetHorizontal = 12;
  int insetVertical = 10;
  int iconSize = 18;
  int iconGap = 10;  // so the text starts at 12 + 18 + 10 = 40
  int textPixelSize = 12;
  double lineHeight = 1.35;  // times the text size
};

// One recent location: its flag and "country · city" on one line, in a row with a rounded hover
// layer that reaches `inset` past the flag and the text.
struct V2RecentRowStyle {
  V2TextStyle label;  // body medium, ink
  Color layer;        // ink
  Color focusRing;    // ink
  int height = 44;
  int inset = 8;
  double radius = 12;
  double focusRingWidth = 2;
  double hoverLayer = 0.05;
  double pressLayer = 0.1;
  double disabledOpacity = 0.45;
  int flagWidth = 28;
  int flagHeight = 21;
  int flagGap = 10;
};

// One promotion tile: a card with a tinted badge holding the icon, the title over the subtitle,
// and an open-in-new icon at its end.
struct V2PromoTileStyle {
  Color fill;          // the card's
  Color border;        // the card's
  Color layer;         // ink
  Color focusRing;     // ink
  Color badgeFill;     // accent at 0.14
  Color icon;          // ink
  Color title;         // ink
  Color subtitle;      // muted
  Color trailingIcon;  // muted
  double radius = 22;  // the card's
  double borderWidth = 1;
  double focusRingWidth = 2;
  double hoverLayer = 0.04;
  double pressLayer = 0.08;
  int height = 56;
  int preferredWidth = 320;
  int insetHorizontal = 14;
  int badgeSize = 34;
  double badgeRadius = 12;
  int iconSize = 20;
  int textGap = 12;  // badge to text, and text to the trailing icon
  int titlePixelSize = 13;
  int titleWeight = 700;
  int titleHeight = 18;
  int subtitlePixelSize = 12;
  int subtitleHeight = 16;
  int trailingIconSize = 16;
};

// The throughput chart of the Live session card: download in teal, upload in the accent colour,
// each a line over a shade that fades towards the base line.
struct V2ThroughputChartStyle {
  Color download;  // teal
  Color upload;    // accent
  Color baseLine;  // divider
  Color halfLine;  // divider at 0.25, dashed
  int height = 96;
  int minimumWidth = 120;
  int preferredWidth = 320;
  // The plot inside the chart's box.
  double plotInsetLeft = 1;
  double plotInsetTop = 4;
  double plotInsetRight = 1;
  double plotInsetBottom = 2;
  double guideWidth = 1;
  double lineWidth = 1.6;
  double shadeAlpha = 0.22;  // the shade's alpha at the top of the plot
};

// One legend of the chart: a dot of the series' colour, the series' name and its current rate.
struct V2ChartLegendStyle {
  V2TextStyle name;  // 12, weight 400, muted
  V2TextStyle rate;  // 12, weight 700, ink
  double dotRadius = 4;
  int textLeft = 14;  // the dot's room
  int gap = 6;        // name to rate
  int minimumWidth = 140;
};

// The spacing of the home page and of the cards it composes.
struct V2HomeStyle {
  // The widths the page and its parts ask for before they are given one.
  int preferredPageWidth = 1100;
  int preferredPartWidth = 600;
  // The header: the title block and the tagline side by side, or wrapped.
  int headerItemGap = 20;
  int headerSubGap = 6;
  int headerWrapGap = 4;
  // The page: header, main block, the Live session card, the cards, the promotions.
  int headerBelow = 4;
  int sectionGap = 12;
  int promotionsAbove = 16;
  int promotionRowGap = 12;
  // The location card.
  V2TextStyle locationLabel;  // small label, letter spacing 1.5, muted
  V2TextStyle locationTitle;  // large title, weight 700
  V2TextStyle availability;   // small body, amber
  V2TextStyle recovery;       // small body, weight 600, amber
  V2TextStyle connectError;   // small body at 12, error
  int locationFlagWidth = 40;
  int locationFlagGap = 14;
  int locationGap = 12;
  int noteAbove = 8;  // the recovery sentence and the error
  // The other cards.
  int recentEmptyBelow = 12;
  int protectionLineGap = 10;
  int protectionNoteAbove = 12;
  int activityLineBelow = 8;
  int activityMaxLines = 2;
  // The Live session card: chart and figures side by side (3 parts to 2) or stacked.
  int liveChartParts = 3;
  int liveFiguresParts = 2;
  int liveColumnsGap = 24;
  int liveChartBelow = 10;
  int liveLegendGap = 16;
  int liveFiguresColumnGap = 20;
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

// ---- The shell, the pages and their rows: title bar, navigation pill, the page's insets, the
// location rows and the settings rows.

// A screen's scrolling page (locations, settings): its insets. The page scroll bar lies over the
// right inset.
struct V2PageStyle {
  int insetHorizontal = 28;
  int insetTop = 8;
  int insetBottom = 28;
  int scrollStep = 24;  // one wheel or arrow step of a list page
};

// The title bar, 44 high: the drag area's brand (logo box, gap, name) inside its insets, then
// the update and theme buttons, a gap and the three window buttons.
struct V2TitleBarStyle {
  int height = 44;
  int brandInset = 20;
  int logoWidth = 44;
  int logoHeight = 28;
  int logoGap = 10;
  int nameWeight = 700;
  double nameLetterSpacing = -0.2;
  int windowButtonsGap = 6;
  int windowIconSize = 18;    // minimise and close
  int maximiseIconSize = 16;  // its square reads as large as the others' glyphs
  int themeToggleIconSize = 18;
};

// The title bar's "Updates" button: an outlined pill, 44 by 32 at least, inset 12, 4 of space at
// each side, an icon of 16 and a label of 12.5 in weight 600; green with a white label while an
// update is announced, else no fill, a muted border at 0.45 and a muted label.
struct V2UpdateStatusStyle {
  Color announcedFill;   // the fixed update green, also its border
  Color announcedLabel;  // white
  Color quietFill;       // transparent
  Color quietBorder;     // muted at 0.45
  Color quietLabel;      // muted
  int margin = 4;
  int iconSize = 16;
  int insetHorizontal = 12;
  int minWidth = 44;
  int minHeight = 32;
  double labelSize = 12.5;
  int labelWeight = 600;
};

// The update notice at the top of home and settings: a card holding the download icon, the title
// over the sentence, "Get update" and the hide button in one row; 12 below it while it shows.
struct V2UpdateNoticeStyle {
  int rowGap = 12;
  int iconSize = 24;
  int textGap = 2;
  int titleWeight = 700;
  int hideIconSize = 18;
  int below = 12;
};

// The pill navigation in its strip under the title bar: a pill of surface at 0.55 with an outline
// border at 0.45 and an inner inset of 4, 2 of space at each side of each item; a selected item is
// an ink pill with icon and label in the surface colour.
struct V2NavigationStyle {
  Color fill;             // surface at 0.55
  Color border;           // outline at 0.45
  Color selectedFill;     // ink
  Color selectedContent;  // surface; also the selected item's focus ring
  Color content;          // muted
  int stripHeight = 60;
  double borderWidth = 1;
  int inset = 4;
  int itemSpace = 2;
  int itemInsetHorizontal = 20;
  int itemInsetVertical = 12;
  int iconSize = 19;
  int iconGap = 8;
  int labelLineHeight = 20;
  int labelWeight = 500;
  int selectedLabelWeight = 700;
};

// The rows of the locations list: a location's card (flag, title over two subtitle lines, latency
// bars, latency and star), the unavailable group's header and its disabled rows.
struct V2LocationRowStyle {
  Color selectedTint;  // accent at 0.14
  Color hoverTint;     // ink at 0.06
  Color disabledText;  // ink at 0.38
  Color focusRing;     // ink
  double focusRingWidth = 2;
  int sideInset = 28;  // the page's side inset
  int cardHeight = 88;
  int cardGap = 8;
  int groupHeight = 56;
  int unavailableHeight = 64;
  int footerHeight = 20;  // with the last row's gap, the page's bottom inset
  int innerHorizontal = 16;
  int innerVertical = 8;
  int flagWidth = 32;
  int flagHeight = 24;
  int textGap = 16;    // flag to text, text to bars
  int barsGap = 8;     // bars to latency
  int latencyGap = 4;  // latency to star
  int titleHeight = 24;
  int subtitleLineHeight = 20;
  int latencyHeight = 20;
  int titleWeight = 600;
  int latencyWeight = 600;
  int groupTitleWeight = 600;
  double groupRadius = 12;
  int groupInsetVertical = 4;
  int chevronSize = 24;
  int chevronGap = 8;  // the group's title to its chevron
  double unavailableFlagOpacity = 0.6;
};

// The locations page's header: the gaps between its parts.
struct V2LocationsStyle {
  int headlineGap = 14;
  int chipSpacing = 8;
  int chipsGap = 16;
  int lineGap = 6;
  int linesGap = 16;
  int searchSpacing = 12;
  int searchGap = 12;
  int countSpacing = 20;
  int countLineSpacing = 8;
  int busyMargin = 12;
  int busyGap = 16;
  int loadingGap = 16;
  int issueTitleWeight = 600;
  int issueGap = 8;
};

// The settings page: its gaps and its list rows (title over sub-text, then a trailing element).
struct V2SettingsStyle {
  int headlineGap = 16;
  int cardGap = 20;
  int lineGap = 16;  // the appearance line to its chips
  int chipSpacing = 8;
  int linkGap = 8;  // the privacy line to its link
  int linkIconSize = 18;
  int rowPaddingVertical = 8;
  int rowSpacing = 16;
  int rowIconSize = 24;
  double pressRadius = 12;  // a pressable row's focus ring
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
  // The home screen's.
  V2SmartPickStyle smartPick;
  V2RecentRowStyle recentRow;
  V2PromoTileStyle promoTile;
  V2ThroughputChartStyle throughputChart;
  V2ChartLegendStyle chartLegend;
  V2HomeStyle home;
  // The shell, the pages and their rows.
  V2PageStyle page;
  V2TitleBarStyle titleBar;
  V2UpdateStatusStyle updateStatus;
  V2UpdateNoticeStyle updateNotice;
  V2NavigationStyle navigation;
  V2LocationRowStyle locationRow;
  V2LocationsStyle locations;
  V2SettingsStyle settings;

  // The orbit control's.
  V2OrbitStyle orbit;

  const V2ButtonStyle& button(V2ButtonKind kind) const;

 private:
  static V2Theme build(bool dark);
};

}  // namespace quillmere::ui::design
