/*
 * Shows one picture in a fixed-size widget: paintEvent loads it for the current pixel ratio, keeps
 * it in picture_, and loads it again when the widget's ratio differs from the picture's.
 */
#include "ui/elements/logo_mark.h"

#include <QPainter>

#include "ui/asset_loading/asset_pixmap.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

QSize logoBox() {
  const V2TitleBarStyle& s = theme().titleBar;
  return {s.logoWidth, s.logoHeight};
}

}  // namespace

LogoMark::LogoMark(QWidget* parent) : QWidget(parent) {
  setFixedSize(logoBox());
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool LogoMark::available() {
  return !assetPixmap(assetPath(QString()), kAsset, logoBox(), 1.0).isNull();
}

void LogoMark::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // A failed load leaves picture_ null, so this paint draws nothing and the next one tries again.
  if (picture_.isNull() || picture_.devicePixelRatio() != ratio) {
    picture_ = assetPixmap(assetPath(QString()), kAsset, logoBox(), ratio);
  }
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(QPointF(0, 0), picture_);
}

}  // namespace quillmere::ui::design
