/*
 * Shows the update state as one button in the title bar whose look and action depend on the same
 * view. While an update is announced a click opens the download page; otherwise it asks for a new
 * check. refreshNow() turns the provider's value into a view and apply() stores it in shown_, from
 * where the click handler and both style sources read it.
 */
#include "ui/screens/frame/v2_update_status.h"

#include <QHBoxLayout>

#include "core/build/build_settings.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/screens/shared/url_opener.h"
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
  const design::V2UpdateStatusStyle& look = design::theme().updateStatus;
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(look.margin, 0, look.margin, 0);
  button_ = new design::V2Button(design::V2ButtonKind::outlined,
                                 QString::fromUtf8(kUpdateStatusLabel), design::V2Icon::update);
  button_->setIconPixelSize(look.iconSize);
  button_->setHorizontalInset(look.insetHorizontal);
  button_->setMinimumButtonSize(QSize(look.minWidth, look.minHeight));
  button_->setLabelStyleSource([this](const V2Theme& th) {
    const design::V2UpdateStatusStyle& s = th.updateStatus;
    // shown_ is empty until the first apply(), so a call before that gets the quiet look.
    const bool announce = shown_ && shown_->announce;
    return th.text.labelLarge.withSize(s.labelSize)
        .withWeight(s.labelWeight)
        .withColor(announce ? s.announcedLabel : s.quietLabel);
  });
  // Starts from the theme's outlined button and replaces only the shape, minimum size and colours,
  // so other values still come from the theme.
  button_->setStyleSource([this](const V2Theme& th) {
    const design::V2UpdateStatusStyle& s = th.updateStatus;
    design::V2ButtonStyle style = th.outlinedButton;
    style.pill = true;
    style.minWidth = s.minWidth;
    style.minHeight = s.minHeight;
    if (shown_ && shown_->announce) {
      style.fill = s.announcedFill;
      // The border takes the fill colour, so no outline stands out while an update is announced.
      style.border = s.announcedFill;
      style.foreground = s.announcedLabel;
    } else {
      style.fill = s.quietFill;
      style.border = s.quietBorder;
      style.foreground = s.quietLabel;
    }
    return style;
  });
  layout->addWidget(button_);
  QObject::connect(button_, &QAbstractButton::clicked, this, [this] {
    if (shown_ && shown_->announce) {
      // Always the fixed page, never an address taken from the update result.
      const std::string page(build::kWindowsDownloadPage);
      container_.read(urlOpenerProvider)(page);
    } else {
      // Drops the present result; the read in refreshNow() then asks the provider again and shows
      // its answer at once, without waiting for the bridge.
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
  // Also true for the first view, so the icon is confirmed and a repaint requested even when
  // nothing is announced.
  const bool announceChanged = !shown_ || shown_->announce != view.announce;
  // Stored before the button is touched, because the style sources read shown_ and would otherwise
  // give the previous look.
  shown_ = view;
  button_->setObjectName(toQString(view.key));
  button_->setAccessibleName(toQString(view.accessibleName));
  button_->setToolTip(toQString(view.tooltip));
  button_->setEnabled(view.enabled);
  if (announceChanged) {
    button_->setIcon(view.announce ? design::V2Icon::updateDownload : design::V2Icon::update);
    // The colours depend on shown_, which the button does not hold, so a repaint is requested
    // here.
    button_->update();
  }
}

}  // namespace quillmere::ui
