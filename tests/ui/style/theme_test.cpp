// The two themes against the colour table, and the roles left to the generated scheme.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ui/style/v2_motion.h"
#include "ui/style/v2_palette.h"
#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {
namespace {

// Holds both themes to fixed expectations. One row gives a role's dark and light colour, and the
// same value is looked up in the theme's own field and, where a material role is named, in the
// colour scheme. The remaining tests cover the roles left to the generated scheme, the component
// styles built from the theme's fields, interpolation between themes, the orbit's colours by mode,
// the palette and the motion time. Tests build their themes afresh, so they share only the
// constant table and can run in any order.
struct TableRow {
  const char* role;
  // A pointer to member lets one loop read a different field for each row, as t.*row.field.
  Color V2Theme::*field;
  // Empty for the page background, which is checked in the theme's field alone.
  std::optional<MaterialRole> material;  // the scheme role it replaces
  std::uint32_t dark;
  std::uint32_t light;
};

// A new row is checked in both themes without further code. On-accent has the same value twice
// because it does not change with the brightness.
const TableRow kTable[] = {
    {"page background", &V2Theme::pageBackground, std::nullopt, 0x0A0E16, 0xF6F4F1},
    {"surface", &V2Theme::surface, MaterialRole::surface, 0x141A25, 0xFFFFFF},
    {"ink", &V2Theme::ink, MaterialRole::onSurface, 0xEEF2FA, 0x131722},
    {"accent", &V2Theme::accent, MaterialRole::primary, 0xFFAA7A, 0xF47B42},
    {"on-accent", &V2Theme::onAccent, MaterialRole::onPrimary, 0x23180F, 0x23180F},
    {"muted", &V2Theme::muted, MaterialRole::onSurfaceVariant, 0xB4BDCE, 0x4A5264},
    {"outline", &V2Theme::outline, MaterialRole::outline, 0x3A4458, 0xD9D4CE},
    {"secondary", &V2Theme::secondary, MaterialRole::secondary, 0x2DD4BF, 0x0F766E},
    {"error", &V2Theme::error, MaterialRole::error, 0xFFB4AB, 0xB3261E},
};

TEST(V2Theme, BothThemesCarryTheTableAndPutItIntoTheirColourScheme) {
  for (const bool dark : {true, false}) {
    const V2Theme t = dark ? V2Theme::dark() : V2Theme::light();
    EXPECT_EQ(t.isDark, dark);
    for (const TableRow& row : kTable) {
      // For the muted row this is 0xB4BDCE in the dark pass and 0x4A5264 in the light one.
      const Color expected = Color::rgb(dark ? row.dark : row.light);
      EXPECT_EQ(t.*row.field, expected) << row.role << (dark ? " dark" : " light");
      // The field and the scheme role must agree, so that code reading either one gets the same
      // colour.
      if (row.material) {
        EXPECT_EQ(t.role(*row.material), expected) << row.role << (dark ? " dark" : " light");
      }
    }
  }
}

TEST(V2Theme, RolesOutsideTheTableKeepTheGeneratedSchemeOfTheirOwnAccent) {
  const V2Theme dark = V2Theme::dark();
  const V2Theme light = V2Theme::light();
  // None of these roles appears in kTable, so no table colour may have replaced the generated one.
  for (MaterialRole role : {MaterialRole::errorContainer, MaterialRole::onError,
                            MaterialRole::onErrorContainer, MaterialRole::primaryContainer,
                            MaterialRole::surfaceContainerHighest, MaterialRole::tertiary}) {
    // The enum value is the index into both generated schemes and the name list, so all three must
    // keep the order of MaterialRole.
    const auto i = static_cast<std::size_t>(role);
    EXPECT_EQ(dark.role(role).argb, kGeneratedDarkScheme[i]) << kMaterialRoleNames[i];
    EXPECT_EQ(light.role(role).argb, kGeneratedLightScheme[i]) << kMaterialRoleNames[i];
  }
  // A dark scheme is dark and a light one light: the generator got the brightness right.
  EXPECT_LT(dark.role(MaterialRole::surfaceContainerHighest).red(), 0x60);
  EXPECT_GT(light.role(MaterialRole::surfaceContainerHighest).red(), 0xC0);
  // The red channel serves as a simple measure of brightness, here comparing the two themes with
  // each other instead of with a fixed limit.
  EXPECT_LT(dark.role(MaterialRole::errorContainer).red(),
            light.role(MaterialRole::errorContainer).red());
}

// Most expectations are written in terms of the theme's own fields. A new table colour therefore
// passes without edits here, while a changed opacity, size or choice of field fails.
TEST(V2Theme, ComponentStylesFollowTheTable) {
  for (const bool dark : {true, false}) {
    const V2Theme t = dark ? V2Theme::dark() : V2Theme::light();
    SCOPED_TRACE(dark ? "dark" : "light");
    EXPECT_EQ(t.divider, t.outline.withAlpha(0.5));
    // The card is a little more transparent in the dark theme, 0.78 against 0.86. The chip and
    // input fills below differ by theme in the same direction.
    EXPECT_EQ(t.card.fill, t.surface.withAlpha(dark ? 0.78 : 0.86));
    EXPECT_EQ(t.card.border, t.outline.withAlpha(0.45));
    EXPECT_EQ(t.card.radius, 22);
    EXPECT_EQ(t.chip.fill, t.surface.withAlpha(dark ? 0.6 : 0.8));
    // A selected chip inverts the page: ink becomes the fill and the page background becomes the
    // label.
    EXPECT_EQ(t.chip.selectedFill, t.ink);
    EXPECT_EQ(t.chip.selectedLabel, t.pageBackground);
    EXPECT_EQ(t.input.fill, t.surface.withAlpha(dark ? 0.78 : 0.9));
    EXPECT_EQ(t.switches.selectedThumb, Color::rgb(dark ? 0x06201C : 0xFFFFFF));
    EXPECT_EQ(t.switches.unselectedThumb, t.muted);
    // The palette's teal equals the table's secondary colour in both themes, 0x2DD4BF dark and
    // 0x0F766E light.
    EXPECT_EQ(t.switches.selectedTrack, V2Palette::teal(dark));
    // Filled, outlined and icon buttons show an ink ring of 3, 3 and 2 pixels while focused.
    EXPECT_EQ(t.filledButton.focusedBorderWidth, 3);
    EXPECT_EQ(t.outlinedButton.focusedBorderWidth, 3);
    EXPECT_EQ(t.iconButton.focusedBorderWidth, 2);
    // Text buttons show a ring too: every control a user can press shows the focus.
    EXPECT_EQ(t.textButton.focusedBorderWidth, 2);
    // Looks the styles up by kind, the ring colour being ink whatever the button's own fill.
    for (auto kind : {V2ButtonKind::filled, V2ButtonKind::outlined, V2ButtonKind::icon})
      EXPECT_EQ(t.button(kind).focusRing, t.ink);
    EXPECT_EQ(t.filledButton.minHeight, 48);
    EXPECT_EQ(t.outlinedButton.border, t.outline);
    const V2TextStyle headline = t.text.headlineMedium;
    EXPECT_EQ(headline.weight, 700);
    // Compared with EXPECT_DOUBLE_EQ, which allows for tiny rounding differences in floating-point
    // values.
    EXPECT_DOUBLE_EQ(headline.letterSpacing, -0.6);
    EXPECT_DOUBLE_EQ(headline.lineHeight, 1.1);
    EXPECT_EQ(headline.color, t.ink);
    // The home screen's elements.
    EXPECT_EQ(t.smartPick.fill, t.accent.withAlpha(0.1));
    EXPECT_EQ(t.smartPick.border, t.accent.withAlpha(0.35));
    EXPECT_EQ(t.smartPick.radius, 14);
    // Only the sum is fixed. Inset, icon and gap may change against each other as long as they
    // still take up 40 together.
    EXPECT_EQ(t.smartPick.insetHorizontal + t.smartPick.iconSize + t.smartPick.iconGap, 40);
    // The promo tile takes its fill and radius from the card, so a change to the card must reach
    // the tile as well.
    EXPECT_EQ(t.promoTile.fill, t.card.fill);
    EXPECT_EQ(t.promoTile.radius, t.card.radius);
    EXPECT_EQ(t.promoTile.badgeFill, t.accent.withAlpha(0.14));
    EXPECT_EQ(t.promoTile.subtitle, t.muted);
    EXPECT_EQ(t.recentRow.label, t.text.bodyMedium);
    EXPECT_EQ(t.throughputChart.download, V2Palette::teal(dark));
    EXPECT_EQ(t.throughputChart.upload, t.accent);
    EXPECT_EQ(t.chartLegend.rate.weight, 700);
    EXPECT_EQ(t.home.locationLabel.color, t.muted);
    EXPECT_DOUBLE_EQ(t.home.locationLabel.letterSpacing, 1.5);
    EXPECT_EQ(t.home.availability.color, V2Palette::amber(dark));
    EXPECT_EQ(t.home.connectError.color, t.error);
  }
}

TEST(V2Theme, AChangeOfThemeInterpolatesEveryColour) {
  const V2Theme dark = V2Theme::dark();
  const V2Theme light = V2Theme::light();
  // The ends must be exact: 0 gives the dark colour and 1 the light one, leaving no trace of the
  // other theme once the change is over.
  EXPECT_EQ(V2Theme::lerp(dark, light, 0).pageBackground, dark.pageBackground);
  EXPECT_EQ(V2Theme::lerp(dark, light, 1).pageBackground, light.pageBackground);
  const V2Theme half = V2Theme::lerp(dark, light, 0.5);
  // The expected value comes from the colour's own lerp(), so rounding is the same on both sides.
  // A field left out of V2Theme::lerp() would keep one theme's colour and fail here.
  EXPECT_EQ(half.pageBackground, dark.pageBackground.lerp(light.pageBackground, 0.5));
  EXPECT_EQ(half.card.fill, dark.card.fill.lerp(light.card.fill, 0.5));
  // The focus ring is ink in both themes, so halfway it must equal the two inks mixed, and the
  // body text below follows the same reasoning.
  EXPECT_EQ(half.iconButton.focusRing, dark.ink.lerp(light.ink, 0.5));
  EXPECT_EQ(half.text.bodySmall.color, dark.ink.lerp(light.ink, 0.5));
  EXPECT_EQ(half.smartPick.fill, dark.smartPick.fill.lerp(light.smartPick.fill, 0.5));
  EXPECT_EQ(half.promoTile.badgeFill,
            dark.promoTile.badgeFill.lerp(light.promoTile.badgeFill, 0.5));
  EXPECT_EQ(half.recentRow.label.color, dark.ink.lerp(light.ink, 0.5));
  EXPECT_EQ(half.throughputChart.download,
            dark.throughputChart.download.lerp(light.throughputChart.download, 0.5));
  EXPECT_EQ(half.chartLegend.name.color, dark.muted.lerp(light.muted, 0.5));
  EXPECT_EQ(half.home.availability.color,
            dark.home.availability.color.lerp(light.home.availability.color, 0.5));
  // Scheme roles are interpolated too, including those that come from the generated scheme.
  EXPECT_EQ(
      half.role(MaterialRole::errorContainer),
      dark.role(MaterialRole::errorContainer).lerp(light.role(MaterialRole::errorContainer), 0.5));
  // The orbit's colours too, the neutral disc and the status tones included.
  EXPECT_EQ(half.orbit.mode(1).discStops[0],
            dark.orbit.mode(1).discStops[0].lerp(light.orbit.mode(1).discStops[0], 0.5));
  // Mode 2 is connected, whose accent is teal. The argument of teal() is true for the dark tone.
  EXPECT_EQ(half.orbit.mode(2).accent, V2Palette::teal(true).lerp(V2Palette::teal(false), 0.5));
}

// The orbit control's colours by mode (idle, connecting, connected, disconnecting, failed,
// paused), in both themes: the theme's own roles where the table names them, the fixed glows and
// gradients otherwise.
TEST(V2Theme, OrbitColoursByMode) {
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const V2Theme t = dark ? V2Theme::dark() : V2Theme::light();
    // The neutral disc has two stops and is shared by connecting and disconnecting, which differ
    // only in their icon.
    const std::vector<Color> neutral =
        dark ? std::vector{Color::rgb(0x2A3142), Color::rgb(0x121722)}
             : std::vector{Color::rgb(0xFFFFFF), Color::rgb(0xECE8E2)};
    // The failed disc uses this one colour for both stops, which gives a flat fill while keeping
    // the form of a gradient.
    const Color container = t.role(MaterialRole::errorContainer);
    struct Row {
      Color accent;
      Color glow;
      std::vector<Color> stops;
      Color content;
      V2Icon icon;
    };
    // The position in this array is the mode number, so the rows must stay in the order idle,
    // connecting, connected, disconnecting, failed, paused.
    const Row rows[] = {
        {t.accent,
         Color::rgb(0xFF7A45),
         {Color::rgb(0xFF9A62), Color::rgb(0xE8622A), Color::rgb(0xC9501C)},
         Color::rgb(0xFFFFFF),
         V2Icon::power},
        {t.accent, Color::rgb(0xFF7A45), neutral, t.ink, V2Icon::close},
        {V2Palette::teal(dark),
         Color::rgb(0x2DD4BF),
         {Color::rgb(0x7FF0DF), Color::rgb(0x14B8A6), Color::rgb(0x0D8F80)},
         Color::rgb(0x14110C),
         V2Icon::power},
        {t.accent, Color::rgb(0xFF7A45), neutral, t.ink, V2Icon::hourglass},
        {t.error,
         t.error,
         {container, container},
         t.role(MaterialRole::onErrorContainer),
         V2Icon::refresh},
        {V2Palette::amber(dark),
         Color::rgb(0xF59E0B),
         {Color::rgb(0xFFD08A), Color::rgb(0xF59E0B), Color::rgb(0xB45309)},
         Color::rgb(0x14110C),
         V2Icon::power},
    };
    // The bound has to match the number of rows and modes. The trace inside adds the mode number
    // to a failure, since the expectations carry no message.
    for (int m = 0; m < 6; ++m) {
      SCOPED_TRACE(m);
      const V2OrbitModeStyle& s = t.orbit.mode(m);
      const Row& row = rows[m];
      EXPECT_EQ(s.accent, row.accent);
      EXPECT_EQ(s.glow, row.glow);
      // Comparing whole vectors also checks the number of stops: three for idle, connected and
      // paused, two for the others.
      EXPECT_EQ(s.discStops, row.stops);
      EXPECT_EQ(s.content, row.content);
      EXPECT_EQ(s.icon, row.icon);
    }
    EXPECT_EQ(t.orbit.line, t.ink);
    // The disc's border is much fainter in the dark theme, 0.16 against 0.5.
    EXPECT_EQ(t.orbit.discBorderAlpha, dark ? 0.16 : 0.5);
    EXPECT_EQ(t.orbit.headline.weight, 700);
    EXPECT_EQ(t.orbit.caption.color, t.muted);
  }
}

// Pins the literal tones, because other tests compare against V2Palette itself and would follow a
// wrong value without failing.
TEST(V2Palette, TonesByBrightness) {
  EXPECT_EQ(V2Palette::teal(true), Color::rgb(0x2DD4BF));
  EXPECT_EQ(V2Palette::teal(false), Color::rgb(0x0F766E));
  EXPECT_EQ(V2Palette::amber(true), Color::rgb(0xFFC55C));
  EXPECT_EQ(V2Palette::amber(false), Color::rgb(0x9A5B00));
}

TEST(V2Motion, TwoHundredMillisecondsUnlessThePlatformOrAssistiveTechnologyAsksForNone) {
  struct Case {
    bool animations, accessible;
    long long ms;
  };
  // All four combinations are listed. Only animations on with the accessible flag off gives 200
  // ms, and either setting alone is enough to bring the time to zero.
  for (const Case& c :
       {Case{true, false, 200}, Case{false, false, 0}, Case{true, true, 0}, Case{false, true, 0}}) {
    // Both flags are printed on failure, so "11" means the row with animations and accessible both
    // true.
    EXPECT_EQ(v2Motion(MotionSettings{c.animations, c.accessible}).count(), c.ms)
        << c.animations << c.accessible;
  }
}

}  // namespace
}  // namespace quillmere::ui::design
