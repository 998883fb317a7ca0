// The settings screen, driven by key on Qt's offscreen platform.
#include <QAccessible>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "recording_screen_actions.h"
#include "screens_fixture.h"
#include "service/readiness_failure.h"
#include "ui/elements/page_scroll_bar.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_chip.h"
#include "ui/elements/v2_switch.h"
#include "ui/elements/v2_text.h"
#include "ui/screens/settings/v2_settings.h"

namespace quillmere::ui::testing {
namespace {

// Drives the settings screen by object key: every test calls open(), clicks widgets with the
// mouse, and reads back their texts and states. The fixture records the checks the screen starts
// in updateChecks and readinessChecks, and they finish only when a test completes the latest one
// by hand, which lets the busy state be examined. settle() follows each step so that the screen
// has caught up before the next expectation.
json::Json threeLocations() {
  return json::Json::array(
      {goodEntry(7, "de", "Frankfurt"), goodEntry(8, "fr", "Paris"), goodEntry(9, "gb", "London")});
}

class SettingsScreenTest : public ScreensTest {
 protected:
  void open() {
    // The screen is built on the fixture's container, so it works on the same providers that the
    // tests read and write directly.
    screen = std::make_unique<V2Settings>(*container);
    screen->resize(900, 1400);
    screen->show();
    settle();
  }
  // The key must belong to an existing V2Text, because the result is used at once. button()
  // returns the pointer itself, which is null for an unknown key.
  QString line(const char* key) { return screen->findChild<design::V2Text*>(key)->text(); }
  design::V2Button* button(const char* key) { return screen->findChild<design::V2Button*>(key); }

  // As a member of the derived class it is destroyed before the members of ScreensTest.
  std::unique_ptr<V2Settings> screen;
};

TEST_F(SettingsScreenTest, CheckUpdatesIsDisabledDuringTheCheckAndTheLineKeepsItsText) {
  open();
  // Opening the screen starts the first check without a press. The assertion stops the test here
  // if there is none, since back() needs an element.
  ASSERT_EQ(updateChecks.size(), 1u);
  EXPECT_EQ(line("settings-update-status"), "Checking for updates…");
  EXPECT_FALSE(button("settings-check-updates")->isEnabled());
  updateChecks.back().complete(update::UpdateInfo::fallback());
  settle();
  const QString later = QString::fromUtf8(
      "We’ll check for updates again soon. You’ll see it here when a new version is ready.");
  EXPECT_EQ(line("settings-update-status"), later);
  ASSERT_TRUE(button("settings-check-updates")->isEnabled());

  // From the second check on, the line keeps the earlier result and only the disabled button shows
  // that work is running. "Checking for updates…" is expected only while there is no result yet.
  QTest::mouseClick(button("settings-check-updates"), Qt::LeftButton);
  settle();
  EXPECT_EQ(updateChecks.size(), 2u);
  EXPECT_FALSE(button("settings-check-updates")->isEnabled());
  EXPECT_EQ(line("settings-update-status"), later);
  // A second press while the check runs does nothing.
  QTest::mouseClick(button("settings-check-updates"), Qt::LeftButton);
  settle();
  EXPECT_EQ(updateChecks.size(), 2u);
  updateChecks.back().complete(update::UpdateInfo::fallback());
  settle();
  EXPECT_TRUE(button("settings-check-updates")->isEnabled());
}

TEST_F(SettingsScreenTest, CheckServiceShowsTheFailureTextAndKeepsItWhileRechecking) {
  open();
  EXPECT_EQ(line("settings-service-status"), "Checking the protected service…");
  EXPECT_FALSE(button("settings-check-service")->isEnabled());
  // Both parts of the exception reach the user: pipeOpen and 2 become "(pipeOpen, Win32 2)" in the
  // status line.
  readinessChecks.back().completeError(
      std::make_exception_ptr(service::ReadinessException(service::ReadinessFailure::pipeOpen, 2)));
  settle();
  const QString failed = "Unavailable · Verification failed (pipeOpen, Win32 2).";
  EXPECT_EQ(line("settings-service-status"), failed);
  QTest::mouseClick(button("settings-check-service"), Qt::LeftButton);
  settle();
  // One check comes from opening and one from the press. Without the second, back() below would
  // complete the first check again.
  ASSERT_EQ(readinessChecks.size(), 2u);
  EXPECT_EQ(line("settings-service-status"), failed);
  EXPECT_FALSE(button("settings-check-service")->isEnabled());
  readinessChecks.back().complete(service::ServiceReadiness::available);
  settle();
  EXPECT_EQ(line("settings-service-status"),
            "Ready · The QuillmereVPN service is running and secure.");
}

TEST_F(SettingsScreenTest, ThemeChipsSwitchesAndTheirWords) {
  auto settingsNotifier = container->read(settings::settingsProvider.notifier());
  // Set before open() so that the system chip is the selected one when the screen first appears.
  settingsNotifier->setThemeMode(settings::AppThemeMode::system);
  open();
  // The chip pointers are kept across theme changes, so the screen must update these widgets in
  // place and not rebuild them.
  auto* system = screen->findChild<design::V2Chip*>("settings-theme-system");
  auto* dark = screen->findChild<design::V2Chip*>("settings-theme-dark");
  EXPECT_TRUE(system->isSelected());
  QTest::mouseClick(dark, Qt::LeftButton);
  settle();
  // Reading the provider shows that the click changed the setting itself and not just the look of
  // the chip.
  EXPECT_EQ(container->read(settings::settingsProvider).themeMode, settings::AppThemeMode::dark);
  EXPECT_TRUE(dark->isSelected());
  EXPECT_FALSE(system->isSelected());
  // Pressing the selected chip keeps it selected.
  QTest::mouseClick(dark, Qt::LeftButton);
  settle();
  EXPECT_TRUE(dark->isSelected());

  // The status word follows the switch: off gives "Available", on gives "Configured", and a
  // connection attempt turns that into "Connecting" further down.
  auto* killSwitch = screen->findChild<design::V2Switch*>("settings-kill-switch");
  EXPECT_FALSE(killSwitch->isChecked());
  EXPECT_EQ(line("settings-kill-switch-status"),
            "Available · Changes apply to your next connection.");
  QTest::mouseClick(killSwitch, Qt::LeftButton);
  settle();
  EXPECT_TRUE(container->read(settings::settingsProvider).killSwitch);
  EXPECT_EQ(line("settings-kill-switch-status"),
            "Configured · Changes apply to your next connection.");
  // Nothing in this test has touched DNS protection, so it is configured from the start.
  EXPECT_EQ(line("settings-dns-protection-status"),
            "Configured · Configured does not mean active.");
  auto* autoConnect = screen->findChild<design::V2Switch*>("settings-auto-connect");
  EXPECT_FALSE(autoConnect->isEnabled());
  EXPECT_FALSE(autoConnect->isChecked());

  // While connecting both switches stay usable.
  facade->answerConnects = false;
  // The locations must be loaded before currentEligible() can find one, as its result is
  // dereferenced. The entry made with 7 and "de" is looked up as "7" and "DE".
  loadCatalog(threeLocations());
  (void)container->read(connection::vpnProvider.notifier())
      ->connect(*servers().currentEligible("7", "DE"));
  settle();
  EXPECT_EQ(line("settings-kill-switch-status"),
            "Connecting · Changes apply to your next connection.");
  EXPECT_TRUE(killSwitch->isEnabled());
  EXPECT_TRUE(screen->findChild<design::V2Switch*>("settings-dns-protection")->isEnabled());
  loader.answer(threeLocations());
}

TEST_F(SettingsScreenTest, PrivacyLinkAboutBoxAndTheEmptySponsorSlot) {
  open();
  QTest::mouseClick(button("settings-privacy-policy"), Qt::LeftButton);
  // Guards the access to opened[0] and shows that one click opens one page.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::string(build::kPrivacyPolicyPage));

  // The slot exists in the widget tree even when empty, but is hidden and has no size, so it
  // leaves no gap.
  auto* slot = screen->findChild<SponsorSlot*>("settings-sponsor-slot");
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->isVisible());
  EXPECT_EQ(slot->size(), QSize(0, 0));

  QTest::mouseClick(screen->findChild<QWidget*>("settings-about"), Qt::LeftButton);
  // The box must be a descendant of the screen to be found here. It also has to open without
  // blocking, or mouseClick() would not return while it is shown.
  auto* about = screen->findChild<QMessageBox*>("settings-about-box");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->text().contains("QuillmereVPN"));
  EXPECT_TRUE(about->text().contains("1.2.48+54"));
  EXPECT_EQ(about->informativeText(),
            "Windows free guest VPN. Security readiness and real-device acceptance are required "
            "before public release.");
  about->close();
}

}  // namespace
}  // namespace quillmere::ui::testing
