/*
 * Builds the title bar row and turns mouse input on it into WindowControl calls. V2TitleBar first
 * settles which control to use, the caller's or one of its own, because the drag area takes a
 * reference to it. The drag area then handles window dragging and double clicks, while the buttons
 * call the same control. Neither keeps a maximised flag; both ask the control each time.
 */
#include "ui/screens/frame/v2_title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

#include "core/log/debug_log.h"
#include "ui/elements/logo_mark.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/screens/frame/screen_registry.h"
#include "ui/screens/frame/v2_theme_toggle.h"

namespace quillmere::ui {

using design::V2Button;
using design::V2ButtonKind;
using design::V2Icon;

namespace {

QWidget* makeLogo(QWidget* parent) {
  if (!design::LogoMark::available()) {
    log::write("UI", "Logo missing: " + design::assetPath(design::LogoMark::kAsset).toStdString() +
                         "; the title bar shows text only");
    // V2DragArea then leaves out both the logo and the gap after it, so the name starts at the
    // brand inset.
    return nullptr;
  }
  auto* logo = new design::LogoMark(parent);
  logo->setObjectName("title-bar-brand-logo");
  logo->setAccessibleName("QuillmereVPN logo");
  return logo;
}

// The button has no label text, so the tooltip doubles as the name a screen reader announces.
V2Button* windowButton(const char* key, const QString& tooltip, V2Icon icon, int size,
                       QWidget* parent) {
  auto* button = new V2Button(V2ButtonKind::icon, QString(), icon, parent);
  button->setObjectName(key);
  button->setIconPixelSize(size);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  return button;
}

}  // namespace

// Keeps a reference to `window`, which must therefore stay valid for as long as mouse events can
// arrive here.
V2DragArea::V2DragArea(WindowControl& window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName("title-bar-drag-area");
  setAttribute(Qt::WA_TranslucentBackground);
  const design::V2TitleBarStyle& style = design::theme().titleBar;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(style.brandInset, 0, style.brandInset, 0);
  row->setSpacing(0);
  logo_ = makeLogo(this);
  if (logo_ != nullptr) {
    row->addWidget(logo_, 0, Qt::AlignVCenter);
    row->addSpacing(style.logoGap);
  }
  auto* name = new design::V2Text("QuillmereVPN", [](const design::V2Theme& t) {
    return t.text.bodyMedium.withWeight(t.titleBar.nameWeight)
        .withLetterSpacing(t.titleBar.nameLetterSpacing);
  });
  name->setObjectName("title-bar-brand-name");
  name->setWrap(false);
  // Mouse events over the name go to the drag area beneath, so the text can be used to drag the
  // window too.
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  row->addWidget(name, 0, Qt::AlignVCenter);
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
  // The drag waits until the pointer has moved far enough, so a slightly shaky click does not move
  // the window. The distance adds both axes: with a start distance of 10, a move of 6 across and 4
  // down reaches it.
  if (pressed_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - pressedAt_).manhattanLength() >=
          QApplication::startDragDistance()) {
    // Cleared before the drag starts, so that further moves of the same press do not start
    // another, even if the release never arrives here.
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
  const design::V2TitleBarStyle& style = design::theme().titleBar;
  setFixedHeight(style.height);
  // The control made here lives as long as the bar. One passed in stays the caller's and must
  // outlive the bar's use of it, since clicks call it later.
  if (window == nullptr) {
    ownWindow_ = std::make_unique<QtWindowControl>(this);
    window = ownWindow_.get();
  }
  window_ = window;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  drag_ = new V2DragArea(*window_, this);
  // The only item with a stretch factor: it takes the spare width and pushes the rest to the right
  // edge.
  row->addWidget(drag_, 1);
  updateStatus_ = createUpdateStatus(container, this);
  // Without an update status no space is reserved, and the theme toggle directly follows the drag
  // area.
  if (updateStatus_ != nullptr) row->addWidget(updateStatus_, 0, Qt::AlignVCenter);
  themeToggle_ = new V2ThemeToggle(container, this);
  row->addWidget(themeToggle_, 0, Qt::AlignVCenter);
  row->addSpacing(style.windowButtonsGap);
  auto* minimise =
      windowButton("title-minimise", "Minimise", V2Icon::minimise, style.windowIconSize, this);
  auto* maximise = windowButton("title-maximise", "Maximise or restore", V2Icon::maximise,
                                style.maximiseIconSize, this);
  auto* close = windowButton("title-close", "Close", V2Icon::close, style.windowIconSize, this);
  row->addWidget(minimise, 0, Qt::AlignVCenter);
  row->addWidget(maximise, 0, Qt::AlignVCenter);
  row->addWidget(close, 0, Qt::AlignVCenter);
  QObject::connect(minimise, &QAbstractButton::clicked, this, [this] { window_->minimise(); });
  QObject::connect(maximise, &QAbstractButton::clicked, this, [this] { toggleMaximised(); });
  QObject::connect(close, &QAbstractButton::clicked, this, [this] { window_->close(); });
}

V2TitleBar::~V2TitleBar() = default;

void V2TitleBar::toggleMaximised() {
  if (window_->isMaximised()) {
    window_->restore();
  } else {
    window_->maximise();
  }
}

}  // namespace quillmere::ui
