// The system's appearance as the Windows build reads it, under Wine: the app mode in the registry
// value AppsUseLightTheme, read again when the system broadcasts WM_SETTINGCHANGE, and the
// client-area animation setting, followed when SystemParametersInfo announces its change. The
// broadcasts reach the program through a top-level window, as they reach the product's. Then the
// window program as the host runs it, in "System" mode: its theme and its title bar follow the
// app mode while it runs, and its theme change follows the animation setting.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/windows/title_bar_filter.h"
#include "platform/qt/qt_motion_preferences.h"
#include "shell/qt/qt_platform_appearance.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/style/v2_theme.h"
#include "window_program_windows.h"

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

void setClientAreaAnimation(bool enabled) {
  ASSERT_TRUE(::SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                                      reinterpret_cast<PVOID>(static_cast<INT_PTR>(enabled)),
                                      SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
}

bool clientAreaAnimation() {
  BOOL enabled = TRUE;
  ::SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0);
  return enabled != FALSE;
}

struct SystemAppearanceTest : ::testing::Test {
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(200, 100);
    window->show();
    animation = clientAreaAnimation();
  }
  void TearDown() override {
    setClientAreaAnimation(animation);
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

  setClientAreaAnimation(false);
  ASSERT_TRUE(processUntil([&] { return observer.features == 1; }));
  EXPECT_TRUE(appearance.animationsDisabled());
  EXPECT_EQ(motionCalls, 1);
  setClientAreaAnimation(true);
  ASSERT_TRUE(processUntil([&] { return observer.features == 2; }));
  EXPECT_FALSE(appearance.animationsDisabled());
  appearance.removeObserver(&observer);
  appearance.setChangeCallback(nullptr);
}

// The attribute numbers asked for, and what each call was given; a system before Windows 10 20H1
// refuses the newer number.
std::vector<std::pair<DWORD, BOOL>> gAttributeCalls;
bool gRefuseNewerNumber = false;
HRESULT WINAPI olderOrNewerSystem(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  if (size != sizeof(BOOL)) return E_INVALIDARG;
  gAttributeCalls.emplace_back(attribute, *static_cast<const BOOL*>(value));
  return gRefuseNewerNumber && attribute == host::kImmersiveDarkModeAttribute ? E_INVALIDARG : S_OK;
}

TEST_F(SystemAppearanceTest, TheTitleBarIsAskedByTheNumberTheSystemKnows) {
  const HWND hwnd = reinterpret_cast<HWND>(window->winId());
  setAppMode(0);
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "before 20H1" : "20H1 and later");
    gAttributeCalls.clear();
    gRefuseNewerNumber = older;
    EXPECT_EQ(host::ApplyTitleBarTheme(hwnd, olderOrNewerSystem), 0);
    std::vector<std::pair<DWORD, BOOL>> expected{{host::kImmersiveDarkModeAttribute, TRUE}};
    if (older) expected.emplace_back(host::kImmersiveDarkModeAttributeBefore20H1, TRUE);
    EXPECT_EQ(gAttributeCalls, expected);
  }
}

// What the host's title bar filter asked of the desktop window manager: the window and whether
// its title bar is to be dark.
std::vector<std::pair<HWND, BOOL>> gTitleBarCalls;
HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  if (attribute == host::kImmersiveDarkModeAttribute && size == sizeof(BOOL))
    gTitleBarCalls.emplace_back(window, *static_cast<const BOOL*>(value));
  return S_OK;
}
host::TitleBarFilter gTitleBar(recordAttribute);
HWND gAppWindow = nullptr;
void onAppWindow(void* native) {
  gAppWindow = static_cast<HWND>(native);
  gTitleBar.follow(gAppWindow);
}

// Whether the window shows the page of the dark (or light) theme, settled: the theme on screen
// is that theme's, and the window's title bar strip is drawn in it.
bool showsSettled(bool dark) {
  const ui::design::V2Theme target =
      dark ? ui::design::V2Theme::dark() : ui::design::V2Theme::light();
  const ui::design::V2Theme& now = ui::design::V2ThemeHost::instance().current();
  if (now.isDark != dark || !(now.pageBackground == target.pageBackground)) return false;
  ui::MainWindow* window = mainWindow();
  if (window == nullptr) return false;
  const QColor strip = window->grab(QRect(240, 10, 20, 20)).toImage().pixelColor(10, 10);
  return dark ? strip.lightness() < 90 : strip.lightness() > 180;
}

// The last title bar preference asked for the app's window: dark, light, or none.
std::optional<BOOL> lastTitleBar() {
  if (gTitleBarCalls.empty() || gTitleBarCalls.back().first != gAppWindow) return std::nullopt;
  return gTitleBarCalls.back().second;
}

TEST(SystemThemeWindow, TheRunningWindowFollowsTheAppModeItsTitleBarAndTheAnimationSetting) {
  const bool animation = clientAreaAnimation();
  setClientAreaAnimation(true);
  setAppMode(1);
  gTitleBarCalls.clear();
  setNativeWindowHook(onAppWindow);
  QApplication::instance()->installNativeEventFilter(&gTitleBar);

  const QString pictures = QString::fromUtf8(QM_TEST_OUTPUT_DIR) + "/system_theme";
  QDir().mkpath(pictures);
  auto picture = [&](const char* name) {
    settle();
    if (ui::MainWindow* window = mainWindow())
      window->grab().save(pictures + "/" + QString::fromLatin1(name) + ".png");
  };

  const auto drive = [&] {
    // Light at start: the first frame and the title bar follow the app mode.
    ASSERT_NE(gAppWindow, nullptr);
    ASSERT_TRUE(processUntil([] { return showsSettled(false); }));
    EXPECT_EQ(lastTitleBar(), std::optional<BOOL>(FALSE));
    picture("system-light");

    // Dark while it runs: the change is animated (it has begun, not ended, when the announcement
    // has been handled), then settles; the title bar is asked for dark again.
    setAppMode(0);
    EXPECT_TRUE(ui::design::V2ThemeHost::instance().targetIsDark());
    EXPECT_FALSE(ui::design::V2ThemeHost::instance().current().pageBackground ==
                 ui::design::V2Theme::dark().pageBackground);
    EXPECT_EQ(lastTitleBar(), std::optional<BOOL>(TRUE));
    ASSERT_TRUE(processUntil([] { return showsSettled(true); }));
    picture("system-dark");

    // With the system's client-area animations off, the next change shows at once.
    setClientAreaAnimation(false);
    ASSERT_TRUE(processUntil([] { return !clientAreaAnimation(); }));
    QApplication::processEvents();
    setAppMode(1);
    EXPECT_TRUE(ui::design::V2ThemeHost::instance().current().pageBackground ==
                ui::design::V2Theme::light().pageBackground);
    EXPECT_TRUE(processUntil([] { return showsSettled(false); }));
    EXPECT_EQ(lastTitleBar(), std::optional<BOOL>(FALSE));

    // A change of the accent colours alone applies the title bar preference again too.
    const std::size_t calls = gTitleBarCalls.size();
    const DWORD dark = 0;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD,
                                &dark, sizeof dark),
              ERROR_SUCCESS);
    ::SendMessageW(gAppWindow, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    EXPECT_EQ(gTitleBarCalls.size(), calls + 1);
    EXPECT_EQ(lastTitleBar(), std::optional<BOOL>(TRUE));
  };

  int code = runDesktopApp({}, windowOverrides(), [&](providers::ProviderContainer&) {
    QTimer::singleShot(0, [&] {
      drive();
      QCoreApplication::exit(0);
    });
  });
  EXPECT_EQ(code, 0);
  QApplication::instance()->removeNativeEventFilter(&gTitleBar);
  setNativeWindowHook(nullptr);
  setClientAreaAnimation(animation);
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
}

}  // namespace
}  // namespace quillmere::shell

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
