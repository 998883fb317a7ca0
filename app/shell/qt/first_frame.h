// What counts as a frame of a top-level window: a widget of it painting into the window's backing
// store while the window is exposed. That is what the screen shows next. Paints that go elsewhere
// do not count: `QWidget::render()` into a picture of one's own (the orbit grabs the widgets under
// it that way while the window is being shown), `grab()`, or anything before the platform has
// exposed the window.
#pragma once

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "core/async/event_loop.h"

namespace quillmere::shell {

namespace detail {
// While a widget paints, Qt redirects its painting to the device being drawn: the window's backing
// store, or the picture of a `render()`. `QWidget::redirected` is protected; a pointer to it taken
// through a class of our own reads it.
struct RedirectedDevice : QWidget {
  using QWidget::redirected;
};
inline QPaintDevice* paintTarget(const QWidget* widget) {
  constexpr auto redirected = &RedirectedDevice::redirected;
  return (widget->*redirected)(nullptr);
}
}  // namespace detail

inline bool paintsWindowFrame(const QWidget* window, const QObject* watched, const QEvent* event) {
  if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(watched);
  if (widget->window() != window) return false;
  const QWindow* handle = window->windowHandle();
  if (handle == nullptr || !handle->isExposed()) return false;
  QBackingStore* store = window->backingStore();
  return store != nullptr && detail::paintTarget(widget) == store->paintDevice();
}

// Runs `work` once the window has painted its first frame on screen (`paintsWindowFrame`): nothing
// slow (the service, the network, the preferences file, the TLS libraries) delays it. The window's
// own content may cover it whole, so a paint of any widget of the window counts; a paint into a
// picture of one's own (`QWidget::render()`) or before the window is exposed does not.
// A window that is never exposed (started minimised, as a shortcut set to run minimised starts it)
// paints no frame until the user restores it; after `kFirstFrameFallback` on `loop`, `work` runs
// anyway, so the tray, the service check and the catalog never wait for the window to be seen.
inline constexpr std::chrono::seconds kFirstFrameFallback{3};

class FirstFrameGate final : public QObject {
 public:
  FirstFrameGate(QWidget* window, async::EventLoop& loop, std::function<void()> work)
      : QObject(window), window_(window), loop_(loop), work_(std::move(work)) {
    QCoreApplication::instance()->installEventFilter(this);
    fallback_ = loop_.schedule(kFirstFrameFallback, [this] {
      fallback_.reset();
      stopWatching();
      open();
    });
  }
  ~FirstFrameGate() override {
    stopWatching();
    if (fallback_) loop_.cancel(*fallback_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!work_ || !paintsWindowFrame(window_, watched, event)) return false;
    stopWatching();
    if (fallback_) loop_.cancel(*std::exchange(fallback_, std::nullopt));
    // After this paint has been handled and flushed, and after whatever the loop already had
    // queued behind it.
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { open(); }); });
    return false;
  }

 private:
  void open() {
    if (auto work = std::exchange(work_, nullptr)) work();
  }
  void stopWatching() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
  }

  QWidget* window_;
  async::EventLoop& loop_;
  std::function<void()> work_;
  std::optional<async::TimerId> fallback_;
};

}  // namespace quillmere::shell
