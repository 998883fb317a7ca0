// The shell's presenters: the navigation items and the theme toggle, as tables.
#include <gtest/gtest.h>

#include "ui/presenters/navigation_presenter.h"
#include "ui/presenters/theme_toggle_presenter.h"

namespace quillmere::ui {
namespace {

using design::V2Icon;
using settings::AppThemeMode;
using settings::Brightness;

// The first item's face depends on the connection, and the selection on the section. Home appears
// with both connection states, so a label or icon taken from the current section would fail one of
// its two rows.
TEST(NavigationModel, ItemsLabelsIconsAndSelection) {
  struct Case {
    AppSection current;
    bool connected;
    const char* firstLabel;
    V2Icon firstIcon;
    // Index of the one item expected to be selected. The loop compares it with all three
    // positions, so a second selected item fails too.
    int selected;
  };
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
      EXPECT_EQ(item.key, "navigation-" + std::to_string(i));
      // The items must keep the order of kAppSections, because keys and sections are both checked
      // by position: index 1 gives "navigation-1" and the second section.
      EXPECT_EQ(item.section, kAppSections[static_cast<std::size_t>(i)]);
      EXPECT_EQ(item.selected, i == c.selected) << i;
    }
  }
}

// Each of the three modes meets both system brightnesses. A fixed mode ignores the system, while
// the system mode follows it.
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
    // The computed value, not the table's, goes on to the toggle, so the two functions are tested
    // as a chain.
    const bool dark = themeShowsDark(c.mode, c.system);
    EXPECT_EQ(dark, c.dark);
    const ThemeToggleModel model = themeToggleModel(dark);
    EXPECT_EQ(model.tooltip, c.tooltip);
    EXPECT_EQ(model.onPress, c.stores);
    // The icon shows where a press leads, not the present theme: a dark screen offers the light
    // icon.
    EXPECT_EQ(model.icon, dark ? V2Icon::lightMode : V2Icon::darkMode);
  }
}

}  // namespace
}  // namespace quillmere::ui
