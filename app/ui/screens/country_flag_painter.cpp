/*
 * Draws a flag from vector artwork, or a globe icon when there is none to draw. The box is turned
 * into device pixels, the artwork is rendered into a pixmap of that size, and the pixmap is tagged
 * with the pixel ratio so that it draws back at the box's logical size.
 */
#include "ui/screens/country_flag_painter.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

#include "ui/design/design_rules.h"
#include "ui/design/v2_assets.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui {

namespace {

// The flag's artwork covering a box of `size` device pixels, with rounded corners; null when the
// asset cannot be read.
QPixmap renderFlag(const std::string& code, QSize size, qreal ratio) {
  static QHash<QString, QPixmap> cache;
  // The size is already in device pixels, but the corner radius and the pixmap's tag depend on the
  // ratio too, so it belongs in the key.
  const QString key = QString::fromStdString(code) + QLatin1Char('/') +
                      QString::number(size.width()) + QLatin1Char('x') +
                      QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio);
  const auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;

  QPixmap pixmap;
  QSvgRenderer svg(design::assetPath(QStringLiteral("icons/flags/%1.svg").arg(QString::fromStdString(code))));
  if (svg.isValid()) {
    pixmap = QPixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The pixmap carries no ratio yet, so the radius is scaled by hand: at ratio 2 it is 8 pixels.
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 4 * ratio, 4 * ratio);
    p.setClipPath(clip);
    // Cover: scale to fill the box, cut what overflows, centred.
    const QSizeF natural = svg.defaultSize().isEmpty() ? QSizeF(4, 3) : QSizeF(svg.defaultSize());
    // A 4:3 flag in a box of 32 by 16 grows to 32 by 24 and starts at y = -4, losing 4 pixels at
    // the top and at the bottom.
    const QSizeF cover = natural.scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
    const QRectF target((size.width() - cover.width()) / 2, (size.height() - cover.height()) / 2,
                        cover.width(), cover.height());
    svg.render(&p, target);
  }
  pixmap.setDevicePixelRatio(ratio);
  // A null pixmap from a failed load is kept as well, so the file is not tried again at every
  // repaint.
  cache.insert(key, pixmap);
  return pixmap;
}

}  // namespace

void paintCountryFlag(QPainter& painter, const QRect& box, std::string_view countryCode) {
  if (const std::optional<std::string> code = design::supportedFlagCode(countryCode)) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap flag = renderFlag(*code, (QSizeF(box.size()) * ratio).toSize(), ratio);
    if (!flag.isNull()) {
      painter.drawPixmap(box.topLeft(), flag);
      return;
    }
  }
  design::paintIcon(painter, design::V2Icon::globe, box, std::min(box.height(), box.width()),
                    design::toQColor(design::theme().muted));
}

}  // namespace quillmere::ui
