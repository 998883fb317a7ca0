// The painted-control base: the ring for every keyboard focus reason on every control built on
// it, activation by Enter, Return and Space, the state layer, the accessible interface answered
// from the control, the tween and the one can-it-be-seen rule that every animation obeys.
#include <QAccessible>
#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "ui/elements/can_be_seen.h"
#include "ui/elements/favourite_button.h"
#include "ui/elements/promo_tile.h"
#include "ui/elements/recent_row.h"
#include "ui/elements/smart_pick_tile.h"
#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_chip.h"
#include "ui/elements/v2_switch.h"
#include "ui/elements/v2_tween.h"
#include "ui/screens/frame/v2_navigation_bar.h"
#include "ui/screens/home_screen/orbit_control.h"
#include "widget_fixture.h"

namespace quillmere::ui::design {
namespace {

using namespace std::chrono_literals;
using testing::WidgetTest;

// Controls are put into plain windows, driven by real or hand-made events, and then asked for
// their state or compared as pictures. Pictures are drawn on a cleared transparent image, since a
// new QImage holds undefined pixels and two equal controls could otherwise differ. A table of
// factories lets the focus test run the same steps on each kind of control. The animation tests
// switch the shared tween clock to manual and move it themselves, so they must hand it back at the
// end; the fixture's motion setting decides whether values glide or jump.
QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image;
}

// Separates the widget that takes the focus from the widget that is rendered. They are the same
// object except for the orbit button, whose ring is looked for in the picture of the whole orbit
// control.
struct ControlCase {
  const char* name;
  // Makes the control inside `window` and returns it (with the widget whose picture shows it).
  std::function<std::pair<PaintedControl*, QWidget*>(QWidget& window)> make;
  bool paintsItself = true;
};

// Nothing is built until make is called, so each case can have a fresh window. The window passed
// in becomes the parent and so owns the control, which is deleted with it.
std::vector<ControlCase> controls() {
  return {
      {"filled button",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* b = new V2Button(V2ButtonKind::filled, "Get update", V2Icon::none, &w);
         return {b, b};
       }},
      {"outlined button",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* b = new V2Button(V2ButtonKind::outlined, "Change location", V2Icon::expandMore, &w);
         return {b, b};
       }},
      {"text button",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* b = new V2Button(V2ButtonKind::text, "Browse locations", V2Icon::none, &w);
         return {b, b};
       }},
      {"favourite button",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* b = new FavouriteButton(&w);
         b->setFavourite(true, "Remove Paris from favourites");
         return {b, b};
       }},
      {"icon button",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* b = new V2Button(V2ButtonKind::icon, QString(), V2Icon::close, &w);
         return {b, b};
       }},
      {"chip",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* c = new V2Chip("System", &w);
         return {c, c};
       }},
      {"selected chip",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* c = new V2Chip("Dark", &w);
         c->setSelected(true);
         return {c, c};
       }},
      {"switch",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* s = new V2Switch(&w);
         return {s, s};
       }},
      {"navigation item",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* item = new V2NavigationItem(&w);
         item->apply({AppSection::servers, "navigation-1", "Locations", V2Icon::globe, false});
         return {item, item};
       }},
      {"selected navigation item",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* item = new V2NavigationItem(&w);
         item->apply({AppSection::home, "navigation-0", "Connect", V2Icon::power, true});
         return {item, item};
       }},
      {"smart-pick tile",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* t = new SmartPickTile(&w);
         t->setPick("Faster: Paris (24 ms)");
         return {t, t};
       }},
      {"recent row",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* r = new RecentRow(&w);
         r->setRow("France · Paris", "fr");
         return {r, r};
       }},
      {"promotion tile",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* t = new PromoTile("Android app", "Free on Google Play", V2Icon::android, &w);
         return {t, t};
       }},
      {"orbit button",
       [](QWidget& w) -> std::pair<PaintedControl*, QWidget*> {
         auto* orbit = new OrbitControl(&w);
         orbit->setInputs({OrbitMode::idle, "Not connected", "Connect", [] {}});
         return {orbit->button(), orbit};
       }},
  };
}

class PaintedControls : public WidgetTest {};

// For each control the test takes a picture at rest, then moves the focus in once per reason and
// checks both the flag and the pixels. Checking both catches a control that reports a ring without
// painting it, or paints one without reporting it.
TEST_F(PaintedControls, EveryControlShowsItsRingForEveryKeyboardFocusReasonAndOnlyThen) {
  const std::vector<std::pair<Qt::FocusReason, bool>> reasons = {
      {Qt::TabFocusReason, true},      {Qt::BacktabFocusReason, true},
      {Qt::ShortcutFocusReason, true}, {Qt::MenuBarFocusReason, true},
      {Qt::MouseFocusReason, false},   {Qt::OtherFocusReason, false},
      {Qt::PopupFocusReason, false},   {Qt::ActiveWindowFocusReason, false},
  };
  for (const ControlCase& c : controls()) {
    SCOPED_TRACE(c.name);
    QWidget window;
    // A second place for the focus. Calling setFocus on a widget that already has it sends no new
    // focus event, so the focus must go elsewhere before each reason is tried.
    auto* other = new V2Button(V2ButtonKind::text, "Elsewhere", V2Icon::none, &window);
    auto [control, picture] = c.make(window);
    other->setGeometry(0, 0, 100, 44);
    picture->move(0, 50);
    // A control that is its own picture gets its preferred size, because no layout does it here.
    // The orbit control keeps the size it already has, unless that is empty.
    if (picture->size().isEmpty() || picture == control) picture->resize(picture->sizeHint());
    // The picture starts at y = 50, below the other button, which ends at 44. The 60 leaves 10
    // pixels under it.
    window.resize(std::max(400, picture->width()), 60 + picture->height());
    window.show();
    // Only a widget in the active window can have the focus, so without this the hasFocus check
    // below could fail.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other->setFocus(Qt::OtherFocusReason);
    // Taken while the other button has the focus, so it shows the control with no focus at all.
    const QImage rest = render(*picture);
    for (const auto& [reason, ring] : reasons) {
      SCOPED_TRACE(static_cast<int>(reason));
      other->setFocus(Qt::OtherFocusReason);
      control->setFocus(reason);
      ASSERT_TRUE(control->hasFocus());
      EXPECT_EQ(control->showsFocusRing(), ring);
      // What the control shows differs from its picture at rest exactly when the ring shows.
      EXPECT_EQ(render(*picture) != rest, ring);
    }
    // A press of the pointer takes the ring away, though the focus stays.
    control->setFocus(Qt::TabFocusReason);
    QTest::mousePress(control, Qt::LeftButton, {}, control->rect().center());
    EXPECT_FALSE(control->showsFocusRing());
    QTest::mouseRelease(control, Qt::LeftButton, {}, control->rect().center());
    // A ring shown when the window lost the activation is back when it returns.
    other->setFocus(Qt::OtherFocusReason);
    control->setFocus(Qt::TabFocusReason);
    // The events are sent straight to the control, so its handlers run while the real focus stays
    // put. In the table above the same reason gives no ring; here a ring was showing before the
    // loss, so the control has to remember it.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(control, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(control, &in);
    EXPECT_TRUE(control->showsFocusRing());
  }
}

// Return is the main key and Enter the one on the keypad; Qt gives them separate codes, so both
// are tried. Three keys must give three clicks, one for each.
TEST_F(PaintedControls, EnterReturnAndSpaceActivate) {
  QWidget window;
  auto* button = new V2Button(V2ButtonKind::text, "Retry", V2Icon::none, &window);
  auto* chip = new V2Chip("Light", &window);
  chip->move(0, 50);
  window.show();
  QApplication::setActiveWindow(&window);
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 3);
  // A checkable control toggles.
  chip->setFocus(Qt::TabFocusReason);
  // The chip starts unchecked, so Return checks it and Space, on the next line but one, clears it
  // again. A key that did nothing, or toggled twice, would fail one of the two checks.
  QTest::keyClick(chip, Qt::Key_Return);
  EXPECT_TRUE(chip->isChecked());
  QTest::keyClick(chip, Qt::Key_Space);
  EXPECT_FALSE(chip->isChecked());
}

// Reads the layer at 0, 100 and 200 ms of a 200 ms move: it must be 0, then strictly between 0 and
// the hover strength, then exactly that strength. Driving the clock by hand keeps these readings
// independent of how fast the machine is.
TEST_F(PaintedControls, StateLayerFollowsHoverAndPressOverTheMotionDuration) {
  V2Tween::useManualClock(true);
  motion.set(true);
  QWidget window;
  auto* button = new V2Button(V2ButtonKind::outlined, "Change location", V2Icon::none, &window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const V2InteractionStyle& s = theme().interaction;
  // The hover is made by sending the event directly, so the position of the real pointer plays no
  // part.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(button, &enter);
  EXPECT_TRUE(button->isHovered());
  EXPECT_EQ(button->stateLayer(), 0.0);  // moving towards the hover strength
  V2Tween::advanceShared(100ms);
  EXPECT_GT(button->stateLayer(), 0.0);
  EXPECT_LT(button->stateLayer(), s.hoverLayer);
  V2Tween::advanceShared(100ms);
  EXPECT_DOUBLE_EQ(button->stateLayer(), s.hoverLayer);
  // The finished tween must also have left the shared running list, not merely have reached its
  // value.
  EXPECT_EQ(V2Tween::runningCount(), 0);
  // Without motion the layer jumps.
  motion.set(false);
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_DOUBLE_EQ(button->stateLayer(), s.pressLayer);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
  // Releasing falls back to the hover strength and not to 0, because the control has not had a
  // leave event yet. The leave below is what clears the layer.
  EXPECT_DOUBLE_EQ(button->stateLayer(), s.hoverLayer);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_DOUBLE_EQ(button->stateLayer(), 0.0);
  // The clock setting is static and outlives this test, so it is given back for the tests that
  // follow.
  V2Tween::useManualClock(false);
}

// Asks Qt for the interface of each control, as assistive technology does, and compares the
// answers with the control's own state. Qt owns the returned interfaces, so they are not deleted
// here.
TEST_F(PaintedControls, AccessibleInterfaceAnswersFromTheControl) {
  QWidget window;
  auto* sw = new V2Switch(&window);
  sw->setAccessibleName("Kill switch");
  auto* chip = new V2Chip("Dark", &window);
  auto* item = new V2NavigationItem(&window);
  item->apply({AppSection::settings, "navigation-2", "Settings", V2Icon::tune, true});
  auto* disabled = new V2Button(V2ButtonKind::text, "Check service", V2Icon::none, &window);
  disabled->setEnabled(false);
  auto* hidden = new V2Button(V2ButtonKind::icon, "Hidden", V2Icon::close, &window);
  hideFromAssistiveTechnologies(hidden);
  window.show();

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(sw);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_EQ(a->text(QAccessible::Name), "Kill switch");
  EXPECT_TRUE(a->state().checkable);
  EXPECT_FALSE(a->state().checked);
  QAccessibleActionInterface* actions = a->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  actions->doAction(QAccessibleActionInterface::toggleAction());
  settle();  // the action runs after the call returns
  EXPECT_TRUE(sw->isChecked());
  // Read through the interface obtained before the toggle, so the state must be looked up on each
  // call and not stored when the interface was made.
  EXPECT_TRUE(a->state().checked);

  QAccessibleInterface* c = QAccessible::queryAccessibleInterface(chip);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->role(), QAccessible::RadioButton);
  // No accessible name was set on this chip, so the name has to come from its text.
  EXPECT_EQ(c->text(QAccessible::Name), "Dark");
  chip->setSelected(true);
  EXPECT_TRUE(c->state().checked);

  QAccessibleInterface* n = QAccessible::queryAccessibleInterface(item);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->role(), QAccessible::PageTab);
  EXPECT_EQ(n->text(QAccessible::Name), "Settings");
  EXPECT_TRUE(n->state().selectable);
  EXPECT_TRUE(n->state().selected);
  // The press is requested before the click counter is connected. That works because the action is
  // deferred to the event loop: the signal comes during settle(), when the counter is in place. An
  // action run inside doAction would leave pressed at 0.
  n->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  int pressed = 0;
  QObject::connect(item, &QAbstractButton::clicked, [&] { ++pressed; });
  settle();
  EXPECT_EQ(pressed, 1);

  QAccessibleInterface* d = QAccessible::queryAccessibleInterface(disabled);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->role(), QAccessible::Button);
  EXPECT_TRUE(d->state().disabled);
  // A disabled control offers no actions at all, so assistive technology is not shown a press that
  // would have no effect.
  EXPECT_TRUE(d->actionInterface()->actionNames().isEmpty());

  QAccessibleInterface* h = QAccessible::queryAccessibleInterface(hidden);
  ASSERT_NE(h, nullptr);
  // The button is shown along with its window; it is invisible only in what the interface reports.
  EXPECT_TRUE(h->state().invisible);
}

// First a plain move of 200 ms in two halves, then a jump under reduced motion, and last the same
// pair of moves for each way of putting the owner out of sight.
TEST_F(PaintedControls, TweenFollowsMotionAndStopsWhenItsWidgetCannotBeSeen) {
  V2Tween::useManualClock(true);
  motion.set(true);
  QWidget window;
  auto* owner = new QWidget(&window);
  owner->resize(20, 20);
  window.resize(100, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int steps = 0;
  // Declared after the window and the counter, so it is destroyed before the owner it points to
  // and the variable its callback changes.
  V2Tween tween(owner, [&] { ++steps; });
  tween.animateTo(1);
  EXPECT_TRUE(tween.running());
  V2Tween::advanceShared(100ms);
  EXPECT_GT(tween.value(), 0.0);
  EXPECT_LT(tween.value(), 1.0);
  V2Tween::advanceShared(100ms);  // 200 ms: the one motion duration
  EXPECT_EQ(tween.value(), 1.0);
  EXPECT_FALSE(tween.running());
  EXPECT_EQ(V2Tween::runningCount(), 0);  // no timer runs once nothing moves

  // Reduced motion: the value jumps.
  motion.set(true, true);
  tween.animateTo(0);
  EXPECT_EQ(tween.value(), 0.0);
  EXPECT_FALSE(tween.running());
  motion.set(true);

  // A move under way ends on the next frame once the widget is hidden, minimised or scrolled
  // away; one that starts then jumps.
  const std::vector<std::pair<const char*, std::function<void(bool)>>> hiders = {
      {"hidden", [&](bool hide) { owner->setVisible(!hide); }},
      {"minimised", [&](bool hide) { hide ? window.showMinimized() : window.showNormal(); }},
      {"moved out of its parent", [&](bool hide) { owner->move(hide ? 500 : 0, 0); }},
  };
  for (const auto& [name, hide] : hiders) {
    SCOPED_TRACE(name);
    // Gives each round the same start at 0 without an animation of its own.
    tween.jumpTo(0);
    tween.animateTo(1);
    ASSERT_TRUE(tween.running());
    hide(true);
    settle();
    EXPECT_FALSE(canBeSeen(owner));
    // One frame of 16 ms is 8 % of the 200 ms move. Reaching 1 after it therefore means the move
    // was cut short, not that its time ran out.
    V2Tween::advanceShared(16ms);
    EXPECT_FALSE(tween.running());
    EXPECT_EQ(tween.value(), 1.0);
    // Started while the owner is out of sight, this must reach its target at once, without any
    // step of the clock.
    tween.animateTo(0);
    EXPECT_FALSE(tween.running());
    EXPECT_EQ(tween.value(), 0.0);
    hide(false);
    // The next way of hiding has to start from a window that is up again, or its first animateTo
    // would jump and the check that it runs would fail.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    EXPECT_TRUE(canBeSeen(owner));
  }
  V2Tween::useManualClock(false);
}

// The target covers y = 10 to 29 of a page 1000 high, seen through an area 100 high. Scrolling to
// 500 takes it well out of view and scrolling to 0 brings it back.
TEST_F(PaintedControls, SeenWatchTellsWhenAWidgetScrollsOutOfViewAndBack) {
  QScrollArea area;
  area.resize(200, 100);
  auto* page = new QWidget;
  page->resize(200, 1000);
  auto* target = new QWidget(page);
  target->setGeometry(0, 10, 50, 20);
  area.setWidget(page);
  std::vector<bool> changes;
  // Declared last, so it goes first: the target and the list its callback writes to are still
  // alive when it is destroyed.
  SeenWatch watch(target, [&](bool seen) { changes.push_back(seen); });
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  settle();
  EXPECT_TRUE(watch.seen());
  area.verticalScrollBar()->setValue(500);
  settle();
  EXPECT_FALSE(watch.seen());
  area.verticalScrollBar()->setValue(0);
  settle();
  EXPECT_TRUE(watch.seen());
  area.hide();
  // There is no settle() before this check, so hiding the area must be noticed within the call to
  // hide(), unlike the scrolling above, which is given time to settle.
  EXPECT_FALSE(watch.seen());
  // The first entry comes from showing the area, so the watch starts as unseen and does not report
  // that. After it there is one entry per change and no repeats.
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace quillmere::ui::design
