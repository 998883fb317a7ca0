// The measured side of the window start-up benchmark: the application's window with the
// navigation shell (title bar, navigation, aurora background, theme binding), composed as the
// app does it, with the connection and the stored settings replaced by in-memory ones so that
// nothing outside the process is touched (the catalog's requests go to a transport that never
// answers).
#include <QApplication>
#include <QDir>
#include <QFont>

#include "connection/vpn_notifier.h"
#include "first_paint.h"
#include "platform/fake_http_transport.h"
#include "platform/memory_preferences_store.h"
#include "platform/platform_providers.h"
#include "platform/qt/qt_event_loop.h"
#include "ui/elements/v2_assets.h"
#include "ui/screens/frame/main_window.h"
#include "ui/screens/frame/v2_theme_binding.h"
#include "update/update_notifier.h"

namespace {

class IdleVpnNotifier final : public quillmere::connection::VpnNotifier {
 public:
  quillmere::connection::VpnState build(quillmere::providers::Ref&) override { return {}; }
};

// The title bar's update button watches the update check from the start: here it stays pending,
// so that nothing is fetched.
class PendingUpdateNotifier final : public quillmere::update::UpdateNotifier {
 public:
  explicit PendingUpdateNotifier(
      const quillmere::async::Completer<quillmere::update::UpdateInfo>* check)
      : check_(check) {}
  quillmere::async::Future<quillmere::update::UpdateInfo> build(
      quillmere::providers::Ref&) override {
    return check_->future();
  }

 private:
  const quillmere::async::Completer<quillmere::update::UpdateInfo>* check_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace quillmere;
  QApplication application(argc, argv);
  platform::QtEventLoop loop;
  bench::FirstPaintReporter reporter(bench::launchedAtSeconds(argc, argv));
  ui::design::loadBundledFonts(QDir(QApplication::applicationDirPath()).filePath("data/fonts"));
  QApplication::setFont(QFont("Inter"));
  const async::Completer<update::UpdateInfo> updateCheck;
  providers::ProviderContainer container({
      connection::vpnProvider.overrideWith([] { return std::make_shared<IdleVpnNotifier>(); }),
      update::updateProvider.overrideWith(
          [&updateCheck] { return std::make_shared<PendingUpdateNotifier>(&updateCheck); }),
      platform::preferencesProvider.overrideWithValue(
          platform::openerOf(std::make_shared<platform::MemoryPreferencesStore>())),
      // The home screen asks for the catalog: its requests stay unanswered.
      platform::httpTransportProvider.overrideWithValue(std::shared_ptr<platform::HttpTransport>(
          std::make_shared<platform::FakeHttpTransport>())),
  });
  int code = 0;
  {
    ui::design::V2ThemeBinding theme(container);
    ui::MainWindow window(container);
    application.installEventFilter(&reporter);
    window.show();
    code = QApplication::exec();
  }
  container.dispose();
  return code;
}
