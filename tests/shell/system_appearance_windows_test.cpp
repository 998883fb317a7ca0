// The system's appearance as the Windows build reads it, under Wine: the app mode in the registry
// value AppsUseLightTheme, read again when the system broadcasts WM_SETTINGCHANGE, and the
// client-area animation setting, followed when SystemParametersInfo announces its change. The
// broadcasts reach the program through a top-level window, as they reach the product's.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/qt/qt_motion_preferences.h"
#include "shell/qt/qt_platform_appearance.h"

namespace quillmere::shell {
namespace {

constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class CountingObserver final : public AppearanceObserver {
 public:
  void onPlatformBrightnessChanged() override { ++brightness; }
  void onAccessibilityFeaturesChanged() override { ++features; }
  int brightness = 0;
  int features = 0;
};

// Sets the app mode (none removes the value) as the system's settings do, and announces it. The
// broadcast is sent: it has reached this program's window when it returns.
void setAppMode(std::optional<DWORD> light) {
  if (light) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD,
                                &*light, sizeof(DWORD)),
              ERROR_SUCCESS);
  } else {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
  }
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_ABORTIFHUNG, 5000,
                        &result);
}

bool clientAreaAnimation() {
  BOOL enabled = TRUE;
  ::SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0);
  return enabled != FALSE;
}

// Processes events until `done` holds (at most 10 seconds of real time: the broadcasts are
// delivered at once, the bound only ends a broken run).
bool processUntil(const std::function<bool()>& done) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

struct SystemAppearanceTest : ::testing::Test {
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(200, 100);
    window->show();
    animation = clientAreaAnimation();
  }
  void TearDown() override {
    ::SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                            reinterpret_cast<PVOID>(static_cast<INT_PTR>(animation)),
                            SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
  }
  std::unique_ptr<QWidget> window;
  bool animation = true;
};

TEST_F(SystemAppearanceTest, TheAppModeIsReadAtStartAndAgainOnEachSettingsChange) {
  setAppMode(0);
  QtPlatformAppearance appearance(std::make_unique<platform::QtMotionPreferences>());
  EXPECT_EQ(appearance.brightness(), settings::Brightness::dark);
  CountingObserver observer;
  appearance.addObserver(&observer);

  setAppMode(1);
  ASSERT_TRUE(processUntil([&] { return observer.brightness == 1; }));
  EXPECT_EQ(appearance.brightness(), settings::Brightness::light);
  setAppMode(0);
  ASSERT_TRUE(processUntil([&] { return observer.brightness == 2; }));
  EXPECT_EQ(appearance.brightness(), settings::Brightness::dark);
  // A removed value keeps what was shown.
  setAppMode(std::nullopt);
  QApplication::processEvents();
  EXPECT_EQ(appearance.brightness(), settings::Brightness::dark);
  EXPECT_EQ(observer.brightness, 2);
  appearance.removeObserver(&observer);
}

TEST_F(SystemAppearanceTest, WithoutTheValueTheAppModeIsLight) {
  setAppMode(std::nullopt);
  QtPlatformAppearance appearance(std::make_unique<platform::QtMotionPreferences>());
  EXPECT_EQ(appearance.brightness(), settings::Brightness::light);
}

TEST_F(SystemAppearanceTest, TheAnimationSettingIsFollowed) {
  QtPlatformAppearance appearance(std::make_unique<platform::QtMotionPreferences>());
  CountingObserver observer;
  appearance.addObserver(&observer);
  int motionCalls = 0;
  appearance.setChangeCallback([&] { ++motionCalls; });

  ASSERT_TRUE(::SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                                      reinterpret_cast<PVOID>(static_cast<INT_PTR>(FALSE)),
                                      SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
  ASSERT_TRUE(processUntil([&] { return observer.features == 1; }));
  EXPECT_TRUE(appearance.animationsDisabled());
  EXPECT_EQ(motionCalls, 1);
  ASSERT_TRUE(::SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                                      reinterpret_cast<PVOID>(static_cast<INT_PTR>(TRUE)),
                                      SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
  ASSERT_TRUE(processUntil([&] { return observer.features == 2; }));
  EXPECT_FALSE(appearance.animationsDisabled());
  appearance.removeObserver(&observer);
  appearance.setChangeCallback(nullptr);
}

}  // namespace
}  // namespace quillmere::shell

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
