/*
 * Holds the one theme that widgets paint with and moves it from light to dark or back. setDark()
 * picks the target, the animation blends from_ into target_, and each step goes through apply(),
 * which stores the blend, repaints visible windows and then calls the listeners, so these already
 * see the new theme.
 */
#include "ui/elements/v2_theme_host.h"

#include <QApplication>
#include <QWidget>
#include <vector>

#include "ui/elements/v2_motion_host.h"

namespace quillmere::ui::design {

V2ThemeHost& V2ThemeHost::instance() {
  static V2ThemeHost host;
  return host;
}

V2ThemeHost::V2ThemeHost()
    : from_(V2Theme::dark()), target_(V2Theme::dark()), current_(V2Theme::dark()) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setEasingCurve(QEasingCurve::InOutCubic);
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
    apply(V2Theme::lerp(from_, target_, value.toDouble()));
  });
}

void V2ThemeHost::setDark(bool dark) {
  if (dark == target_.isDark && animation_.state() != QAbstractAnimation::Running &&
      current_.isDark == dark)
    return;
  animation_.stop();
  // A change asked for midway starts from the blend on screen, so the colours do not jump.
  from_ = current_;
  target_ = dark ? V2Theme::dark() : V2Theme::light();
  const auto duration = v2Motion();
  if (duration.count() == 0 || QApplication::topLevelWidgets().isEmpty()) {
    apply(target_);
    return;
  }
  animation_.setDuration(static_cast<int>(duration.count()));
  animation_.start();
}

void V2ThemeHost::apply(V2Theme next) {
  current_ = std::move(next);
  // Every widget, not only the windows: a window's update alone left its children as they were
  // drawn until something else repainted them.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>())
      child->update();
  }
  // Calls go through a copy, as a listener may add or remove entries of listeners_ while the round
  // runs.
  std::vector<std::function<void()>> listeners;
  for (const auto& entry : listeners_)
    listeners.push_back(entry.second);
  for (auto& listener : listeners)
    listener();
}

// Ids count upwards, so the map calls listeners in the order they were added.
int V2ThemeHost::addListener(std::function<void()> listener) {
  const int id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void V2ThemeHost::removeListener(int id) {
  listeners_.erase(id);
}

}  // namespace quillmere::ui::design
