/*
 * Starts child programs and turns each one's exit into a result or a failure. run() spawns the
 * child on two pipes and records it in runs_, while startDetached() keeps only the pid. One
 * periodic timer, started on demand, calls pump(), which drains the pipes, reaps ended children
 * and stops the timer once both lists are empty. A Run leaves runs_ through finish() or through
 * its own deadline, and its finished flag tells the deadline that the child is already gone.
 */
#include "platform/posix/posix_process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/errors.h"

extern char** environ;

namespace quillmere::platform {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is waiting; closes the descriptor at end of file.
void drain(int& fd, std::string& into) {
  // The loop reads until the pipe is empty, so the descriptor must be non-blocking, or a quiet
  // child would stall the event loop here. A closed descriptor is -1 and skips the loop, so
  // draining again after end of file does nothing.
  char buffer[4096];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      closeFd(fd);
    }
  }
}

// Spawns `program` with its standard streams on the given descriptors (-1: /dev/null).
int spawn(const std::string& program, const std::vector<std::string>& arguments, int out, int err,
          pid_t* pid) {
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  // The pointers are taken only once storage is complete, as a later push_back could move the
  // strings. Program "ls" with argument "-l" gives {"ls", "-l", nullptr}.
  std::vector<char*> argv;
  for (auto& a : storage)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 stays open across exec, while the pipe ends themselves, opened with
  // O_CLOEXEC, close in the child.
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // An ignored SIGPIPE and a blocked signal mask would both be inherited through exec, so the
  // child gets the default action and an empty mask.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // posix_spawnp returns the error number itself instead of setting errno; run() passes it to
  // strerror.
  const int result =
      ::posix_spawnp(pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

// A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Owns the read ends of both pipes and closes them when the last shared pointer goes; a copy would
// close them twice.
struct PosixProcessRunner::Run {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  ProcessResult result;
  async::Completer<ProcessResult> done;
  async::Timer deadline;
  bool finished = false;

  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    closeFd(out);
    closeFd(err);
  }
};

PosixProcessRunner::PosixProcessRunner() = default;

PosixProcessRunner::~PosixProcessRunner() {
  // Children still running are left to finish on their own.
  poll_.cancel();
}

async::Future<ProcessResult> PosixProcessRunner::run(const std::string& program,
                                                     const std::vector<std::string>& arguments,
                                                     std::optional<async::Duration> timeout) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    return async::Future<ProcessResult>::failure(StateError("Cannot start " + program));
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return async::Future<ProcessResult>::failure(StateError("Cannot start " + program));
  }
  auto run = std::make_shared<Run>();
  // The parent's write ends are closed right after the spawn, because drain() could not see end of
  // file while they stayed open.
  const int spawned = spawn(program, arguments, outPipe[1], errPipe[1], &run->pid);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Stored before the result is checked, so that on a failed spawn ~Run closes the read ends.
  run->out = outPipe[0];
  run->err = errPipe[0];
  if (spawned != 0) {
    return async::Future<ProcessResult>::failure(
        StateError("Cannot start " + program + ": " + std::strerror(spawned)));
  }
  ::fcntl(run->out, F_SETFL, O_NONBLOCK);
  ::fcntl(run->err, F_SETFL, O_NONBLOCK);
  if (timeout) {
    // The timer lives inside the Run, so a shared pointer captured here would form a cycle and
    // keep the Run alive.
    std::weak_ptr<Run> weak = run;
    run->deadline = async::Timer::once(*timeout, [this, weak] {
      auto late = weak.lock();
      // A finished child has been reaped and its pid may belong to another process, so it must not
      // be signalled.
      if (!late || late->finished) return;
      ::kill(late->pid, SIGKILL);
      int status = 0;
      // SIGKILL cannot be caught, so this wait reaps the child here. Output gathered so far is
      // dropped, since the future fails with the timeout.
      while (::waitpid(late->pid, &status, 0) < 0 && errno == EINTR) {
      }
      late->finished = true;
      late->done.completeError(TimeoutError("Process timed out"));
      std::erase(runs_, late);
    });
  }
  runs_.push_back(run);
  if (!poll_.isActive()) poll_ = async::Timer::periodic(kPollInterval, [this] { pump(); });
  return run->done.future();
}

void PosixProcessRunner::pump() {
  // finish() erases from runs_, which would break a loop over it, so the loop walks a copy.
  const std::vector<std::shared_ptr<Run>> current = runs_;
  for (const auto& run : current) {
    // Draining on every tick also keeps a talkative child going, since it would block on a full
    // pipe.
    drain(run->out, run->result.standardOutput);
    drain(run->err, run->result.standardError);
    int status = 0;
    const pid_t ended = ::waitpid(run->pid, &status, WNOHANG);
    if (ended == run->pid) {
      run->result.exitCode = exitCodeOf(status);
      finish(run);
    }
  }
  // waitpid gives 0 while the child still runs; its pid (now reaped) or -1 (nothing to wait for)
  // drops the entry.
  std::erase_if(detached_, [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) != 0;
  });
  if (runs_.empty() && detached_.empty()) poll_.cancel();
}

void PosixProcessRunner::finish(const std::shared_ptr<Run>& run) {
  // The pipes may still hold the last output.
  drain(run->out, run->result.standardOutput);
  drain(run->err, run->result.standardError);
  run->finished = true;
  run->deadline.cancel();
  std::erase(runs_, run);
  // Completed last, when the run is already out of runs_ and its deadline is cancelled.
  run->done.complete(run->result);
}

// True means only that the program was started; its exit code is discarded. The pid is kept so
// that pump() can reap it and no zombie stays behind.
bool PosixProcessRunner::startDetached(const std::string& program,
                                       const std::vector<std::string>& arguments) {
  pid_t pid = -1;
  if (spawn(program, arguments, -1, -1, &pid) != 0) return false;
  detached_.push_back(pid);
  if (!poll_.isActive()) poll_ = async::Timer::periodic(kPollInterval, [this] { pump(); });
  return true;
}

}  // namespace quillmere::platform
