/*
 * Shows an available update as a card and keeps it in step with the update result and the
 * dismissed version. The constructor builds the widgets once, with empty texts. After that a
 * change of either provider leads to refreshNow(), which presents both values as one view, and
 * apply() copies that view to the widgets. Hiding takes the same path: the click only stores a
 * version, and the card goes when the new view arrives.
 */
#include "ui/screens/frame/v2_update_notice.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/build/build_settings.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_card.h"
#include "ui/elements/v2_icon_view.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/elements/wrapping_card.h"
#include "ui/screens/shared/url_opener.h"
#include "update/update_notifier.h"

namespace quillmere::ui {

namespace {

using design::toQString;
using design::V2Button;
using design::V2ButtonKind;
using design::V2Icon;
using design::V2Text;
using design::V2Theme;
using update::dismissedUpdateProvider;
using update::updateProvider;

}  // namespace

V2UpdateNotice::V2UpdateNotice(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), refresh_([this] { refreshNow(); }) {
  setObjectName("v2-update-notice");
  setAttribute(Qt::WA_TranslucentBackground);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);

  const design::V2UpdateNoticeStyle& style = design::theme().updateNotice;
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(style.rowGap);
  row->addWidget(new design::V2IconView(V2Icon::updateDownload, style.iconSize,
                                        [](const V2Theme& th) { return th.accent; }),
                 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(style.textGap);
  title_ = new V2Text(QString(), [](const V2Theme& th) {
    return th.text.bodyLarge.withWeight(th.updateNotice.titleWeight);
  });
  title_->setObjectName("home-update-title");
  sentence_ = new V2Text(QString(), [](const V2Theme& th) { return th.text.bodySmall; });
  sentence_->setObjectName("home-update-sentence");
  texts->addWidget(title_);
  texts->addWidget(sentence_);
  // The stretch gives the texts the spare width, which keeps the buttons at the right edge.
  row->addLayout(texts, 1);
  auto* get = new V2Button(V2ButtonKind::filled, QString::fromUtf8(kGetUpdate));
  get->setObjectName("home-update-get");
  QObject::connect(get, &QAbstractButton::clicked, this, [this] {
    // Always the fixed page, never an address taken from the update result.
    const std::string page(build::kWindowsDownloadPage);
    container_.read(urlOpenerProvider)(page);
  });
  row->addWidget(get, 0, Qt::AlignVCenter);
  hide_ = new V2Button(V2ButtonKind::icon, QString(), V2Icon::close);
  hide_->setObjectName("home-update-hide");
  hide_->setIconPixelSize(style.hideIconSize);
  hide_->setToolTip(QString::fromUtf8(kHideUpdateTooltip));
  hide_->setAccessibleName(QString::fromUtf8(kHideUpdateTooltip));
  QObject::connect(hide_, &QAbstractButton::clicked, this, [this] {
    // Checked again here, so that the version of an update that cannot be hidden is never stored
    // as dismissed.
    if (!shown_ || !shown_->canHide) return;
    // Stores the version instead of a plain flag, so the dismissal is tied to this one
    // announcement.
    container_.read(dismissedUpdateProvider.notifier())->setState(shown_->version);
  });
  row->addWidget(hide_, 0, Qt::AlignVCenter);

  card_ = wrappingCard(QString(), content);
  card_->setObjectName(QString::fromUtf8(kUpdateNoticeKey));
  outer_->addWidget(card_);

  refresh_.watch(container_, updateProvider);
  refresh_.watch(container_, dismissedUpdateProvider);
  // Must run before the constructor ends: view() dereferences shown_, which is empty until the
  // first apply().
  refreshNow();
}

void V2UpdateNotice::refreshNow() {
  apply(presentUpdateNotice(container_.read(updateProvider),
                            container_.read(dismissedUpdateProvider)));
}

void V2UpdateNotice::apply(const UpdateNoticeView& view) {
  // The first call always passes, since shown_ is still empty; later equal views change nothing.
  if (shown_ && *shown_ == view) return;
  shown_ = view;
  // Nothing to announce: no size at all. The card is hidden, not this element, so that a notice
  // not yet placed in a screen never shows as a window of its own.
  card_->setVisible(view.visible);
  // The space below the card belongs to this widget, so it has to go to 0 together with the card.
  outer_->setContentsMargins(0, 0, 0, view.visible ? design::theme().updateNotice.below : 0);
  // The old texts stay in the hidden card. A later visible view differs from this one, passes the
  // check above and sets them again.
  if (!view.visible) return;
  title_->setText(toQString(view.title));
  sentence_->setText(toQString(view.sentence));
  hide_->setVisible(view.canHide);
}

}  // namespace quillmere::ui
