// One copy per user on Linux: the lock, the activation message and the take-over of a dead copy's
// lock and socket.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/posix/single_instance.h"

namespace {

using quillmere::host::SingleInstance;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "quillmerevpn";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A later start in a child process, as the real second copy is; gives the role it saw.
  SingleInstance::Role startInChild(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      SingleInstance second(folder_, path);
      ::_exit(static_cast<int>(second.role()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<SingleInstance::Role>(WEXITSTATUS(status));
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

TEST_F(SingleInstanceTest, LaterStartOfTheSameExecutableActivatesTheFirstAndOfAnotherDoesNot) {
  SingleInstance first(folder_, "/opt/quillmere/quillmere_vpn");
  ASSERT_EQ(first.role(), SingleInstance::Role::first);
  ASSERT_GE(first.listenDescriptor(), 0);
  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(startInChild("/opt/quillmere/quillmere_vpn"), SingleInstance::Role::second);
  EXPECT_TRUE(first.acceptActivation());

  EXPECT_EQ(startInChild("/usr/local/bin/quillmere_vpn"), SingleInstance::Role::second);
  EXPECT_FALSE(first.acceptActivation()) << "a copy at another path does not activate";

  EXPECT_FALSE(first.acceptActivation()) << "nothing waiting";
}

TEST_F(SingleInstanceTest, DeadCopysLockAndSocketAreTakenOver) {
  // A copy that ends without cleaning up (killed): its lock goes with it, its socket file stays.
  const pid_t pid = ::fork();
  if (pid == 0) {
    SingleInstance doomed(folder_, "/opt/q");
    ::_exit(doomed.role() == SingleInstance::Role::first ? 0 : 1);  // no destructor runs
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(std::filesystem::exists(folder_ / quillmere::host::kSocketFileName));

  SingleInstance next(folder_, "/opt/q");
  EXPECT_EQ(next.role(), SingleInstance::Role::first);
  EXPECT_EQ(startInChild("/opt/q"), SingleInstance::Role::second);
  EXPECT_TRUE(next.acceptActivation());
}

TEST_F(SingleInstanceTest, FolderOpenToOthersIsRefused) {
  ASSERT_EQ(::mkdir(folder_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  SingleInstance instance(folder_, "/opt/q");
  EXPECT_EQ(instance.role(), SingleInstance::Role::failed);
}

}  // namespace
