// The application's frameless top-level window, showing the navigation shell.
#pragma once

#include <QWidget>

#include "core/providers/provider_container.h"

namespace quillmere::ui {

class V2Shell;

inline constexpr int kDefaultWindowWidth = 1100;
inline constexpr int kDefaultWindowHeight = 800;

// Loads the bundled fonts (Inter, the outlined icon font) from `fontDirectory`; false when Inter is
// missing.
bool loadBundledFonts(const QString& fontDirectory);

class MainWindow final : public QWidget {
 public:
  // The container must outlive the window.
  explicit MainWindow(providers::ProviderContainer& container);
  V2Shell* shell() const { return shell_; }

 private:
  V2Shell* shell_;
};

}  // namespace quillmere::ui
