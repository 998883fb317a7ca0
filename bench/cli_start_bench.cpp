// The command-line client's start-up against its floor, in one run: `--help` and a usage error,
// each beside a bare QCoreApplication program (bare_qt_print) that prints the same text to the
// same stream and exits with the same code. The programs run alternately, several times each; the
// medians of the time from start to exit and of the peak resident set size are printed with their
// ratios.
//
//   cli_start_bench [RUNS [CLIENT [BARE]]]
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
  double milliseconds = 0;
  long peakKb = 0;
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `args` (args[0] is the program's path) with its output captured.
Run runOnce(const std::vector<std::string>& args) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) std::exit(70);
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Run run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Side {
  std::vector<double> times;
  std::vector<long> peaks;
};

// The client's command and the bare program printing the same; false when the bare program's
// output differs from the client's.
bool compare(const char* name, int runs, const std::vector<std::string>& client,
             const std::string& bare) {
  const Run reference = runOnce(client);
  const bool toErr = reference.out.empty();
  const std::vector<std::string> floor = {bare, toErr ? "err" : "out",
                                          std::to_string(reference.code),
                                          toErr ? reference.err : reference.out};
  const Run check = runOnce(floor);
  if (check.out != reference.out || check.err != reference.err || check.code != reference.code) {
    std::printf("%-22s the bare program's output differs from the client's\n", name);
    return false;
  }
  Side project;
  Side bareSide;
  for (int i = 0; i < runs; ++i) {
    const Run a = runOnce(client);
    const Run b = runOnce(floor);
    project.times.push_back(a.milliseconds);
    project.peaks.push_back(a.peakKb);
    bareSide.times.push_back(b.milliseconds);
    bareSide.peaks.push_back(b.peakKb);
  }
  const double t = median(project.times);
  const double tf = median(bareSide.times);
  const double m = static_cast<double>(median(project.peaks)) / 1024.0;
  const double mf = static_cast<double>(median(bareSide.peaks)) / 1024.0;
  std::printf("%-22s %9.1f ms %9.1f ms %6.2f   %8.1f MB %8.1f MB %6.2f\n", name, t, tf, t / tf, m,
              mf, m / mf);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const std::string client = argc > 2 ? argv[2] : QM_CLI_PROGRAM;
  const std::string bare = argc > 3 ? argv[3] : QM_BARE_PROGRAM;
  std::printf(
      "median of %d runs each, alternating; floor: a bare QCoreApplication printing the "
      "same text\n",
      runs);
  std::printf("%-22s %12s %12s %6s   %11s %11s %6s\n", "", "time", "floor", "ratio", "peak RSS",
              "floor", "ratio");
  bool same = compare("--help", runs, {client, "--help"}, bare);
  same = compare("usage error (fly)", runs, {client, "fly"}, bare) && same;
  return same ? 0 : 1;
}
