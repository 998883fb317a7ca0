// The title bar's theme toggle (key "title-theme-toggle"): a moon while the light theme is on
// screen, a sun while the dark one is; pressing it stores the opposite of what is shown.
#pragma once

#include "core/providers/provider_container.h"
#include "ui/elements/v2_button.h"

namespace quillmere::ui {

class V2ThemeToggle : public design::V2Button {
 public:
  V2ThemeToggle(providers::ProviderContainer& container, QWidget* parent = nullptr);
  ~V2ThemeToggle() override;

 private:
  void refresh();

  providers::ProviderContainer& container_;
  int themeListener_ = 0;
  bool shownDark_ = false;
};

}  // namespace quillmere::ui
