// The engine launcher's steps and clean-up, on a kernel32 fake that records every handle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine_launcher.h"

namespace quillmere::guard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each fallible call first goes through step(), which records its name and may return a chosen
// error before anything changes. Handles are the addresses of objects held in a map until closed,
// so a leak shows up as a leftover entry and a wrong close as a failed lookup.
class FakeProcessApi final : public ProcessApi {
 public:
  struct Object {
    std::string kind;
    bool inheritable = false;
    bool killOnClose = false;
  };
  // Keeps the caller's pointers without copying the arrays, as Windows does with attribute values.
  // The launcher's arrays must therefore live until the process has been created.
  struct List {
    const KernelHandle* handles = nullptr;
    std::size_t handleCount = 0;
    const KernelHandle* jobs = nullptr;
    std::size_t jobCount = 0;
  };

  // The named step fails with `failure` (its Windows error).
  std::map<std::string, Status> failures;
  // Holds failed attempts as well as successful ones, in call order.
  std::vector<std::string> steps;

  // What CreateProcessW saw, read through the attribute list as Windows would.
  std::vector<KernelHandle> inherited;
  std::vector<KernelHandle> jobsOfChild;
  KernelHandle childInput = nullptr, childOutput = nullptr, childError = nullptr;

  // Closing a handle erases its object, so this set is exactly what is still open.
  std::set<KernelHandle> live() const {
    std::set<KernelHandle> handles;
    for (const auto& [handle, object] : objects_)
      handles.insert(handle);
    return handles;
  }
  const Object& object(KernelHandle handle) const { return *objects_.at(handle); }
  std::size_t liveLists() const { return lists_.size(); }

  Status createJobObject(KernelHandle* job) override {
    if (Status s = step("CreateJobObjectW")) return s;
    *job = make("job", false);
    return 0;
  }
  Status setJobKillOnClose(KernelHandle job) override {
    if (Status s = step("SetInformationJobObject")) return s;
    objects_.at(job)->killOnClose = true;
    return 0;
  }
  // Both ends start out inheritable, which makes clearing the flag on the read end a visible step.
  Status createPipe(KernelHandle* readEnd, KernelHandle* writeEnd, std::uint32_t size) override {
    if (Status s = step("CreatePipe")) return s;
    pipeSize = size;
    *readEnd = make("pipe read", true);
    *writeEnd = make("pipe write", true);
    return 0;
  }
  Status clearInheritable(KernelHandle handle) override {
    if (Status s = step("SetHandleInformation")) return s;
    objects_.at(handle)->inheritable = false;
    return 0;
  }
  Status openNulInput(KernelHandle* nul) override {
    if (Status s = step("CreateFileW")) return s;
    *nul = make("NUL", true);
    return 0;
  }
  Status createAttributeList(std::uint32_t count, AttributeList* list) override {
    if (Status s = step("InitializeProcThreadAttributeList")) return s;
    attributeCount = count;
    // The key is still valid here: std::move only casts, and the pointer changes owner in the
    // assignment, after owned.get() has been evaluated.
    auto owned = std::make_unique<List>();
    *list = owned.get();
    lists_[owned.get()] = std::move(owned);
    return 0;
  }
  void deleteAttributeList(AttributeList list) override {
    steps.emplace_back("DeleteProcThreadAttributeList");
    // Erasing must remove one entry, so deleting a list twice or deleting an unknown one fails the
    // test.
    EXPECT_EQ(lists_.erase(list), 1u);
  }
  Status setHandleList(AttributeList list, const KernelHandle* handles,
                       std::size_t count) override {
    // Both attributes are set through the same Windows function; separate step names let a test
    // fail one without the other.
    if (Status s = step("UpdateProcThreadAttribute handle list")) return s;
    lists_.at(list)->handles = handles;
    lists_.at(list)->handleCount = count;
    return 0;
  }
  Status setJobList(AttributeList list, const KernelHandle* jobs, std::size_t count) override {
    if (Status s = step("UpdateProcThreadAttribute job list")) return s;
    lists_.at(list)->jobs = jobs;
    lists_.at(list)->jobCount = count;
    return 0;
  }
  Status createProcess(const char16_t* applicationPath, char16_t* commandLine,
                       KernelHandle standardInput, KernelHandle standardOutput,
                       KernelHandle standardError, AttributeList list,
                       StartedProcess* started) override {
    if (Status s = step("CreateProcessW")) return s;
    application = applicationPath;
    command = commandLine;
    const List& attributes = *lists_.at(list);
    // Reads through the stored pointers only now and copies the values, so the tests can inspect
    // them after the launcher's arrays are gone.
    inherited.assign(attributes.handles, attributes.handles + attributes.handleCount);
    jobsOfChild.assign(attributes.jobs, attributes.jobs + attributes.jobCount);
    childInput = standardInput;
    childOutput = standardOutput;
    childError = standardError;
    // A start yields two handles, process and thread, and the launcher has to account for both.
    started->process = make("process", false);
    started->thread = make("thread", false);
    started->processId = 4242;
    return 0;
  }
  void closeHandle(KernelHandle handle) override {
    // The kind is read before the erase, because the object is gone afterwards. A handle that is
    // not open makes at() throw.
    steps.emplace_back("CloseHandle " + objects_.at(handle)->kind);
    EXPECT_EQ(objects_.erase(handle), 1u);
  }

  std::uint32_t pipeSize = 0;
  std::uint32_t attributeCount = 0;
  std::u16string application, command;

 private:
  // Records the name before looking for a failure, so a failing call still appears in the list.
  // Returns 0 when the test set no error for it.
  Status step(const std::string& name) {
    steps.push_back(name);
    auto it = failures.find(name);
    return it == failures.end() ? 0 : it->second;
  }
  // Using the object's address gives each open handle a distinct value that is never null.
  KernelHandle make(const std::string& kind, bool inheritable) {
    auto object = std::make_unique<Object>(Object{kind, inheritable, false});
    KernelHandle handle = object.get();
    objects_[handle] = std::move(object);
    return handle;
  }

  std::map<KernelHandle, std::unique_ptr<Object>> objects_;
  std::map<AttributeList, std::unique_ptr<List>> lists_;
};

// Starts every output at 1, neither null nor a real handle, so a test can tell a cleared output
// from an untouched one.
struct Outputs {
  KernelHandle job = reinterpret_cast<KernelHandle>(1);
  KernelHandle read = reinterpret_cast<KernelHandle>(1);
  KernelHandle process = reinterpret_cast<KernelHandle>(1);
  std::uint32_t id = 1;
};

const char16_t kApplication[] = u"C:\\Program Files\\QuillmereVPN\\vpn-engine.exe";

// The command line is a writable array because CreateProcessW takes a non-const buffer that it may
// modify.
Status start(FakeProcessApi& api, Outputs& out) {
  static char16_t commandLine[] = u"\"vpn-engine.exe\" --config tunnel.conf";
  return engineStart(api, kApplication, commandLine, &out.job, &out.read, &out.process, &out.id);
}

// Follows one successful start: which handles stay open, what the child received, and the full
// order of calls.
TEST(EngineLauncherTest, StartsTheChildInsideAKillOnCloseJobWithOnlyItsTwoHandles) {
  FakeProcessApi api;
  Outputs out;
  ASSERT_EQ(start(api, out), status::kSuccess);

  EXPECT_EQ(out.id, 4242u);
  // Only the job, the pipe's read end and the process are left for the caller; the write end, the
  // NUL input and the thread must already be closed.
  EXPECT_EQ(api.live(), (std::set<KernelHandle>{out.job, out.read, out.process}));
  EXPECT_EQ(api.object(out.job).kind, "job");
  EXPECT_TRUE(api.object(out.job).killOnClose);
  EXPECT_EQ(api.object(out.read).kind, "pipe read");
  EXPECT_FALSE(api.object(out.read).inheritable);
  EXPECT_EQ(api.pipeSize, 65536u);
  EXPECT_EQ(api.attributeCount, 2u);
  EXPECT_EQ(api.liveLists(), 0u);

  // The child got the NUL input, the pipe's write end on both outputs, and nothing else.
  ASSERT_EQ(api.inherited.size(), 2u);
  // Position 0 of the handle list is the pipe's write end and position 1 the NUL input, so these
  // lines also pin the order of the list.
  EXPECT_EQ(api.childInput, api.inherited[1]);
  EXPECT_EQ(api.childOutput, api.inherited[0]);
  EXPECT_EQ(api.childError, api.inherited[0]);
  EXPECT_THAT(api.jobsOfChild, ElementsAre(out.job));
  EXPECT_EQ(api.application, kApplication);
  EXPECT_EQ(api.command, u"\"vpn-engine.exe\" --config tunnel.conf");
  // The order matters. The job gets its kill-on-close limit and enters the attribute list before
  // the process exists, so the child never runs outside it. The parent closes its own write end
  // after the start; otherwise a reader would not see the end of the output when the child exits.
  EXPECT_THAT(
      api.steps,
      ElementsAre("CreateJobObjectW", "SetInformationJobObject", "CreatePipe",
                  "SetHandleInformation", "CreateFileW", "InitializeProcThreadAttributeList",
                  "UpdateProcThreadAttribute handle list", "UpdateProcThreadAttribute job list",
                  "CreateProcessW", "DeleteProcThreadAttributeList", "CloseHandle pipe write",
                  "CloseHandle NUL", "CloseHandle thread"));
}

// Fails one step at a time, each with a new fake. SetHandleInformation is absent from the list
// because its failure does not stop the start.
TEST(EngineLauncherTest, EveryFailingStepReturnsItsErrorAndLeavesNothingOpen) {
  const char* steps[] = {"CreateJobObjectW",
                         "SetInformationJobObject",
                         "CreatePipe",
                         "CreateFileW",
                         "InitializeProcThreadAttributeList",
                         "UpdateProcThreadAttribute handle list",
                         "UpdateProcThreadAttribute job list",
                         "CreateProcessW"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    FakeProcessApi api;
    // The number serves as a marker: the launcher must return the failing call's error unchanged.
    api.failures[step] = 1450;
    Outputs out;
    EXPECT_EQ(start(api, out), 1450u);
    // Whatever was opened before the failing step must be closed again. With CreateProcessW
    // failing, that covers the job, both pipe ends, the NUL input and the attribute list.
    EXPECT_THAT(api.live(), IsEmpty());
    EXPECT_EQ(api.liveLists(), 0u);
    // The outputs began as 1, so null here shows that the launcher cleared them and did not merely
    // leave them alone.
    EXPECT_EQ(out.job, nullptr);
    EXPECT_EQ(out.read, nullptr);
    EXPECT_EQ(out.process, nullptr);
    EXPECT_EQ(out.id, 0u);
    // The process is created last: nothing after a failure starts it.
    if (std::string(step) != "CreateProcessW") {
      EXPECT_EQ(std::count(api.steps.begin(), api.steps.end(), "CreateProcessW"), 0);
    }
  }
}

TEST(EngineLauncherTest, AReadEndThatStaysInheritableIsHarmless) {
  // The handle list names the only handles the child inherits, so the start goes on.
  FakeProcessApi api;
  // The fake returns this error before changing the flag, so the read end really does stay
  // inheritable during the start.
  api.failures["SetHandleInformation"] = 6;
  Outputs out;
  ASSERT_EQ(start(api, out), status::kSuccess);
  EXPECT_EQ(api.inherited.size(), 2u);
  // The read end must not appear in the handle list, since that list alone decides what the child
  // receives.
  EXPECT_EQ(std::count(api.inherited.begin(), api.inherited.end(), out.read), 0);
}

// Passes null for one of the six pointers in each round; for example, 2 leaves out the job output
// while the other five stay valid.
TEST(EngineLauncherTest, AnyNullPointerIsRejectedWithoutTouchingTheOutputs) {
  char16_t commandLine[] = u"engine";
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(missing);
    FakeProcessApi api;
    Outputs out;
    const Status result = engineStart(
        api, missing == 0 ? nullptr : kApplication, missing == 1 ? nullptr : commandLine,
        missing == 2 ? nullptr : &out.job, missing == 3 ? nullptr : &out.read,
        missing == 4 ? nullptr : &out.process, missing == 5 ? nullptr : &out.id);
    EXPECT_EQ(result, status::kInvalidParameter);
    // An empty list shows that the arguments are checked before the first system call, so there is
    // nothing to clean up.
    EXPECT_THAT(api.steps, IsEmpty());
    // Still 1: unlike a failing step, a rejected argument leaves the outputs as the caller set
    // them.
    EXPECT_EQ(out.job, reinterpret_cast<KernelHandle>(1));
    EXPECT_EQ(out.id, 1u);
  }
}

}  // namespace
}  // namespace quillmere::guard
