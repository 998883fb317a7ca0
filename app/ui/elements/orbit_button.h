// The orbit control's action button (key "v2-connect"): a circle inside a glowing disc, with the
// mode's icon and the action label. Its hover, press and focus state are the painted control's.
// The globe drawing lies in front of it and paints the disc, the content and the marks from the
// pictures this button keeps (`paintCover`); the button itself paints nothing.
#pragma once

#include <QPixmap>
#include <QString>
#include <chrono>
#include <functional>

#include "ui/elements/painted_control.h"
#include "ui/presenters/orbit_presenter.h"
#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {

class OrbitButton final : public PaintedControl {
 public:
  explicit OrbitButton(QWidget* parent);
  QSize sizeHint() const override;

  // What the button shows. A change of the mode, the label or the handler's presence draws the
  // content again, and a change of the mode or the handler the disc; with `animate` the old disc
  // fades out over the new one, and so does the old content when the mode or the handler changed
  // (the content is keyed by them).
  void setLook(OrbitMode mode, const QString& label, bool handler, bool animate);
  // The colours of a new theme: drawn again, without a cross-fade.
  void setStyle(const V2OrbitStyle& style);
  const V2OrbitStyle& style() const { return style_; }

  bool fading() const { return fade_ < 1.0; }
  // Moves the cross-fade by `elapsed` of `durationMs`; true when it ended with this step.
  bool advanceFade(std::chrono::microseconds elapsed, int durationMs);

  // The hover tint, the press and the focus ring, as the drawing shows them.
  struct Marks {
    bool tint = false;
    bool down = false;
    bool ring = false;
    bool operator==(const Marks&) const = default;
  };
  Marks marks() const;
  // Called whenever the marks may have changed.
  void setMarksChanged(std::function<void()> changed) { marksChanged_ = std::move(changed); }

  // The disc with its glow, the content (cross-fading) and the marks, on a painter of the parent's
  // coordinates.
  void paintCover(QPainter& p) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void interactionChanged() override;

 private:
  QPixmap discPixmap() const;
  QPixmap contentPixmap() const;
  // The disc and the content of the current look, drawn when first asked for.
  const QPixmap& disc() const;
  const QPixmap& content() const;
  void redraw();
  void notifyMarks();

  V2OrbitStyle style_;
  OrbitMode mode_ = OrbitMode::idle;
  QString label_;
  bool handler_ = false;
  std::function<void()> marksChanged_;
  // The disc and the content, drawn once per change when first shown (a look replaced before it
  // was shown is never drawn); the previous ones fade out.
  mutable QPixmap disc_;
  QPixmap previousDisc_;
  mutable QPixmap content_;
  QPixmap previousContent_;
  double fade_ = 1.0;  // 0 → 1 over the motion duration
};

}  // namespace quillmere::ui::design
