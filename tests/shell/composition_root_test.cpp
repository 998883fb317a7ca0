// The product's wiring: the preferences file waits for the start gate like the HTTPS transport.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/async/virtual_event_loop.h"
#include "platform/memory_preferences_store.h"
#include "shell/composition_root.h"

namespace quillmere::shell {
namespace {

using Opened = async::Future<std::shared_ptr<platform::PreferencesStore>>;

// Stores asked for before the gate opens wait, unopened, and then all get what the opener gives,
// a failure included; once the gate is open the opener answers at once.
TEST(ProductWiring, PreferencesAreOpenedOnlyOnceTheStartGateIsOpen) {
  async::VirtualEventLoop loop;
  auto gate = std::make_shared<platform::StartGate>(false);
  auto store = std::make_shared<platform::MemoryPreferencesStore>();
  int opened = 0;
  platform::PreferencesOpener opener = openedAfter(gate, [&]() -> Opened {
    ++opened;
    return Opened::value(store);
  });

  Opened first = opener();
  Opened second = opener();
  loop.runUntilIdle();
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(first.isCompleted());

  gate->open();
  loop.runUntilIdle();
  EXPECT_EQ(opened, 2);
  ASSERT_TRUE(first.isCompleted());
  EXPECT_EQ(first.get(), store);
  EXPECT_EQ(second.get(), store);
  EXPECT_TRUE(opener().isCompleted());

  auto closed = std::make_shared<platform::StartGate>(false);
  platform::PreferencesOpener failingOpener =
      openedAfter(closed, [] { return Opened::failure(std::runtime_error("unreadable")); });
  Opened refused = failingOpener();
  closed->open();
  loop.runUntilIdle();
  EXPECT_TRUE(refused.hasError());
}

}  // namespace
}  // namespace quillmere::shell
