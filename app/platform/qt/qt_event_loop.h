// The application's event loop, driven by Qt's: microtasks run from a queued call, timers from one
// precise QTimer armed for the earliest deadline.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

#include "core/async/event_loop.h"

namespace quillmere::platform {

class QtEventLoop final : public async::EventLoop, private async::Clock {
 public:
  // Needs a QCoreApplication; lives on the thread that runs Qt's loop.
  QtEventLoop();
  ~QtEventLoop() override;

  void postMicrotask(std::function<void()> task) override;
  async::TimerId schedule(async::Duration delay, std::function<void()> task) override;
  void cancel(async::TimerId id) override;
  async::Clock& clock() override { return *this; }

  std::int64_t monotonicMicros() const override;
  async::WallTime wallNow() const override { return std::chrono::system_clock::now(); }

 private:
  void requestRun();
  void run();
  void rearm();

  async::LoopQueue queue_;
  std::chrono::steady_clock::time_point start_;
  QObject context_;
  QTimer timer_;
  bool runPosted_ = false;
  bool running_ = false;
};

}  // namespace quillmere::platform
