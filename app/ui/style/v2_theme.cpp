/*
 * Builds a complete theme value for either brightness and blends two themes for a gradual change.
 * A build first picks the base colours, then the Material roles and the text scale, and last the
 * styles of the single controls, which read what was stored before them; the shell and the orbit
 * come at the end for that reason. A blend starts as a copy of the target theme and then
 * overwrites the listed colours one by one. A colour field added to a style therefore needs a
 * value in the build and an entry in the blend, or it jumps to the target's colour at once.
 */
#include "ui/style/v2_theme.h"

#include "ui/style/v2_palette.h"

namespace quillmere::ui::design {

namespace {

// One colour pair of the table: the dark value and the light value.
struct Pair {
  // The member order matters, because the table rows below fill the pair by position: dark first,
  // light second.
  std::uint32_t dark;
  std::uint32_t light;
  Color pick(bool isDark) const { return Color::rgb(isDark ? dark : light); }
};

// Picking with true gives 0x0A0E16 here and picking with false gives 0xF6F4F1. The values hold
// red, green and blue without an alpha byte; translucent variants are made later with withAlpha.
constexpr Pair kPageBackground{0x0A0E16, 0xF6F4F1};
constexpr Pair kSurface{0x141A25, 0xFFFFFF};
constexpr Pair kInk{0xEEF2FA, 0x131722};
constexpr Pair kAccent{0xFFAA7A, 0xF47B42};
// Both columns are equal, so content on the accent keeps its colour while one theme fades into the
// other.
constexpr Pair kOnAccent{0x23180F, 0x23180F};
constexpr Pair kMuted{0xB4BDCE, 0x4A5264};
constexpr Pair kOutline{0x3A4458, 0xD9D4CE};
constexpr Pair kError{0xFFB4AB, 0xB3261E};

// This goes through the constructor that takes alpha in the top byte, so alpha is 0 and nothing is
// painted for such a fill or border.
constexpr Color kTransparent{0x00000000u};

// Uses the role's enum value as the array index, as V2Theme::role does when reading. The role must
// therefore be below kMaterialRoleCount; nothing checks it here.
void set(std::array<Color, kMaterialRoleCount>& scheme, MaterialRole role, Color value) {
  scheme[static_cast<std::size_t>(role)] = value;
}

// The orbit's disc gradients that do not follow the theme.
constexpr Color kIdleStops[] = {Color::rgb(0xFF9A62), Color::rgb(0xE8622A), Color::rgb(0xC9501C)};
// These lists have three stops and the neutral and failed discs have two. The blend pairs stops by
// index, so a mode should keep the same number of stops in both themes to fade smoothly.
constexpr Color kConnectedStops[] = {Color::rgb(0x7FF0DF), Color::rgb(0x14B8A6),
                                     Color::rgb(0x0D8F80)};
constexpr Color kPausedStops[] = {Color::rgb(0xFFD08A), Color::rgb(0xF59E0B), Color::rgb(0xB45309)};
// The two ends of the disc gradient for the modes that show neither idle, connected nor paused
// colours; unlike the lists above, they follow the theme.
constexpr Pair kOrbitNeutralFrom{0x2A3142, 0xFFFFFF};
constexpr Pair kOrbitNeutralTo{0x121722, 0xECE8E2};
constexpr Color kOrbitDarkContent = Color::rgb(0x14110C);
constexpr Color kWhite = Color::rgb(0xFFFFFF);

// Reads the base colours, the Material roles and the text scale from the theme, so it gives right
// results only after build has filled all three.
V2OrbitStyle orbitStyle(const V2Theme& t) {
  V2OrbitStyle o;
  const bool dark = t.isDark;
  const std::vector<Color> neutral{kOrbitNeutralFrom.pick(dark), kOrbitNeutralTo.pick(dark)};
  // Copies a fixed array of any length into the vector that discStops holds, so the theme owns its
  // stops.
  const auto stops = [](const auto& list) {
    return std::vector<Color>(std::begin(list), std::end(list));
  };
  // The table sets the error role but not its container roles, so this colour and onErrorContainer
  // below come from the generated scheme.
  const Color container = t.role(MaterialRole::errorContainer);
  // Rows are matched to modes by position alone: row 0 is idle, row 2 connected, row 4 failed and
  // row 5 paused. Moving a row changes which state gets its colours and icon. The failed row
  // repeats one colour as both stops, which makes its disc flat while it still goes through the
  // gradient path.
  o.modes = {{
      {t.accent, V2Palette::warmOrange, stops(kIdleStops), kWhite, V2Icon::power},
      {t.accent, V2Palette::warmOrange, neutral, t.ink, V2Icon::close},
      {V2Palette::teal(dark), V2Palette::tealGlow, stops(kConnectedStops), kOrbitDarkContent,
       V2Icon::power},
      {t.accent, V2Palette::warmOrange, neutral, t.ink, V2Icon::hourglass},
      {t.error,
       t.error,
       {container, container},
       t.role(MaterialRole::onErrorContainer),
       V2Icon::refresh},
      {V2Palette::amber(dark), V2Palette::amberGlow, stops(kPausedStops), kOrbitDarkContent,
       V2Icon::power},
  }};
  o.line = t.ink;
  o.discBorder = kWhite;
  o.discBorderAlpha = dark ? 0.16 : 0.5;
  // The top byte is the alpha: 0x14 is 20 of 255, about 8 percent, and 0x2E in the next line is
  // 46, about 18 percent. Both tints are the same in either theme.
  o.hoverTint = Color{0x14FFFFFFu};
  o.pressTint = Color{0x2EFFFFFFu};
  o.focusRing = t.ink;
  o.headline = t.text.titleMedium.withWeight(700).withColor(t.ink);
  o.caption = t.text.bodySmall.withColor(t.muted);
  return o;
}

// Turns a line height in pixels into the multiple that V2TextStyle stores: 24 pixels at size 16
// becomes 24 / 16 = 1.5. The size must not be zero.
V2TextStyle style(double size, int weight, double spacing, double lineHeightPx, Color color) {
  return V2TextStyle{size, weight, spacing, lineHeightPx / size, color};
}

// The shell's, the pages' and their rows' colours, from the roles above.
void buildShellStyles(V2Theme& t) {
  // The list's rows keep the page's insets: its sides, and at its end the last row's gap and the
  // footer make up the page's bottom inset.
  t.locationRow.sideInset = t.page.insetHorizontal;
  // With the default insets this is 28 - 8 = 20. Deriving it keeps the space under the last row
  // equal to the page's bottom inset when either number changes.
  t.locationRow.footerHeight = t.page.insetBottom - t.locationRow.cardGap;
  t.navigation.fill = t.surface.withAlpha(0.55);
  t.navigation.border = t.outline.withAlpha(0.45);
  // The selected item swaps the roles of ink and surface, so it stays readable in both themes: a
  // dark pill with light content in the light theme, the reverse in the dark one.
  t.navigation.selectedFill = t.ink;
  t.navigation.selectedContent = t.surface;
  t.navigation.content = t.muted;
  t.locationRow.selectedTint = t.accent.withAlpha(0.14);
  t.locationRow.hoverTint = t.ink.withAlpha(0.06);
  t.locationRow.disabledText = t.ink.withAlpha(0.38);
  t.locationRow.focusRing = t.ink;
  // Taken from the palette and not from the table, so the announced state looks the same in both
  // themes.
  t.updateStatus.announcedFill = V2Palette::updateGreen;
  t.updateStatus.announcedLabel = Color::rgb(0xFFFFFF);
  t.updateStatus.quietFill = kTransparent;
  t.updateStatus.quietBorder = t.muted.withAlpha(0.45);
  t.updateStatus.quietLabel = t.muted;
}

}  // namespace

V2Theme V2Theme::light() {
  return build(false);
}
V2Theme V2Theme::dark() {
  return build(true);
}

// The order of the blocks is part of the logic, since later ones copy fields that earlier ones
// have set. Sizes and gaps that are not assigned here keep the defaults of their structs.
V2Theme V2Theme::build(bool dark) {
  V2Theme t;
  t.isDark = dark;
  // The generated array must list its colours in the order of MaterialRole, because the loop
  // copies them by index.
  const auto& generated = dark ? kGeneratedDarkScheme : kGeneratedLightScheme;
  for (std::size_t i = 0; i < kMaterialRoleCount; ++i)
    t.scheme[i] = Color{generated[i]};

  // These fields must be set before the roles are replaced below. The replacements in turn must
  // follow the copy loop, which would otherwise overwrite them with generated colours.
  t.pageBackground = kPageBackground.pick(dark);
  t.surface = kSurface.pick(dark);
  t.ink = kInk.pick(dark);
  t.accent = kAccent.pick(dark);
  t.onAccent = kOnAccent.pick(dark);
  t.muted = kMuted.pick(dark);
  t.outline = kOutline.pick(dark);
  // The secondary colour is the teal status tone, so the Material role and the direct palette
  // lookups agree.
  t.secondary = V2Palette::teal(dark);
  t.error = kError.pick(dark);

  set(t.scheme, MaterialRole::primary, t.accent);
  set(t.scheme, MaterialRole::onPrimary, t.onAccent);
  set(t.scheme, MaterialRole::surface, t.surface);
  set(t.scheme, MaterialRole::onSurface, t.ink);
  set(t.scheme, MaterialRole::onSurfaceVariant, t.muted);
  set(t.scheme, MaterialRole::secondary, t.secondary);
  set(t.scheme, MaterialRole::outline, t.outline);
  set(t.scheme, MaterialRole::error, t.error);

  const Color ink = t.ink;
  // The Material 3 type scale (size, weight, letter spacing, line height in pixels).
  t.text.headlineMedium = V2TextStyle{28, 700, -0.6, 1.1, ink};
  // The helper takes the line height in pixels, here 32 / 24, about 1.33. The headline above is
  // built directly because its 1.1 is already a multiple.
  t.text.headlineSmall = style(24, 400, 0, 32, ink);
  t.text.titleLarge = style(22, 400, 0, 28, ink);
  t.text.titleMedium = style(16, 500, 0.15, 24, ink);
  t.text.titleSmall = style(14, 500, 0.1, 20, ink);
  t.text.bodyLarge = style(16, 400, 0.5, 24, ink);
  t.text.bodyMedium = style(14, 400, 0.25, 20, ink);
  t.text.bodySmall = style(12, 400, 0.4, 16, ink);
  t.text.labelLarge = style(14, 500, 0.1, 20, ink);
  t.text.labelMedium = style(12, 500, 0.5, 16, ink);
  t.text.labelSmall = style(11, 500, 0.5, 16, ink);

  // Has to come before the throughput chart, whose base line and half line are made from it.
  t.divider = t.outline.withAlpha(0.5);

  t.card.fill = t.surface.withAlpha(dark ? 0.78 : 0.86);
  t.card.border = t.outline.withAlpha(0.45);

  t.chip.fill = t.surface.withAlpha(dark ? 0.6 : 0.8);
  t.chip.border = t.outline;
  t.chip.label = ink;
  t.chip.selectedFill = ink;
  t.chip.selectedLabel = t.pageBackground;

  // The values are positional: foreground, fill, border, focus ring, minimum width and height,
  // radius, pill, border width and focused border width. This button is at least 44 wide and 48
  // high, has corners of 12 and no border at rest, and gets a ring of 3 when focused.
  t.filledButton = V2ButtonStyle{t.onAccent, t.accent, kTransparent, ink, 44, 48, 12, false, 0, 3};
  // The radius of 0 has no effect here, since the pill flag overrides it.
  t.outlinedButton = V2ButtonStyle{ink, kTransparent, t.outline, ink, 44, 44, 0, true, 1, 3};
  // Text buttons show a 2-pixel ink ring while keyboard-focused, as icon buttons do: every control
  // a user can press shows where the focus is.
  t.textButton = V2ButtonStyle{ink, kTransparent, kTransparent, ink, 44, 44, 20, true, 0, 2};
  t.iconButton = V2ButtonStyle{ink, kTransparent, kTransparent, ink, 44, 44, 0, true, 0, 2};

  t.input.fill = t.surface.withAlpha(dark ? 0.78 : 0.9);
  t.input.border = t.outline;
  t.input.focusedBorder = ink;
  t.input.label = t.muted;
  t.input.text = ink;

  t.switches.selectedThumb = dark ? Color::rgb(0x06201C) : Color::rgb(0xFFFFFF);
  t.switches.unselectedThumb = t.muted;
  t.switches.selectedTrack = V2Palette::teal(dark);
  // The table does not replace this role, so it is the generated colour of the current brightness.
  t.switches.unselectedTrack = t.role(MaterialRole::surfaceContainerHighest);
  t.switches.unselectedTrackBorder = t.outline;
  t.interaction.stateLayer = ink;
  t.interaction.focusRing = ink;
  t.favourite.on = t.accent;
  t.favourite.off = t.muted;
  t.flag.hairline = ink.withAlpha(0.16);

  // The home screen's.
  t.smartPick.fill = t.accent.withAlpha(0.1);
  t.smartPick.border = t.accent.withAlpha(0.35);
  t.smartPick.content = ink;
  t.smartPick.ripple = ink;
  t.smartPick.focusRing = ink;
  t.recentRow.label = t.text.bodyMedium;
  t.recentRow.layer = ink;
  t.recentRow.focusRing = ink;
  // Fill, border, radius and border width are copied from the card, so a change to the card style
  // carries over, provided the card is filled first.
  t.promoTile.fill = t.card.fill;
  t.promoTile.border = t.card.border;
  t.promoTile.radius = t.card.radius;
  t.promoTile.borderWidth = t.card.borderWidth;
  t.promoTile.layer = ink;
  t.promoTile.focusRing = ink;
  t.promoTile.badgeFill = t.accent.withAlpha(0.14);
  t.promoTile.icon = ink;
  t.promoTile.title = ink;
  t.promoTile.subtitle = t.muted;
  t.promoTile.trailingIcon = t.muted;
  t.throughputChart.download = V2Palette::teal(dark);
  t.throughputChart.upload = t.accent;
  t.throughputChart.baseLine = t.divider;
  t.throughputChart.halfLine = t.divider.withAlpha(0.25);
  // Derived styles are changed copies: the with-functions leave the shared body style untouched,
  // and what they do not name, such as letter spacing, carries over.
  t.chartLegend.name = t.text.bodySmall.withSize(12).withWeight(400).withColor(t.muted);
  t.chartLegend.rate = t.text.bodySmall.withSize(12).withWeight(700).withColor(ink);
  t.home.locationLabel = t.text.labelSmall.withLetterSpacing(1.5).withColor(t.muted);
  t.home.locationTitle = t.text.titleLarge.withWeight(700);
  // Amber depends on the brightness and is stored in the text style, so the blend fades it along
  // with the other text colours.
  t.home.availability = t.text.bodySmall.withColor(V2Palette::amber(dark));
  t.home.recovery = t.text.bodySmall.withWeight(600).withColor(V2Palette::amber(dark));
  t.home.connectError = t.text.bodySmall.withSize(12).withColor(t.error);
  // These two calls stay last because they read finished colours, roles and text styles from the
  // theme.
  buildShellStyles(t);
  t.orbit = orbitStyle(t);
  return t;
}

// Returns a reference into this theme, so it must not outlive the theme, for example one returned
// by value from lerp.
const V2ButtonStyle& V2Theme::button(V2ButtonKind kind) const {
  switch (kind) {
    case V2ButtonKind::filled:
      return filledButton;
    case V2ButtonKind::outlined:
      return outlinedButton;
    case V2ButtonKind::text:
      return textButton;
    // Leaves the switch so that the icon style is also the fallback for a value outside the enum,
    // and every path returns a style.
    case V2ButtonKind::icon:
      break;
  }
  return iconButton;
}

namespace {

// The overloads of mix share one shape, so the loops below can call it with a pointer to member
// whatever the field's type is. Position 0 gives the first colour and 1 the second.
void mix(Color& out, Color a, Color b, double t) {
  out = a.lerp(b, t);
}
// Writes the colour only. Size, weight, spacing and line height stay as they are in the output,
// which lerp has copied from the target, so text does not change its layout during a fade.
void mix(V2TextStyle& out, const V2TextStyle& a, const V2TextStyle& b, double t) {
  out.color = a.color.lerp(b.color, t);
}
// Blends the four colours; sizes, radius and border widths keep the target's values.
void mix(V2ButtonStyle& out, const V2ButtonStyle& a, const V2ButtonStyle& b, double t) {
  mix(out.foreground, a.foreground, b.foreground, t);
  mix(out.fill, a.fill, b.fill, t);
  mix(out.border, a.border, b.border, t);
  mix(out.focusRing, a.focusRing, b.focusRing, t);
}

// Expects the result to start as a copy of the target, since it touches the listed colours only.
// Pointers in one list must share one type, which is why each style has its own loop.
void mixShellStyles(V2Theme& r, const V2Theme& from, const V2Theme& to, double t) {
  for (auto field :
       {&V2NavigationStyle::fill, &V2NavigationStyle::border, &V2NavigationStyle::selectedFill,
        &V2NavigationStyle::selectedContent, &V2NavigationStyle::content})
    mix(r.navigation.*field, from.navigation.*field, to.navigation.*field, t);
  for (auto field : {&V2LocationRowStyle::selectedTint, &V2LocationRowStyle::hoverTint,
                     &V2LocationRowStyle::disabledText, &V2LocationRowStyle::focusRing})
    mix(r.locationRow.*field, from.locationRow.*field, to.locationRow.*field, t);
  for (auto field : {&V2UpdateStatusStyle::announcedFill, &V2UpdateStatusStyle::announcedLabel,
                     &V2UpdateStatusStyle::quietFill, &V2UpdateStatusStyle::quietBorder,
                     &V2UpdateStatusStyle::quietLabel})
    mix(r.updateStatus.*field, from.updateStatus.*field, to.updateStatus.*field, t);
}

// The output must already be a copy of the second style: icons, widths and the sizes of the stop
// lists are taken from it and not set here.
void mix(V2OrbitStyle& out, const V2OrbitStyle& a, const V2OrbitStyle& b, double t) {
  for (std::size_t m = 0; m < out.modes.size(); ++m) {
    V2OrbitModeStyle& o = out.modes[m];
    const V2OrbitModeStyle& x = a.modes[m];
    const V2OrbitModeStyle& y = b.modes[m];
    mix(o.accent, x.accent, y.accent, t);
    mix(o.glow, x.glow, y.glow, t);
    mix(o.content, x.content, y.content, t);
    // Stops are blended only when both lists have the same length, as indexing the shorter one
    // would run past its end. With different lengths, such as 3 and 2, the output keeps the
    // target's stops unblended.
    if (x.discStops.size() == y.discStops.size())
      for (std::size_t i = 0; i < o.discStops.size(); ++i)
        mix(o.discStops[i], x.discStops[i], y.discStops[i], t);
  }
  for (auto field : {&V2OrbitStyle::line, &V2OrbitStyle::discBorder, &V2OrbitStyle::hoverTint,
                     &V2OrbitStyle::pressTint, &V2OrbitStyle::focusRing})
    mix(out.*field, a.*field, b.*field, t);
  // A plain number, so it is interpolated by hand: from 0.16 to 0.5 at a quarter of the way it is
  // 0.16 + 0.34 * 0.25 = 0.245.
  out.discBorderAlpha = a.discBorderAlpha + (b.discBorderAlpha - a.discBorderAlpha) * t;
  mix(out.headline, a.headline, b.headline, t);
  mix(out.caption, a.caption, b.caption, t);
}

}  // namespace

// Positions outside 0 to 1 are clamped by returning an unchanged copy of one end, so a finished
// fade equals the target exactly, without rounding.
V2Theme V2Theme::lerp(const V2Theme& from, const V2Theme& to, double t) {
  if (t >= 1) return to;
  if (t <= 0) return from;
  // Starting from the target brings in every field that is not blended below, such as the insets,
  // the gaps and the orbit's icons.
  V2Theme r = to;
  for (std::size_t i = 0; i < kMaterialRoleCount; ++i)
    mix(r.scheme[i], from.scheme[i], to.scheme[i], t);
  // The named colours are also stored in the scheme. Both copies are blended with the same
  // position, so accent and the primary role, for example, stay equal during a fade.
  for (auto field : {&V2Theme::pageBackground, &V2Theme::surface, &V2Theme::ink, &V2Theme::accent,
                     &V2Theme::onAccent, &V2Theme::muted, &V2Theme::outline, &V2Theme::secondary,
                     &V2Theme::error, &V2Theme::divider})
    mix(r.*field, from.*field, to.*field, t);
  for (auto field :
       {&V2Typography::headlineMedium, &V2Typography::headlineSmall, &V2Typography::titleLarge,
        &V2Typography::titleMedium, &V2Typography::titleSmall, &V2Typography::bodyLarge,
        &V2Typography::bodyMedium, &V2Typography::bodySmall, &V2Typography::labelLarge,
        &V2Typography::labelMedium, &V2Typography::labelSmall})
    mix(r.text.*field, from.text.*field, to.text.*field, t);
  mix(r.card.fill, from.card.fill, to.card.fill, t);
  mix(r.card.border, from.card.border, to.card.border, t);
  for (auto field : {&V2ChipStyle::fill, &V2ChipStyle::border, &V2ChipStyle::label,
                     &V2ChipStyle::selectedFill, &V2ChipStyle::selectedLabel})
    mix(r.chip.*field, from.chip.*field, to.chip.*field, t);
  for (auto field : {&V2Theme::filledButton, &V2Theme::outlinedButton, &V2Theme::textButton,
                     &V2Theme::iconButton})
    mix(r.*field, from.*field, to.*field, t);
  for (auto field : {&V2InputStyle::fill, &V2InputStyle::border, &V2InputStyle::focusedBorder,
                     &V2InputStyle::label, &V2InputStyle::text})
    mix(r.input.*field, from.input.*field, to.input.*field, t);
  for (auto field : {&V2SwitchStyle::selectedThumb, &V2SwitchStyle::unselectedThumb,
                     &V2SwitchStyle::selectedTrack, &V2SwitchStyle::unselectedTrack,
                     &V2SwitchStyle::unselectedTrackBorder})
    mix(r.switches.*field, from.switches.*field, to.switches.*field, t);
  mix(r.interaction.stateLayer, from.interaction.stateLayer, to.interaction.stateLayer, t);
  mix(r.interaction.focusRing, from.interaction.focusRing, to.interaction.focusRing, t);
  mix(r.favourite.on, from.favourite.on, to.favourite.on, t);
  mix(r.favourite.off, from.favourite.off, to.favourite.off, t);
  mix(r.flag.hairline, from.flag.hairline, to.flag.hairline, t);
  for (auto field : {&V2SmartPickStyle::fill, &V2SmartPickStyle::border, &V2SmartPickStyle::content,
                     &V2SmartPickStyle::ripple, &V2SmartPickStyle::focusRing})
    mix(r.smartPick.*field, from.smartPick.*field, to.smartPick.*field, t);
  // The label is a text style and the row's other two fields are colours, so it cannot join their
  // list.
  mix(r.recentRow.label, from.recentRow.label, to.recentRow.label, t);
  for (auto field : {&V2RecentRowStyle::layer, &V2RecentRowStyle::focusRing})
    mix(r.recentRow.*field, from.recentRow.*field, to.recentRow.*field, t);
  for (auto field :
       {&V2PromoTileStyle::fill, &V2PromoTileStyle::border, &V2PromoTileStyle::layer,
        &V2PromoTileStyle::focusRing, &V2PromoTileStyle::badgeFill, &V2PromoTileStyle::icon,
        &V2PromoTileStyle::title, &V2PromoTileStyle::subtitle, &V2PromoTileStyle::trailingIcon})
    mix(r.promoTile.*field, from.promoTile.*field, to.promoTile.*field, t);
  for (auto field : {&V2ThroughputChartStyle::download, &V2ThroughputChartStyle::upload,
                     &V2ThroughputChartStyle::baseLine, &V2ThroughputChartStyle::halfLine})
    mix(r.throughputChart.*field, from.throughputChart.*field, to.throughputChart.*field, t);
  for (auto field : {&V2ChartLegendStyle::name, &V2ChartLegendStyle::rate})
    mix(r.chartLegend.*field, from.chartLegend.*field, to.chartLegend.*field, t);
  for (auto field :
       {&V2HomeStyle::locationLabel, &V2HomeStyle::locationTitle, &V2HomeStyle::availability,
        &V2HomeStyle::recovery, &V2HomeStyle::connectError})
    mix(r.home.*field, from.home.*field, to.home.*field, t);
  mixShellStyles(r, from, to, t);
  // Picks the orbit overload, which handles the six modes and the stop lists before the orbit's
  // own colours.
  mix(r.orbit, from.orbit, to.orbit, t);
  // The brightness flips half way, so tone lookups follow the colours.
  r.isDark = t < 0.5 ? from.isDark : to.isDark;
  return r;
}

}  // namespace quillmere::ui::design
