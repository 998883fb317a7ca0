// A painted run of text in a style of the active theme: wraps (with the style's line height) or
// stays on one line cut with an ellipsis, and is as tall as its lines for a given width.
#pragma once

#include <QGlyphRun>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {

class V2Text : public QWidget {
 public:
  // The style is read from the active theme at every paint, so theme changes need no rebuild.
  using StyleSource = std::function<V2TextStyle(const V2Theme&)>;

  V2Text(QString text, StyleSource style, QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setStyleSource(StyleSource style);
  // Wrapping text (the default) or one line with an ellipsis.
  void setWrap(bool wrap);
  // At most this many lines, the last cut with an ellipsis (0: no limit).
  void setMaxLines(int lines);
  void setAlignment(Qt::Alignment alignment);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Text is shaped once: the glyphs a line was measured with are the glyphs it is painted with
  // (positions from the line's top-left corner).
  struct Line {
    QString text;
    double width = 0;
    QList<QGlyphRun> glyphs;
  };
  // What a layout depends on besides the text and the width: the style's metrics. Colours are
  // left out, so a theme that changes only colours keeps the layouts.
  struct Metrics {
    double size = 0;
    int weight = 0;
    double letterSpacing = 0;
    double lineHeight = 0;
    bool operator==(const Metrics&) const = default;
  };
  struct Layout {
    int width = 0;
    std::vector<Line> lines;
  };
  // Shaping text is the dearest part of a layout pass, and a pass asks the same text for the same
  // widths many times: the line height, the one-line width and the last few layouts are kept
  // until the text, its style's metrics, the wrapping, the line limit or the fonts change. Text
  // that fits a width whole is not laid out for it: its one-line width says so.
  struct Measured {
    Metrics metrics;
    double lineHeight = 0;
    // The whole text on one line: its advance and its glyphs.
    double naturalWidth = -1;
    QList<QGlyphRun> naturalGlyphs;
    std::vector<Layout> layouts;
  };
  const Measured& measured() const;
  double naturalWidth(const QFont& font) const;
  // `text` on one line, shaped once: its advance and glyphs.
  static Line shapeLine(const QString& text, const QFont& font);
  // The lines at `width`, kept until the next call asks for a width not kept.
  const std::vector<Line>& layoutLines(int width) const;
  std::vector<Line> computeLines(const QFont& font, int width) const;
  void forgetLayouts();
  V2TextStyle style() const;

  QString text_;
  StyleSource style_;
  bool wrap_ = true;
  int maxLines_ = 0;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
  mutable std::optional<Measured> measured_;
};

// Style sources for the common cases.
V2Text::StyleSource textStyle(V2TextStyle V2Typography::*role);
// A role of the type scale with its size, weight and colour given by functions of the theme.
V2Text::StyleSource textStyle(V2TextStyle V2Typography::*role, double size, int weight,
                              Color V2Theme::*color);

}  // namespace quillmere::ui::design
