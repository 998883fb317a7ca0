// Costs of the async runtime's basic steps, in the virtual loop.
#include <benchmark/benchmark.h>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/virtual_event_loop.h"

namespace {

using quillmere::async::Completer;
using quillmere::async::Future;
using quillmere::async::StreamController;
using quillmere::async::Subscription;
using quillmere::async::VirtualEventLoop;

// A posted microtask, run by the loop.
void microtaskHop(benchmark::State& state) {
  VirtualEventLoop loop;
  std::int64_t runs = 0;
  for (auto _ : state) {
    loop.postMicrotask([&runs] { ++runs; });
    loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(microtaskHop);

Future<int> awaitOnce(Future<int> f) {
  co_return co_await f;
}

// A coroutine awaiting a completed future: suspend, resume from a microtask, complete.
void coroutineAwait(benchmark::State& state) {
  VirtualEventLoop loop;
  const Future<int> ready = Future<int>::value(1);
  for (auto _ : state) {
    Future<int> f = awaitOnce(ready);
    loop.runUntilIdle();
    benchmark::DoNotOptimize(f.get());
  }
}
BENCHMARK(coroutineAwait);

// One event added to a broadcast stream and delivered to two listeners.
void streamEventToTwoListeners(benchmark::State& state) {
  VirtualEventLoop loop;
  StreamController<int> controller;
  std::int64_t sum = 0;
  Subscription a = controller.stream().listen([&sum](const int& v) { sum += v; });
  Subscription b = controller.stream().listen([&sum](const int& v) { sum -= v; });
  for (auto _ : state) {
    controller.add(1);
    loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(streamEventToTwoListeners);

// A one-shot timer scheduled and fired in virtual time.
void timerScheduleAndFire(benchmark::State& state) {
  VirtualEventLoop loop;
  std::int64_t fired = 0;
  for (auto _ : state) {
    loop.schedule(std::chrono::milliseconds(50), [&fired] { ++fired; });
    loop.advance(std::chrono::milliseconds(50));
  }
  benchmark::DoNotOptimize(fired);
}
BENCHMARK(timerScheduleAndFire);

// Completing a completer awaited by one coroutine.
void completerRoundTrip(benchmark::State& state) {
  VirtualEventLoop loop;
  for (auto _ : state) {
    Completer<int> c;
    Future<int> f = awaitOnce(c.future());
    c.complete(2);
    loop.runUntilIdle();
    benchmark::DoNotOptimize(f.get());
  }
}
BENCHMARK(completerRoundTrip);

}  // namespace
