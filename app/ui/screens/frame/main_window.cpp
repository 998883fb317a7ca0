/*
 * Builds the frameless window around one shell, created with the window as parent, and reduces
 * font loading to whether Inter loaded.
 */
#include "ui/screens/frame/main_window.h"

#include <QVBoxLayout>

#include "ui/elements/v2_assets.h"
#include "ui/screens/frame/v2_shell.h"

namespace quillmere::ui {

bool loadBundledFonts(const QString& fontDirectory) {
  return design::loadBundledFonts(fontDirectory).inter;
}

MainWindow::MainWindow(providers::ProviderContainer& container) {
  setObjectName("main-window");
  setWindowTitle("QuillmereVPN");
  setWindowFlag(Qt::FramelessWindowHint);
  // Qt skips erasing the background, so the shell must cover the whole window; zero margins allow
  // that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kDefaultWindowWidth, kDefaultWindowHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  shell_ = new V2Shell(container, nullptr, this);
  layout->addWidget(shell_);
}

}  // namespace quillmere::ui
