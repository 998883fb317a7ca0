/*
 * Checks the proof that the process serving a pipe is the registered service, running and under
 * the LocalSystem account. Each case changes one fact in the fakes and expects a verdict, the
 * number of configuration queries made on the way, and no service handle left open.
 */
#include <gtest/gtest.h>

#include "platform/win32_codes.h"
#include "service/service_identity.h"
#include "service_fakes.h"

namespace quillmere::service {
namespace {

namespace win32 = platform::win32;

TEST(ServiceIdentity, HoldsOnlyForTheRunningRegisteredServiceAsLocalSystemAndReleasesAll) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeLink&)> change;
    bool proved;
    // Shows how far the proof got: 0 means it stopped before the configuration, 1 that it refused
    // the reported size, 2 that it also asked for the record itself.
    int configQueries;
  };
  // The account must match exactly, so another letter case or a trailing space is refused. A
  // reported size of 65536 passes while 63 and 65537 are refused after the first query, before a
  // record is fetched.
  const std::vector<Case> cases = {
      {"the registered service", [](auto&) {}, true, 2},
      {"another process serves the pipe", [](auto& l) { l.pipes->serverProcessId = 4243; }, false,
       0},
      {"service stopped", [](auto& l) { l.services->currentState = win32::kServiceStopped; }, false,
       0},
      {"start pending", [](auto& l) { l.services->currentState = win32::kServiceStartPending; },
       false, 0},
      {"stop pending", [](auto& l) { l.services->currentState = win32::kServiceStopPending; },
       false, 0},
      {"local service account",
       [](auto& l) { l.services->account = u"NT AUTHORITY\\LocalService"; }, false, 2},
      {"other letter case", [](auto& l) { l.services->account = u"localsystem"; }, false, 2},
      {"trailing space", [](auto& l) { l.services->account = u"LocalSystem "; }, false, 2},
      {"empty account", [](auto& l) { l.services->account = u""; }, false, 2},
      {"config size 63", [](auto& l) { l.services->reportedConfigSize = 63; }, false, 1},
      {"config size 65537", [](auto& l) { l.services->reportedConfigSize = 65537; }, false, 1},
      {"config size 65536 but short record",
       [](auto& l) { l.services->reportedConfigSize = 65536; }, true, 2},
      {"manager cannot open", [](auto& l) { l.services->managerFails = true; }, false, 0},
      {"service not installed", [](auto& l) { l.services->serviceMissing = true; }, false, 0},
      {"status query fails", [](auto& l) { l.services->statusFails = true; }, false, 0},
      {"server pid unknown", [](auto& l) { l.pipes->serverProcessIdFails = true; }, false, 0},
      {"config query fails", [](auto& l) { l.services->configFails = true; }, false, 2},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    testing::FakeLink link;
    test.change(link);
    // The proof needs just an open handle, so the name and flags given to the fake do not matter.
    const platform::PipeHandle handle = link.pipes->createFile(u"x", 0, 0, 0, 0);
    EXPECT_EQ(isRegisteredServicePipe(*link.pipes, *link.services, handle), test.proved);
    EXPECT_EQ(link.services->configQueries, test.configQueries);
    EXPECT_EQ(link.services->openHandles(), 0u) << "every handle closed";
    // Cases that stop early may never have opened the service by name, so the name is checked
    // where a configuration query proves it was opened.
    if (test.configQueries > 0) {
      EXPECT_EQ(link.services->lastServiceName, u"QuillmereVPN");
    }
  }
}

}  // namespace
}  // namespace quillmere::service
