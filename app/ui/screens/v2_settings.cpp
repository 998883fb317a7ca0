/*
 * Builds the scrolling settings page once and keeps it in step with the settings, the connection,
 * the service check and the update check. Presses on chips and switches write to the settings
 * notifier, and the two check buttons invalidate their provider. Changes come back through
 * refresh_, whose callback refreshNow() reads the four providers, has presentSettings() turn them
 * into one view and gives that to apply(). The constructor must create the widgets before the
 * first refresh, because apply() uses them without null checks. shown_ holds the last view
 * applied, so that an equal one leaves the texts alone.
 */
#include "ui/screens/v2_settings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "connection/vpn_notifier.h"
#include "core/build/build_settings.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"
#include "ui/design/bleed_slot.h"
#include "ui/design/divider.h"
#include "ui/design/keyboard.h"
#include "ui/design/page_scroll_bar.h"
#include "ui/design/painted_control.h"
#include "ui/design/v2_button.h"
#include "ui/design/v2_card.h"
#include "ui/design/v2_chip.h"
#include "ui/design/v2_icon_view.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_switch.h"
#include "ui/design/v2_text.h"
#include "ui/design/v2_theme_host.h"
#include "ui/design/view_apply.h"
#include "ui/screens/url_opener.h"
#include "ui/screens/wrapping_card.h"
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
  // These fields are what the watch in the V2Settings constructor selects. If presentSettings()
  // comes to depend on another part of VpnState, that part has to be added here and in the select,
  // or a change to it alone is not among the watched values.
  connection::VpnStatus status;
  bool networkBlocked;
  bool activeKillSwitch;
  bool activeDnsProtection;
  std::optional<std::string> connectError;
  bool operator==(const VpnPart&) const = default;
};

// Returns a function of the theme rather than a finished style, so the style is worked out from
// whichever theme it is called with.
V2Text::StyleSource rowTitle() {
  return [](const V2Theme& th) { return th.text.bodyLarge; };
}
V2Text::StyleSource rowSubtitle() {
  return [](const V2Theme& th) { return th.text.bodyMedium.withColor(th.muted); };
}

// A list row without side insets: title over sub-text, then a trailing element; 8 above and below.
QWidget* listRow(const char* title, QWidget* subtitle, QWidget* trailing,
                 QWidget* parent = nullptr) {
  // Without a parent the row belongs to nobody until the caller adds it to a layout. Subtitle and
  // trailing may be null; the version row, for one, has no trailing element.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(new V2Text(toQString(title), rowTitle()));
  if (subtitle != nullptr) texts->addWidget(subtitle);
  // The stretch of 1 gives the texts all the spare width, which pushes the trailing element to the
  // end edge. Adding the inner layout also makes its widgets children of the row.
  layout->addLayout(texts, 1);
  if (trailing != nullptr) layout->addWidget(trailing, 0, Qt::AlignVCenter);
  return row;
}

// A text button at the end of a row: its label, not its state layer, ends on the row's end edge,
// where the switches of the rows above end.
QWidget* endAligned(V2Button* button) {
  // The fixed policy keeps the button at its size hint, so its horizontal inset is the real
  // distance between label and edge. The slot is given that inset for the end side and 0 for the
  // start; the privacy link does the reverse.
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return new design::BleedSlot(button, 0, button->horizontalInset());
}

// A row that toggles its switch when pressed anywhere, as a switch list tile does.
class SwitchRow final : public QWidget {
 public:
  // The toggle must not be null. The layout makes it a child of this row, so the plain pointer
  // stays valid as long as the row does.
  SwitchRow(const char* title, V2Text* subtitle, design::V2Switch* toggle) : toggle_(toggle) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new V2Text(toQString(title), rowTitle()));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a left release inside the row counts, so dragging off it before letting go cancels the
    // press. A disabled switch, such as the auto-connect one, stays as it is.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        toggle_->isEnabled()) {
      // click() and not setChecked(): only click() emits clicked, the signal that the settings are
      // written from.
      toggle_->click();
    }
  }

 private:
  design::V2Switch* toggle_;
};

// A row that opens something when pressed (the about row).
// A button to assistive technologies (its texts are its name and description), pressed by the
// pointer, Space and Return, with the ring of keyboard focus.
class PressRow final : public design::PaintedControl {
 public:
  explicit PressRow(std::function<void()> onPress) {
    QObject::connect(this, &QAbstractButton::clicked, this, std::move(onPress));
  }
  // The caller installs the layout after construction, so there may be none yet; an invalid size
  // then means no preference. With a layout, the row is sized by its texts and icon rather than by
  // a button label.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, QRectF(rect()), 12);
  }
};

using design::setEnabledIfChanged;
using design::setTextIfChanged;

}  // namespace

SponsorSlot::SponsorSlot(SponsorPlacement placement, const SponsorPolicy& policy, QWidget* parent)
    : QWidget(parent), placement_(placement), policy_(policy) {
  setObjectName("settings-sponsor-slot");
  // Takes no room in the column. The explicit hide() matters too: Qt shows children along with
  // their parent unless they were hidden explicitly.
  setFixedSize(0, 0);
  hide();
}

V2Settings::V2Settings(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), refresh_([this] { refreshNow(); }) {
  setObjectName("v2-settings");
  setAttribute(Qt::WA_TranslucentBackground);

  auto* page = new QWidget;
  page->setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(28, 8, 28, 28);
  column->setSpacing(0);
  column->addWidget(
      new V2Text(toQString(t::kHeadline), design::textStyle(&V2Typography::headlineMedium)));
  column->addSpacing(16);

  // Appearance.
  auto* appearance = new QWidget;
  auto* appearanceColumn = new QVBoxLayout(appearance);
  appearanceColumn->setContentsMargins(0, 0, 0, 0);
  appearanceColumn->setSpacing(0);
  appearanceColumn->addWidget(
      new V2Text(toQString(t::kAppearanceLine), design::textStyle(&V2Typography::bodyMedium)));
  appearanceColumn->addSpacing(16);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  // The order has to match view.themeChips, because apply() pairs chips and view entries by index.
  const std::pair<const char*, settings::AppThemeMode> modes[] = {
      {"System", settings::AppThemeMode::system},
      {"Light", settings::AppThemeMode::light},
      {"Dark", settings::AppThemeMode::dark}};
  for (const auto& [label, mode] : modes) {
    auto* chip = new design::V2Chip(toQString(label));
    // The label in lower case ends the object name: "Dark" gives settings-theme-dark. Changing a
    // label therefore changes the name as well.
    chip->setObjectName(QStringLiteral("settings-theme-") + toQString(label).toLower());
    // The mode is copied into the handler, since the loop's binding refers into the local array,
    // which is gone once the constructor returns.
    QObject::connect(chip, &QAbstractButton::clicked, this, [this, mode = mode] {
      container_.read(settingsProvider.notifier())->setThemeMode(mode);
      refreshNow();  // a chip never unselects itself
    });
    chips->addWidget(chip);
    themeChips_.push_back(chip);
  }
  // Done after the loop, when all the chips exist; the new vector is there to turn the chip
  // pointers into QWidget pointers.
  design::moveFocusWithArrows(std::vector<QWidget*>(themeChips_.begin(), themeChips_.end()));
  chips->addStretch(1);
  appearanceColumn->addLayout(chips);
  column->addWidget(wrappingCard(toQString(t::kAppearance), appearance));
  column->addSpacing(20);

  // Connection.
  auto* connection = new QWidget;
  auto* connectionColumn = new QVBoxLayout(connection);
  connectionColumn->setContentsMargins(0, 0, 0, 0);
  connectionColumn->setSpacing(0);
  auto* autoConnect = new design::V2Switch;
  autoConnect->setObjectName("settings-auto-connect");
  autoConnect->setAccessibleName(toQString(t::kAutoConnect));
  autoConnect->setChecked(false);
  autoConnect->setEnabled(false);
  connectionColumn->addWidget(new SwitchRow(
      t::kAutoConnect, new V2Text(toQString(t::kAutoConnectLine), rowSubtitle()), autoConnect));
  killSwitch_ = new design::V2Switch;
  killSwitch_->setObjectName("settings-kill-switch");
  killSwitch_->setAccessibleName(toQString(t::kKillSwitch));
  // Starts empty, like the other status lines; the refreshNow() at the end of the constructor puts
  // in the first text.
  killSwitchLine_ = new V2Text(QString(), rowSubtitle());
  killSwitchLine_->setObjectName("settings-kill-switch-status");
  // Connected to clicked rather than toggled. apply() moves the switch with setChecked(), which
  // emits toggled but not clicked, so showing a setting never writes it back.
  QObject::connect(killSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
    (void)container_.read(settingsProvider.notifier())->setKillSwitch(on);
  });
  connectionColumn->addWidget(new SwitchRow(t::kKillSwitch, killSwitchLine_, killSwitch_));
  dnsProtection_ = new design::V2Switch;
  dnsProtection_->setObjectName("settings-dns-protection");
  dnsProtection_->setAccessibleName(toQString(t::kDnsProtection));
  dnsProtectionLine_ = new V2Text(QString(), rowSubtitle());
  dnsProtectionLine_->setObjectName("settings-dns-protection-status");
  QObject::connect(dnsProtection_, &QAbstractButton::clicked, this, [this](bool on) {
    (void)container_.read(settingsProvider.notifier())->setDnsLeakProtection(on);
  });
  connectionColumn->addWidget(new SwitchRow(t::kDnsProtection, dnsProtectionLine_, dnsProtection_));
  column->addWidget(wrappingCard(toQString(t::kConnection), connection));
  column->addSpacing(20);

  // Application.
  auto* application = new QWidget;
  auto* applicationColumn = new QVBoxLayout(application);
  applicationColumn->setContentsMargins(0, 0, 0, 0);
  applicationColumn->setSpacing(0);
  readinessLine_ = new V2Text(QString(), rowSubtitle());
  readinessLine_->setObjectName("settings-service-status");
  checkService_ = new V2Button(V2ButtonKind::text, toQString(t::kCheckService));
  checkService_->setObjectName("settings-check-service");
  QObject::connect(checkService_, &QAbstractButton::clicked, this, [this] {
    // Invalidate first, then read: refreshNow() asks the provider again after its old result was
    // given up, so the row is refreshed within the same click.
    container_.invalidate(serviceReadinessProvider);
    refreshNow();
  });
  applicationColumn->addWidget(listRow(t::kVpnService, readinessLine_, endAligned(checkService_)));
  applicationColumn->addWidget(new design::Divider);
  updateLine_ = new V2Text(QString(), rowSubtitle());
  updateLine_->setObjectName("settings-update-status");
  checkUpdates_ = new V2Button(V2ButtonKind::text, toQString(t::kCheckUpdates));
  checkUpdates_->setObjectName("settings-check-updates");
  QObject::connect(checkUpdates_, &QAbstractButton::clicked, this, [this] {
    container_.invalidate(updateProvider);
    refreshNow();
  });
  applicationColumn->addWidget(listRow(t::kUpdates, updateLine_, endAligned(checkUpdates_)));
  applicationColumn->addWidget(new design::Divider);
  // A build constant that cannot change while running, so it is set here once and apply() has no
  // part in it.
  auto* version = new V2Text(toQString(std::string(build::kAppVersionFull)), rowSubtitle());
  version->setObjectName("settings-version");
  applicationColumn->addWidget(listRow(t::kVersion, version, nullptr));
  auto* about = new PressRow([this] { openAbout(); });
  about->setObjectName("settings-about");
  about->setAccessibleName(toQString(t::kAbout));
  about->setAccessibleDescription(toQString(t::kAboutLine));
  {
    // The layout is given to the row from outside because PressRow brings none of its own, and its
    // size hints come from this one.
    auto* layout = new QHBoxLayout(about);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new V2Text(toQString(t::kAbout), rowTitle()));
    texts->addWidget(new V2Text(toQString(t::kAboutLine), rowSubtitle()));
    layout->addLayout(texts, 1);
    layout->addWidget(
        new design::V2IconView(V2Icon::info, 24, [](const V2Theme& th) { return th.muted; }), 0,
        Qt::AlignVCenter);
  }
  applicationColumn->addWidget(about);
  column->addWidget(wrappingCard(toQString(t::kApplication), application));
  column->addSpacing(20);

  // Privacy.
  auto* privacy = new QWidget;
  auto* privacyColumn = new QVBoxLayout(privacy);
  privacyColumn->setContentsMargins(0, 0, 0, 0);
  privacyColumn->setSpacing(0);
  privacyColumn->addWidget(
      new V2Text(toQString(t::kPrivacyLine), design::textStyle(&V2Typography::bodyMedium)));
  privacyColumn->addSpacing(8);
  auto* policy = new V2Button(V2ButtonKind::text, toQString(t::kPrivacyLink), V2Icon::openInNew);
  policy->setObjectName("settings-privacy-policy");
  policy->setIconPixelSize(18);
  QObject::connect(policy, &QAbstractButton::clicked, this, [this] {
    // The address is a build constant, and opening it is left to the function held by
    // urlOpenerProvider.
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
  // Takes up the height left over when the window is taller than the content, so the cards stay at
  // the top at their own height.
  column->addStretch(1);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("v2-settings-scroll");
  // The page is no stop of its own: Tab goes from control to control, and the area scrolls to
  // the one that takes the focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The page follows the width of the viewport, which lets its texts wrap instead of running on
  // sideways.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bar = new design::PageScrollBar;
  bar->setObjectName("v2-settings-scroll-bar");
  // The scroll area takes ownership of the bar and deletes the one it had before.
  scroll_->setVerticalScrollBar(bar);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setWidget(page);
  page->setAutoFillBackground(false);  // the scroll area turns it on; the page background shows
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);

  // The watches come last because their callback ends in apply(), which needs the widgets built
  // above. All four share one callback, so it makes no difference which of them changed.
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

void V2Settings::refreshNow() {
  // Reads all four values afresh each time, so the view never mixes in a value remembered from an
  // earlier refresh.
  apply(presentSettings(container_.read(settingsProvider), container_.read(vpnProvider),
                        container_.read(serviceReadinessProvider),
                        container_.read(updateProvider)));
}

void V2Settings::apply(const SettingsView& view) {
  // A switch moves when pressed; it follows the settings again at once if they did not change.
  if (killSwitch_->isChecked() != view.killSwitchOn) killSwitch_->setChecked(view.killSwitchOn);
  // This comes before the comparison with shown_ on purpose. A press moves the control without
  // touching shown_, so the view can be equal while the control is wrong. Pressing Dark while dark
  // is set turns the chip off, the view stays the same, and the chip loop selects it again.
  if (dnsProtection_->isChecked() != view.dnsProtectionOn) {
    dnsProtection_->setChecked(view.dnsProtectionOn);
  }
  // A pressed chip toggles itself; it follows the settings again even when they did not change.
  for (std::size_t i = 0; i < themeChips_.size() && i < view.themeChips.size(); ++i)
    themeChips_[i]->setSelected(view.themeChips[i].selected);
  // shown_ is empty until the first call, so that call always gets through and fills the lines.
  if (shown_ && *shown_ == view) return;
  setTextIfChanged(killSwitchLine_, view.killSwitchLine);
  setTextIfChanged(dnsProtectionLine_, view.dnsProtectionLine);
  setTextIfChanged(readinessLine_, view.readinessLine);
  setEnabledIfChanged(checkService_, view.checkServiceEnabled);
  setTextIfChanged(updateLine_, view.updateLine);
  setEnabledIfChanged(checkUpdates_, view.checkUpdatesEnabled);
  sponsor_->setOperationInProgress(view.operationInProgress);
  // Stored only after the widgets were updated, so shown_ describes what they display.
  shown_ = view;
}

void V2Settings::openAbout() {
  // On the heap because open() returns at once, with the box still on screen and modal to its
  // window. WA_DeleteOnClose frees it when it is closed, and each press makes a new one.
  auto* box = new QMessageBox(this);
  box->setObjectName("settings-about-box");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(toQString(t::kAbout));
  // Plain text keeps the line break between name and version and stops Qt from reading either as
  // markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(toQString(t::kAppName) + QStringLiteral("\n") +
               toQString(std::string(build::kAppVersionFull)));
  box->setInformativeText(toQString(t::kAboutParagraph));
  box->setStandardButtons(QMessageBox::Close);
  box->open();
}

}  // namespace quillmere::ui
