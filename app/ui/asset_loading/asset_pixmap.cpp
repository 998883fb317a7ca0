/*
 * Picks a file for the asset and draws it into a transparent image measured in device pixels,
 * which becomes a pixmap tagged with the ratio. A null pixmap from draw() signals failure, and
 * assetPixmap() uses that to try the SVG after a PNG that would not load. All fitting happens in
 * device pixels, because the ratio is set only at the end.
 */
#include "ui/asset_loading/asset_pixmap.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cmath>

#include "ui/asset_loading/asset_files.h"

#ifdef QM_HAVE_QT_SVG
#include <QSvgRenderer>
#endif

namespace quillmere::ui {

bool hasSvgRenderer() {
#ifdef QM_HAVE_QT_SVG
  return true;
#else
  return false;
#endif
}

namespace {

QPixmap draw(const QString& assetDir, const AssetFile& file, QSize box, qreal devicePixelRatio) {
  const QString path = QDir(assetDir).filePath(QString::fromStdString(file.path));
  // Rounded to whole pixels: a 40 by 30 box at 1.25 gives 50 by 38.
  const QSize pixels(static_cast<int>(std::lround(box.width() * devicePixelRatio)),
                     static_cast<int>(std::lround(box.height() * devicePixelRatio)));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (file.isSvg) {
#ifdef QM_HAVE_QT_SVG
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    const QSizeF picture = renderer.viewBoxF().size();
    const FittedRect fitted =
        fitCentred(picture.width(), picture.height(), pixels.width(), pixels.height());
    renderer.render(&painter, QRectF(fitted.x, fitted.y, fitted.width, fitted.height));
#else
    return {};
#endif
  } else {
    // The build's renderings are PNG files: read as such, without asking every image format
    // plugin (which loads them all) what the file might be.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage rendering = reader.read();
    if (rendering.isNull()) return {};
    if (rendering.size() == pixels) {
      // The painter must let go of the image before the image is replaced. A rendering of the
      // right size is taken pixel for pixel, with no resampling.
      painter.end();
      image = rendering.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
      // A 40 by 30 box at 1.5 needs 60 by 45 pixels, so its 80 by 60 rendering is scaled by 0.75.
      const FittedRect fitted =
          fitCentred(rendering.width(), rendering.height(), pixels.width(), pixels.height());
      painter.drawImage(QRectF(fitted.x, fitted.y, fitted.width, fitted.height), rendering);
    }
  }
  if (painter.isActive()) painter.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  // With the ratio set, 80 by 60 pixels at 2 are laid out as 40 by 30 logical pixels.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

}  // namespace

QPixmap assetPixmap(const QString& assetDir, std::string_view svgPath, QSize box,
                    qreal devicePixelRatio, bool svgRenderer) {
  // The negated comparison also turns away a NaN ratio.
  if (box.isEmpty() || !(devicePixelRatio > 0)) return {};
  // Asking for SVG has no effect in a build that cannot render it.
  const bool svg = svgRenderer && hasSvgRenderer();
  const AssetFile file = chooseAssetFile(svgPath, AssetBox{box.width(), box.height()},
                                         devicePixelRatio, svg, renderedAssetBoxes(svgPath));
  QPixmap pixmap = draw(assetDir, file, box, devicePixelRatio);
  // A rendering chosen only to spare the SVG's work, and unreadable: the SVG itself.
  if (pixmap.isNull() && svg && !file.isSvg) {
    pixmap =
        draw(assetDir, AssetFile{std::string(svgPath), true, file.box, 1}, box, devicePixelRatio);
  }
  return pixmap;
}

}  // namespace quillmere::ui
