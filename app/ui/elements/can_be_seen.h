// The one rule every animation obeys: a widget can be seen while it and all its ancestors are
// shown, its window is neither minimised nor unexposed (hidden to the tray, covered by the
// platform's own report), and some of it lies inside every ancestor (not scrolled or clipped
// away). Nothing animates, and no timer runs, for a widget that cannot be seen.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QWidget;
class QWindow;

namespace quillmere::ui::design {

bool canBeSeen(const QWidget* widget);

// Calls back whenever `canBeSeen(widget)` may have turned: the widget or an ancestor shown,
// hidden, moved, resized or reparented, the window minimised, restored, exposed or unexposed.
// The callback receives the present answer and runs only when it differs from the last one.
class SeenWatch final : public QObject {
 public:
  SeenWatch(QWidget* widget, std::function<void(bool seen)> onChange);
  ~SeenWatch() override;
  bool seen() const { return seen_; }
  // Asks again (for a change the watch cannot notice itself).
  void recheck();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchChain();
  void unwatch();

  QWidget* widget_;
  std::function<void(bool)> onChange_;
  std::vector<QPointer<QWidget>> chain_;
  QPointer<QWindow> handle_;
  bool seen_ = false;
};

}  // namespace quillmere::ui::design
