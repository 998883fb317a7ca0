// The platform's appearance as providers: the port itself, and whether the platform asks to
// disable animations (the App sets it again when the platform's setting changes).
#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "shell/desktop_ports.h"

namespace quillmere::shell {

// Light, animations on, never changing: the appearance where the platform tells nothing.
class FixedAppearance final : public PlatformAppearance {
 public:
  explicit FixedAppearance(settings::Brightness brightness = settings::Brightness::light,
                           bool animationsDisabled = false)
      : brightness_(brightness), animationsDisabled_(animationsDisabled) {}
  settings::Brightness brightness() const override { return brightness_; }
  bool animationsDisabled() const override { return animationsDisabled_; }
  void addObserver(AppearanceObserver*) override {}
  void removeObserver(AppearanceObserver*) override {}

 private:
  settings::Brightness brightness_;
  bool animationsDisabled_;
};

inline const providers::Provider<std::shared_ptr<PlatformAppearance>> platformAppearanceProvider{
    "platformAppearanceProvider", [](providers::Ref&) -> std::shared_ptr<PlatformAppearance> {
      return std::make_shared<FixedAppearance>();
    }};

inline const providers::StateProvider<bool> animationsDisabledProvider{
    "animationsDisabledProvider",
    [](providers::Ref& ref) { return ref.read(platformAppearanceProvider)->animationsDisabled(); }};

}  // namespace quillmere::shell
