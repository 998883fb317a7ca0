// A view's bridge to its providers: changes in one turn of the loop become one refresh on the next.
#include "ui/presenters/provider_bridge.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/async/virtual_event_loop.h"
#include "core/providers/provider_container.h"

namespace quillmere::ui::design {
namespace {

using providers::ProviderContainer;
using providers::Ref;
using providers::StateProvider;

inline const StateProvider<int> firstProvider{"bridgeFirst", [](Ref&) { return 0; }};
inline const StateProvider<int> secondProvider{"bridgeSecond", [](Ref&) { return 0; }};

TEST(ProviderBridge, ChangesOfOneTurnBecomeOneRefreshOnTheNext) {
  async::VirtualEventLoop loop;
  ProviderContainer container;
  int refreshes = 0;
  ProviderBridge bridge([&] { ++refreshes; });
  bridge.watch(container, firstProvider);
  bridge.watch(container, secondProvider);

  container.read(firstProvider.notifier())->setState(1);
  container.read(secondProvider.notifier())->setState(1);
  container.read(firstProvider.notifier())->setState(2);
  EXPECT_EQ(refreshes, 0) << "nothing runs inside the turn that changed the providers";
  loop.runUntilIdle();
  EXPECT_EQ(refreshes, 1);
  loop.runUntilIdle();
  EXPECT_EQ(refreshes, 1);

  // A refresh made early by flush is not made again by the task already posted.
  container.read(secondProvider.notifier())->setState(2);
  bridge.flush();
  EXPECT_EQ(refreshes, 2);
  loop.runUntilIdle();
  EXPECT_EQ(refreshes, 2);
  bridge.flush();
  EXPECT_EQ(refreshes, 2) << "nothing pending";
}

TEST(ProviderBridge, ABridgeDestroyedBeforeItsTurnRefreshesNothing) {
  async::VirtualEventLoop loop;
  ProviderContainer container;
  int refreshes = 0;
  auto bridge = std::make_unique<ProviderBridge>([&] { ++refreshes; });
  bridge->watch(container, firstProvider);
  container.read(firstProvider.notifier())->setState(1);
  bridge.reset();
  loop.runUntilIdle();
  container.read(firstProvider.notifier())->setState(2);
  loop.runUntilIdle();
  EXPECT_EQ(refreshes, 0);
}

}  // namespace
}  // namespace quillmere::ui::design
