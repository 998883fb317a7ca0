// One copy per user on Linux: the lock, the activation message and the take-over of a dead copy's
// lock and socket.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

  // A start that speaks for itself, byte by byte: its end of the connection.
  int connectRaw() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / quillmere::host::kSocketFileName).string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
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
  EXPECT_TRUE(first.serviceActivations());

  EXPECT_EQ(startInChild("/usr/local/bin/quillmere_vpn"), SingleInstance::Role::second);
  EXPECT_FALSE(first.serviceActivations()) << "a copy at another path does not activate";

  EXPECT_FALSE(first.serviceActivations()) << "nothing waiting";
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
  EXPECT_TRUE(next.serviceActivations());
}

// Nothing a user can remove from the folder while the first copy runs makes a later start first
// as well: it still only asks the first copy, whose socket stays.
TEST_F(SingleInstanceTest, RemovingFilesFromTheFolderMakesNoSecondFirstCopy) {
  SingleInstance first(folder_, "/opt/q");
  ASSERT_EQ(first.role(), SingleInstance::Role::first);
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    if (entry.path().filename() != quillmere::host::kSocketFileName)
      std::filesystem::remove(entry.path());
  }
  std::filesystem::remove(folder_ / "desktop.lock");  // where the lock once was
  EXPECT_EQ(startInChild("/opt/q"), SingleInstance::Role::second);
  EXPECT_TRUE(std::filesystem::exists(folder_ / quillmere::host::kSocketFileName));
  EXPECT_TRUE(first.serviceActivations());
}

// A start that trickles its path (or sends too much) never holds the first copy: what it sent is
// read without waiting, another start is answered meanwhile, and at its deadline it is dropped.
TEST_F(SingleInstanceTest, ASlowStartIsReadWithoutWaitingAndDroppedAtItsDeadline) {
  using namespace std::chrono_literals;
  SingleInstance first(folder_, "/opt/q");
  ASSERT_EQ(first.role(), SingleInstance::Role::first);
  const auto t0 = std::chrono::steady_clock::now();
  const int slow = connectRaw();
  const int flood = connectRaw();
  ASSERT_EQ(::send(slow, "/", 1, MSG_NOSIGNAL), 1);
  const std::string tooMuch(5000, 'x');
  ASSERT_EQ(::send(flood, tooMuch.data(), tooMuch.size(), MSG_NOSIGNAL), 5000);
  EXPECT_FALSE(first.serviceActivations(t0));
  EXPECT_TRUE(first.activationsPending()) << "the slow start waits for its next bytes";

  EXPECT_EQ(startInChild("/opt/q"), SingleInstance::Role::second);
  EXPECT_TRUE(first.serviceActivations(t0 + 10ms)) << "answered while the slow one trickles";
  ASSERT_EQ(::send(slow, "opt/q", 5, MSG_NOSIGNAL), 5);
  EXPECT_FALSE(first.serviceActivations(t0 + quillmere::host::kActivationDeadline - 1ms));
  EXPECT_TRUE(first.activationsPending());
  EXPECT_FALSE(first.serviceActivations(t0 + quillmere::host::kActivationDeadline));
  EXPECT_FALSE(first.activationsPending());
  for (const int fd : {slow, flood}) {
    char c = 0;
    EXPECT_LE(::recv(fd, &c, 1, 0), 0) << "dropped";
    ::close(fd);
  }
}

// A folder that is not this user's own, private folder is refused, with the reason.
TEST_F(SingleInstanceTest, AFolderNotPrivatelyOursIsRefusedWithTheReason) {
  const std::string where = "its runtime folder " + folder_.string();
  ASSERT_EQ(::mkdir(folder_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  {
    SingleInstance instance(folder_, "/opt/q");
    EXPECT_EQ(instance.role(), SingleInstance::Role::failed);
    EXPECT_EQ(instance.failure(), where + " is open to other users");
  }
  ASSERT_EQ(::rmdir(folder_.c_str()), 0);
  const std::filesystem::path elsewhere = root_ / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  std::filesystem::create_directory_symlink(elsewhere, folder_);
  {
    SingleInstance instance(folder_, "/opt/q");
    EXPECT_EQ(instance.role(), SingleInstance::Role::failed);
    EXPECT_EQ(instance.failure(), where + " is a link, not a folder");
  }
  std::filesystem::remove(folder_);
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another owner needs root";
  // Made first by another local user, as the fallback under /tmp can be.
  ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder_.c_str(), 4242, 4242), 0);
  SingleInstance instance(folder_, "/opt/q");
  EXPECT_EQ(instance.role(), SingleInstance::Role::failed);
  EXPECT_EQ(instance.failure(), where + " belongs to another user");
}

}  // namespace
