// The one top-level screen: the title bar, the pill navigation in a 60-high strip, a divider, and
// the current section's screen, all on the aurora background. A change of section cross-fades
// over v2Motion (at once when motion is off); the section screens are created when shown and
// destroyed when left. The shell follows sectionProvider and only whether the connection is
// connected.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <memory>

#include "core/providers/provider_container.h"
#include "ui/elements/aurora_background.h"
#include "ui/presenters/provider_bridge.h"
#include "ui/screens/shared/window_control.h"
#include "ui/section/app_section.h"

namespace quillmere::ui {

namespace design {
class PictureFade;
}
class V2NavigationBar;
class V2TitleBar;

// The area under the divider: one screen at a time, and the old one's picture fading out above a
// new one while the section changes.
class V2SectionArea : public QWidget {
 public:
  explicit V2SectionArea(QWidget* parent = nullptr);
  // Replaces the screen; the old one is destroyed at once.
  void show(QWidget* screen);
  QWidget* screen() const { return screen_; }
  bool isFading() const { return animation_.state() == QAbstractAnimation::Running; }
  // The fade's animation, for tests that hold it at a moment.
  QVariantAnimation& fadeAnimation() { return animation_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The fade is over: the old screen and its picture go.
  void endFade();
  QWidget* screen_ = nullptr;
  QPointer<QWidget> retired_;  // the old screen while the fade runs
  // The old screen's picture, painted at the fading opacity above the new screen.
  design::PictureFade* fade_;
  QVariantAnimation animation_;
};

class V2Shell : public design::AuroraBackground {
 public:
  // Reads and writes the providers of `container`, which must outlive the shell. `window` is the
  // window control of the title bar; null means the shell's own top-level window.
  explicit V2Shell(providers::ProviderContainer& container, WindowControl* window = nullptr,
                   QWidget* parent = nullptr);
  ~V2Shell() override;

  AppSection section() const { return shown_; }
  V2SectionArea* sectionArea() const { return area_; }
  V2TitleBar* titleBar() const { return titleBar_; }
  V2NavigationBar* navigationBar() const { return navigation_; }
  // Applies a pending change of the watched providers now.
  void flush() { bridge_.flush(); }

 private:
  void rebuild();

  providers::ProviderContainer& container_;
  V2TitleBar* titleBar_;
  V2NavigationBar* navigation_;
  V2SectionArea* area_;
  AppSection shown_ = AppSection::home;
  bool connected_ = false;
  bool built_ = false;
  design::ProviderBridge bridge_;
};

}  // namespace quillmere::ui
