/*
 * Checks the event loop that runs on real time: runUntil turns it until a condition holds or a
 * limit passes, and its result tells which of the two ended the wait.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/steady_event_loop.h"
#include "core/async/timer.h"

namespace quillmere::async {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

Future<int> later(int value) {
  co_await delay(milliseconds(2));
  co_return value;
}

TEST(SteadyEventLoop, RunsMicrotasksAndTimersInOrderUntilDone) {
  SteadyEventLoop loop;
  std::vector<std::string> order;
  loop.schedule(milliseconds(3), [&] { order.push_back("t3"); });
  loop.schedule(milliseconds(1), [&] { order.push_back("t1"); });
  loop.postMicrotask([&] { order.push_back("micro"); });
  Future<int> result = later(7);
  // The 10 s are a ceiling; the wait ends once all three entries are logged and the 2 ms coroutine
  // is done.
  EXPECT_TRUE(
      loop.runUntil([&] { return order.size() == 3 && result.isCompleted(); }, seconds(10)));
  EXPECT_EQ(order, (std::vector<std::string>{"micro", "t1", "t3"}));
  EXPECT_EQ(result.get(), 7);
}

TEST(SteadyEventLoop, GivesUpAtTheLimitAndLeavesLaterTimersPending) {
  SteadyEventLoop loop;
  bool fired = false;
  Timer timer = Timer::once(seconds(3600), [&] { fired = true; });
  // Reaching the limit returns false and leaves the timer scheduled.
  EXPECT_FALSE(loop.runUntil([&] { return fired; }, milliseconds(1)));
  EXPECT_FALSE(fired);
  EXPECT_TRUE(timer.isActive());
}

}  // namespace
}  // namespace quillmere::async
