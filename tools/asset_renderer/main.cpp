// qm_asset_renderer: renders SVG assets into the PNG files that builds without an SVG renderer
// draw instead, one for each box and for 1, 2 and 3 times its size.
//
//   qm_asset_renderer OUTPUT_DIR --boxes WxH[,WxH...] SVG=RELATIVE_PATH... [--boxes ... SVG=...]
//
// RELATIVE_PATH is the SVG's path inside the asset folder ("icons/flags/de.svg"); the renderings
// land under OUTPUT_DIR at the paths pngAssetPath gives. The picture is fitted into the box and
// centred, on a transparent ground.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/asset_loading/asset_files.h"

namespace {

using quillmere::ui::AssetBox;

bool parseBoxes(const QString& text, std::vector<AssetBox>& boxes) {
  boxes.clear();
  for (const QString& item : text.split(',', Qt::SkipEmptyParts)) {
    const QStringList parts = item.split('x');
    bool widthOk = false;
    bool heightOk = false;
    if (parts.size() != 2) return false;
    const int width = parts[0].toInt(&widthOk);
    const int height = parts[1].toInt(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0) return false;
    boxes.push_back(AssetBox{width, height});
  }
  return !boxes.empty();
}

bool render(const QString& svgFile, const QString& relative, const std::vector<AssetBox>& boxes,
            const QDir& output) {
  QSvgRenderer renderer(svgFile);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "qm_asset_renderer: cannot read %s\n", qPrintable(svgFile));
    return false;
  }
  const QSizeF picture = renderer.viewBoxF().size();
  for (const AssetBox& box : boxes) {
    for (int scale = 1; scale <= quillmere::ui::kMaxPngAssetScale; ++scale) {
      QImage image(box.width * scale, box.height * scale, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const auto fitted = quillmere::ui::fitCentred(picture.width(), picture.height(),
                                                      box.width * scale, box.height * scale);
        renderer.render(&painter, QRectF(fitted.x, fitted.y, fitted.width, fitted.height));
      }
      const QString path = output.filePath(
          QString::fromStdString(quillmere::ui::pngAssetPath(relative.toStdString(), box, scale)));
      QDir().mkpath(QFileInfo(path).path());
      if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "qm_asset_renderer: cannot write %s\n", qPrintable(path));
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr,
                 "usage: qm_asset_renderer OUTPUT_DIR --boxes WxH[,WxH...] SVG=RELATIVE_PATH...\n");
    return 2;
  }
  const QDir output(args[1]);
  std::vector<AssetBox> boxes;
  for (qsizetype i = 2; i < args.size(); ++i) {
    if (args[i] == "--boxes") {
      if (i + 1 >= args.size() || !parseBoxes(args[i + 1], boxes)) {
        std::fprintf(stderr, "qm_asset_renderer: --boxes needs WxH[,WxH...]\n");
        return 2;
      }
      ++i;
      continue;
    }
    const qsizetype split = args[i].indexOf('=');
    if (split <= 0 || boxes.empty()) {
      std::fprintf(stderr, "qm_asset_renderer: expected --boxes first, then SVG=RELATIVE_PATH\n");
      return 2;
    }
    if (!render(args[i].left(split), args[i].mid(split + 1), boxes, output)) return 1;
  }
  return 0;
}
