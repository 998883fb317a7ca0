/*
 * Builds the settings page once, as a scrolled column of cards, and then keeps it in step with the
 * providers. refreshNow reads the settings, the VPN state and the two checks, presentSettings
 * turns them into one SettingsView, and apply writes that view into the controls. Presses go the
 * other way: they call the settings notifier or invalidate a check, and the result comes back
 * through the same refresh. The controls that change are members and are created before the first
 * refreshNow, since apply uses them without a null test.
 */
#include "ui/screens/settings/v2_settings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include "connection/vpn_notifier.h"
#include "core/build/build_settings.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"
#include "ui/elements/bleed_slot.h"
#include "ui/elements/divider.h"
#include "ui/elements/keyboard.h"
#include "ui/elements/page_scroll_bar.h"
#include "ui/elements/settings_rows.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_card.h"
#include "ui/elements/v2_chip.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_switch.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/elements/view_apply.h"
#include "ui/elements/wrapping_card.h"
#include "ui/screens/shared/url_opener.h"
#include "update/update_notifier.h"

namespace quillmere::ui {

namespace {

using connection::vpnProvider;
using connection::VpnState;
using design::toQString;
using design::V2Button;
using design::V2ButtonKind;
using design::V2Icon;
using design::V2Text;
using design::V2Theme;
using design::V2Typography;
using service::serviceReadinessProvider;
using settings::settingsProvider;
using update::updateProvider;
namespace t = settings_text;

// The parts of the connection state the protection words are made of.
struct VpnPart {
  // refreshNow hands the whole VpnState to presentSettings, while the watch in the constructor
  // selects just these fields. A field that the presenter comes to depend on has to be added here
  // and to that selection, or a change in it alone goes unnoticed. The defaulted comparison takes
  // in a new member without more code.
  connection::VpnStatus status;
  bool networkBlocked;
  bool activeKillSwitch;
  bool activeDnsProtection;
  std::optional<std::string> connectError;
  bool operator==(const VpnPart&) const = default;
};

// A text button at the end of a row: its label, not its state layer, ends on the row's end edge,
// where the switches of the rows above end.
QWidget* endAligned(V2Button* button) {
  // Fixed keeps the button at its own size, so that the row cannot stretch it and pull the label
  // away from its edge. The slot gets no bleed at the start and the button's own inset at the end.
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return new design::BleedSlot(button, 0, button->horizontalInset());
}

using design::setEnabledIfChanged;
using design::setTextIfChanged;

}  // namespace

SponsorSlot::SponsorSlot(SponsorPlacement placement, const SponsorPolicy& policy, QWidget* parent)
    : QWidget(parent), placement_(placement), policy_(policy) {
  // The fixed size of 0 by 0 and the hidden state each keep the slot out of the column's height.
  setObjectName("settings-sponsor-slot");
  setFixedSize(0, 0);
  hide();
}

V2Settings::V2Settings(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), refresh_([this] { refreshNow(); }) {
  // The order below matters: the page is built, then put into the scroll area, then the providers
  // are watched, and at last refreshNow fills in the words. That last call also gives shown_ its
  // first value, which view() dereferences without a test.
  setObjectName("v2-settings");
  setAttribute(Qt::WA_TranslucentBackground);

  const design::V2PageStyle& pageStyle = design::theme().page;
  const design::V2SettingsStyle& style = design::theme().settings;
  auto* page = new QWidget;
  page->setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(pageStyle.insetHorizontal, pageStyle.insetTop,
                             pageStyle.insetHorizontal, pageStyle.insetBottom);
  column->setSpacing(0);
  column->addWidget(
      new V2Text(toQString(t::kHeadline), design::textStyle(&V2Typography::headlineMedium)));
  column->addSpacing(style.headlineGap);

  // Appearance.
  auto* appearance = new QWidget;
  auto* appearanceColumn = new QVBoxLayout(appearance);
  appearanceColumn->setContentsMargins(0, 0, 0, 0);
  appearanceColumn->setSpacing(0);
  appearanceColumn->addWidget(
      new V2Text(toQString(t::kAppearanceLine), design::textStyle(&V2Typography::bodyMedium)));
  appearanceColumn->addSpacing(style.lineGap);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(style.chipSpacing);
  // The order is a contract with presentSettings: apply pairs themeChips_[i] with
  // view.themeChips[i] by position alone. A mode added or moved here needs the same change in the
  // presenter's list.
  const std::pair<const char*, settings::AppThemeMode> modes[] = {
      {"System", settings::AppThemeMode::system},
      {"Light", settings::AppThemeMode::light},
      {"Dark", settings::AppThemeMode::dark}};
  for (const auto& [label, mode] : modes) {
    auto* chip = new design::V2Chip(toQString(label));
    chip->setObjectName(QStringLiteral("settings-theme-") + toQString(label).toLower());
    QObject::connect(chip, &QAbstractButton::clicked, this, [this, mode = mode] {
      container_.read(settingsProvider.notifier())->setThemeMode(mode);
      refreshNow();  // a chip never unselects itself
    });
    chips->addWidget(chip);
    themeChips_.push_back(chip);
  }
  design::moveFocusWithArrows(std::vector<QWidget*>(themeChips_.begin(), themeChips_.end()));
  chips->addStretch(1);
  appearanceColumn->addLayout(chips);
  column->addWidget(wrappingCard(toQString(t::kAppearance), appearance));
  column->addSpacing(style.cardGap);

  // Connection.
  auto* connection = new QWidget;
  auto* connectionColumn = new QVBoxLayout(connection);
  connectionColumn->setContentsMargins(0, 0, 0, 0);
  connectionColumn->setSpacing(0);
  auto* autoConnect = new design::V2Switch;
  autoConnect->setObjectName("settings-auto-connect");
  autoConnect->setAccessibleName(toQString(t::kAutoConnect));
  // This switch stays off and disabled. It has no handler and no member, so apply leaves it as it
  // is set here.
  autoConnect->setChecked(false);
  autoConnect->setEnabled(false);
  connectionColumn->addWidget(new design::SwitchRow(
      toQString(t::kAutoConnect),
      new V2Text(toQString(t::kAutoConnectLine), design::settingsRowSubtitle()), autoConnect));
  killSwitch_ = new design::V2Switch;
  killSwitch_->setObjectName("settings-kill-switch");
  killSwitch_->setAccessibleName(toQString(t::kKillSwitch));
  killSwitchLine_ = new V2Text(QString(), design::settingsRowSubtitle());
  killSwitchLine_->setObjectName("settings-kill-switch-status");
  // clicked comes from a press and not from setChecked, so apply can move the switch without
  // writing the value back to the settings. The outcome of setKillSwitch is dropped here; the
  // switch is corrected by apply on a refresh.
  QObject::connect(killSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
    (void)container_.read(settingsProvider.notifier())->setKillSwitch(on);
  });
  connectionColumn->addWidget(
      new design::SwitchRow(toQString(t::kKillSwitch), killSwitchLine_, killSwitch_));
  dnsProtection_ = new design::V2Switch;
  dnsProtection_->setObjectName("settings-dns-protection");
  dnsProtection_->setAccessibleName(toQString(t::kDnsProtection));
  dnsProtectionLine_ = new V2Text(QString(), design::settingsRowSubtitle());
  dnsProtectionLine_->setObjectName("settings-dns-protection-status");
  QObject::connect(dnsProtection_, &QAbstractButton::clicked, this, [this](bool on) {
    (void)container_.read(settingsProvider.notifier())->setDnsLeakProtection(on);
  });
  connectionColumn->addWidget(
      new design::SwitchRow(toQString(t::kDnsProtection), dnsProtectionLine_, dnsProtection_));
  column->addWidget(wrappingCard(toQString(t::kConnection), connection));
  column->addSpacing(style.cardGap);

  // Application.
  auto* application = new QWidget;
  auto* applicationColumn = new QVBoxLayout(application);
  applicationColumn->setContentsMargins(0, 0, 0, 0);
  applicationColumn->setSpacing(0);
  readinessLine_ = new V2Text(QString(), design::settingsRowSubtitle());
  readinessLine_->setObjectName("settings-service-status");
  checkService_ = new V2Button(V2ButtonKind::text, toQString(t::kCheckService));
  checkService_->setObjectName("settings-check-service");
  // The old result is invalidated before refreshNow reads the provider again; in the other order
  // the line would be filled from the result that is about to be dropped. The update button below
  // works in the same way.
  QObject::connect(checkService_, &QAbstractButton::clicked, this, [this] {
    container_.invalidate(serviceReadinessProvider);
    refreshNow();
  });
  applicationColumn->addWidget(design::settingsListRow(toQString(t::kVpnService), readinessLine_,
                                                       endAligned(checkService_)));
  applicationColumn->addWidget(new design::Divider);
  updateLine_ = new V2Text(QString(), design::settingsRowSubtitle());
  updateLine_->setObjectName("settings-update-status");
  checkUpdates_ = new V2Button(V2ButtonKind::text, toQString(t::kCheckUpdates));
  checkUpdates_->setObjectName("settings-check-updates");
  QObject::connect(checkUpdates_, &QAbstractButton::clicked, this, [this] {
    container_.invalidate(updateProvider);
    refreshNow();
  });
  applicationColumn->addWidget(
      design::settingsListRow(toQString(t::kUpdates), updateLine_, endAligned(checkUpdates_)));
  applicationColumn->addWidget(new design::Divider);
  auto* version =
      new V2Text(toQString(std::string(build::kAppVersionFull)), design::settingsRowSubtitle());
  version->setObjectName("settings-version");
  applicationColumn->addWidget(design::settingsListRow(toQString(t::kVersion), version, nullptr));
  auto* about = new design::PressRow(toQString(t::kAbout), toQString(t::kAboutLine), V2Icon::info,
                                     [this] { openAbout(); });
  about->setObjectName("settings-about");
  about->setAccessibleName(toQString(t::kAbout));
  about->setAccessibleDescription(toQString(t::kAboutLine));
  applicationColumn->addWidget(about);
  column->addWidget(wrappingCard(toQString(t::kApplication), application));
  column->addSpacing(style.cardGap);

  // Privacy.
  auto* privacy = new QWidget;
  auto* privacyColumn = new QVBoxLayout(privacy);
  privacyColumn->setContentsMargins(0, 0, 0, 0);
  privacyColumn->setSpacing(0);
  privacyColumn->addWidget(
      new V2Text(toQString(t::kPrivacyLine), design::textStyle(&V2Typography::bodyMedium)));
  privacyColumn->addSpacing(style.linkGap);
  auto* policy = new V2Button(V2ButtonKind::text, toQString(t::kPrivacyLink), V2Icon::openInNew);
  policy->setObjectName("settings-privacy-policy");
  policy->setIconPixelSize(style.linkIconSize);
  QObject::connect(policy, &QAbstractButton::clicked, this, [this] {
    // The address is a build constant, turned into the std::string that UrlOpener takes. The
    // opener is read at the press and not kept, so the container decides each time which one is
    // called.
    const std::string address(build::kPrivacyPolicyPage);
    container_.read(urlOpenerProvider)(address);
  });
  // The link's label, not its state layer, starts on the card's edge of content.
  policy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  privacyColumn->addWidget(new design::BleedSlot(policy, policy->horizontalInset(), 0), 0,
                           Qt::AlignLeft);
  column->addWidget(wrappingCard(toQString(t::kPrivacy), privacy));

  sponsor_ = new SponsorSlot(SponsorPlacement::settingsAbout, kSponsorPolicy);
  column->addWidget(sponsor_);
  column->addStretch(1);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("v2-settings-scroll");
  // The page is no stop of its own: Tab goes from control to control, and the area scrolls to
  // the one that takes the focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The page follows the viewport's width, and with the horizontal bar off a long text has to wrap
  // instead of running out sideways.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bar = new design::PageScrollBar;
  bar->setObjectName("v2-settings-scroll-bar");
  scroll_->setVerticalScrollBar(bar);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  // The scroll area becomes the page's owner here. This call also changes the page's background
  // fill, so the line that switches the fill off has to come after it.
  scroll_->setWidget(page);
  page->setAutoFillBackground(false);  // the scroll area turns it on; the page background shows
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);

  refresh_.watch(container_, settingsProvider);
  refresh_.watch(container_, vpnProvider.select([](const VpnState& s) {
    return VpnPart{s.status, s.networkBlocked, s.activeKillSwitch, s.activeDnsProtection,
                   s.connectError};
  }));
  // Watching the checks starts them when nothing has yet.
  refresh_.watch(container_, serviceReadinessProvider);
  refresh_.watch(container_, updateProvider);
  refreshNow();
}

V2Settings::~V2Settings() = default;

// Rebuilds the view from the four current values. Extra calls do no harm: apply leaves the texts
// and buttons alone when the view equals the last one.
void V2Settings::refreshNow() {
  apply(presentSettings(container_.read(settingsProvider), container_.read(vpnProvider),
                        container_.read(serviceReadinessProvider),
                        container_.read(updateProvider)));
}

// Runs in two stages. Switches and chips come first and are judged by the widget's own state or
// simply set, because a press moves the widget without changing the view. Say the setting is off
// and stays off after a press: the switch is checked, the view equals shown_, and only the test on
// isChecked() sets it back. A comparison with shown_ alone would leave it on.
void V2Settings::apply(const SettingsView& view) {
  // A switch moves when pressed; it follows the settings again at once if they did not change.
  if (killSwitch_->isChecked() != view.killSwitchOn) killSwitch_->setChecked(view.killSwitchOn);
  if (dnsProtection_->isChecked() != view.dnsProtectionOn) {
    dnsProtection_->setChecked(view.dnsProtectionOn);
  }
  // A pressed chip toggles itself; it follows the settings again even when they did not change.
  for (std::size_t i = 0; i < themeChips_.size() && i < view.themeChips.size(); ++i)
    themeChips_[i]->setSelected(view.themeChips[i].selected);
  // On the first call shown_ is empty, so everything below is written once. Later an equal view
  // ends here, and the remaining texts, buttons and the sponsor slot are left untouched.
  if (shown_ && *shown_ == view) return;
  setTextIfChanged(killSwitchLine_, view.killSwitchLine);
  setTextIfChanged(dnsProtectionLine_, view.dnsProtectionLine);
  setTextIfChanged(readinessLine_, view.readinessLine);
  setEnabledIfChanged(checkService_, view.checkServiceEnabled);
  setTextIfChanged(updateLine_, view.updateLine);
  setEnabledIfChanged(checkUpdates_, view.checkUpdatesEnabled);
  sponsor_->setOperationInProgress(view.operationInProgress);
  shown_ = view;
}

void V2Settings::openAbout() {
  // Each call makes a new box. It has to live on the heap because open() returns at once while the
  // box stays up; WA_DeleteOnClose frees it when it closes, and as a child it goes with the screen
  // if that is destroyed first.
  auto* box = new QMessageBox(this);
  box->setObjectName("settings-about-box");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(toQString(t::kAbout));
  box->setTextFormat(Qt::PlainText);
  box->setText(toQString(t::kAppName) + QStringLiteral("\n") +
               toQString(std::string(build::kAppVersionFull)));
  box->setInformativeText(toQString(t::kAboutParagraph));
  box->setStandardButtons(QMessageBox::Close);
  box->open();
}

}  // namespace quillmere::ui
