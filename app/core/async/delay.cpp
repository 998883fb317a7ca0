/*
 * Completes a future from a timer on the thread's current loop, throwing if there is none.
 */
#include "core/async/future.h"

namespace quillmere::async {

Future<void> delay(Duration duration) {
  Completer<void> completer;
  EventLoop::current().schedule(duration, [completer]() { completer.complete(); });
  return completer.future();
}

}  // namespace quillmere::async
