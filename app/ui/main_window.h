// The application's frameless top-level window.
#pragma once

#include <QWidget>

namespace quillmere::ui {

inline constexpr int kDefaultWindowWidth = 1100;
inline constexpr int kDefaultWindowHeight = 800;

// Loads the bundled fonts (Inter, the outlined icon font) from `fontDirectory`; false when Inter is
// missing.
bool loadBundledFonts(const QString& fontDirectory);

class MainWindow final : public QWidget {
 public:
  MainWindow();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillmere::ui
