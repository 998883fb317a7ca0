// The decisions of the shared elements and of the shell's presenters, as tables.
#include <gtest/gtest.h>

#include "ui/presenters/navigation_presenter.h"
#include "ui/presenters/theme_toggle_presenter.h"
#include "ui/style/design_rules.h"

namespace quillmere::ui {
namespace {

using connection::ProtectionStatus;
using design::V2Icon;
using settings::AppThemeMode;
using settings::Brightness;

// Checks plain decision functions against tables of inputs and expected answers, without creating
// a widget. The first tests cover the rules shared by painted elements: latency bars, protection
// lines and country flags. The last two cover the presenters, which turn application state into
// the labels, icons and selection that the shell shows. Rows are independent of each other, so a
// new case needs only a new row.
TEST(LatencyBars, FilledBarsAtTheBoundaries) {
  // A boundary value belongs to the slower band: 349 gives three bars and 350 two, 899 two and 900
  // one. Zero and negative latencies fill none, while even 60000 keeps one.
  const std::pair<int, int> cases[] = {{-40, 0}, {0, 0},   {1, 3},   {349, 3},
                                       {350, 2}, {899, 2}, {900, 1}, {60000, 1}};
  for (auto [latency, bars] : cases)
    EXPECT_EQ(design::latencyFilledBars(latency), bars) << latency << " ms";
}

TEST(ProtectionLine, ToneIconAndWordOfEveryStatus) {
  struct Case {
    ProtectionStatus status;
    design::ProtectionTone tone;
    V2Icon icon;
    const char* word;
  };
  // Only the active status changes the icon; an error is told apart by its tone and word, with the
  // same shield as the muted ones.
  const Case cases[] = {
      {ProtectionStatus::active, design::ProtectionTone::teal, V2Icon::verifiedUser, "Active"},
      {ProtectionStatus::error, design::ProtectionTone::error, V2Icon::shield, "Error"},
      {ProtectionStatus::configured, design::ProtectionTone::muted, V2Icon::shield, "Configured"},
      {ProtectionStatus::available, design::ProtectionTone::muted, V2Icon::shield, "Available"},
      {ProtectionStatus::connecting, design::ProtectionTone::muted, V2Icon::shield, "Connecting"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(design::protectionTone(c.status), c.tone) << c.word;
    EXPECT_EQ(design::protectionIcon(c.status), c.icon) << c.word;
    EXPECT_EQ(connection::protectionStatusLabel(c.status), c.word);
  }
}

TEST(CountryFlag, OnlyTheSupportedCodesNameAFile) {
  const std::pair<const char*, const char*> supported[] = {
      {"gb", "gb"}, {"GB", "gb"}, {"Us", "us"}, {"ae", "ae"}, {"tr", "tr"}};
  for (auto [code, file] : supported) {
    // ASSERT and not EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(design::supportedFlagCode(code).has_value()) << code;
    EXPECT_EQ(*design::supportedFlagCode(code), file);
  }
  // Codes are matched whole: spaces are not trimmed, path pieces are refused, and "uk" does not
  // stand for "gb".
  for (const char* code : {"", "g", "gbr", "xx", "../x", "..", "g/", "gb ", " gb", "uk", "ZZ"})
    EXPECT_FALSE(design::supportedFlagCode(code).has_value()) << '"' << code << '"';
  // The explicit length keeps the zero byte in the view; built from the literal alone, it would
  // end after "g" and repeat a case above.
  EXPECT_FALSE(design::supportedFlagCode(std::string_view("g\0", 2)).has_value());
  // Adding or removing a flag means changing this count too.
  EXPECT_EQ(design::kSupportedFlagCodes.size(), 34u);
}

// An empty code and an unknown one are announced alike, so a wrong code is never read out.
TEST(CountryFlag, AnnouncedWithTheUpperCaseCodeOrAsNotSupplied) {
  EXPECT_EQ(design::flagAccessibleName("GB"), "Country flag GB");
  EXPECT_EQ(design::flagAccessibleName("gb"), "Country flag GB");
  EXPECT_EQ(design::flagAccessibleName(""), "Country flag not supplied");
  EXPECT_EQ(design::flagAccessibleName("xx"), "Country flag not supplied");
}

TEST(NavigationModel, ItemsLabelsIconsAndSelection) {
  struct Case {
    AppSection current;
    bool connected;
    const char* firstLabel;
    V2Icon firstIcon;
    int selected;
  };
  // The connection changes only the first item's label and icon, and the section only the
  // selection. With settings open while connected, item 0 says "Connected" but item 2 is selected.
  const Case cases[] = {
      {AppSection::home, false, "Connect", V2Icon::power, 0},
      {AppSection::servers, false, "Connect", V2Icon::power, 1},
      {AppSection::settings, true, "Connected", V2Icon::verifiedUser, 2},
      {AppSection::home, true, "Connected", V2Icon::verifiedUser, 0},
  };
  for (const Case& c : cases) {
    const NavigationModel items = navigationModel(c.current, c.connected);
    EXPECT_EQ(items[0].label, c.firstLabel);
    EXPECT_EQ(items[0].icon, c.firstIcon);
    EXPECT_EQ(items[1].label, "Locations");
    EXPECT_EQ(items[1].icon, V2Icon::globe);
    EXPECT_EQ(items[2].label, "Settings");
    EXPECT_EQ(items[2].icon, V2Icon::tune);
    for (int i = 0; i < 3; ++i) {
      const auto& item = items[static_cast<std::size_t>(i)];
      // Keys are numbered by position, so reordering the sections moves each key to another item.
      EXPECT_EQ(item.key, "navigation-" + std::to_string(i));
      EXPECT_EQ(item.section, kAppSections[static_cast<std::size_t>(i)]);
      EXPECT_EQ(item.selected, i == c.selected) << i;
    }
  }
}

TEST(ThemeToggle, FollowsTheThemeOnScreenInEveryModeAndBrightness) {
  struct Case {
    AppThemeMode mode;
    Brightness system;
    bool dark;
    const char* tooltip;
    AppThemeMode stores;
  };
  const Case cases[] = {
      {AppThemeMode::dark, Brightness::light, true, "Switch to light mode", AppThemeMode::light},
      {AppThemeMode::dark, Brightness::dark, true, "Switch to light mode", AppThemeMode::light},
      {AppThemeMode::light, Brightness::dark, false, "Switch to dark mode", AppThemeMode::dark},
      {AppThemeMode::light, Brightness::light, false, "Switch to dark mode", AppThemeMode::dark},
      {AppThemeMode::system, Brightness::dark, true, "Switch to light mode", AppThemeMode::light},
      {AppThemeMode::system, Brightness::light, false, "Switch to dark mode", AppThemeMode::dark},
  };
  for (const Case& c : cases) {
    // The system brightness counts only in system mode; the first four rows show the other modes
    // ignoring it.
    const bool dark = themeShowsDark(c.mode, c.system);
    EXPECT_EQ(dark, c.dark);
    const ThemeToggleModel model = themeToggleModel(dark);
    EXPECT_EQ(model.tooltip, c.tooltip);
    // A press stores the opposite of what is on screen as a fixed mode. System mode on a dark
    // system shows dark, so it stores light and stops following the system.
    EXPECT_EQ(model.onPress, c.stores);
    EXPECT_EQ(model.icon, dark ? V2Icon::lightMode : V2Icon::darkMode);
  }
}

}  // namespace
}  // namespace quillmere::ui
