/*
 * Draws a country's flag from an SVG file, cropped to a rounded box, or a globe icon when the code
 * is unsupported or its file cannot be used. The widget keeps only the code; paint() looks up the
 * renderer at each call, in a cache shared by all flags, and other painting code can call it with
 * its own painter and box.
 */
#include "ui/design/country_flag.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>
#include <memory>

#include "core/log/debug_log.h"
#include "ui/design/design_rules.h"
#include "ui/design/v2_assets.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

// One renderer per supported code, loaded on first use; a code whose file is missing or broken
// is remembered as such and reported once.
QSvgRenderer* rendererFor(const std::string& code) {
  // Both containers live until the program ends, so the raw pointer handed out stays valid:
  // entries are never removed or replaced. A failed code stays failed, even if its file appears
  // later.
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  static QSet<QString> failed;
  const QString key = QString::fromStdString(code);
  if (failed.contains(key)) return nullptr;
  if (auto found = renderers.find(key); found != renderers.end()) return found->get();
  const QString path = assetPath("icons/flags/" + key + ".svg");
  auto renderer = std::make_shared<QSvgRenderer>();
  if (!QFileInfo::exists(path) || !renderer->load(path) || !renderer->isValid()) {
    failed.insert(key);
    log::write("UI", "Flag image missing: " + path.toStdString() + "; the globe is shown");
    return nullptr;
  }
  renderers.insert(key, renderer);
  return renderer.get();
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

CountryFlag::CountryFlag(const QString& countryCode, int width, QWidget* parent) : QWidget(parent) {
  setFixedSize(width, static_cast<int>(std::lround(width * 0.75)));
  setAttribute(Qt::WA_TranslucentBackground);
  setCountryCode(countryCode);
}

void CountryFlag::setCountryCode(const QString& countryCode) {
  // The name is still empty during the constructor's call, so an empty code, equal to the initial
  // code_, still gets its accessible name.
  if (countryCode == code_ && !accessibleName().isEmpty()) return;
  code_ = countryCode;
  setAccessibleName(QString::fromStdString(flagAccessibleName(code_.toStdString())));
  update();
}

// Asking may load the file, since it goes through the same cache as painting.
bool CountryFlag::showsImage() const {
  const auto code = supportedFlagCode(code_.toStdString());
  return code && rendererFor(*code) != nullptr;
}

// Returns true when the flag was drawn and false when the globe took its place; the painter's
// state is restored either way.
bool CountryFlag::paint(QPainter& painter, const QRectF& box, const QString& countryCode) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const auto code = supportedFlagCode(countryCode.toStdString());
  QSvgRenderer* renderer = code ? rendererFor(*code) : nullptr;
  if (renderer == nullptr) {
    paintGlobe(painter, box);
    painter.restore();
    return false;
  }
  QPainterPath clip;
  clip.addRoundedRect(box, 4, 4);
  painter.setClipPath(clip);
  // Cover the box: scale to the larger ratio and centre.
  const QSizeF natural =
      renderer->defaultSize().isEmpty() ? QSizeF(4, 3) : QSizeF(renderer->defaultSize());
  // A 60 × 30 image in a 40 × 30 box has ratios 0.67 and 1; the larger, 1, keeps it 60 wide, so it
  // starts at x = -10 and the clip cuts 10 from each side.
  const double scale = std::max(box.width() / natural.width(), box.height() / natural.height());
  const QSizeF drawn = natural * scale;
  const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                      drawn.width(), drawn.height());
  renderer->render(&painter, target);
  painter.restore();
  return true;
}

void CountryFlag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(rect()), code_);
}

}  // namespace quillmere::ui::design
