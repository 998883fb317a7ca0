// The desktop host: creates the Qt application, loads the app library from the data/ folder beside
// the executable and hands it the arguments that follow the program path, as UTF-8.
#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using AppEntry = int (*)(int, const char* const*);

constexpr int kLoadFailureExitCode = 3;

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("QuillmereVPN");
  QApplication::setApplicationVersion("1.2.48+54");

  QLibrary library(QDir(QApplication::applicationDirPath()).filePath("data/app"));
  auto entry = reinterpret_cast<AppEntry>(library.resolve("quillmere_app_main"));
  if (entry == nullptr) {
    std::fprintf(stderr, "[Host] Cannot load the application: %s\n",
                 library.errorString().toLocal8Bit().constData());
    return kLoadFailureExitCode;
  }

  std::vector<std::string> args;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i)
    args.push_back(arguments[i].toUtf8().toStdString());
  std::vector<const char*> pointers;
  pointers.reserve(args.size());
  for (const auto& arg : args)
    pointers.push_back(arg.c_str());
  return entry(static_cast<int>(pointers.size()), pointers.data());
}
