// Toolkit forms of the design values: colours, fonts of text styles, the icon font, and the rule
// that a focus ring shows only for keyboard focus.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <string_view>

#include "ui/style/v2_icons.h"
#include "ui/style/v2_theme.h"

class QPainter;
class QWidget;

namespace quillmere::ui::design {

inline QColor toQColor(Color c) {
  return QColor::fromRgba(c.argb);
}

// A UTF-8 text of the toolkit-free layers (presenters, states) as the toolkit's string.
inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The font of a text style (family Inter, pixel size, weight, letter spacing).
QFont fontOf(const V2TextStyle& style);
// The icon font at `pixelSize`.
QFont iconFont(int pixelSize);
QString iconText(V2Icon icon);
// Draws `icon` centred in `box`; draws nothing for V2Icon::none.
void paintIcon(QPainter& painter, V2Icon icon, const QRectF& box, int pixelSize, QColor color);

// Fills `rect` as a rounded box of `fill` with an outline of `border`, `borderWidth` wide, drawn
// inside `rect`; `radius` is that of the outline's middle line. Antialiased.
void paintOutlinedBox(QPainter& painter, const QRectF& rect, Color fill, Color border,
                      double borderWidth, double radius);
// The box the outline's middle line follows when `rect` is outlined `borderWidth` wide.
inline QRectF outlineBox(const QRectF& rect, double borderWidth) {
  const double half = borderWidth / 2;
  return rect.adjusted(half, half, -half, -half);
}

// The line height in pixels of a style.
inline double lineHeightOf(const V2TextStyle& style) {
  return style.size * style.lineHeight;
}

}  // namespace quillmere::ui::design
