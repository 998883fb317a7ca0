// Which screen the shell shows. Starts at home at every start and is never stored; there is no
// history and no back action.
#pragma once

#include <array>

#include "core/providers/provider_container.h"

namespace quillmere::ui {

// The navigation order: item 0 is home, 1 servers, 2 settings.
enum class AppSection { home, servers, settings };

inline constexpr std::array<AppSection, 3> kAppSections = {AppSection::home, AppSection::servers,
                                                           AppSection::settings};

class SectionNotifier : public providers::Notifier<AppSection> {
 public:
  AppSection build(providers::Ref&) override { return AppSection::home; }
  // Replaces the section; whoever navigates calls this.
  void set(AppSection section) { setState(section); }
};

inline const providers::NotifierProvider<SectionNotifier> sectionProvider{"sectionProvider"};

}  // namespace quillmere::ui
