/*
 * Draws the picture for a country code, or a globe when there is none to show. paint() serves both
 * the widget and outside callers: supportedFlagCode() filters the code, pictureFor() supplies a
 * cached pixmap, and failing at either step leads to the globe. showsImage() takes the same two
 * steps without drawing. The caches are shared by all callers and hold no lock, so this code must
 * stay on one thread.
 */
#include "ui/elements/country_flag.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <cmath>

#include "core/log/debug_log.h"
#include "ui/asset_loading/asset_pixmap.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/style/design_rules.h"

namespace quillmere::ui::design {

namespace {

// One picture per supported code, box and pixel ratio, made on first use from the file that
// assetPixmap picks (the SVG, or its PNG rendering where the build has no SVG renderer). A code
// whose image is missing or broken is remembered as such and reported once.
QPixmap pictureFor(const std::string& code, QSize box, qreal ratio) {
  static QHash<QString, QPixmap> pictures;
  static QSet<QString> failed;
  const QString svg = QString::fromStdString("icons/flags/" + code + ".svg");
  const QString assets = assetPath(QString());
  const QString missingKey = assets + svg;
  // A failure is kept per file and not per size, so a broken image is tried and logged once
  // however many sizes ask for it.
  if (failed.contains(missingKey)) return {};
  // A code of "fr" in a 24 by 18 box at ratio 2 gives a key ending in "fr.svg|24x18@2".
  const QString key =
      missingKey + QString("|%1x%2@%3").arg(box.width()).arg(box.height()).arg(ratio);
  if (auto found = pictures.find(key); found != pictures.end()) return *found;
  QPixmap picture = assetPixmap(assets, svg.toStdString(), box, ratio);
  if (picture.isNull()) {
    failed.insert(missingKey);
    log::write("UI",
               "Flag image missing: " + assetPath(svg).toStdString() + "; the globe is shown");
    return {};
  }
  pictures.insert(key, picture);
  return picture;
}

QSize pictureBox(const QRectF& box) {
  // Each side is at least 1, so a very small box does not ask for an empty picture.
  return QSize(std::max(1, static_cast<int>(std::lround(box.width()))),
               std::max(1, static_cast<int>(std::lround(box.height()))));
}

void paintGlobe(QPainter& painter, const QRectF& box) {
  const V2Theme& t = theme();
  QPainterPath clip;
  clip.addRoundedRect(box, 4, 4);
  painter.fillPath(clip, toQColor(t.outline.withAlpha(0.35)));
  const int size = static_cast<int>(std::max(8.0, box.height() * 0.8));
  paintIcon(painter, V2Icon::globe, box, size, toQColor(t.muted));
}

}  // namespace

namespace {

// A flag is a picture to assistive technologies, named "Country flag" and its code.
QAccessibleInterface* flagFactory(const QString&, QObject* object) {
  auto* flag = dynamic_cast<CountryFlag*>(object);
  return flag != nullptr ? new QAccessibleWidget(flag, QAccessible::Graphic) : nullptr;
}

}  // namespace

CountryFlag::CountryFlag(const QString& countryCode, int width, QWidget* parent) : QWidget(parent) {
  // A static initialiser runs once, so the first flag installs the factory and later ones do not
  // add it again.
  static const bool installed = [] {
    QAccessible::installFactory(&flagFactory);
    return true;
  }();
  (void)installed;
  // A width of 24 gives a height of 18; a width of 30 gives 22.5, which lround takes up to 23.
  setFixedSize(width, static_cast<int>(std::lround(width * 0.75)));
  setAttribute(Qt::WA_TranslucentBackground);
  setCountryCode(countryCode);
}

void CountryFlag::setCountryCode(const QString& countryCode) {
  // The name check lets the constructor's call through when the given code is empty and so already
  // equals code_; without it that flag would get no accessible name.
  if (countryCode == code_ && !accessibleName().isEmpty()) return;
  code_ = countryCode;
  setAccessibleName(QString::fromStdString(flagAccessibleName(code_.toStdString())));
  update();
}

bool CountryFlag::showsImage() const {
  const auto code = supportedFlagCode(code_.toStdString());
  return code && !pictureFor(*code, size(), devicePixelRatioF()).isNull();
}

bool CountryFlag::paint(QPainter& painter, const QRectF& box, const QString& countryCode) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const auto code = supportedFlagCode(countryCode.toStdString());
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QPixmap picture = code ? pictureFor(*code, pictureBox(box), ratio) : QPixmap();
  if (picture.isNull()) {
    paintGlobe(painter, box);
    painter.restore();
    return false;
  }
  const V2FlagStyle& style = theme().flag;
  QPainterPath clip;
  clip.addRoundedRect(box, style.radius, style.radius);
  painter.setClipPath(clip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(box, picture, QRectF(picture.rect()));
  painter.setClipping(false);
  // A pen is centred on its path, so moving the outline in by half its width keeps it inside the
  // box. The radius shrinks by the same amount to keep the corners parallel to the clip.
  const double half = style.hairlineWidth / 2;
  painter.setPen(QPen(toQColor(style.hairline), style.hairlineWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box.adjusted(half, half, -half, -half), style.radius - half,
                          style.radius - half);
  painter.restore();
  return true;
}

void CountryFlag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(rect()), code_);
}

}  // namespace quillmere::ui::design
