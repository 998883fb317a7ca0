// The base of every control the design system paints: it owns the hover, press and keyboard-focus
// state, the state layer (a tint that follows hover and press over `v2Motion`), the focus ring
// (shown only while the focus came from the keyboard), the Enter/Return/Space activation, and the
// control's accessible interface, answered from the virtuals below so that no control can leave
// out its role, name or state. Its tweens obey the can-it-be-seen rule (`can_be_seen.h`).
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QStringList>
#include <optional>

#include "ui/elements/v2_tween.h"
#include "ui/style/v2_color.h"

class QPainter;
class QPainterPath;

namespace quillmere::ui::design {

// Whether a focus reason is one of the keyboard's (Tab, Shift+Tab, a shortcut, the menu key), so
// that the control shows its ring.
bool isKeyboardFocusReason(Qt::FocusReason reason);

class PaintedControl : public QAbstractButton {
 public:
  explicit PaintedControl(QWidget* parent = nullptr);
  ~PaintedControl() override;

  bool isHovered() const { return hovered_; }
  bool isPressed() const { return isDown(); }
  // True while the control holds the focus and the focus came from the keyboard.
  bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }
  // The state layer's strength now: 0 at rest, the theme's hover or press alpha, moving between
  // them over the motion duration.
  double stateLayer() const { return layer_.value(); }
  const V2Tween& stateLayerTween() const { return layer_; }

  // What assistive technologies are told (the accessible interface asks these).
  virtual QAccessible::Role accessibleRole() const { return QAccessible::Button; }
  // The name: the accessible name when set, else the label.
  virtual QString accessibleNameText() const;
  virtual QString accessibleDescriptionText() const { return accessibleDescription(); }
  // Adds the control's own flags (checked, selected, expanded, …) to the widget's state; the
  // default adds checkable and checked for a checkable control.
  virtual void addAccessibleState(QAccessible::State& state) const;
  // The default offers "Press", and "Toggle" for a checkable control; both click it.
  virtual QStringList accessibleActionNames() const;
  virtual void doAccessibleAction(const QString& action);
  // Tells assistive technologies that the flags in `changed` changed.
  void announceStateChange(QAccessible::State changed);

 protected:
  // The state layer over `shape`, in `colour` (the theme's state-layer colour when absent).
  void paintStateLayer(QPainter& painter, const QPainterPath& shape,
                       std::optional<Color> colour = std::nullopt) const;
  // An inset ring of the theme's focus colour and width (or the ones given) around `box`, while
  // the control shows its ring.
  void paintFocusRing(QPainter& painter, const QRectF& box, double radius,
                      std::optional<Color> colour = std::nullopt, double width = 0) const;
  // The opacity of a disabled control's content (the theme's), 1 when enabled.
  double contentOpacity() const;
  // Hover, press or focus changed, or the state layer moved: repaints the control by default.
  virtual void interactionChanged() { update(); }

  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void followState();

  V2Tween layer_;
  bool hovered_ = false;
  bool keyboardFocus_ = false;
  // The ring a control had when its window lost the activation, given back when it returns.
  bool ringBeforeDeactivation_ = false;
};

// The accessible interface of a painted control (made by the one factory, v2_accessibility.h).
QAccessibleInterface* paintedControlAccessible(PaintedControl* control);

}  // namespace quillmere::ui::design
