// A centred line of plain text of the orbit control, for assistive technologies and layout. The
// globe drawing in front of it paints its text with every frame, from text laid out once.
#pragma once

#include <QFont>
#include <QLabel>
#include <QStaticText>
#include <QString>

class QPainter;

namespace quillmere::ui::design {

class OrbitLabel final : public QLabel {
 public:
  explicit OrbitLabel(QWidget* parent);
  // Paints the text where the label is, on a painter of its parent's coordinates.
  void paintText(QPainter& p);

 protected:
  void paintEvent(QPaintEvent*) override {}

 private:
  void layOut();
  QStaticText laidOut_;
  QString laidOutText_;
  QFont laidOutFont_;
};

}  // namespace quillmere::ui::design
