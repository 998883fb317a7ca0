/*
 * Checks how a stream controller delivers values, errors and its end to several listeners. Adding
 * queues an event for those listening at that moment, and handlers run when the loop is turned, so
 * each test queues first, then runs the loop and compares what was heard. A subscription governs
 * its listener's life: cancelling or destroying it stops delivery, even of events already queued.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/virtual_event_loop.h"
#include "core/errors.h"

namespace quillmere::async {
namespace {

// The handlers capture this, so the recorder must stay in place and outlive its subscriptions;
// tests declare it before them.
struct Recorder {
  std::vector<std::string> events;
  Subscription listenTo(const Stream<int>& stream, const std::string& name) {
    return stream.listen(
        [this, name](const int& v) { events.push_back(name + ":" + std::to_string(v)); },
        [this, name](std::exception_ptr e) {
          events.push_back(name + ":error " + describeException(e));
        },
        [this, name] { events.push_back(name + ":done"); });
  }
};

TEST(Streams, DeliveryIsAsynchronousOrderedAndNotReplayed) {
  VirtualEventLoop loop;
  StreamController<int> controller;
  Recorder r;
  Subscription early = r.listenTo(controller.stream(), "early");
  controller.add(1);
  EXPECT_TRUE(r.events.empty()) << "delivery waits for a microtask";
  // This listener joins before 1 is delivered but after it was added, and does not receive it.
  Subscription late = r.listenTo(controller.stream(), "late");
  controller.add(2);
  // An error is an event in the sequence and not its end, so 3 still follows it.
  controller.addError(StateError("broken"));
  controller.add(3);
  loop.runUntilIdle();
  EXPECT_EQ(r.events,
            (std::vector<std::string>{"early:1", "early:2", "late:2", "early:error broken",
                                      "late:error broken", "early:3", "late:3"}));
}

TEST(Streams, CancelInsideAHandlerStopsDeliveryAtOnce) {
  VirtualEventLoop loop;
  StreamController<int> controller;
  std::vector<std::string> events;
  Subscription first;
  Subscription second;
  first = controller.stream().listen([&](const int& v) {
    events.push_back("first:" + std::to_string(v));
    if (v == 1) {
      second.cancel();  // the other listener loses event 1 already queued for it
      first.cancel();   // and this one ends inside its own handler
    }
  });
  second = controller.stream().listen(
      [&](const int& v) { events.push_back("second:" + std::to_string(v)); });
  controller.add(1);
  // This event is queued for both listeners too, and the two cancellations discard it.
  controller.add(2);
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"first:1"}));
  EXPECT_FALSE(controller.hasListener());
  EXPECT_FALSE(first.isActive());
}

TEST(Streams, CloseEndsEverySubscriptionAfterPendingEvents) {
  VirtualEventLoop loop;
  StreamController<int> controller;
  Recorder r;
  Subscription a = r.listenTo(controller.stream(), "a");
  Subscription b = r.listenTo(controller.stream(), "b");
  controller.add(7);
  controller.close();
  // A second close has no effect: each listener hears done once, after the queued 7.
  controller.close();
  EXPECT_TRUE(controller.isClosed());
  EXPECT_THROW(controller.add(8), StateError);
  // Listening to a closed stream is allowed and yields done alone, without the earlier 7.
  Subscription afterClose = r.listenTo(controller.stream(), "after");
  loop.runUntilIdle();
  EXPECT_EQ(r.events, (std::vector<std::string>{"a:7", "b:7", "a:done", "b:done", "after:done"}));
  EXPECT_FALSE(a.isActive());
}

TEST(Streams, MapTurnsMappingFailuresIntoErrorEventsAndGoesOn) {
  VirtualEventLoop loop;
  StreamController<int> controller;
  Recorder r;
  Stream<int> halves = controller.stream().map([](const int& v) {
    // The exception replaces this one value: 4 gives 2, 3 gives the error, and 10 still gives 5.
    if (v % 2 != 0) throw FormatError("odd " + std::to_string(v));
    return v / 2;
  });
  Subscription s = r.listenTo(halves, "m");
  controller.add(4);
  controller.add(3);
  controller.add(10);
  controller.close();
  loop.runUntilIdle();
  EXPECT_EQ(r.events, (std::vector<std::string>{"m:2", "m:error odd 3", "m:5", "m:done"}));
}

TEST(Streams, DestroyingASubscriptionCancelsItUnlessDetached) {
  VirtualEventLoop loop;
  StreamController<int> controller;
  int received = 0;
  {
    Subscription dropped = controller.stream().listen([&](const int&) { ++received; });
  }
  // Without detach the temporary subscription would be cancelled at the end of this statement. The
  // two listeners add 1 and 10, so a total of 10 shows that the dropped one heard nothing.
  controller.stream().listen([&](const int&) { received += 10; }).detach();
  controller.add(1);
  loop.runUntilIdle();
  EXPECT_EQ(received, 10);
}

}  // namespace
}  // namespace quillmere::async
