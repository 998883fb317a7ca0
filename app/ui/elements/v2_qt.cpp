#include "ui/elements/v2_qt.h"

#include <QPainter>

namespace quillmere::ui::design {

QFont fontOf(const V2TextStyle& style) {
  QFont font(QString::fromLatin1(kFontFamily));
  // Sizes are logical pixels; fractional ones (12.5) keep their fraction through the point size.
  font.setPointSizeF(style.size * 72.0 / 96.0);
  font.setWeight(static_cast<QFont::Weight>(style.weight));
  if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QFont iconFont(int pixelSize) {
  QFont font(QString::fromLatin1(kIconFontFamily));
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

QString iconText(V2Icon icon) {
  const char32_t code = static_cast<char32_t>(icon);
  return QString::fromUcs4(&code, 1);
}

void paintIcon(QPainter& painter, V2Icon icon, const QRectF& box, int pixelSize, QColor color) {
  if (icon == V2Icon::none || pixelSize <= 0) return;
  // One size of the icon font, scaled: every further size would load and set up the font again,
  // which is most of what the first icons of a window cost.
  constexpr int kBaseSize = 24;
  const double scale = pixelSize / static_cast<double>(kBaseSize);
  painter.save();
  painter.setFont(iconFont(kBaseSize));
  painter.setPen(color);
  painter.translate(box.center());
  painter.scale(scale, scale);
  const QSizeF base = box.size() / scale;
  painter.drawText(QRectF(QPointF(-base.width() / 2, -base.height() / 2), base), Qt::AlignCenter,
                   iconText(icon));
  painter.restore();
}

void paintOutlinedBox(QPainter& painter, const QRectF& rect, Color fill, Color border,
                      double borderWidth, double radius) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(toQColor(border), borderWidth));
  painter.setBrush(toQColor(fill));
  painter.drawRoundedRect(outlineBox(rect, borderWidth), radius, radius);
}

}  // namespace quillmere::ui::design
