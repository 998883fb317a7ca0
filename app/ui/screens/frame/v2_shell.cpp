#include "ui/screens/frame/v2_shell.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QVBoxLayout>
#include <QWindow>

#include "connection/vpn_notifier.h"
#include "ui/elements/divider.h"
#include "ui/elements/keyboard.h"
#include "ui/elements/picture_fade.h"
#include "ui/elements/v2_motion_host.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/presenters/navigation_presenter.h"
#include "ui/screens/frame/screen_registry.h"
#include "ui/screens/frame/v2_navigation_bar.h"
#include "ui/screens/frame/v2_title_bar.h"

namespace quillmere::ui {

namespace {

const auto connectedSelector = connection::vpnProvider.select(
    [](const connection::VpnState& s) { return s.status == connection::VpnStatus::connected; });

// What the window shows in `area`'s place now: the pixels it last painted there (its backing
// store), the page background included. Null when the window is not on screen or keeps no such
// picture.
QPixmap shownPicture(const QWidget& area) {
  const QWidget* top = area.window();
  const QWindow* handle = top->windowHandle();
  QBackingStore* store = top->backingStore();
  if (handle == nullptr || !handle->isExposed() || store == nullptr) return {};
  QPaintDevice* device = store->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return {};
  const QImage& shown = *static_cast<const QImage*>(device);
  const qreal ratio = shown.devicePixelRatio();
  const QRectF place(QPointF(area.mapTo(top, QPoint())), QSizeF(area.size()));
  // The edges are rounded, not the size: at 150 % a rounded top and a rounded height reached one
  // pixel past the window, and no change of section faded.
  const QPoint from = (place.topLeft() * ratio).toPoint();
  const QPoint to = (place.bottomRight() * ratio).toPoint();
  const QRect pixels(from, QSize(to.x() - from.x(), to.y() - from.y()));
  if (!shown.rect().contains(pixels)) return {};
  QPixmap picture = QPixmap::fromImage(shown.copy(pixels));
  picture.setDevicePixelRatio(ratio);
  return picture;
}

}  // namespace

V2SectionArea::V2SectionArea(QWidget* parent)
    : QWidget(parent), fade_(new design::PictureFade(this)) {
  setObjectName("section-area");
  setAttribute(Qt::WA_TranslucentBackground);
  animation_.setStartValue(1.0);
  animation_.setEndValue(0.0);
  animation_.setEasingCurve(QEasingCurve::InOutQuad);
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, this,
                   [this](const QVariant& v) { fade_->setOpacity(v.toDouble()); });
  QObject::connect(&animation_, &QVariantAnimation::finished, this, [this] { endFade(); });
}

void V2SectionArea::show(QWidget* screen) {
  animation_.stop();
  const auto duration = design::v2Motion();
  QWidget* old = screen_;
  bool fade = old != nullptr && duration.count() > 0 && isVisible() && width() > 0;
  if (fade) {
    // The old screen as the user sees it now, over the page background: the picture the window
    // already holds (a fade under way included), so the old screen is not painted again.
    fade_->setPicture(shownPicture(*this));
    fade = !fade_->picture().isNull();
  }
  screen_ = screen;
  screen_->setParent(this);
  screen_->setGeometry(rect());
  screen_->show();
  if (!fade) {
    delete old;
    endFade();
    return;
  }
  // While its picture fades the old screen waits hidden, and goes when the fade is over.
  delete retired_;
  old->hide();
  retired_ = old;
  fade_->setGeometry(rect());
  fade_->setOpacity(1);
  fade_->show();
  fade_->raise();
  animation_.setDuration(static_cast<int>(duration.count()));
  animation_.start();
}

void V2SectionArea::endFade() {
  delete retired_;
  fade_->hide();
  fade_->setPicture(QPixmap());
}

void V2SectionArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (screen_ != nullptr) screen_->setGeometry(rect());
  fade_->setGeometry(rect());
}

void V2SectionArea::hideEvent(QHideEvent* event) {
  // Nothing fades while nobody can see it.
  if (animation_.state() == QAbstractAnimation::Running) {
    animation_.stop();
    endFade();
  }
  QWidget::hideEvent(event);
}

V2Shell::V2Shell(providers::ProviderContainer& container, WindowControl* window, QWidget* parent)
    : AuroraBackground(parent), container_(container), bridge_([this] { rebuild(); }) {
  setObjectName("v2-shell");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  titleBar_ = new V2TitleBar(container, window, this);
  column->addWidget(titleBar_);

  auto* strip = new QWidget(this);
  strip->setAttribute(Qt::WA_TranslucentBackground);
  strip->setFixedHeight(design::theme().navigation.stripHeight);
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(0, 0, 0, 0);
  navigation_ = new V2NavigationBar(strip);
  stripRow->addWidget(navigation_, 0, Qt::AlignCenter);
  column->addWidget(strip);
  column->addWidget(new design::Divider(this));

  area_ = new V2SectionArea(this);
  column->addWidget(area_, 1);

  navigation_->setOnSelect([this](AppSection section) {
    auto notifier = container_.read(sectionProvider.notifier());
    if (notifier->state() != section) notifier->set(section);
  });
  bridge_.watch(container, sectionProvider);
  bridge_.watch(container, connectedSelector);
  rebuild();
  // The window opens with the focus on the current section's navigation item, never on a title
  // bar button an early Space would press.
  navigation_->item(static_cast<int>(shown_))->setFocus(Qt::OtherFocusReason);
}

V2Shell::~V2Shell() = default;

void V2Shell::rebuild() {
  const AppSection section = container_.read(sectionProvider);
  const bool connected = container_.read(connectedSelector);
  if (built_ && section == shown_ && connected == connected_) return;
  const bool sectionChanged = !built_ || section != shown_;
  shown_ = section;
  connected_ = connected;
  navigation_->apply(navigationModel(section, connected));
  if (sectionChanged) {
    // Focus in the screen that goes (a chosen location, a pressed home button) moves to the
    // navigation item of the new one, from where Tab enters it, instead of wherever Qt would put
    // it when the old screen is deleted.
    const QWidget* focus = QApplication::focusWidget();
    const bool focusInScreen = built_ && focus != nullptr && area_->isAncestorOf(focus);
    area_->show(createSectionScreen(section, container_, area_));
    design::setTabOrderToReadingOrder(this);
    if (focusInScreen) navigation_->item(static_cast<int>(section))->setFocus(Qt::OtherFocusReason);
  }
  built_ = true;
}

}  // namespace quillmere::ui
