#include "ui/screens/home_screen/orbit_control.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/style/v2_palette.h"

namespace quillmere::ui {
namespace {

using namespace std::chrono_literals;

int distance(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
         std::abs(qBlue(a) - b.blue());
}

// The pixel of a picture (grabbed at any device pixel ratio) under the centre of the pixel at
// `point`, in the widget's coordinates.
QRgb at(const QImage& image, QPoint point) {
  const qreal dpr = image.devicePixelRatio();
  return image.pixel(static_cast<int>(std::floor((point.x() + 0.5) * dpr)),
                     static_cast<int>(std::floor((point.y() + 0.5) * dpr)));
}

// A point of the orbit ellipse at parametric angle `theta`, in the control's coordinates.
QPoint orbitPoint(double theta, double scaleX = 1.14, double scaleY = 0.82) {
  const double r = 144;
  const double x = std::cos(theta) * scaleX * r;
  const double y = std::sin(theta) * scaleY * r;
  const double a = -0.38;
  return {static_cast<int>(std::lround(180 + x * std::cos(a) - y * std::sin(a))),
          static_cast<int>(std::lround(160 + x * std::sin(a) + y * std::cos(a)))};
}

class OrbitControlTest : public ::testing::Test {
 protected:
  OrbitControlTest() {
    window.setFixedSize(kOrbitBoxWidth, kOrbitBoxHeight);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x0A, 0x0E, 0x16));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    orbit = new OrbitControl(&window);
  }

  void set(OrbitMode mode, bool handler = true, QString label = "Connect") {
    orbit->setInputs({mode, "Headline", std::move(label),
                      handler ? std::function<void()>([this] { ++presses; }) : nullptr});
  }
  QImage shot() { return window.grab().toImage(); }

  QWidget window;
  OrbitControl* orbit = nullptr;
  int presses = 0;
};

TEST_F(OrbitControlTest, KeysAndCaption) {
  set(OrbitMode::connected);
  ASSERT_NE(window.findChild<QAbstractButton*>("v2-connect"), nullptr);
  ASSERT_NE(window.findChild<QWidget*>("orbital-visual"), nullptr);
  EXPECT_TRUE(orbit->visual()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The drawing is left out of the accessible tree; the button is there with its label.
  QAccessibleInterface* drawing = QAccessible::queryAccessibleInterface(orbit->visual());
  ASSERT_NE(drawing, nullptr);
  EXPECT_TRUE(drawing->state().invisible);
  EXPECT_EQ(drawing->role(), QAccessible::NoRole);
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(orbit->button());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), orbit->inputs().actionLabel);
  EXPECT_EQ(window.findChild<QLabel*>("orbit-caption")->text(), "Protected connection verified");
  set(OrbitMode::paused);
  EXPECT_EQ(window.findChild<QLabel*>("orbit-caption")->text(), "No subscription required");
}

// Pressing Disconnect disables the button while the tunnel comes down. Qt would hand its focus to
// the next widget and scroll the page to show it; the focus waits instead and comes back with the
// button, with its ring when the user had come by keyboard.
TEST(OrbitFocusTest, DisablingTheFocusedButtonKeepsThePageStillAndTheFocusComesBack) {
  QScrollArea area;
  area.resize(kOrbitBoxWidth + 40, kOrbitBoxHeight + 40);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* orbit = new OrbitControl;
  orbit->setFixedSize(kOrbitBoxWidth, kOrbitBoxHeight);
  column->addWidget(orbit);
  column->addSpacing(900);
  auto* below = new QPushButton("Below");
  column->addWidget(below);
  area.setWidget(page);
  area.show();
  area.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));

  const auto withHandler = [&](bool handler) {
    orbit->setInputs({OrbitMode::connected, "Headline", "Disconnect",
                      handler ? std::function<void()>([] {}) : nullptr});
    QApplication::processEvents();
  };
  withHandler(true);
  // The window gave the button the focus when it came up; it comes to it again by keyboard.
  orbit->button()->clearFocus();
  orbit->button()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(orbit->button()->showsFocusRing());

  withHandler(false);
  EXPECT_FALSE(below->hasFocus());
  EXPECT_EQ(area.verticalScrollBar()->value(), 0);

  withHandler(true);
  EXPECT_TRUE(orbit->button()->hasFocus());
  EXPECT_TRUE(orbit->button()->showsFocusRing());

  // Focus the user moved elsewhere meanwhile stays where it is.
  withHandler(false);
  below->setFocus(Qt::MouseFocusReason);
  withHandler(true);
  EXPECT_TRUE(below->hasFocus());
}

TEST_F(OrbitControlTest, SatelliteTakesTheModesAccent) {
  orbit->setMotion(0);  // the satellite rests at -0.7
  const QPoint satellite = orbitPoint(-0.7);
  struct Row {
    OrbitMode mode;
    QColor accent;
  };
  const design::V2Theme& theme = design::theme();
  for (const Row& row :
       {Row{OrbitMode::idle, design::toQColor(theme.accent)},
        Row{OrbitMode::connected, design::toQColor(design::V2Palette::teal(theme.isDark))},
        Row{OrbitMode::paused, design::toQColor(design::V2Palette::amber(theme.isDark))},
        Row{OrbitMode::failed, design::toQColor(theme.error)}}) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    set(row.mode);
    EXPECT_LT(distance(at(shot(), satellite), row.accent), 30);
  }
}

TEST_F(OrbitControlTest, ArcIsDrawnOnlyWhileConnecting) {
  // The clock starts at 0: the arc runs from angle 0 over 1.1 radians.
  const QPoint onArc = orbitPoint(0.55);
  set(OrbitMode::connecting);
  const QColor accent = design::toQColor(design::theme().accent);
  EXPECT_LT(distance(at(shot(), onArc), accent), 60);
  set(OrbitMode::idle);
  orbit->setMotion(0);
  EXPECT_GT(distance(at(shot(), onArc), accent), 150);
}

TEST_F(OrbitControlTest, FailedRingFadesOutWithinItsClock) {
  set(OrbitMode::failed);
  const QPoint onRing(57, 160);  // the ring's left edge, 0.85 R from the centre
  const QImage start = shot();
  orbit->advance(350ms);
  const QImage end = shot();
  EXPECT_EQ(orbit->clock().value(), 1.0);
  EXPECT_GT(distance(at(start, onRing), at(end, onRing)), 40);
  // The clock rests and nothing changes any more.
  EXPECT_FALSE(orbit->clock().running());
  orbit->advance(1s);
  EXPECT_EQ(shot(), end);
  // Entering failed again plays the ring again.
  set(OrbitMode::idle);
  set(OrbitMode::failed);
  EXPECT_EQ(orbit->clock().value(), 0.0);
}

TEST_F(OrbitControlTest, ReducedMotionIsAStillPicture) {
  orbit->setMotion(0);
  for (OrbitMode mode : {OrbitMode::idle, OrbitMode::connecting, OrbitMode::connected,
                         OrbitMode::disconnecting, OrbitMode::failed, OrbitMode::paused}) {
    SCOPED_TRACE(static_cast<int>(mode));
    set(mode);
    EXPECT_FALSE(orbit->clock().running());
    const QImage before = shot();
    orbit->advance(5s);
    EXPECT_EQ(shot(), before);
  }
}

TEST_F(OrbitControlTest, WithoutAHandlerNoGlowAndAFadedInactiveButton) {
  orbit->setMotion(0);
  const QPoint inGlow(180 - 87, 163);  // just outside the disc's left edge
  const QColor glow(0xFF, 0x7A, 0x45);
  set(OrbitMode::idle, true);
  const QImage glowing = shot();
  set(OrbitMode::idle, false);
  const QImage plain = shot();
  EXPECT_LT(distance(at(glowing, inGlow), glow), distance(at(plain, inGlow), glow) - 60);
  EXPECT_LT(distance(at(plain, inGlow), QColor(0x0A, 0x0E, 0x16)), 30);
  // The white label is drawn at 0.55 over the orange disc.
  const auto whitest = [](const QImage& image) {
    int best = 0;
    for (int y = 170; y < 210; ++y)
      for (int x = 120; x < 240; ++x)
        best = std::max(best, qGray(at(image, {x, y})));
    return best;
  };
  EXPECT_GT(whitest(glowing), 245);
  EXPECT_LT(whitest(plain), 235);

  QTest::mouseClick(orbit->button(), Qt::LeftButton, {}, orbit->button()->rect().center());
  EXPECT_EQ(presses, 0);
  set(OrbitMode::idle, true);
  QTest::mouseClick(orbit->button(), Qt::LeftButton, {}, orbit->button()->rect().center());
  EXPECT_EQ(presses, 1);
}

TEST_F(OrbitControlTest, LongLabelShrinksToOneLineInsideTheDisc) {
  orbit->setMotion(0);
  set(OrbitMode::idle, true, "Disconnect from every location now");
  const QImage image = shot();
  const QRect disc(98, 81, 164, 164);
  int whiteOutside = 0;
  for (int y = disc.top() + 60; y < disc.bottom() - 20; ++y) {
    for (int x = disc.left(); x < disc.left() + 14; ++x)
      if (qGray(at(image, {x, y})) > 235) ++whiteOutside;
    for (int x = disc.right() - 13; x <= disc.right(); ++x)
      if (qGray(at(image, {x, y})) > 235) ++whiteOutside;
  }
  EXPECT_EQ(whiteOutside, 0);
}

TEST_F(OrbitControlTest, ModeChangeContinuesTheClockAndOtherInputsLeaveIt) {
  set(OrbitMode::connecting);
  orbit->advance(600ms);
  EXPECT_NEAR(orbit->clock().value(), 0.25, 1e-6);
  orbit->setInputs({OrbitMode::connecting, "Other headline", "Other", nullptr});
  EXPECT_NEAR(orbit->clock().value(), 0.25, 1e-6);
  set(OrbitMode::connected);
  EXPECT_NEAR(orbit->clock().value(), 0.25, 1e-6);
  EXPECT_EQ(orbit->clock().plan().period, 18000ms);
}

TEST_F(OrbitControlTest, ClockStopsAndNothingPaintsWhileHiddenOrMinimised) {
  set(OrbitMode::connecting);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(orbit->animating());

  const char* stage = "hidden";
  const auto quiet = [&] {
    // What the platform asked for when the window changed is drawn first.
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
    EXPECT_FALSE(orbit->animating());
    const int painted = orbit->visual()->paintCount();
    orbit->advance(100ms);  // as a late frame would
    QApplication::processEvents();
    EXPECT_EQ(orbit->visual()->paintCount(), painted) << stage;
  };

  window.hide();  // hidden to the tray
  quiet();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(orbit->animating());

  stage = "minimised";
  window.showMinimized();
  quiet();
  window.showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(orbit->animating());

  stage = "section";
  orbit->hide();  // another section shown
  quiet();
  orbit->show();
  EXPECT_TRUE(orbit->animating());
}

// A new label alone (recovery while connecting offers "Cancel", then "Disconnect"): the disc
// shows it, and the button's text and accessible name follow it.
TEST_F(OrbitControlTest, ANewLabelAloneReachesTheDiscTheTextAndTheAccessibleName) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  set(OrbitMode::paused, true, "Cancel");
  orbit->advance(250ms);
  const QImage before = shot();
  set(OrbitMode::paused, true, "Disconnect");
  orbit->advance(250ms);
  EXPECT_EQ(orbit->button()->text(), "Disconnect");
  EXPECT_EQ(orbit->button()->accessibleName(), "Disconnect");
  EXPECT_NE(shot(), before) << "the new label is drawn";
}

TEST_F(OrbitControlTest, SlowModesDropBackToTheRateTheirMotionNeedsOnceTheCrossFadeEnds) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  set(OrbitMode::connecting);
  EXPECT_EQ(orbit->frameInterval(), 16);
  set(OrbitMode::connected);
  EXPECT_EQ(orbit->frameInterval(), 16) << "cross-fading";
  orbit->advance(250ms);
  EXPECT_EQ(orbit->frameInterval(), 33);
  // The slower cycles at the rate that moves the satellite as far a frame (1.9 pixels): 30
  // seconds a turn idle, 45 paused.
  set(OrbitMode::idle);
  orbit->advance(250ms);
  EXPECT_EQ(orbit->frameInterval(), 55);
  set(OrbitMode::paused);
  orbit->advance(250ms);
  EXPECT_EQ(orbit->frameInterval(), 82);
}

}  // namespace
}  // namespace quillmere::ui

// ---- frames mixed from cached pictures ---------------------------------------------------------

namespace quillmere::ui {
namespace {

using namespace std::chrono_literals;

// A page behind the control that paints a gradient over all of its rectangle, and counts paints.
class Page final : public QWidget {
 public:
  Page() { setAttribute(Qt::WA_OpaquePaintEvent); }
  int paints = 0;
  QColor top{0x0A, 0x0E, 0x16};
  QColor bottom{0x30, 0x18, 0x40};

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter p(this);
    QLinearGradient g(0, 0, width() / 3.0, height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(rect(), g);
  }
};

struct Difference {
  int largest = 0;  // of one channel
  int visible = 0;  // pixels off by more than 8 in a channel
};

Difference compare(const QImage& a, const QImage& b) {
  Difference d;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
      d.largest = std::max(d.largest, most);
      if (most > 8) ++d.visible;
    }
  }
  return d;
}

class OrbitFramesTest : public ::testing::Test {
 protected:
  OrbitFramesTest() {
    page.resize(520, 420);
    orbit = new OrbitControl(&page);
    orbit->followDesign(false);
    orbit->setMotion(200);
    orbit->move(60, 40);
    page.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::processEvents();
  }
  void set(OrbitMode mode, bool handler = true) {
    orbit->setInputs(
        {mode, "Connected", "Disconnect", handler ? std::function<void()>([] {}) : nullptr});
    orbit->advance(300ms);  // past the cross-fade
    QApplication::processEvents();
  }
  // What the window shows where the control is.
  QImage shown() {
    return page.grab(QRect(orbit->pos(), orbit->size()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  QImage reference() { return orbit->referenceFrame().convertToFormat(QImage::Format_RGB32); }

  Page page;
  OrbitControl* orbit = nullptr;
};

TEST_F(OrbitFramesTest, MixedFramesMatchTheDrawingShapeByShape) {
  ASSERT_TRUE(orbit->opaque());
  struct Row {
    OrbitMode mode;
    bool handler;
    std::chrono::milliseconds clock;
  };
  for (const Row& row :
       {Row{OrbitMode::connected, true, 0ms}, Row{OrbitMode::connected, true, 4100ms},
        Row{OrbitMode::connected, true, 8990ms}, Row{OrbitMode::connected, true, 9000ms},
        Row{OrbitMode::connecting, true, 700ms}, Row{OrbitMode::disconnecting, false, 900ms},
        Row{OrbitMode::failed, true, 0ms}, Row{OrbitMode::paused, true, 11000ms},
        Row{OrbitMode::idle, true, 13000ms}}) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    set(OrbitMode::idle);
    if (row.mode == OrbitMode::failed) {
      // Past the cross-fade, with the ring still growing (350 ms in all).
      orbit->setInputs({OrbitMode::failed, "Connected", "Disconnect", [] {}});
      orbit->advance(250ms);
    } else {
      set(row.mode, row.handler);
      orbit->advance(row.clock);
    }
    QApplication::processEvents();
    // Off by a few levels along the lines' edges, a little more at the poles, where the
    // meridians meet, and along the edges of the bright arc.
    const Difference d = compare(shown(), reference());
    EXPECT_LE(d.largest, 40);
    EXPECT_LE(d.visible, 400);
  }
}

TEST_F(OrbitFramesTest, ThePageBehindIsNotRepaintedWithEachFrame) {
  set(OrbitMode::connecting);
  const int before = page.paints;
  for (int i = 0; i < 10; ++i) {
    orbit->advance(16ms);
    QApplication::processEvents();
  }
  EXPECT_EQ(page.paints, before);
  // The corners show the page as it is where the control lies.
  const QImage frame = shown();
  const QImage under = page.grab().toImage();
  EXPECT_EQ(at(frame, {1, 1}), at(under, orbit->pos() + QPoint(1, 1)));
}

TEST_F(OrbitFramesTest, WhatLiesUnderIsGrabbedAgainWhenItChanges) {
  set(OrbitMode::connected);
  const auto cornerMatchesThePage = [&] {
    QApplication::processEvents();
    const QImage frame = shown();
    const QPoint corner(2, orbit->height() - 3);
    const qreal dpr = page.devicePixelRatioF();
    QImage alone(page.size() * dpr, QImage::Format_RGB32);
    alone.setDevicePixelRatio(dpr);
    {
      // The page without the control: what it paints itself.
      QPainter p(&alone);
      page.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
    return at(frame, corner) == at(alone, orbit->pos() + corner);
  };
  EXPECT_TRUE(cornerMatchesThePage());
  orbit->move(10, 90);  // another place over the gradient
  EXPECT_TRUE(cornerMatchesThePage());
  page.bottom = QColor(0xE0, 0xF0, 0xD0);
  page.setPalette(QPalette(Qt::red));  // what the page paints changed
  EXPECT_TRUE(cornerMatchesThePage());
  page.resize(700, 500);  // the gradient spreads out
  EXPECT_TRUE(cornerMatchesThePage());
}

TEST_F(OrbitFramesTest, TheGlobeFollowsANewLineStyleInMixedAndInDirectlyDrawnFrames) {
  // The globe is kept drawn on what lies under the control: a new line colour or width draws
  // it again, so the frames are those of a control that had the new style from the start. Both
  // hold still (no motion; no handler, so that no hover from where the pointer is can show).
  const design::V2OrbitStyle first = orbit->style();
  design::V2OrbitStyle style = first;
  style.line = design::Color{0xFFFF4020u};
  style.lineAlpha = 0.9;
  style.lineWidth = 2;
  Page other;
  other.resize(page.size());
  auto* fresh = new OrbitControl(&other);
  fresh->followDesign(false);
  fresh->move(orbit->pos());
  fresh->resize(orbit->size());
  fresh->setStyle(style);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  for (OrbitControl* control : {orbit, fresh}) {
    control->setMotion(0);
    control->setInputs({OrbitMode::connected, "Connected", "Disconnect", nullptr});
  }
  const auto frameOf = [](QWidget& window, OrbitControl* control) {
    QApplication::processEvents();
    return window.grab(QRect(control->pos(), control->size()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const auto direct = [](OrbitControl* control) {
    return control->referenceFrame().convertToFormat(QImage::Format_RGB32);
  };
  orbit->setStyle(style);
  ASSERT_TRUE(orbit->opaque());
  ASSERT_EQ(frameOf(page, orbit).size(), frameOf(other, fresh).size());
  EXPECT_EQ(compare(frameOf(page, orbit), frameOf(other, fresh)).largest, 0) << "mixed";
  EXPECT_EQ(compare(direct(orbit), direct(fresh)).largest, 0) << "drawn shape by shape";
  // And back to the first style: the globe of the first frames again.
  orbit->setStyle(first);
  fresh->setStyle(first);
  EXPECT_EQ(compare(frameOf(page, orbit), frameOf(other, fresh)).largest, 0) << "first style";
}

TEST_F(OrbitFramesTest, HoverPressAndFocusMarksShowInMixedFrames) {
#ifdef _WIN32
  // On the windows platform QTest::mouseMove moves the real cursor, and the hover it fakes does
  // not show in the frame under Wine (the disc stays as grey as without hover).
  GTEST_SKIP() << "hover faked by QTest does not show on the windows platform under Wine";
#endif
  set(OrbitMode::idle);
  // The disc starts without hover. The pointer is where an earlier run in this process left it
  // (over the disc, where this run's window shows it too), so the new window may begin hovered.
  orbit->button()->setAttribute(Qt::WA_UnderMouse, false);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(orbit->button(), &leave);
  QApplication::processEvents();
  const QPoint inDisc = orbit->button()->geometry().center() + QPoint(0, 60);
  const QImage plain = shown();
  QTest::mouseMove(orbit->button(), orbit->button()->rect().center());
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(orbit->button(), &enter);
  orbit->button()->setAttribute(Qt::WA_UnderMouse);
  QApplication::sendEvent(orbit->button(), &enter);
  QApplication::processEvents();
  const QImage hovered = shown();
  EXPECT_GT(qGray(at(hovered, inDisc)), qGray(at(plain, inDisc)));
  EXPECT_LE(compare(hovered, reference()).largest, 24);
}

}  // namespace
}  // namespace quillmere::ui
