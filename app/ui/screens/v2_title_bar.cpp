/*
 * Lays out the title bar and turns mouse gestures and button clicks into calls on one
 * WindowControl, shared by the drag area and the buttons. The control is either passed in, and
 * must then stay alive while the bar is in use, or created and owned by the bar. A left press
 * followed by enough movement starts a window drag. The logo is tried once at construction, and
 * the name stands alone if it cannot be loaded.
 */
#include "ui/screens/v2_title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "core/log/debug_log.h"
#include "ui/asset_loading/asset_pixmap.h"
#include "ui/design/v2_assets.h"
#include "ui/design/v2_button.h"
#include "ui/design/v2_text.h"
#include "ui/screens/screen_registry.h"
#include "ui/screens/v2_theme_toggle.h"

namespace quillmere::ui {

using design::V2Button;
using design::V2ButtonKind;
using design::V2Icon;

namespace {

constexpr int kTitleBarHeight = 44;

constexpr char kLogoAsset[] = "icons/logo_mark.svg";
const QSize kLogoBox(44, 28);

// The brand mark, fitted inside 44 × 28, drawn from the file assetPixmap picks (the SVG, or its PNG
// rendering where the build has no SVG renderer) for the screen's pixel ratio.
class LogoMark final : public QWidget {
 public:
  explicit LogoMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(kLogoBox);
    setAttribute(Qt::WA_TranslucentBackground);
    // Presses on the logo go to the drag area beneath, so the window can be dragged by it too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal ratio = devicePixelRatioF();
    // The picture is kept between paints and loaded again when the pixel ratio changes, as when
    // the window moves to another screen. A failed load leaves it null, so the next paint tries
    // again.
    if (picture_.isNull() || picture_.devicePixelRatio() != ratio) {
      picture_ = assetPixmap(design::assetPath(QString()), kLogoAsset, kLogoBox, ratio);
    }
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), picture_);
  }

 private:
  QPixmap picture_;
};

QWidget* makeLogo(QWidget* parent) {
  // Loaded at ratio 1 only to learn whether the artwork is usable; LogoMark loads its own picture
  // when it paints. A null result makes the caller leave out the gap after the logo as well.
  if (assetPixmap(design::assetPath(QString()), kLogoAsset, kLogoBox, 1.0).isNull()) {
    log::write("UI", "Logo missing: " + design::assetPath(kLogoAsset).toStdString() +
                         "; the title bar shows text only");
    return nullptr;
  }
  auto* logo = new LogoMark(parent);
  logo->setObjectName("title-bar-brand-logo");
  logo->setAccessibleName("QuillmereVPN logo");
  return logo;
}

V2Button* windowButton(const char* key, const QString& tooltip, V2Icon icon, int size,
                       QWidget* parent) {
  auto* button = new V2Button(V2ButtonKind::icon, QString(), icon, parent);
  button->setObjectName(key);
  button->setIconPixelSize(size);
  button->setToolTip(tooltip);
  // The button has no text, so the tooltip also serves as the name for screen readers.
  button->setAccessibleName(tooltip);
  return button;
}

}  // namespace

V2DragArea::V2DragArea(WindowControl& window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName("title-bar-drag-area");
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 0, 20, 0);
  row->setSpacing(0);
  logo_ = makeLogo(this);
  if (logo_ != nullptr) {
    row->addWidget(logo_, 0, Qt::AlignVCenter);
    row->addSpacing(10);
  }
  auto* name = new design::V2Text("QuillmereVPN", [](const design::V2Theme& t) {
    return t.text.bodyMedium.withWeight(700).withLetterSpacing(-0.2);
  });
  name->setObjectName("title-bar-brand-name");
  name->setWrap(false);
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  row->addWidget(name, 0, Qt::AlignVCenter);
  // The stretch holds the logo and name at the left and leaves the rest as empty space to drag by.
  row->addStretch(1);
}

void V2DragArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    pressedAt_ = event->position().toPoint();
  }
  QWidget::mousePressEvent(event);
}

void V2DragArea::mouseMoveEvent(QMouseEvent* event) {
  // The held button is checked again in case a release never arrived. Distance is the sum of both
  // axes: with a start distance of 10, moving from (100, 20) to (106, 24) gives 6 + 4 = 10 and
  // starts the drag.
  if (pressed_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - pressedAt_).manhattanLength() >=
          QApplication::startDragDistance()) {
    // Cleared before the drag starts, so further moves of the same press do not start another,
    // even if the window system takes over the mouse and no release comes.
    pressed_ = false;
    window_.startDrag();
  }
  QWidget::mouseMoveEvent(event);
}

void V2DragArea::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = false;
  QWidget::mouseReleaseEvent(event);
}

void V2DragArea::mouseDoubleClickEvent(QMouseEvent* event) {
  pressed_ = false;
  if (event->button() == Qt::LeftButton) {
    if (window_.isMaximised()) {
      window_.restore();
    } else {
      window_.maximise();
    }
  }
  QWidget::mouseDoubleClickEvent(event);
}

V2TitleBar::V2TitleBar(providers::ProviderContainer& container, WindowControl* window,
                       QWidget* parent)
    : QWidget(parent) {
  setObjectName("title-bar");
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedHeight(kTitleBarHeight);
  // The control made here is kept in ownWindow_, while window_ is the plain pointer used in both
  // cases.
  if (window == nullptr) {
    ownWindow_ = std::make_unique<QtWindowControl>(this);
    window = ownWindow_.get();
  }
  // Must be set before the drag area is built, which keeps a reference to the control.
  window_ = window;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  drag_ = new V2DragArea(*window_, this);
  row->addWidget(drag_, 1);
  updateStatus_ = createUpdateStatus(container, this);
  // There may be no update status; the row then closes up, and updateStatusPlace returns null.
  if (updateStatus_ != nullptr) row->addWidget(updateStatus_, 0, Qt::AlignVCenter);
  themeToggle_ = new V2ThemeToggle(container, this);
  row->addWidget(themeToggle_, 0, Qt::AlignVCenter);
  row->addSpacing(6);
  auto* minimise = windowButton("title-minimise", "Minimise", V2Icon::minimise, 18, this);
  auto* maximise =
      windowButton("title-maximise", "Maximise or restore", V2Icon::maximise, 16, this);
  auto* close = windowButton("title-close", "Close", V2Icon::close, 18, this);
  row->addWidget(minimise, 0, Qt::AlignVCenter);
  row->addWidget(maximise, 0, Qt::AlignVCenter);
  row->addWidget(close, 0, Qt::AlignVCenter);
  QObject::connect(minimise, &QAbstractButton::clicked, this, [this] { window_->minimise(); });
  QObject::connect(maximise, &QAbstractButton::clicked, this, [this] { toggleMaximised(); });
  QObject::connect(close, &QAbstractButton::clicked, this, [this] { window_->close(); });
}

V2TitleBar::~V2TitleBar() = default;

// Asks the window for its state on each press instead of remembering it, so a change made by other
// means, such as a double click on the drag area, is taken into account.
void V2TitleBar::toggleMaximised() {
  if (window_->isMaximised()) {
    window_->restore();
  } else {
    window_->maximise();
  }
}

}  // namespace quillmere::ui
