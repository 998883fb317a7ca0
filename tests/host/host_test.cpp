// Starts the real host executable: it loads the app library and passes it the arguments that follow
// the program path; the acceptance switch ends it before the service is contacted; a second start
// brings the first copy forward and ends.
//
// The runs that would reach the service or the network happen in a sandbox: a child process with a
// user, mount and network namespace of its own. There it is root, /run is a fresh folder that holds
// the service's runtime folder where the product looks for it, and the network is only a loopback,
// so the product's own wiring meets the service simulator and nothing outside the machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count(const std::string& text, const std::string& fragment) {
  std::size_t found = 0;
  for (std::size_t at = text.find(fragment); at != std::string::npos;
       at = text.find(fragment, at + fragment.size()))
    ++found;
  return found;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A folder of its own for one test: the user's runtime and configuration folders of the runs.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qm-host-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    fs::create_directories(root_ / "config");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Starts `program` with `args`, on the offscreen platform, with the scratch folders as the user's
// runtime and configuration folders and its standard error written to `errors`.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const Scratch& scratch, const fs::path& errors) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env = {
      "QT_QPA_PLATFORM=offscreen",
      "XDG_RUNTIME_DIR=" + (scratch.root() / "runtime").string(),
      "XDG_CONFIG_HOME=" + (scratch.root() / "config").string(),
      "HOME=" + scratch.root().string(),
      "PATH=/usr/bin:/bin",
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ASAN_", 0) == 0 || entry.rfind("UBSAN_", 0) == 0 ||
        entry.rfind("LSAN_", 0) == 0)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// The exit code of `pid`, or -1 when it did not end normally within `limit` (it is then killed).
int exitCodeOf(pid_t pid, std::chrono::seconds limit = 30s) {
  int status = 0;
  const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runHost(const std::vector<std::string>& args, const Scratch& scratch) {
  const pid_t pid = spawn(QM_HOST_PATH, args, scratch, scratch.root() / "host.err");
  return pid < 0 ? -1 : exitCodeOf(pid);
}

bool writeTo(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

constexpr int kNoSandbox = 77;

// Runs `scenario` in a child process with namespaces of its own and gives its exit code;
// kNoSandbox when the system offers no unprivileged namespaces.
int inSandbox(const std::function<int()>& scenario) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) ::_exit(kNoSandbox);
    if (!writeTo("/proc/self/setgroups", "deny") ||
        !writeTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      ::_exit(kNoSandbox);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 ||
        ::mkdir("/run/quillmerevpn", 0755) != 0)
      ::_exit(kNoSandbox);
    ::_exit(scenario());
  }
  return exitCodeOf(pid, 120s);
}

// The service simulator in the product's own service folder, inside the sandbox.
pid_t startSimulator(const fs::path& record) {
  std::vector<std::string> all = {QM_SERVICE_SIMULATOR, "--dir", "/run/quillmerevpn", "--record",
                                  record.string()};
  std::vector<char*> argv;
  for (auto& arg : all)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  if (!waitFor([&] { return readFile(record).find("listening ") != std::string::npos; })) {
    ::kill(pid, SIGKILL);
    return -1;
  }
  return pid;
}

TEST(Host, LoadsTheAppLibraryAndPassesItsArguments) {
  Scratch scratch;
  EXPECT_EQ(runHost({"--private-vpn-acceptance"}, scratch), 64);
  EXPECT_EQ(runHost({"--ignored", "--private-vpn-acceptance"}, scratch), 64);
}

TEST(Host, AcceptanceEndsWithCode64WithoutContactingTheServiceThatARecoveryCheckReaches) {
  Scratch scratch;
  const fs::path record = scratch.root() / "service.record";
  const int sandbox = inSandbox([&] {
    const pid_t simulator = startSimulator(record);
    if (simulator < 0) return 90;
    std::ofstream codes(scratch.root() / "codes");
    codes << runHost({"--recovery-check", "--private-vpn-acceptance"}, scratch) << ' ';
    codes.flush();
    // The record so far; then a recovery check against the same idle service, which reaches it.
    fs::copy_file(record, scratch.root() / "after-acceptance.record");
    codes << runHost({"--recovery-check"}, scratch);
    codes.close();
    ::kill(simulator, SIGTERM);
    ::waitpid(simulator, nullptr, 0);
    return 0;
  });
  if (sandbox == kNoSandbox) GTEST_SKIP() << "no unprivileged namespaces here";
  ASSERT_EQ(sandbox, 0);

  std::istringstream codes(readFile(scratch.root() / "codes"));
  int acceptance = -2, recovery = -2;
  codes >> acceptance >> recovery;
  EXPECT_EQ(acceptance, 64);
  EXPECT_EQ(count(readFile(scratch.root() / "after-acceptance.record"), "accept "), 0u)
      << "the acceptance run never connected";
  EXPECT_EQ(recovery, 0) << "an idle service: the sign-in start ends quietly";
  EXPECT_GE(count(readFile(record), "accept "), 1u) << "the recovery check did reach the service";
  EXPECT_EQ(readFile(scratch.root() / "host.err").find("[Startup] Brought"), std::string::npos);
}

TEST(Host, SecondStartBringsTheFirstForwardAndEndsButACopyAtAnotherPathDoesNot) {
  Scratch scratch;
  const fs::path firstErrors = scratch.root() / "first.err";
  const fs::path otherCopy = scratch.root() / "elsewhere" / "quillmere_vpn";
  fs::create_directories(otherCopy.parent_path());
  fs::copy_file(QM_HOST_PATH, otherCopy);
  const std::string forward = "[Startup] Brought forward by a second start";
  // A damaged preferences file does not keep the window from opening; it is kept aside.
  const fs::path preferences = scratch.root() / "config" / "quillmerevpn" / "preferences.json";
  fs::create_directories(preferences.parent_path());
  std::ofstream(preferences) << "{\"minimizeToTray\": tr";
  const auto keptAside = [&] {
    for (const auto& entry : fs::directory_iterator(preferences.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("preferences.json.damaged-", 0) == 0)
        return readFile(entry.path()) == "{\"minimizeToTray\": tr";
    }
    return false;
  };

  const int sandbox = inSandbox([&] {
    const pid_t first = spawn(QM_HOST_PATH, {}, scratch, firstErrors);
    if (first < 0) return 90;
    const fs::path socket = scratch.root() / "runtime" / "quillmerevpn" / "desktop.sock";
    std::ofstream results(scratch.root() / "results");
    if (!waitFor([&] { return fs::exists(socket); })) return 91;
    results << runHost({}, scratch) << ' ';
    results << waitFor([&] { return count(readFile(firstErrors), forward) == 1; }) << ' ';
    // Another path ends too, without bringing the first forward: the same path's start that
    // follows it is the one that does, and only one more line is written.
    const pid_t other = spawn(otherCopy.string(), {}, scratch, scratch.root() / "other.err");
    results << exitCodeOf(other) << ' ';
    results << runHost({"--recovery-check"}, scratch) << ' ';
    results << waitFor([&] { return count(readFile(firstErrors), forward) == 2; }) << ' ';
    results << (::waitpid(first, nullptr, WNOHANG) == 0) << ' ';
    results << waitFor(keptAside) << ' ';
    results.close();
    ::kill(first, SIGTERM);
    ::waitpid(first, nullptr, 0);
    return 0;
  });
  if (sandbox == kNoSandbox) GTEST_SKIP() << "no unprivileged namespaces here";
  ASSERT_EQ(sandbox, 0);

  std::istringstream results(readFile(scratch.root() / "results"));
  int second = -2, broughtForward = -2, otherPath = -2, third = -2, once = -2, firstAlive = -2,
      damagedKept = -2;
  results >> second >> broughtForward >> otherPath >> third >> once >> firstAlive >> damagedKept;
  EXPECT_EQ(second, 0);
  EXPECT_EQ(broughtForward, 1) << readFile(firstErrors);
  EXPECT_EQ(otherPath, 0);
  EXPECT_EQ(third, 0) << "a later start ends before its switches count";
  EXPECT_EQ(once, 1) << "only the copies at the first one's path brought it forward\n"
                     << readFile(firstErrors);
  EXPECT_EQ(firstAlive, 1) << "the first copy runs on alone";
  EXPECT_EQ(damagedKept, 1) << "the damaged preferences are kept aside\n" << readFile(firstErrors);
}

}  // namespace
