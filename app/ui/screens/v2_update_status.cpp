/*
 * Shows one button that either announces an update or offers to check for one. The update result
 * is read in refreshNow(), turned into a view by presentUpdateStatus() and stored by apply() in
 * shown_. The style sources and the click handler look at shown_ when they are called, so look and
 * action follow the same view.
 */
#include "ui/screens/v2_update_status.h"

#include <QHBoxLayout>

#include "core/build/build_settings.h"
#include "ui/design/v2_button.h"
#include "ui/design/v2_palette.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"
#include "ui/screens/url_opener.h"
#include "update/update_notifier.h"

namespace quillmere::ui {

namespace {

using design::Color;
using design::toQString;
using design::V2Theme;
using update::updateProvider;

}  // namespace

V2UpdateStatus::V2UpdateStatus(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), refresh_([this] { refreshNow(); }) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  button_ = new design::V2Button(design::V2ButtonKind::outlined,
                                 QString::fromUtf8(kUpdateStatusLabel), design::V2Icon::update);
  button_->setIconPixelSize(16);
  button_->setHorizontalInset(12);
  button_->setMinimumButtonSize(QSize(44, 32));
  // shown_ is empty until the first apply(), and the button then counts as not announcing and gets
  // the muted colour.
  button_->setLabelStyleSource([this](const V2Theme& th) {
    const bool announce = shown_ && shown_->announce;
    return th.text.labelLarge.withSize(12.5).withWeight(600).withColor(
        announce ? Color::rgb(0xFFFFFF) : th.muted);
  });
  button_->setStyleSource([this](const V2Theme& th) {
    design::V2ButtonStyle style = th.outlinedButton;
    style.pill = true;
    style.minWidth = 44;
    style.minHeight = 32;
    if (shown_ && shown_->announce) {
      style.fill = design::V2Palette::updateGreen;
      style.border = design::V2Palette::updateGreen;
      style.foreground = Color::rgb(0xFFFFFF);
    } else {
      // An argb of 0 has alpha 0, so the pill has no visible fill. The border's 0.45 becomes alpha
      // 115 (0.45 * 255 = 114.75, rounded).
      style.fill = Color{0};
      style.border = th.muted.withAlpha(0.45);
      style.foreground = th.muted;
    }
    return style;
  });
  layout->addWidget(button_);
  // Which action a press takes is decided at the click, so one connection serves both states.
  QObject::connect(button_, &QAbstractButton::clicked, this, [this] {
    if (shown_ && shown_->announce) {
      // Always the fixed page, never an address taken from the update result.
      const std::string page(build::kWindowsDownloadPage);
      container_.read(urlOpenerProvider)(page);
    } else {
      container_.invalidate(updateProvider);
      refreshNow();
    }
  });
  // The title bar watches the update result from the start, so the check starts with the window.
  refresh_.watch(container_, updateProvider);
  refreshNow();
}

void V2UpdateStatus::refreshNow() {
  apply(presentUpdateStatus(container_.read(updateProvider)));
}

void V2UpdateStatus::apply(const UpdateStatusView& view) {
  if (shown_ && *shown_ == view) return;
  // Worked out before shown_ is overwritten; true on the first call, when there is nothing to
  // compare with.
  const bool announceChanged = !shown_ || shown_->announce != view.announce;
  shown_ = view;
  button_->setObjectName(toQString(view.key));
  button_->setAccessibleName(toQString(view.accessibleName));
  button_->setToolTip(toQString(view.tooltip));
  button_->setEnabled(view.enabled);
  if (announceChanged) {
    button_->setIcon(view.announce ? design::V2Icon::updateDownload : design::V2Icon::update);
    // The colours come from the style sources, which read shown_, so a repaint is requested once
    // shown_ holds the new view.
    button_->update();
  }
}

}  // namespace quillmere::ui
