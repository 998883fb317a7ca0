#include "cli/qt_run.h"

#include <QCoreApplication>
#include <iostream>

#include "cli/cli.h"
#include "cli/explanations.h"
#include "core/async/future.h"
#include "core/log/debug_log.h"
#include "platform/qt/qt_event_loop.h"

namespace quillmere::cli {

namespace {

// Diagnostics are for developers: written only when asked for with --debug.
class QuietSink final : public log::Sink {
 public:
  void line(const std::string&) override {}
};

}  // namespace

int runOnQt(std::vector<providers::Override> overrides, const std::vector<std::string>& args,
            bool debug, std::string program) {
  QuietSink quiet;
  if (!debug) log::setSink(&quiet);
  platform::QtEventLoop loop;
  int code = kExitFailed;
  {
    overrides.push_back(notingCatalogLoader());
    providers::ProviderContainer container(std::move(overrides));
    auto done =
        runCli(container, args, {std::cout, std::cerr, standardInput(), std::move(program)});
    // The outcome arrives from a microtask of the loop; what the command left to finish on its
    // way out (the last location is stored after a connect) runs in the same turn, as microtasks
    // of that batch, before Qt's loop returns.
    done.then([&code](const async::Future<int>& finished) {
      code = finished.hasError() ? kExitFailed : finished.get();
      QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    container.dispose();
  }
  log::setSink(nullptr);
  std::cout.flush();
  return code;
}

}  // namespace quillmere::cli
