// Starts the real host executable and checks that it loads the app library and passes it the
// arguments that follow the program path.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

int runHost(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv;
    std::string program = QM_HOST_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Host, LoadsTheAppLibraryAndPassesItsArguments) {
  EXPECT_EQ(runHost({"--private-vpn-acceptance"}), 64);
  EXPECT_EQ(runHost({"--ignored", "--private-vpn-acceptance"}), 64);
}

}  // namespace
