// The flag of a two-letter country code, `width` wide and 0.75 × `width` high, corner radius 4.
// Only the 34 supported codes load an image ("assets/icons/flags/<code>.svg", or its PNG rendering
// where the build has no SVG renderer, filling the 4:3 box); any other code, or a missing file,
// draws a globe and touches no file.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace quillmere::ui::design {

class CountryFlag : public QWidget {
 public:
  CountryFlag(const QString& countryCode, int width, QWidget* parent = nullptr);
  void setCountryCode(const QString& countryCode);
  // True when the image of a supported code is drawn (false: the globe).
  bool showsImage() const;

  // Paints a flag into `box` (also for list delegates); false when it drew the globe.
  static bool paint(QPainter& painter, const QRectF& box, const QString& countryCode);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString code_;
};

}  // namespace quillmere::ui::design
