/*
 * Marks are kept as dynamic properties on the widgets themselves, and the one factory reads them
 * when Qt asks for a widget's accessible interface. Each marking function installs the factory
 * before it sets its property. Qt keeps the interface it is given, so a mark that decides its
 * class belongs before the first query; the selected flag is read live instead.
 */
#include "ui/elements/v2_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include "ui/elements/painted_control.h"

namespace quillmere::ui::design {

namespace {

constexpr const char* kHidden = "v2AccessibleHidden";
constexpr const char* kSelectable = "v2AccessibleSelectable";
constexpr const char* kSelected = "v2AccessibleSelected";

class HiddenElement final : public QAccessibleWidget {
 public:
  explicit HiddenElement(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
};

class SelectableItem final : public QAccessibleWidget {
 public:
  explicit SelectableItem(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTab) {
    addControllingSignal(QLatin1String("clicked(bool)"));
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = widget()->property(kSelected).toBool();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    // Queued, so the click runs from the event loop and not inside the assistive technology's
    // call. It is found by name, so the widget needs an invokable "click".
    if (action == pressAction()) QMetaObject::invokeMethod(widget(), "click", Qt::QueuedConnection);
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  // Order matters: hidden wins over everything, and a painted control answers through its own
  // interface even when it is marked selectable.
  if (widget->property(kHidden).toBool()) return new HiddenElement(widget);
  if (auto* control = dynamic_cast<PaintedControl*>(widget))
    return paintedControlAccessible(control);
  if (widget->property(kSelectable).toBool()) return new SelectableItem(widget);
  // Null lets Qt go on to its other factories.
  return nullptr;
}

}  // namespace

void installAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
}

void hideFromAssistiveTechnologies(QWidget* widget) {
  installAccessibleFactory();
  widget->setProperty(kHidden, true);
}

void markSelectable(QWidget* widget, bool selected) {
  installAccessibleFactory();
  // An unset property reads as false, so a first mark with true is announced and a first mark with
  // false is not.
  const bool was = widget->property(kSelected).toBool();
  widget->setProperty(kSelectable, true);
  widget->setProperty(kSelected, selected);
  if (was != selected && QAccessible::isActive()) {
    // The event's state names the flags that changed, not their new values. The reader then asks
    // for the state, so the property must already be set.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
  }
}

bool isMarkedSelected(const QWidget* widget) {
  return widget->property(kSelected).toBool();
}

bool isMarkedSelectable(const QWidget* widget) {
  return widget->property(kSelectable).toBool();
}

bool isHiddenFromAssistiveTechnologies(const QWidget* widget) {
  return widget->property(kHidden).toBool();
}

}  // namespace quillmere::ui::design
