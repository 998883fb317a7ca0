// Runs the service simulator as a separate process in a fresh runtime folder, for the integration
// tests of the real Linux adapters.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_service_location.h"

extern char** environ;

namespace quillmere::integration {

class SimulatorProcess {
 public:
  // A runtime folder owned by this user, writable by nobody else.
  SimulatorProcess() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-service-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);
    record_ = (dir_.parent_path() / (dir_.filename().string() + ".record")).string();
  }
  ~SimulatorProcess() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    std::filesystem::remove(record_, ignored);
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Starts the simulator with `arguments` and waits until it listens.
  bool start(std::vector<std::string> arguments = {}) {
    std::vector<std::string> all = {QM_SERVICE_SIMULATOR, "--dir", dir_.string(), "--record",
                                    record_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // it ended: bad arguments, or the socket could not be made
        return false;
      }
      for (const auto& l : records()) {
        if (l.rfind("listening ", 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // What the simulator heard, one record a line.
  std::vector<std::string> records() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    std::string l;
    while (std::getline(in, l))
      lines.push_back(l);
    return lines;
  }
  // The command lines it received, in order.
  std::vector<std::string> received() const {
    std::vector<std::string> lines;
    for (const auto& l : records()) {
      if (l.rfind("recv ", 0) == 0) lines.push_back(l.substr(l.find(' ', 5) + 1));
    }
    return lines;
  }

  platform::PosixServiceLocation location() const { return {dir_, ::geteuid()}; }
  const std::filesystem::path& dir() const { return dir_; }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path dir_;
  std::string record_;
  pid_t pid_ = -1;
};

}  // namespace quillmere::integration
