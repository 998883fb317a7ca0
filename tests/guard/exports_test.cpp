// The exported C functions of the library's own build, on its stand-in engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "quillmere_guard.h"

namespace {

// Calls the exported C functions with plain numbers and raw handles, as a C program would. The
// test binary's own path, read from /proc/self/exe and widened byte by byte, serves as an engine
// file that exists. The first test takes one handle through open, hold, set, close and release in
// that order, since the counts it expects depend on what the earlier calls left installed.
std::u16string selfPath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::u16string path;
  for (ssize_t i = 0; i < length; ++i)
    path.push_back(static_cast<char16_t>(buffer[i]));
  return path;
}

TEST(ExportsTest, AHandleHoldsSetsAndReleasesThroughTheCInterface) {
  GuardHandle* guard = nullptr;
  ASSERT_EQ(QmGuardOpen(&guard), 0u);
  ASSERT_NE(guard, nullptr);
  ASSERT_EQ(QmGuardHold(guard), 0u);
  EXPECT_EQ(QmGuardCheckHold(guard), 0u);
  uint32_t count = 0;
  EXPECT_EQ(QmGuardOwnedCount(&count), 0u);
  EXPECT_EQ(count, 4u);

  const std::u16string engine = selfPath();
  ASSERT_EQ(QmGuardSet(guard, engine.c_str(), 0xC6336407, 443, 6, 0, 1, 0), 0u);
  EXPECT_EQ(QmGuardCheckPolicy(guard), 0u);
  // Set replaced the hold's filters, so the hold check now reports 13.
  EXPECT_EQ(QmGuardCheckHold(guard), 13u);
  // Neither refused call disturbs the installed set: the count after the close is still 8.
  EXPECT_EQ(QmGuardSet(guard, u"/nowhere/engine", 0xC6336407, 443, 6, 0, 1, 0), 2u);
  EXPECT_EQ(QmGuardSet(guard, engine.c_str(), 0xC6336407, 443, 1, 0, 1, 0), 87u);

  QmGuardClose(guard);
  EXPECT_EQ(QmGuardOwnedCount(&count), 0u);
  EXPECT_EQ(count, 8u);  // outlives the handle
  EXPECT_EQ(QmGuardRelease(nullptr), 0u);
  EXPECT_EQ(QmGuardOwnedCount(&count), 0u);
  EXPECT_EQ(count, 0u);
  QmGuardClose(nullptr);
  EXPECT_EQ(QmGuardCheckHold(nullptr), 6u);
  EXPECT_EQ(QmGuardOpen(nullptr), 87u);
}

TEST(ExportsTest, EngineStartChecksItsArgumentsAndIsWindowsOnly) {
  char16_t commandLine[] = u"engine";
  QmHandle job = &job, read = &read, process = &process;
  uint32_t id = 7;
  // A null job place is refused before the other places are written, so read keeps its value; the
  // valid call below clears them and then returns 50.
  EXPECT_EQ(QmEngineStart(u"/bin/true", commandLine, nullptr, &read, &process, &id), 87u);
  EXPECT_EQ(read, &read);
  EXPECT_EQ(QmEngineStart(u"/bin/true", commandLine, &job, &read, &process, &id), 50u);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(process, nullptr);
  EXPECT_EQ(id, 0u);
}

TEST(ExportsTest, NoInterfaceCarriesBothHalfRoutes) {
  // Interface index 0 is no interface at all.
  EXPECT_EQ(QmHasTunnelRoutes(0), 0);
}

}  // namespace
