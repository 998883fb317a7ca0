#include "ui/elements/v2_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

// A text is static text to assistive technologies, named by what it shows (or by the accessible
// name it was given, for a text whose words alone would mislead), so a screen reader reads the
// screen in the order its texts are laid out.
class AccessibleText final : public QAccessibleWidget {
 public:
  explicit AccessibleText(V2Text* text) : QAccessibleWidget(text, QAccessible::StaticText) {}
  QString text(QAccessible::Text kind) const override {
    if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
    const QString given = widget()->accessibleName();
    return given.isEmpty() ? static_cast<const V2Text*>(widget())->text() : given;
  }
};

QAccessibleInterface* textFactory(const QString&, QObject* object) {
  auto* text = dynamic_cast<V2Text*>(object);
  return text != nullptr ? new AccessibleText(text) : nullptr;
}

void installTextFactoryOnce() {
  static const bool installed = [] {
    QAccessible::installFactory(&textFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace

V2Text::V2Text(QString text, StyleSource style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
  installTextFactoryOnce();
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setFont(fontOf(this->style()));
}

V2TextStyle V2Text::style() const {
  return style_ ? style_(theme()) : theme().text.bodyMedium;
}

void V2Text::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  forgetLayouts();
  updateGeometry();
  update();
  if (QAccessible::isActive() && accessibleName().isEmpty()) {
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void V2Text::setStyleSource(StyleSource style) {
  style_ = std::move(style);
  forgetLayouts();
  setFont(fontOf(this->style()));
  updateGeometry();
  update();
}

void V2Text::setWrap(bool wrap) {
  wrap_ = wrap;
  forgetLayouts();
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(wrap);
  if (!wrap) policy.setHorizontalPolicy(QSizePolicy::Ignored);
  setSizePolicy(policy);
  updateGeometry();
}

void V2Text::setMaxLines(int lines) {
  maxLines_ = lines;
  forgetLayouts();
  updateGeometry();
}

void V2Text::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void V2Text::forgetLayouts() {
  measured_.reset();
}

const V2Text::Measured& V2Text::measured() const {
  const V2TextStyle s = style();
  const Metrics metrics{s.size, s.weight, s.letterSpacing, s.lineHeight};
  if (!measured_ || !(measured_->metrics == metrics)) {
    Measured fresh;
    fresh.metrics = metrics;
    fresh.lineHeight = std::max(lineHeightOf(s), QFontMetricsF(fontOf(s)).height());
    measured_ = std::move(fresh);
  }
  return *measured_;
}

const std::vector<V2Text::Line>& V2Text::layoutLines(int width) const {
  measured();
  std::vector<Layout>& layouts = measured_->layouts;
  for (const Layout& layout : layouts) {
    if (layout.width == width) return layout.lines;
  }
  // A pass asks for the natural width, the current one and one or two in between.
  constexpr std::size_t kKeptLayouts = 4;
  if (layouts.size() == kKeptLayouts) layouts.erase(layouts.begin());
  layouts.push_back({width, computeLines(fontOf(style()), width)});
  return layouts.back().lines;
}

namespace {

// The glyphs of `line`, with their positions from the line's top-left corner.
QList<QGlyphRun> glyphsOf(const QTextLine& line) {
  QList<QGlyphRun> runs = line.glyphRuns();
  const QPointF origin = line.position();
  for (QGlyphRun& run : runs) {
    QList<QPointF> positions = run.positions();
    for (QPointF& at : positions)
      at -= origin;
    run.setPositions(positions);
  }
  return runs;
}

}  // namespace

V2Text::Line V2Text::shapeLine(const QString& text, const QFont& font) {
  Line line{text, 0, {}};
  if (text.isEmpty()) return line;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine shaped = layout.createLine();
  if (shaped.isValid()) {
    shaped.setNumColumns(static_cast<int>(text.size()));
    line.width = shaped.horizontalAdvance();
    line.glyphs = glyphsOf(shaped);
  }
  layout.endLayout();
  return line;
}

double V2Text::naturalWidth(const QFont& font) const {
  measured();
  if (measured_->naturalWidth < 0) {
    Line whole = shapeLine(text_, font);
    measured_->naturalWidth = whole.width;
    measured_->naturalGlyphs = std::move(whole.glyphs);
  }
  return measured_->naturalWidth;
}

std::vector<V2Text::Line> V2Text::computeLines(const QFont& f, int width) const {
  const QFontMetricsF metrics(f);
  std::vector<Line> lines;
  if (!wrap_ || width <= 0) {
    // Text no wider than the width is shown whole (as the ellipsis rule has it), without
    // shaping it again.
    const double natural = naturalWidth(f);
    if (width <= 0 || natural <= width) {
      lines.push_back({text_, natural, measured_->naturalGlyphs});
      return lines;
    }
    lines.push_back(shapeLine(metrics.elidedText(text_, Qt::ElideRight, width), f));
    return lines;
  }
  // Text that fits whole, with room for a last glyph reaching past its advance, makes one line
  // when wrapped: the line breaker is not asked. Spaces at either end and line breaks go through
  // it, as it trims them.
  const bool plain = !text_.isEmpty() && !text_.front().isSpace() && !text_.back().isSpace() &&
                     !text_.contains(QChar::LineSeparator) && !text_.contains(QLatin1Char('\n')) &&
                     !text_.contains(QChar(0x9c));
  // The line breaker's own bound for that overhang is the font's minimum right bearing (which
  // shaping the line above has made the font engine work out already).
  if (plain && naturalWidth(f) + std::max(0.0, -metrics.minRightBearing()) <= width) {
    lines.push_back({text_, naturalWidth(f), measured_->naturalGlyphs});
    return lines;
  }
  QTextLayout layout(text_, f);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (maxLines_ > 0 && static_cast<int>(lines.size()) == maxLines_ - 1) {
      // The last allowed line holds the rest of the text, cut with an ellipsis.
      const QString rest = text_.mid(line.textStart()).trimmed();
      lines.push_back(shapeLine(metrics.elidedText(rest, Qt::ElideRight, width), f));
      break;
    }
    const QString shown = text_.mid(line.textStart(), line.textLength()).trimmed();
    // A line that starts with white space is shaped again without it, as it is shown.
    if (!shown.isEmpty() && text_.at(line.textStart()).isSpace())
      lines.push_back(shapeLine(shown, f));
    else
      lines.push_back({shown, line.naturalTextWidth(), glyphsOf(line)});
  }
  layout.endLayout();
  if (lines.empty()) lines.push_back({QString(), 0, {}});
  return lines;
}

QSize V2Text::sizeHint() const {
  const double width = naturalWidth(fontOf(style()));
  const double lineHeight = measured_->lineHeight;
  if (!wrap_)
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(lineHeight)));
  const int w = static_cast<int>(std::ceil(width)) + 1;
  return QSize(w, heightForWidth(w));
}

QSize V2Text::minimumSizeHint() const {
  const V2TextStyle s = style();
  const QFontMetricsF metrics(fontOf(s));
  const double lineHeight = measured().lineHeight;
  if (!wrap_) return QSize(0, static_cast<int>(std::ceil(lineHeight)));
  return QSize(static_cast<int>(std::ceil(metrics.averageCharWidth() * 4)),
               static_cast<int>(std::ceil(lineHeight)));
}

int V2Text::heightForWidth(int width) const {
  const double lineHeight = measured().lineHeight;
  const auto lines = layoutLines(width);
  return static_cast<int>(std::ceil(lineHeight * static_cast<double>(lines.size())));
}

void V2Text::paintEvent(QPaintEvent*) {
  const V2TextStyle s = style();
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont f = fontOf(s);
  painter.setFont(f);
  painter.setPen(toQColor(s.color));
  const QFontMetricsF metrics(f);
  const double lineHeight = measured().lineHeight;
  const auto& lines = layoutLines(width());
  const double total = lineHeight * static_cast<double>(lines.size());
  double y = 0;
  if (alignment_ & Qt::AlignVCenter) y = (height() - total) / 2;
  if (alignment_ & Qt::AlignBottom) y = height() - total;
  for (const Line& line : lines) {
    double x = 0;
    if (alignment_ & Qt::AlignRight) x = width() - line.width;
    if (alignment_ & Qt::AlignHCenter) x = (width() - line.width) / 2;
    // The glyphs sit in the middle of the line box, as with a toolkit's line height.
    const QPointF at(x, y + (lineHeight - metrics.height()) / 2);
    for (const QGlyphRun& run : line.glyphs)
      painter.drawGlyphRun(at, run);
    y += lineHeight;
  }
}

void V2Text::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
    forgetLayouts();
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

V2Text::StyleSource textStyle(V2TextStyle V2Typography::*role) {
  return [role](const V2Theme& t) { return t.text.*role; };
}

V2Text::StyleSource textStyle(V2TextStyle V2Typography::*role, double size, int weight,
                              Color V2Theme::*color) {
  return [=](const V2Theme& t) {
    V2TextStyle s = t.text.*role;
    if (size > 0) s.size = size;
    if (weight > 0) s.weight = weight;
    if (color != nullptr) s.color = t.*color;
    return s;
  };
}

}  // namespace quillmere::ui::design
