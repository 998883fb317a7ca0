/*
 * Paints the application's frameless window as one dark page with the application's name in the
 * centre, and loads the bundled fonts that the name is drawn with.
 */
#include "ui/main_window.h"

#include "ui/design/v2_assets.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>

namespace quillmere::ui {

namespace {
// Page background of the dark theme, and its ink.
const QColor kPageBackgroundDark(0x0A, 0x0E, 0x16);
const QColor kInkDark(0xEE, 0xF2, 0xFA);
}  // namespace

bool loadBundledFonts(const QString& fontDirectory) {
  return design::loadBundledFonts(fontDirectory).inter;
}

MainWindow::MainWindow() {
  setObjectName("main-window");
  setWindowTitle("QuillmereVPN");
  setWindowFlag(Qt::FramelessWindowHint);
  // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
  // rectangle before it draws anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kDefaultWindowWidth, kDefaultWindowHeight);
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kPageBackgroundDark);
  QFont font("Inter");
  font.setPixelSize(40);
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(kInkDark);
  painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("QuillmereVPN"));
}

}  // namespace quillmere::ui
