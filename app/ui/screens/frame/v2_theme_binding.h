// Applies the theme mode: the dark theme when the stored mode is dark, or system on a dark
// platform; the light theme otherwise. Follows settingsProvider and systemBrightnessProvider for
// as long as it lives.
#pragma once

#include "core/providers/provider_container.h"

namespace quillmere::ui::design {

class V2ThemeBinding {
 public:
  explicit V2ThemeBinding(providers::ProviderContainer& container);

 private:
  void apply();

  providers::ProviderContainer& container_;
  providers::ProviderSubscription mode_;
  providers::ProviderSubscription brightness_;
};

}  // namespace quillmere::ui::design
