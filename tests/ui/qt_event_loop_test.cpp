// The application's event loop on top of Qt's: the same ordering rules as the virtual loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "platform/qt/qt_event_loop.h"

namespace quillmere::platform {
namespace {

using std::chrono::milliseconds;

// The future is taken by value so that it lives in the coroutine's frame and outlasts the
// suspension at co_await.
async::Future<int> twice(async::Future<int> f) {
  co_return 2 * co_await f;
}

TEST(QtEventLoop, RunsMicrotasksBeforeTimersAndDrivesCoroutinesStreamsAndTimers) {
  QtEventLoop loop;
  std::vector<std::string> order;
  async::StreamController<int> events;
  async::Subscription sub =
      events.stream().listen([&](const int& v) { order.push_back("event " + std::to_string(v)); });
  // Queued first but expected third: a timer that is already due still waits for the microtask and
  // for the stream event, which add does not deliver on the spot.
  loop.schedule(milliseconds(0), [&] { order.push_back("timer 0"); });
  loop.postMicrotask([&] { order.push_back("microtask"); });
  events.add(1);

  async::Completer<int> input;
  async::Future<int> result = twice(input.future());
  async::Timer later = async::Timer::once(milliseconds(5), [&] {
    order.push_back("timer 5");
    // Resumes the suspended coroutine from inside a timer callback, and 2 * 21 gives the 42
    // checked below.
    input.complete(21);
  });
  async::Timer quit = async::Timer::once(milliseconds(20), [] { QCoreApplication::quit(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });  // a hung loop fails, not hangs
  // The exit code tells the two ways out apart: 0 from the 20 ms quit timer, 1 from the five
  // second guard.
  EXPECT_EQ(QCoreApplication::exec(), 0);

  EXPECT_EQ(order, (std::vector<std::string>{"microtask", "event 1", "timer 0", "timer 5"}));
  ASSERT_TRUE(result.isCompleted());
  EXPECT_EQ(result.get(), 42);
  EXPECT_GE(loop.clock().monotonicMicros(), 20000);
}

}  // namespace
}  // namespace quillmere::platform
