/*
 * Turns the theme's text styles and icons into Qt fonts and strings, and paints an icon as a
 * centred glyph of the icon font.
 */
#include "ui/design/v2_qt.h"

#include <QPainter>

namespace quillmere::ui::design {

// A size of 14 pixels becomes 10.5 points, which is 14 pixels again at 96 dots per inch.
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
  // Without merging, a glyph the icon font lacks is not borrowed from another font.
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

// The enum's value is the glyph's code point; going through UCS-4 also handles those above U+FFFF,
// which need two QChars.
QString iconText(V2Icon icon) {
  const char32_t code = static_cast<char32_t>(icon);
  return QString::fromUcs4(&code, 1);
}

void paintIcon(QPainter& painter, V2Icon icon, const QRectF& box, int pixelSize, QColor color) {
  if (icon == V2Icon::none) return;
  painter.save();
  painter.setFont(iconFont(pixelSize));
  painter.setPen(color);
  painter.drawText(box, Qt::AlignCenter, iconText(icon));
  painter.restore();
}

}  // namespace quillmere::ui::design
