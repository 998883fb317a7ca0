// The navigation shell offscreen: navigation and its model, the title bar's window buttons and
// drag area, the theme toggle, the section cross-fade, and the picture in both themes.
#include <QBackingStore>
#include <QDir>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "core/log/debug_log.h"
#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_assets.h"
#include "ui/screens/frame/main_window.h"
#include "ui/screens/frame/screen_registry.h"
#include "ui/screens/frame/v2_navigation_bar.h"
#include "ui/screens/frame/v2_shell.h"
#include "ui/screens/frame/v2_theme_binding.h"
#include "ui/screens/frame/v2_title_bar.h"
#include "ui/style/v2_palette.h"
#include "widget_fixture.h"

namespace quillmere::ui {
namespace {

using connection::VpnStatus;
using settings::AppThemeMode;
using settings::Brightness;
using testing::WidgetTest;

class FakeWindow final : public WindowControl {
 public:
  void minimise() override { ++minimised; }
  void maximise() override { maximised = true; }
  void restore() override { maximised = false; }
  bool isMaximised() const override { return maximised; }
  void close() override { ++closed; }
  void startDrag() override { ++drags; }
  bool maximised = false;
  int minimised = 0, closed = 0, drags = 0;
};

int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}
// How far the pixel has moved from the page colour in the direction of `glow`.
double towards(const QColor& page, const QColor& pixel, design::Color glow) {
  const QColor g = design::toQColor(glow);
  const double d[3] = {double(pixel.red() - page.red()), double(pixel.green() - page.green()),
                       double(pixel.blue() - page.blue())};
  const double v[3] = {double(g.red() - page.red()), double(g.green() - page.green()),
                       double(g.blue() - page.blue())};
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / length;
}

// Every paint event of the watched widgets, with the region it painted in `root`'s coordinates.
class PaintRecorder final : public QObject {
 public:
  explicit PaintRecorder(QWidget* root) : root_(root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>())
      child->installEventFilter(this);
  }
  struct Paint {
    QWidget* widget;
    QRegion region;
  };
  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* widget = static_cast<QWidget*>(watched);
      const QPoint offset = widget == root_ ? QPoint() : widget->mapTo(root_, QPoint());
      paints.push_back({widget, static_cast<QPaintEvent*>(event)->region().translated(offset)});
    }
    return false;
  }

 private:
  QWidget* root_;
};

// The device pixels that lie wholly inside `logical` at `ratio` (the same rectangle at 1).
QRect devicePixelsInside(const QRect& logical, qreal ratio) {
  const int left = static_cast<int>(std::ceil(logical.left() * ratio - 1e-9));
  const int top = static_cast<int>(std::ceil(logical.top() * ratio - 1e-9));
  const int right = static_cast<int>(std::floor((logical.right() + 1) * ratio + 1e-9)) - 1;
  const int bottom = static_cast<int>(std::floor((logical.bottom() + 1) * ratio + 1e-9)) - 1;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The device pixel at the middle of the logical pixel `logical`.
QPoint devicePixelOf(QPoint logical, qreal ratio) {
  return QPoint(static_cast<int>(std::floor((logical.x() + 0.5) * ratio)),
                static_cast<int>(std::floor((logical.y() + 0.5) * ratio)));
}

// A window that fits the smallest screen the window tests run on, at any display scale: 1920 by
// 1080 at 200 % is 960 by 540, and a frame needs room too.
constexpr QSize kFitsEveryScale(900, 480);

class ShellTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    design::V2ThemeHost::instance().setDark(true);
  }
  void TearDown() override {
    shell.reset();
    WidgetTest::TearDown();
  }
  void makeShell() {
    shell = std::make_unique<V2Shell>(*container, &window);
    shell->resize(1100, 800);
    shell->show();
    settle();
  }
  // Resizes the shell to `size` and puts it in the screen's top left corner, wholly on the screen.
  void placeOnScreen(QSize size) {
    shell->resize(size);
    shell->move(shell->screen()->availableGeometry().topLeft());
    settle();
    EXPECT_EQ(shell->size(), size) << "the window does not fit the screen";
  }
  template <class W = QWidget>
  W* find(const char* key) const {
    return shell->findChild<W*>(QString::fromLatin1(key));
  }
  AppSection section() const { return container->read(sectionProvider); }

  FakeWindow window;
  std::unique_ptr<V2Shell> shell;
};

TEST_F(ShellTest, StartsAtHomeAndANavigationItemChangesTheSection) {
  makeShell();
  EXPECT_EQ(section(), AppSection::home);
  auto* locations = find<V2NavigationItem>("navigation-1");
  ASSERT_NE(locations, nullptr);
  EXPECT_TRUE(design::isMarkedSelected(find("navigation-0")));
  QTest::mouseClick(locations, Qt::LeftButton);
  EXPECT_EQ(section(), AppSection::servers);
  settle();
  EXPECT_EQ(shell->sectionArea()->screen()->objectName(), "v2-locations");
  EXPECT_TRUE(design::isMarkedSelected(locations));
  EXPECT_FALSE(design::isMarkedSelected(find("navigation-0")));
  // Only one screen exists at a time: the home page was destroyed when it was left.
  EXPECT_EQ(find("v2-home"), nullptr);
  // Pressing the current item changes nothing: the same screen stays.
  QWidget* shown = shell->sectionArea()->screen();
  QTest::mouseClick(locations, Qt::LeftButton);
  settle();
  EXPECT_EQ(shell->sectionArea()->screen(), shown);
}

TEST_F(ShellTest, ConnectingWhileOnSettingsRelabelsTheFirstItemAndKeepsSettingsSelected) {
  makeShell();
  QTest::mouseClick(find("navigation-2"), Qt::LeftButton);
  settle();
  QWidget* settingsScreen = shell->sectionArea()->screen();
  auto* first = find<V2NavigationItem>("navigation-0");
  EXPECT_EQ(first->text(), "Connect");
  EXPECT_EQ(first->model().icon, design::V2Icon::power);

  setStatus(VpnStatus::connecting);
  settle();
  EXPECT_EQ(first->text(), "Connect");
  setStatus(VpnStatus::connected);
  settle();
  EXPECT_EQ(first->text(), "Connected");
  EXPECT_EQ(first->model().icon, design::V2Icon::verifiedUser);
  EXPECT_TRUE(design::isMarkedSelected(find("navigation-2")));
  EXPECT_FALSE(first->model().selected);
  EXPECT_EQ(shell->sectionArea()->screen(), settingsScreen);  // not rebuilt
  setStatus(VpnStatus::disconnecting);
  settle();
  EXPECT_EQ(first->text(), "Connect");
}

TEST_F(ShellTest, MaximiseOrRestoreAndTheDragArea) {
  makeShell();
  auto* maximise = find("title-maximise");
  ASSERT_NE(maximise, nullptr);
  EXPECT_EQ(maximise->toolTip(), "Maximise or restore");
  QTest::mouseClick(maximise, Qt::LeftButton);
  EXPECT_TRUE(window.maximised);
  QTest::mouseClick(maximise, Qt::LeftButton);
  EXPECT_FALSE(window.maximised);

  // A double click on the brand text does the same; pressing and moving starts a window drag.
  QWidget* drag = find("title-bar-drag-area");
  const QPoint onName = find("title-bar-brand-name")->geometry().center();
  QTest::mouseDClick(drag, Qt::LeftButton, {}, onName);
  EXPECT_TRUE(window.maximised);
  QTest::mouseDClick(drag, Qt::LeftButton, {}, onName);
  EXPECT_FALSE(window.maximised);
  const QPoint empty(drag->width() - 30, 20);  // the area reacts where it is empty, too
  QTest::mousePress(drag, Qt::LeftButton, {}, empty);
  QMouseEvent move(QEvent::MouseMove, empty + QPoint(30, 0),
                   drag->mapToGlobal(empty + QPoint(30, 0)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(drag, &move);
  QTest::mouseRelease(drag, Qt::LeftButton, {}, empty + QPoint(30, 0));
  EXPECT_EQ(window.drags, 1);

  EXPECT_EQ(find("title-minimise")->toolTip(), "Minimise");
  EXPECT_EQ(find("title-close")->toolTip(), "Close");
  QTest::mouseClick(find("title-minimise"), Qt::LeftButton);
  QTest::mouseClick(find("title-close"), Qt::LeftButton);
  EXPECT_EQ(window.minimised, 1);
  EXPECT_EQ(window.closed, 1);
  QWidget* logo = find("title-bar-brand-logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->accessibleName(), "QuillmereVPN logo");
}

TEST_F(ShellTest, ThemeToggleInSystemModeOnADarkSystemStoresLight) {
  makeContainer(Brightness::dark);
  container->read(settings::settingsProvider.notifier())->setThemeMode(AppThemeMode::system);
  design::V2ThemeBinding binding(*container);
  makeShell();
  auto* toggle = find("title-theme-toggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->toolTip(), "Switch to light mode");
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(container->read(settings::settingsProvider).themeMode, AppThemeMode::light);
  EXPECT_FALSE(design::V2ThemeHost::instance().targetIsDark());
  EXPECT_EQ(toggle->toolTip(), "Switch to dark mode");
  // The mode stays explicit: a later change of the system's brightness changes nothing.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(container->read(settings::settingsProvider).themeMode, AppThemeMode::dark);
  EXPECT_EQ(toggle->toolTip(), "Switch to light mode");
}

TEST_F(ShellTest, WithoutMotionANewSectionShowsAtOnceAndWithMotionItCrossFades) {
  makeShell();
  container->read(sectionProvider.notifier())->set(AppSection::settings);
  settle();
  EXPECT_FALSE(shell->sectionArea()->isFading());
  EXPECT_EQ(shell->sectionArea()->screen()->objectName(), "v2-settings");

  motion.set(true);
  container->read(sectionProvider.notifier())->set(AppSection::home);
  shell->flush();
  EXPECT_TRUE(shell->sectionArea()->isFading());
  EXPECT_EQ(shell->sectionArea()->screen()->objectName(), QStringLiteral("v2-home"));
  // The old screen waits hidden while its picture fades, and goes with the fade.
  QPointer<QWidget> old = find("v2-settings");
  const QWidget* const oldScreen = old.data();
  ASSERT_NE(oldScreen, nullptr);
  EXPECT_FALSE(oldScreen->isVisible());
  // Hiding the window stops the fade at once: nothing animates unseen.
  shell->hide();
  EXPECT_FALSE(shell->sectionArea()->isFading());
  EXPECT_EQ(old, nullptr);
  shell->show();
  motion.set(true);
  container->read(sectionProvider.notifier())->set(AppSection::settings);
  shell->flush();
  old = find("v2-home");
  ASSERT_NE(old, nullptr);
  shell->sectionArea()->fadeAnimation().setCurrentTime(100000);
  EXPECT_FALSE(shell->sectionArea()->isFading());
  EXPECT_EQ(old, nullptr);
}

// What the window shows in `widget`'s place: the pixels it last painted (its backing store), in
// device pixels, every one that `widget` covers even in part; the picture's device pixel ratio is
// the window's.
QImage shownPixels(QWidget& widget) {
  widget.window()->repaint();
  auto* image = static_cast<QImage*>(widget.window()->backingStore()->paintDevice());
  const qreal ratio = image->devicePixelRatio();
  const QRect logical(widget.mapTo(widget.window(), QPoint()), widget.size());
  const QRect device(QPoint(static_cast<int>(std::floor(logical.left() * ratio)),
                            static_cast<int>(std::floor(logical.top() * ratio))),
                     QPoint(static_cast<int>(std::ceil((logical.right() + 1) * ratio)) - 1,
                            static_cast<int>(std::ceil((logical.bottom() + 1) * ratio)) - 1));
  QImage shown = image->copy(device);
  shown.setDevicePixelRatio(ratio);
  return shown;
}

// The largest difference of one colour channel between `a` and the mean of `b` and `c`, or
// between `a` and `b` when `c` is null.
int largestDifference(const QImage& a, const QImage& b, const QImage& c = {}) {
  const QImage pa = a.convertToFormat(QImage::Format_RGB32);
  const QImage pb = b.convertToFormat(QImage::Format_RGB32);
  const QImage pc = c.isNull() ? pb : c.convertToFormat(QImage::Format_RGB32);
  int largest = 0;
  for (int y = 0; y < pa.height(); ++y) {
    const uchar* ra = pa.constScanLine(y);
    const uchar* rb = pb.constScanLine(y);
    const uchar* rc = pc.constScanLine(y);
    for (int i = 0; i < pa.width() * 4; ++i) {
      const double mean = (rb[i] + rc[i]) / 2.0;
      largest = std::max(largest, static_cast<int>(std::lround(std::abs(ra[i] - mean))));
    }
  }
  return largest;
}

// The cross-fade goes from what the window showed to the new screen: its first frame is the old
// screen exactly as it was (page background included; the new screen does not show through), its
// middle frame is half of each, and its end is the new screen alone. The middle frame is saved for
// people to look at.
TEST_F(ShellTest, TheCrossFadeGoesFromWhatTheWindowShowedToTheNewScreen) {
  makeShell();
  placeOnScreen(kFitsEveryScale);
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    motion.set(false);
    design::V2ThemeHost::instance().setDark(dark);
    container->read(sectionProvider.notifier())->set(AppSection::home);
    settle();
    motion.set(true);
    V2SectionArea& area = *shell->sectionArea();
    const QImage before = shownPixels(area);

    container->read(sectionProvider.notifier())->set(AppSection::settings);
    shell->flush();
    ASSERT_TRUE(area.isFading());
    QVariantAnimation& fade = area.fadeAnimation();
    fade.pause();
    fade.setCurrentTime(0);
    const QImage first = shownPixels(area);
    fade.setCurrentTime(fade.duration() / 2);
    const QImage middle = shownPixels(area);
    middle.save(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR))
                    .filePath(dark ? "shell_fade_middle_dark.png" : "shell_fade_middle_light.png"));
    fade.setCurrentTime(fade.duration());
    ASSERT_FALSE(area.isFading());
    const QImage after = shownPixels(area);

    EXPECT_LE(largestDifference(first, before), 1);
    EXPECT_GT(largestDifference(after, before), 100);  // the two screens differ
    EXPECT_LE(largestDifference(middle, before, after), 3);
  }
}

// A change of theme repaints every widget that shows, not only the window: a widget left out
// keeps the old theme on screen until something else repaints it.
TEST_F(ShellTest, ThemeToggleRepaintsEveryShownWidget) {
  makeContainer(Brightness::dark);
  container->read(settings::settingsProvider.notifier())->setThemeMode(AppThemeMode::dark);
  design::V2ThemeBinding binding(*container);
  // The application's window, whose own painting covers the whole of it.
  MainWindow main(*container);
  main.resize(1100, 800);
  main.show();
  settle();
  auto* toggle = main.findChild<QWidget*>("title-theme-toggle");
  ASSERT_NE(toggle, nullptr);
  PaintRecorder recorder(&main);
  QTest::mouseClick(toggle, Qt::LeftButton);
  settle();
  ASSERT_FALSE(design::V2ThemeHost::instance().targetIsDark());
  std::vector<QWidget*> shown;
  for (QWidget* widget : main.findChildren<QWidget*>()) {
    if (widget->isVisible() && !widget->visibleRegion().isEmpty()) shown.push_back(widget);
  }
  ASSERT_GT(shown.size(), 20u);
  for (QWidget* widget : shown) {
    const bool painted =
        std::any_of(recorder.paints.begin(), recorder.paints.end(),
                    [widget](const auto& paint) { return paint.widget == widget; });
    EXPECT_TRUE(painted) << widget->metaObject()->className() << " "
                         << widget->objectName().toStdString() << " kept the old theme";
  }
}

// The navigation and the screen are two focus groups: Tab goes through the three items, then into
// the screen.
TEST_F(ShellTest, TabGoesThroughTheThreeItemsThenIntoTheScreen) {
  makeShell();
  auto* screen = new QWidget;
  auto* field = new QLineEdit(screen);
  field->setObjectName("screen-field");
  new QVBoxLayout(screen);
  screen->layout()->addWidget(field);
  shell->sectionArea()->show(screen);
  QApplication::setActiveWindow(shell.get());
  find("navigation-0")->setFocus(Qt::TabFocusReason);
  for (const char* next : {"navigation-1", "navigation-2", "screen-field"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), next);
  }
}

// A hovered window button repaints its own place and nothing else: the background under it, and
// not the whole shell.
TEST_F(ShellTest, AHoveredButtonRepaintsOnlyItsOwnPlace) {
  makeShell();
  for (const char* key : {"title-minimise", "navigation-1"}) {
    SCOPED_TRACE(key);
    QWidget* button = find(key);
    ASSERT_NE(button, nullptr);
    const QRect place(button->mapTo(shell.get(), QPoint()), button->size());
    PaintRecorder recorder(shell.get());
    const QPointF inside(5, 5);
    QEnterEvent enter(inside, button->mapTo(shell.get(), inside.toPoint()),
                      button->mapToGlobal(inside.toPoint()));
    QApplication::sendEvent(button, &enter);
    QHoverEvent hover(QEvent::HoverEnter, inside, button->mapToGlobal(inside), QPointF(-1, -1));
    QApplication::sendEvent(button, &hover);
    settle();
    bool buttonPainted = false;
    for (const auto& paint : recorder.paints) {
      if (paint.widget == button) buttonPainted = true;
      EXPECT_TRUE(place.contains(paint.region.boundingRect()))
          << paint.widget->objectName().toStdString() << " painted outside the button";
    }
    EXPECT_TRUE(buttonPainted);
  }
}

// Without its artwork the title bar shows the product name alone, and says so once.
TEST_F(ShellTest, AMissingLogoLeavesTheNameAndOneDiagnosticLine) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  const QString real = design::dataDirectory();
  design::setDataDirectory(empty.path());
  log::CapturingSink log;
  makeShell();
  design::setDataDirectory(real);
  EXPECT_EQ(find("title-bar-brand-logo"), nullptr);
  ASSERT_NE(find("title-bar-brand-name"), nullptr);
  EXPECT_TRUE(find("title-bar-brand-name")->isVisible());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.contains("logo_mark.svg"));
}

// The shell's picture: the page colour, the warm glow at the top left, the teal one at the bottom
// right, and the selected item as an inverted pill. Saved for people to look at.
TEST_F(ShellTest, PictureInBothThemes) {
  makeShell();
  placeOnScreen(kFitsEveryScale);
  const int width = shell->width(), height = shell->height();
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    design::V2ThemeHost::instance().setDark(dark);
    const design::V2Theme& t = design::theme();
    const QImage image = shell->grab().toImage();
    image.save(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR))
                   .filePath(dark ? "shell_dark.png" : "shell_light.png"));
    const QColor page = design::toQColor(t.pageBackground);
    // Sampled in device pixels: a picture of the shell at the display's scale is larger.
    const qreal ratio = image.devicePixelRatio();
    const QColor topLeft = image.pixelColor(devicePixelOf({3, 120}, ratio));
    const QColor bottomRight = image.pixelColor(devicePixelOf({width - 4, height - 4}, ratio));
    const QColor bottomLeft = image.pixelColor(devicePixelOf({3, height - 4}, ratio));
    // The warm glow pulls the top left towards orange, the teal one the bottom right towards
    // teal; far from both the page colour stays nearly as it is.
    using design::V2Palette;
    EXPECT_GT(towards(page, topLeft, V2Palette::warmOrange), 8);
    EXPECT_GT(towards(page, topLeft, V2Palette::warmOrange),
              towards(page, topLeft, V2Palette::tealGlow));
    EXPECT_GT(towards(page, bottomRight, V2Palette::tealGlow), 8);
    EXPECT_GT(towards(page, bottomRight, V2Palette::tealGlow),
              towards(page, bottomRight, V2Palette::warmOrange));
    EXPECT_LT(distance(bottomLeft, page), 30);

    auto* selected = find<V2NavigationItem>("navigation-0");
    auto* other = find<V2NavigationItem>("navigation-1");
    const QPoint selectedEdge = selected->mapTo(shell.get(), QPoint(8, selected->height() / 2));
    const QPoint otherEdge = other->mapTo(shell.get(), QPoint(8, other->height() / 2));
    EXPECT_EQ(image.pixel(devicePixelOf(selectedEdge, ratio)) & 0xFFFFFF, rgbOf(t.ink) & 0xFFFFFF);
    EXPECT_NE(image.pixel(devicePixelOf(otherEdge, ratio)) & 0xFFFFFF, rgbOf(t.ink) & 0xFFFFFF);
    // The bar is a centred pill in the 60-high strip under the 44-high title bar.
    QWidget* bar = find("navigation-bar");
    const QRect barRect(bar->mapTo(shell.get(), QPoint(0, 0)), bar->size());
    EXPECT_EQ(barRect.center().y(), 44 + 30 - 1 + (barRect.height() % 2));
    EXPECT_LE(std::abs(barRect.center().x() - width / 2), 1);
    EXPECT_EQ(shell->sectionArea()->geometry().top(), 44 + 60 + 1);
  }
  design::V2ThemeHost::instance().setDark(true);
}

// The page scroll bar paints its thumb over no track: where the thumb is not, its strip shows the
// page exactly as the page beside it does, in both themes, after a change of theme and after a
// fade, and the thumb keeps its colour across a fade. (Under Windows the strip once kept the dark
// theme's page and the thumb was painted over itself.)
TEST_F(ShellTest, ThePageScrollBarsStripShowsThePageInEveryTheme) {
  makeShell();
  placeOnScreen({kFitsEveryScale.width(), 420});  // the home screen scrolls
  auto strip = [&](const char* when) {
    SCOPED_TRACE(when);
    settle();
    auto* bar = find("home-scroll-bar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    const QImage shown = shownPixels(*shell).convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shown.devicePixelRatio();
    // The strip's device pixels (none it shares with the page beside it).
    const QRect onShell =
        devicePixelsInside(QRect(bar->mapTo(shell.get(), QPoint()), bar->size()), ratio);
    const int besideStrip = static_cast<int>(std::lround(4 * ratio));
    // Rows below the thumb (it starts at the top): the strip and the page 4 px to its left.
    int worst = 0;
    QPoint at;
    for (int y = onShell.top() + onShell.height() / 2; y < onShell.bottom() - besideStrip; y += 7) {
      const QColor page = shown.pixelColor(onShell.left() - besideStrip, y);
      for (int x = onShell.left(); x <= onShell.right(); ++x) {
        const int d = distance(shown.pixelColor(x, y), page);
        if (d > worst) worst = d, at = {x, y};
      }
    }
    EXPECT_LE(worst, 6)
        << "at " << at.x() << "," << at.y() << ": " << shown.pixelColor(at).name().toStdString()
        << " beside "
        << shown.pixelColor(onShell.left() - besideStrip, at.y()).name().toStdString();
    shown.save(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR))
                   .filePath(QStringLiteral("scroll_strip_%1.png").arg(QString::fromLatin1(when))));
  };
  auto thumb = [&] {
    auto* bar = find("home-scroll-bar");
    const QImage shown = shownPixels(*bar).convertToFormat(QImage::Format_RGB32);
    return shown.pixelColor(devicePixelOf(QPoint(bar->width() - 5, 10), shown.devicePixelRatio()));
  };
  design::V2ThemeHost::instance().setDark(true);
  strip("dark");
  design::V2ThemeHost::instance().setDark(false);
  strip("dark-then-light");
  const QColor before = thumb();
  motion.set(true);
  container->read(sectionProvider.notifier())->set(AppSection::settings);
  shell->flush();
  shell->sectionArea()->fadeAnimation().setCurrentTime(100000);
  container->read(sectionProvider.notifier())->set(AppSection::home);
  shell->flush();
  shell->sectionArea()->fadeAnimation().setCurrentTime(100000);
  motion.set(false);
  strip("light-after-fade");
  EXPECT_LE(distance(thumb(), before), 6)
      << thumb().name().toStdString() << " was " << before.name().toStdString();
  design::V2ThemeHost::instance().setDark(true);
  strip("light-then-dark");

  // A window that starts in the light theme (a saved preference).
  shell.reset();
  design::V2ThemeHost::instance().setDark(false);
  makeShell();
  placeOnScreen({kFitsEveryScale.width(), 420});
  strip("starts-light");
}

}  // namespace
}  // namespace quillmere::ui
