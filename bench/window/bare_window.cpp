// The baseline of the window start-up benchmark: a frameless 1100 × 800 Qt Widgets window with
// the bundled Inter font, painting the page background and the product name, and nothing else.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

#include "first_paint.h"

namespace {

class BareWindow final : public QWidget {
 public:
  BareWindow() {
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(1100, 800);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x0A, 0x0E, 0x16));
    QFont font("Inter");
    font.setPixelSize(40);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(QColor(0xEE, 0xF2, 0xFA));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("QuillmereVPN"));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QDir fonts(QDir(QApplication::applicationDirPath()).filePath("data/fonts"));
  for (const QString& name : fonts.entryList({"Inter-*.otf"}, QDir::Files))
    QFontDatabase::addApplicationFont(fonts.filePath(name));
  quillmere::bench::FirstPaintReporter reporter(quillmere::bench::launchedAtSeconds(argc, argv));
  BareWindow window;
  application.installEventFilter(&reporter);
  window.show();
  return QApplication::exec();
}
