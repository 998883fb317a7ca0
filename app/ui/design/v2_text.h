// A painted run of text in a style of the active theme: wraps (with the style's line height) or
// stays on one line cut with an ellipsis, and is as tall as its lines for a given width.
#pragma once

#include <QFont>
#include <QStaticText>
#include <QWidget>
#include <array>
#include <functional>

#include "ui/design/v2_theme.h"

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
  struct Line {
    QString text;
    double width = 0;
    // The line shaped once for painting (made at the first paint).
    mutable QStaticText shaped;
  };
  // The lines at `width` in `font`; the last two layouts are kept, since layouts ask for the
  // height at the natural width and at the given one, and painting asks again.
  const std::vector<Line>& layoutLines(const QFont& font, int width) const;
  std::vector<Line> computeLines(const QFont& font, int width) const;
  double naturalWidth(const QFont& font) const;
  void forgetLayouts();
  V2TextStyle style() const;

  QString text_;
  StyleSource style_;
  bool wrap_ = true;
  int maxLines_ = 0;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;

  struct Layout {
    QFont font;
    int width = -1;
    std::vector<Line> lines;
  };
  mutable std::array<Layout, 2> layouts_;
  mutable std::size_t nextLayout_ = 0;
  mutable QFont naturalFont_;
  mutable double naturalWidth_ = -1;
};

// Style sources for the common cases.
V2Text::StyleSource textStyle(V2TextStyle V2Typography::*role);
// A role of the type scale with its size, weight and colour given by functions of the theme.
V2Text::StyleSource textStyle(V2TextStyle V2Typography::*role, double size, int weight,
                              Color V2Theme::*color);

}  // namespace quillmere::ui::design
