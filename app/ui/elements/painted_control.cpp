/*
 * Turns hover, press, focus and enabled changes into what a painted button shows and what
 * assistive technologies hear. Hover, press and enabled changes go to followState, which picks a
 * target strength for the state layer; focus changes go straight to interactionChanged, which
 * repaints by default. Subclasses draw the results by calling paintStateLayer and paintFocusRing
 * from their own paintEvent. For accessibility, an adapter forwards role, name, state and actions
 * to the control's virtuals, so an override is heard without touching the adapter.
 */
#include "ui/elements/painted_control.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

const QString kPress = QStringLiteral("Press");
const QString kToggle = QStringLiteral("Toggle");

class PaintedControlAccessible final : public QAccessibleWidget {
 public:
  explicit PaintedControlAccessible(PaintedControl* control)
      : QAccessibleWidget(control, control->accessibleRole()) {}

  QAccessible::Role role() const override { return control()->accessibleRole(); }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return control()->accessibleNameText();
      case QAccessible::Description:
        return control()->accessibleDescriptionText();
      default:
        return QAccessibleWidget::text(t);
    }
  }

  // The control adds its flags after the selection marks, so its override has the last word on
  // those; invisible is set at the end, so no override can clear it.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (isMarkedSelectable(control())) {
      s.selectable = true;
      s.selected = isMarkedSelected(control());
    }
    control()->addAccessibleState(s);
    if (isHiddenFromAssistiveTechnologies(control())) s.invisible = true;
    return s;
  }

  QStringList actionNames() const override {
    return control()->isEnabled() ? control()->accessibleActionNames() : QStringList();
  }
  void doAction(const QString& action) override {
    if (control()->isEnabled()) control()->doAccessibleAction(action);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  PaintedControl* control() const { return static_cast<PaintedControl*>(widget()); }
};

}  // namespace

bool isKeyboardFocusReason(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason || reason == Qt::MenuBarFocusReason;
}

QAccessibleInterface* paintedControlAccessible(PaintedControl* control) {
  return new PaintedControlAccessible(control);
}

PaintedControl::PaintedControl(QWidget* parent)
    : QAbstractButton(parent), layer_(this, [this] { interactionChanged(); }) {
  installAccessibleFactory();
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // QAbstractButton sets its down flag before it sends pressed and clears it before it sends
  // released, so followState reads the new value from isDown().
  QObject::connect(this, &QAbstractButton::pressed, this, [this] { followState(); });
  QObject::connect(this, &QAbstractButton::released, this, [this] { followState(); });
  QObject::connect(this, &QAbstractButton::toggled, this, [this] {
    QAccessible::State changed;
    // A flag set in a change event means that this flag changed, not that the control is now
    // checked; the value itself comes from state().
    changed.checked = true;
    announceStateChange(changed);
  });
}

PaintedControl::~PaintedControl() = default;

QString PaintedControl::accessibleNameText() const {
  if (!accessibleName().isEmpty()) return accessibleName();
  QString label = text();
  label.remove(QLatin1Char('&'));
  return label;
}

void PaintedControl::addAccessibleState(QAccessible::State& state) const {
  if (isCheckable()) {
    state.checkable = true;
    state.checked = isChecked();
  }
}

QStringList PaintedControl::accessibleActionNames() const {
  return isCheckable() ? QStringList{kToggle, kPress} : QStringList{kPress};
}

void PaintedControl::doAccessibleAction(const QString& action) {
  // Queued: an assistive technology's call must return before the click changes the tree.
  if (action == kPress || (action == kToggle && isCheckable()))
    QMetaObject::invokeMethod(this, &QAbstractButton::click, Qt::QueuedConnection);
}

void PaintedControl::announceStateChange(QAccessible::State changed) {
  if (!QAccessible::isActive()) return;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

// Disabled wins over pressed, and pressed over hovered. The direct call to interactionChanged
// repaints even when the target stays the same, as when a control at rest is disabled and just its
// content fades.
void PaintedControl::followState() {
  const V2InteractionStyle& s = theme().interaction;
  const double target = !isEnabled() ? 0.0
                        : isDown()   ? s.pressLayer
                        : hovered_   ? s.hoverLayer
                                     : 0.0;
  layer_.animateTo(target);
  interactionChanged();
}

double PaintedControl::contentOpacity() const {
  return isEnabled() ? 1.0 : theme().interaction.disabledOpacity;
}

void PaintedControl::paintStateLayer(QPainter& painter, const QPainterPath& shape,
                                     std::optional<Color> colour) const {
  const double strength = layer_.value();
  if (strength <= 0 || !isEnabled()) return;
  const Color base = colour.value_or(theme().interaction.stateLayer);
  // The strength scales the colour's own alpha: 0.1 over a colour of alpha 128 gives 0.1 * 128 /
  // 255, about 0.05.
  painter.fillPath(shape, toQColor(base.withAlpha(strength * base.alpha() / 255.0)));
}

void PaintedControl::paintFocusRing(QPainter& painter, const QRectF& box, double radius,
                                    std::optional<Color> colour, double width) const {
  if (!showsFocusRing()) return;
  const V2InteractionStyle& s = theme().interaction;
  const double w = width > 0 ? width : s.focusRingWidth;
  // A stroke is centred on its path, so the path moves in by half the width to keep the ring
  // inside the box. With width 2 and radius 8 it moves in by 1 and gets radius 7, which puts the
  // stroke's outer edge on the box at radius 8.
  const double half = w / 2;
  const QRectF ring = box.adjusted(half, half, -half, -half);
  const double r = std::max(0.0, radius - half);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(toQColor(colour.value_or(s.focusRing)), w));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(ring, r, r);
  painter.restore();
}

void PaintedControl::focusInEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  // Coming back to the window or from a popup is not a new way of reaching the control, so the
  // ring returns as it was when the focus left; other reasons decide afresh.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
    keyboardFocus_ = ringBeforeDeactivation_;
  } else {
    keyboardFocus_ = isKeyboardFocusReason(reason);
  }
  QAbstractButton::focusInEvent(event);
  interactionChanged();
}

void PaintedControl::focusOutEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  // This must read keyboardFocus_ before the next statement clears it. A focus loss for another
  // reason stores false, so an old ring can't come back later.
  ringBeforeDeactivation_ =
      (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) && keyboardFocus_;
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
  interactionChanged();
}

void PaintedControl::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  followState();
  QAbstractButton::enterEvent(event);
}

void PaintedControl::leaveEvent(QEvent* event) {
  hovered_ = false;
  followState();
  QAbstractButton::leaveEvent(event);
}

void PaintedControl::mousePressEvent(QMouseEvent* event) {
  // The pointer takes over from the keyboard: no ring until the next keyboard focus.
  if (keyboardFocus_) {
    keyboardFocus_ = false;
    interactionChanged();
  }
  QAbstractButton::mousePressEvent(event);
}

void PaintedControl::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    // Holding the key clicks once: repeats are accepted without a click. Space, and Return with a
    // modifier, go on to QAbstractButton.
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void PaintedControl::hideEvent(QHideEvent* event) {
  // Nothing moves while hidden: the layer rests where it belongs.
  hovered_ = false;
  // Hover is not counted, so a control hidden under the pointer comes back without its tint until
  // the next enter event.
  layer_.jumpTo(isEnabled() && isDown() ? theme().interaction.pressLayer : 0.0);
  QAbstractButton::hideEvent(event);
}

void PaintedControl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) followState();
  QAbstractButton::changeEvent(event);
}

}  // namespace quillmere::ui::design
