// Where the shell gets its section screens and the title bar's update status from. Each screen
// plugs itself in here, in screen_registry.cpp, so the shell itself does not change.
#pragma once

#include <QWidget>

#include "core/providers/provider_container.h"
#include "ui/section/app_section.h"

namespace quillmere::ui {

// A new screen of `section`, owned by `parent`. The shell creates it when the section is shown and
// destroys it when another section is shown.
QWidget* createSectionScreen(AppSection section, providers::ProviderContainer& container,
                             QWidget* parent);

// The title bar's update status button, or nullptr while there is none (the place stays empty).
QWidget* createUpdateStatus(providers::ProviderContainer& container, QWidget* parent);

// The home screen's update notice, or nullptr while there is none (the place stays empty).
QWidget* createUpdateNotice(providers::ProviderContainer& container, QWidget* parent);

// The object name of a section's screen when it is an empty page.
QString emptySectionPageName(AppSection section);

}  // namespace quillmere::ui
