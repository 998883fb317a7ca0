// The window program at the display scale the system is set to (the DPI in the value LogPixels of
// HKCU "Control Panel\Desktop", 96 when it is not set), as the host runs it: its screen and window
// scale, the title bar's buttons and drag area answer real pointer input where they are drawn, no
// text is cut off, and the logo and the flags are drawn from the PNG rendering made for the scale,
// never from a smaller one blown up. One window serves every case; pictures of each section go to
// the test output, in a folder named after the DPI.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "catalog/servers_notifier.h"
#include "demo_places.h"
#include "ui/asset_loading/asset_files.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/screens/frame/v2_shell.h"
#include "ui/section/app_section.h"
#include "window_program_windows.h"

namespace quillmere::shell {
namespace {

providers::ProviderContainer* gContainer = nullptr;
bool gWithCatalog = false;

int systemDpi() {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS)
    return 96;
  return static_cast<int>(value);
}

double expectedRatio() {
  return systemDpi() / 96.0;
}

QString pictureFolder() {
  const QString folder =
      QString::fromUtf8(QM_TEST_OUTPUT_DIR) + "/display_scale/" + QString::number(systemDpi());
  QDir().mkpath(folder);
  return folder;
}

HWND windowHandle(QWidget* window) {
  return reinterpret_cast<HWND>(window->winId());
}

// Where the centre of `widget` is on the screen, in device pixels, worked out from the native
// window's client area and the scale, not from Qt's own mapping.
POINT devicePointOf(QWidget* widget, QPoint offset = {}) {
  QWidget* window = widget->window();
  const QPoint local = widget->mapTo(window, widget->rect().center() + offset);
  const double ratio = window->devicePixelRatioF();
  POINT point{static_cast<LONG>(std::floor(local.x() * ratio)),
              static_cast<LONG>(std::floor(local.y() * ratio))};
  ::ClientToScreen(windowHandle(window), &point);
  return point;
}

// Real pointer input, as the mouse gives it.
void moveTo(POINT point) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>((point.x * 65535.0 + width / 2) / (width - 1));
  input.mi.dy = static_cast<LONG>((point.y * 65535.0 + height / 2) / (height - 1));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &input, sizeof input);
}
void button(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &input, sizeof input);
}
void clickAt(POINT point) {
  moveTo(point);
  QApplication::processEvents();
  button(true);
  QApplication::processEvents();
  button(false);
  QApplication::processEvents();
}

void bringForward(QWidget* window) {
  ::SetForegroundWindow(windowHandle(window));
  ::BringWindowToTop(windowHandle(window));
  settle();
}

// A system move of the window asked for through WM_SYSCOMMAND, noted and kept from Wine's modal
// move loop.
class MoveRequests final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (type != "windows_generic_MSG") return false;
    const MSG& msg = *static_cast<const MSG*>(message);
    if (msg.message != WM_SYSCOMMAND || (msg.wParam & 0xFFF0) != SC_MOVE) return false;
    ++count;
    if (result != nullptr) *result = 0;
    return true;
  }
  int count = 0;
};

ui::MainWindow& window() {
  ui::MainWindow* shown = mainWindow();
  EXPECT_NE(shown, nullptr);
  return *shown;
}

template <class T>
T* child(const char* name) {
  QWidget* found = window().findChild<QWidget*>(QString::fromLatin1(name));
  return dynamic_cast<T*>(found);
}

TEST(DisplayScale, TheScreenAndTheWindowScaleByTheSystemsDpi) {
  const double ratio = expectedRatio();
  EXPECT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), ratio);
  ui::MainWindow& shown = window();
  EXPECT_DOUBLE_EQ(shown.devicePixelRatioF(), ratio);
  RECT client{};
  ASSERT_TRUE(::GetClientRect(windowHandle(&shown), &client));
  EXPECT_NEAR(client.right - client.left, shown.width() * ratio, 1.0);
  EXPECT_NEAR(client.bottom - client.top, shown.height() * ratio, 1.0);
  // The window lies on the screen, whole.
  RECT frame{};
  ASSERT_TRUE(::GetWindowRect(windowHandle(&shown), &frame));
  EXPECT_GE(frame.left, 0);
  EXPECT_GE(frame.top, 0);
  EXPECT_LE(frame.right, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(frame.bottom, ::GetSystemMetrics(SM_CYSCREEN));
}

// Every text of the section on screen is as tall as its lines, and a one-line text is not cut
// with an ellipsis.
void expectNoTextCutOff(const char* section) {
  int checked = 0;
  for (QWidget* widget : window().findChildren<QWidget*>()) {
    // V2Text has no meta-object of its own: findChildren would match any widget.
    auto* text = dynamic_cast<ui::design::V2Text*>(widget);
    if (text == nullptr || !text->isVisible() || text->text().isEmpty() || text->width() <= 0)
      continue;
    SCOPED_TRACE(std::string(section) + ": \"" + text->text().toStdString() + "\"");
    if (text->hasHeightForWidth()) {
      EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    } else {
      EXPECT_GE(text->width(), text->sizeHint().width());
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << section;
}

TEST(DisplayScale, EverySectionFadesInWithItsTextsWholeAndIsPictured) {
  if (gWithCatalog) {
    ASSERT_TRUE(processUntil(
        [] { return !gContainer->read(catalog::serversProvider).eligible().empty(); }));
  }
  auto sections = gContainer->read(ui::sectionProvider.notifier());
  const std::pair<ui::AppSection, const char*> all[] = {{ui::AppSection::home, "home"},
                                                        {ui::AppSection::servers, "locations"},
                                                        {ui::AppSection::settings, "settings"}};
  auto* area = dynamic_cast<ui::V2SectionArea*>(child<QWidget>("section-area"));
  ASSERT_NE(area, nullptr);
  for (const auto& [section, name] : all) {
    const bool change = gContainer->read(ui::sectionProvider) != section;
    sections->set(section);
    // A change of section cross-fades from what the window showed, at this scale too.
    if (change) {
      EXPECT_TRUE(processUntil([&] { return area->isFading(); })) << name;
    }
    EXPECT_TRUE(processUntil([&] { return !area->isFading(); })) << name;
    settle();
    expectNoTextCutOff(name);
    window().grab().save(pictureFolder() + "/" + QString::fromLatin1(name) + ".png");
  }
  sections->set(ui::AppSection::home);
  settle();
}

// What `widget` paints by itself on a transparent picture of its size in device pixels.
QImage paintedAlone(QWidget* widget, double ratio) {
  QImage image((QSizeF(widget->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  widget->render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

// A rendering of `svg` for `box` at `scale`, fitted into the box at `ratio`, as a picture of
// the box's size in device pixels.
QImage fromRendering(const std::string& svg, ui::AssetBox box, int scale, double ratio) {
  const QImage rendering(
      ui::design::assetPath(QString::fromStdString(ui::pngAssetPath(svg, box, scale))));
  EXPECT_FALSE(rendering.isNull()) << ui::pngAssetPath(svg, box, scale);
  const QSize pixels(static_cast<int>(std::lround(box.width * ratio)),
                     static_cast<int>(std::lround(box.height * ratio)));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const ui::FittedRect fitted =
      ui::fitCentred(rendering.width(), rendering.height(), pixels.width(), pixels.height());
  painter.drawImage(QRectF(fitted.x, fitted.y, fitted.width, fitted.height), rendering);
  return image;
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size()) return 255;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int largest = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int column = 0; column < x.width(); ++column) {
      largest = std::max({largest, std::abs(qRed(p[column]) - qRed(q[column])),
                          std::abs(qGreen(p[column]) - qGreen(q[column])),
                          std::abs(qBlue(p[column]) - qBlue(q[column])),
                          std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
    }
  }
  return largest;
}

TEST(DisplayScale, TheLogoAndTheFlagsAreDrawnFromTheRenderingForTheScale) {
  const double ratio = expectedRatio();
  const int scale = ui::pngAssetScale(ratio);
  EXPECT_GE(scale, ratio);

  // The title bar's logo, as it paints itself, is the rendering for the scale fitted into its
  // box, and visibly not the 1× one blown up.
  QWidget* logo = child<QWidget>("title-bar-brand-logo");
  ASSERT_NE(logo, nullptr);
  const std::string svg = "icons/logo_mark.svg";
  const ui::AssetBox box{logo->width(), logo->height()};
  const QImage painted = paintedAlone(logo, ratio);
  painted.save(pictureFolder() + "/logo.png");
  EXPECT_LE(largestDifference(painted, fromRendering(svg, box, scale, ratio)), 2);
  if (ratio > 1) {
    EXPECT_GT(largestDifference(painted, fromRendering(svg, box, 1, ratio)), 40);
  }

  // Every box a flag is rendered for has the rendering for the scale, at its full size.
  for (const std::string flag : {"icons/flags/de.svg", "icons/flags/gb.svg"}) {
    const auto boxes = ui::renderedAssetBoxes(flag);
    ASSERT_FALSE(boxes.empty()) << flag;
    for (const ui::AssetBox& flagBox : boxes) {
      const ui::AssetFile file = ui::chooseAssetFile(flag, flagBox, ratio, false, boxes);
      SCOPED_TRACE(file.path);
      EXPECT_EQ(file.scale, scale);
      EXPECT_EQ(QImage(ui::design::assetPath(QString::fromStdString(file.path))).size(),
                QSize(flagBox.width * scale, flagBox.height * scale));
    }
  }
}

TEST(DisplayScale, TheTitleBarsButtonsAndDragAreaAnswerWhereTheyAreDrawn) {
  ui::MainWindow& shown = window();
  const HWND handle = windowHandle(&shown);
  bringForward(&shown);

  // The theme toggle.
  auto* toggle = child<QWidget>("title-theme-toggle");
  ASSERT_NE(toggle, nullptr);
  const bool dark = ui::design::V2ThemeHost::instance().targetIsDark();
  clickAt(devicePointOf(toggle));
  EXPECT_TRUE(
      processUntil([&] { return ui::design::V2ThemeHost::instance().targetIsDark() != dark; }));

  // Maximise, then restore with the same button where it is drawn then.
  clickAt(devicePointOf(child<QWidget>("title-maximise")));
  EXPECT_TRUE(processUntil([&] { return ::IsZoomed(handle) != FALSE; }));
  settle();
  clickAt(devicePointOf(child<QWidget>("title-maximise")));
  EXPECT_TRUE(processUntil([&] { return ::IsZoomed(handle) == FALSE; }));
  settle();

  // A press on the drag area that moves asks the system to move the window.
  MoveRequests moves;
  QApplication::instance()->installNativeEventFilter(&moves);
  QWidget* drag = child<QWidget>("title-bar-drag-area");
  ASSERT_NE(drag, nullptr);
  const POINT from = devicePointOf(drag);
  moveTo(from);
  QApplication::processEvents();
  button(true);
  QApplication::processEvents();
  for (int step = 1; step <= 6; ++step) {
    moveTo(POINT{from.x + 5 * step, from.y});
    QApplication::processEvents();
  }
  EXPECT_TRUE(processUntil([&] { return moves.count > 0; }));
  button(false);
  settle();
  QApplication::instance()->removeNativeEventFilter(&moves);

  // Minimise, last: the window then goes to the task bar.
  clickAt(devicePointOf(child<QWidget>("title-minimise")));
  EXPECT_TRUE(processUntil([&] { return ::IsIconic(handle) != FALSE; }));
  ::ShowWindow(handle, SW_RESTORE);
  settle();
}

}  // namespace
}  // namespace quillmere::shell

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<quillmere::providers::Override> overrides = quillmere::shell::windowOverrides();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    std::string error;
    const auto places = quillmere::demo::takePlaces(args, &error);
    auto api = places ? quillmere::demo::placeOverrides(*places, &error) : std::nullopt;
    if (!api) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    for (auto& o : *api)
      overrides.push_back(std::move(o));
    quillmere::shell::gWithCatalog = true;
  }
  int result = 1;
  const int code = quillmere::shell::runDesktopApp(
      {}, std::move(overrides), [&](quillmere::providers::ProviderContainer& container) {
        quillmere::shell::gContainer = &container;
        QTimer::singleShot(0, [&] {
          result = RUN_ALL_TESTS();
          QCoreApplication::exit(0);
        });
      });
  return code != 0 ? code : result;
}
