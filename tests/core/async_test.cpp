/*
 * Checks the rules of the coroutine runtime: the order of microtasks and timers, how a result or
 * failure reaches those who await it, how timers repeat and cancel, and when suspended coroutines
 * are released. Each test turns a VirtualEventLoop by hand, so timers fire only when it moves
 * virtual time on, and an hour's wait costs no real time. The loop is created before the futures
 * and timers that depend on it, and these find it without being handed it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/async/virtual_event_loop.h"
#include "core/errors.h"

namespace quillmere::async {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A failure of the awaited future is rethrown at the co_await and becomes the failure of the
// returned one, so errors pass through without any handling here.
Future<int> addLater(Future<int> a, int b) {
  co_return (co_await a) + b;
}

// Turns an outcome into one line of text, so that tests can compare order, values and failures in
// a single list. The log is held by reference and must outlive the coroutine; the future and the
// name are taken by value because callers pass temporaries that are gone once it suspends.
Future<void> record(std::vector<std::string>& log, Future<int> f, std::string name) {
  try {
    const int v = co_await f;
    log.push_back(name + "=" + std::to_string(v));
  } catch (const std::exception& e) {
    log.push_back(name + " failed: " + e.what());
  }
}

// The throw comes after a suspension, so the failure arrives from a timer turn and not during the
// call.
Future<int> failAfter(Duration d) {
  co_await delay(d);
  throw StateError("VPN service pipe is disconnected");
}

TEST(AsyncRuntime, MicrotasksRunBeforeTimersAndTimersByDeadlineThenInsertion) {
  VirtualEventLoop loop;
  std::vector<std::string> order;
  loop.schedule(milliseconds(20), [&] { order.push_back("t20"); });
  loop.schedule(milliseconds(10), [&] { order.push_back("t10a"); });
  loop.schedule(milliseconds(10), [&] {
    order.push_back("t10b");
    loop.postMicrotask([&] { order.push_back("m-after-t10b"); });
  });
  loop.schedule(milliseconds(0), [&] { order.push_back("t0"); });
  loop.postMicrotask([&] {
    order.push_back("m1");
    loop.postMicrotask([&] { order.push_back("m2"); });
  });
  EXPECT_TRUE(order.empty());
  // Microtasks drain first, including m2, which m1 posts while running. Then t0 fires, and t10a
  // and t10b, due together, keep their insertion order. The microtask posted by t10b still runs
  // before t20, although both fall within this one advance.
  loop.advance(milliseconds(20));
  EXPECT_EQ(order,
            (std::vector<std::string>{"m1", "m2", "t0", "t10a", "t10b", "m-after-t10b", "t20"}));
}

TEST(AsyncRuntime, FutureStartsEagerlyAndAwaitResumesFromMicrotask) {
  VirtualEventLoop loop;
  bool started = false;
  auto body = [&]() -> Future<int> {
    started = true;
    co_return 41;
  };
  // With nothing to await, the body reaches its co_return inside this call, so the future is
  // complete before the loop has taken a turn.
  Future<int> f = body();
  EXPECT_TRUE(started);
  EXPECT_TRUE(f.isCompleted());

  Future<int> g = addLater(f, 1);
  EXPECT_FALSE(g.isCompleted()) << "awaiting a completed future must not resume inline";
  loop.runUntilIdle();
  ASSERT_TRUE(g.isCompleted());
  EXPECT_EQ(g.get(), 42);
}

TEST(AsyncRuntime, ManyAwaitersShareOneResultAndFailuresPropagate) {
  VirtualEventLoop loop;
  std::vector<std::string> log;
  Completer<int> c;
  record(log, c.future(), "a");
  // This one awaits a second future, which completes only after addLater has itself been resumed.
  // That extra step puts b=15 after c=5, although b was registered before c.
  record(log, addLater(c.future(), 10), "b");
  record(log, c.future(), "c");
  c.complete(5);
  c.complete(6);                        // ignored
  c.completeError(StateError("late"));  // ignored
  loop.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"a=5", "c=5", "b=15"}));

  log.clear();
  // At 2 s nothing has failed yet; the third second makes failAfter throw, and the error travels
  // through addLater to the log. The future is still held here, so get can throw the same error
  // again afterwards.
  Future<int> failing = failAfter(seconds(3));
  record(log, addLater(failing, 1), "chained");
  loop.advance(seconds(2));
  EXPECT_TRUE(log.empty());
  loop.advance(seconds(1));
  EXPECT_EQ(log, (std::vector<std::string>{"chained failed: VPN service pipe is disconnected"}));
  EXPECT_THROW(failing.get(), StateError);
}

// Counts the copies made of it, for results that should pass up a chain without one.
struct Tracked {
  explicit Tracked(std::string t) : text(std::move(t)) {}
  // Source and copy share one counter, so a copy made anywhere along a chain shows in whichever
  // object survives. A move takes the pointer along and counts nothing.
  Tracked(const Tracked& other) : copies(other.copies), text(other.text) { ++*copies; }
  Tracked(Tracked&&) = default;
  Tracked& operator=(const Tracked&) = delete;
  Tracked& operator=(Tracked&&) = default;
  std::shared_ptr<int> copies = std::make_shared<int>(0);
  std::string text;
};

Future<Tracked> produce(Future<void> gate) {
  co_await gate;
  co_return Tracked("catalog");
}
// The future from produce is a temporary with no other holder, so its result can be moved on; a
// needless copy at this link would show in the counter.
Future<Tracked> passOn(Future<void> gate) {
  co_return co_await produce(std::move(gate));
}
Future<void> readPassedOn(Future<void> gate, std::string& text, int& copies) {
  const Tracked t = co_await passOn(std::move(gate));
  text = t.text;
  copies = *t.copies;
}
// Takes the future by reference, so the caller's handle is the one awaited; it has to outlive the
// suspension.
Future<void> readHeld(const Future<Tracked>& held, std::string& text) {
  const Tracked t = co_await held;
  text = t.text;
}

// A result awaited straight from its call, which nothing else holds, is handed over; one that a
// future still holds is copied, and the holder reads it unchanged.
TEST(AsyncRuntime, AwaitedResultIsHandedOverUnlessStillHeld) {
  VirtualEventLoop loop;
  Completer<void> gate;
  std::string passed;
  // Starting at -1 tells a reader that never finished from one that finished with no copies.
  int passedCopies = -1;
  readPassedOn(gate.future(), passed, passedCopies);
  Future<Tracked> held = produce(gate.future());
  std::string read;
  readHeld(held, read);
  gate.complete();
  loop.runUntilIdle();
  EXPECT_EQ(passed, "catalog");
  EXPECT_EQ(passedCopies, 0);
  EXPECT_EQ(read, "catalog");
  ASSERT_TRUE(held.isCompleted());
  EXPECT_EQ(held.get().text, "catalog");
  EXPECT_EQ(*held.get().copies, 1) << "the one await of a held result copies it once";
}

TEST(AsyncRuntime, FailureNobodyAwaitsIsNotAnError) {
  VirtualEventLoop loop;
  int uncaught = 0;
  loop.setUncaughtErrorHandler([&](std::exception_ptr) { ++uncaught; });
  {
    // Neither failure has an awaiter: the completer fails at once, while failAfter fails 1 ms
    // later, when its returned future has long been dropped. Both must stay out of the
    // uncaught-error handler.
    Completer<void> c;
    c.completeError(FormatError("Invalid server selection"));
    (void)failAfter(milliseconds(1));
  }
  loop.advance(seconds(1));
  EXPECT_EQ(uncaught, 0);
}

TEST(AsyncRuntime, GetOnPendingFutureIsAStateError) {
  VirtualEventLoop loop;
  Completer<int> c;
  EXPECT_THROW(c.future().get(), StateError);
}

TEST(AsyncRuntime, WithTimeoutFailsInVirtualTimeAndLeavesInnerWorkRunning) {
  VirtualEventLoop loop;
  Completer<int> inner;
  Future<int> bounded = withTimeout(inner.future(), seconds(5), "Availability timeout");
  // One millisecond short of the limit the future is still pending; the next one reaches exactly 5
  // s and fails it.
  loop.advance(milliseconds(4999));
  EXPECT_FALSE(bounded.isCompleted());
  loop.advance(milliseconds(1));
  ASSERT_TRUE(bounded.hasError());
  try {
    bounded.get();
    FAIL();
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "Availability timeout");
  }
  inner.complete(3);  // the inner work went on; its late result changes nothing
  loop.runUntilIdle();
  EXPECT_TRUE(bounded.hasError());

  Completer<int> quick;
  Future<int> inTime = withTimeout(quick.future(), seconds(5));
  quick.complete(7);
  loop.runUntilIdle();
  EXPECT_EQ(inTime.get(), 7);
  EXPECT_EQ(loop.pendingTimerCount(), 0u) << "the deadline timer is cancelled";
}

TEST(AsyncRuntime, OneShotTimerFiresOnceAndCanBeCancelled) {
  VirtualEventLoop loop;
  int fired = 0;
  Timer t = Timer::once(milliseconds(50), [&] { ++fired; });
  EXPECT_TRUE(t.isActive());
  loop.advance(milliseconds(49));
  EXPECT_EQ(fired, 0);
  loop.advance(milliseconds(1));
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(t.isActive());
  loop.advance(seconds(1));
  EXPECT_EQ(fired, 1);

  Timer cancelled = Timer::once(milliseconds(10), [&] { ++fired; });
  cancelled.cancel();
  {
    // A Timer owns its schedule: leaving the scope cancels it just as cancel does, so the count
    // stays at 1.
    Timer dropped = Timer::once(milliseconds(10), [&] { ++fired; });
  }
  loop.advance(seconds(1));
  EXPECT_EQ(fired, 1);
}

TEST(AsyncRuntime, PeriodicTimerKeepsItsRhythmAndDropsMissedTicks) {
  VirtualEventLoop loop;
  std::vector<std::int64_t> ticks;
  Timer t = Timer::periodic(seconds(1), [&] { ticks.push_back(loop.clock().monotonicMicros()); });
  loop.advance(seconds(3));
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{1000000, 2000000, 3000000}));

  // The loop was busy for 5.5 s: one late tick, then back on the multiples of the interval.
  ticks.clear();
  // The clock goes from 3 s to 8.5 s without running the ticks due at 4 to 8 s. They collapse into
  // one at 8.5 s, and the next comes at 9 s, not 9.5 s, so lateness does not shift the rhythm.
  loop.jump(milliseconds(5500));
  loop.runUntilIdle();
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{8500000}));
  loop.advance(milliseconds(500));
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{8500000, 9000000}));
  EXPECT_EQ(loop.pendingTimerCount(), 1u);
}

TEST(AsyncRuntime, PeriodicTimerCancelledFromItsOwnCallback) {
  VirtualEventLoop loop;
  int fired = 0;
  Timer t;
  // The callback refers to t, so t has to exist before the timer is assigned to it. Cancelling
  // during the second tick must also prevent the rescheduling of a third, which the empty timer
  // queue confirms.
  t = Timer::periodic(milliseconds(100), [&] {
    if (++fired == 2) t.cancel();
  });
  loop.advance(seconds(1));
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST(AsyncRuntime, WallClockIsSettableAndMovesWithVirtualTime) {
  VirtualEventLoop loop;
  const WallTime start = loop.clock().wallNow();
  loop.advance(seconds(10));
  EXPECT_EQ(loop.clock().wallNow() - start, seconds(10));
  // Setting the wall clock back leaves the monotonic clock at 10 s. One more second puts the wall
  // clock at start - 3600 s + 1 s, which is 3599 s behind start.
  loop.setWallClock(start - std::chrono::hours(1));
  EXPECT_EQ(loop.clock().monotonicMicros(), 10000000);
  loop.advance(seconds(1));
  EXPECT_EQ(start - loop.clock().wallNow(), seconds(3599));
}

// An object whose operation is in flight while its owner lets go of it.
class Worker : public std::enable_shared_from_this<Worker> {
 public:
  explicit Worker(int* destroyed) : destroyed_(destroyed) {}
  ~Worker() { ++*destroyed_; }
  Future<int> run(Future<int> input) {
    // The coroutine frame holds this reference across the suspension. Without it the frame would
    // have only a raw this, and buffer_ could be gone when the input arrives.
    auto self = shared_from_this();
    const int v = co_await input;
    buffer_.push_back(v);
    co_return static_cast<int>(buffer_.size());
  }

 private:
  // Points to a counter of the test, which must outlive the worker because the destructor writes
  // to it.
  int* destroyed_;
  std::vector<int> buffer_;
};

TEST(AsyncRuntime, ObjectReleasedWhileItsCoroutineIsSuspended) {
  VirtualEventLoop loop;
  int destroyed = 0;
  Completer<int> input;
  Future<int> result;
  {
    auto worker = std::make_shared<Worker>(&destroyed);
    result = worker->run(input.future());
  }
  EXPECT_EQ(destroyed, 0) << "the suspended coroutine keeps its object alive";
  input.complete(9);
  loop.runUntilIdle();
  EXPECT_EQ(result.get(), 1);
  // Completion lets go of the worker even though result still holds the finished future.
  EXPECT_EQ(destroyed, 1);
}

TEST(AsyncRuntime, CoroutineWaitingOnAnAbandonedCompleterIsDestroyed) {
  int destroyed = 0;
  bool resumed = false;
  {
    VirtualEventLoop loop;
    auto input = std::make_unique<Completer<int>>();
    {
      auto worker = std::make_shared<Worker>(&destroyed);
      auto chained = [&resumed](Future<int> f) -> Future<void> {
        co_await f;
        resumed = true;
      };
      chained(worker->run(input->future()));
    }
    input.reset();  // nobody can complete it any more
    // Dropping the completer destroys the waiting frame, and the worker with it, without a turn of
    // the loop.
    EXPECT_EQ(destroyed, 1);
    loop.runUntilIdle();
  }
  EXPECT_FALSE(resumed);
}

TEST(AsyncRuntime, LoopDestroyedWithWorkInFlightReleasesEverything) {
  int destroyed = 0;
  {
    VirtualEventLoop loop;
    auto worker = std::make_shared<Worker>(&destroyed);
    auto waitThenRun = [](std::shared_ptr<Worker> w) -> Future<int> {
      co_await delay(std::chrono::hours(1));
      co_return co_await w->run(Future<int>::value(1));
    };
    (void)waitThenRun(worker);
    // The coroutine's parameter is now the sole owner of the worker. Two seconds on, the coroutine
    // is still in its one-hour delay and run has not begun, so only the end of the loop can
    // release the frame and what it holds.
    worker.reset();
    Timer pending = Timer::periodic(seconds(1), [] {});
    loop.advance(seconds(2));
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);  // LeakSanitizer checks the coroutine frames
}

}  // namespace
}  // namespace quillmere::async
