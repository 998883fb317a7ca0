// The floor of the command-line client's start-up: a bare Qt console program that makes its
// QCoreApplication, prints the text it is given and exits with the code it is given.
//
//   bare_qt_print out|err CODE TEXT
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 4) return 64;
  std::FILE* stream = std::strcmp(argv[1], "err") == 0 ? stderr : stdout;
  std::fputs(argv[3], stream);
  std::fflush(stream);
  return std::atoi(argv[2]);
}
