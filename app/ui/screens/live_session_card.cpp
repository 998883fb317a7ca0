/*
 * Draws the live session card: a chart of download and upload throughput with a legend of current
 * rates, and a set of labelled session figures. Data enters through setModel, which hands the
 * samples to the chart and the ready-made strings to the rate texts and info lines. Layout is
 * decided twice from the width: the card puts chart and figures side by side or one above the
 * other, then LiveFigures arranges its own lines in the width it was given. Colours are read from
 * the current theme at paint time.
 */
#include "ui/screens/live_session_card.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/info_line.h"
#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_palette.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_text.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui {

using design::InfoLine;
using design::V2Text;
using design::V2Theme;
using design::V2Typography;

namespace {

// One line of text that keeps its natural width while there is room and is cut with an
// ellipsis when there is not.
void oneLine(V2Text* text) {
  text->setWrap(false);
  QSizePolicy policy = text->sizePolicy();
  // Preferred allows shrinking below the size hint; a Fixed or Minimum policy would hold the full
  // width and leave nothing to cut.
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  text->setSizePolicy(policy);
}

// The chart and the figures side by side, 3 parts to 2, when the figures' share holds two columns.
constexpr int kColumnsGap = 24;

// Used by both the legend dot and the chart's curve, so the two match.
design::Color downColour(const V2Theme& t) {
  return design::V2Palette::teal(t.isDark);
}
design::Color upColour(const V2Theme& t) {
  return t.accent;
}

// A small coloured dot, then the series' name and its current rate.
class Legend final : public QWidget {
 public:
  // The rate text is handed back through the reference so the card can update it later; the widget
  // itself belongs to this legend through its layout.
  Legend(const QString& name, design::Color (*colour)(const V2Theme&), V2Text*& rate)
      : colour_(colour) {
    auto* row = new QHBoxLayout(this);
    // The left margin keeps the dot clear of the name: the dot covers x 0 to 8, which leaves 6
    // pixels.
    row->setContentsMargins(14, 0, 0, 0);
    row->setSpacing(6);
    auto* label =
        new V2Text(name, design::textStyle(&V2Typography::bodySmall, 12, 400, &V2Theme::muted));
    oneLine(label);
    rate =
        new V2Text("0.0 Mbps", design::textStyle(&V2Typography::bodySmall, 12, 700, &V2Theme::ink));
    oneLine(rate);
    row->addWidget(label);
    row->addWidget(rate, 1);
    setMinimumWidth(140);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(design::toQColor(colour_(design::theme())));
    p.drawEllipse(QPointF(4, height() / 2.0), 4, 4);
  }

 private:
  // Kept as a function, not a colour, so each paint asks the current theme.
  design::Color (*colour_)(const V2Theme&);
};

}  // namespace

// Both series start as zeros, so a flat line is drawn until other samples arrive.
ThroughputChart::ThroughputChart(QWidget* parent)
    : QWidget(parent), down_(kChartSamples, 0.0), up_(kChartSamples, 0.0) {
  setObjectName("live-session-chart");
  design::hideFromAssistiveTechnologies(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(96);
}

// Returns whether anything changed; equal samples cause no repaint.
bool ThroughputChart::setSamples(const std::vector<double>& down, const std::vector<double>& up) {
  if (down == down_ && up == up_) return false;
  down_ = down;
  up_ = up;
  update();
  return true;
}

void ThroughputChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const V2Theme& t = design::theme();
  // At the fixed height of 96 the area runs from y 4 to y 94, and the insets leave room for the
  // stroke's width at the edges.
  const QRectF area = QRectF(rect()).adjusted(1, 4, -1, -2);
  // A base line and a half line, in the divider colour.
  p.setPen(QPen(design::toQColor(t.divider), 1));
  p.drawLine(QPointF(area.left(), area.bottom()), QPointF(area.right(), area.bottom()));
  QPen dashed(design::toQColor(t.divider.withAlpha(0.25)), 1, Qt::DashLine);
  p.setPen(dashed);
  p.drawLine(QPointF(area.left(), area.center().y()), QPointF(area.right(), area.center().y()));

  const auto plot = [&](const std::vector<double>& series, design::Color colour) {
    // One sample would divide by zero in the step, and an empty series would wrap the unsigned
    // size.
    if (series.size() < 2) return;
    const double step = area.width() / static_cast<double>(series.size() - 1);
    QPainterPath line;
    for (std::size_t i = 0; i < series.size(); ++i) {
      // Samples are fractions of the height and are clamped to 0..1. With five samples over 200
      // pixels the step is 50, and a value of 0.25 in the 90 pixel area ending at 94 lands at y
      // 71.5.
      const QPointF point(area.left() + step * static_cast<double>(i),
                          area.bottom() - std::clamp(series[i], 0.0, 1.0) * area.height());
      if (i == 0) {
        line.moveTo(point);
      } else {
        line.lineTo(point);
      }
    }
    // The fill is a copy of the curve closed along the base line, while the open path is kept for
    // the stroke, so no outline runs down the sides.
    QPainterPath fill = line;
    fill.lineTo(area.right(), area.bottom());
    fill.lineTo(area.left(), area.bottom());
    fill.closeSubpath();
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, design::toQColor(colour.withAlpha(0.22)));
    shade.setColorAt(1, design::toQColor(colour.withAlpha(0.0)));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawPath(fill);
    p.setPen(QPen(design::toQColor(colour), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
  };
  // Download is plotted last and so lies over upload where they cross.
  plot(up_, upColour(t));
  plot(down_, downColour(t));
}

LiveSessionCard::LiveSessionCard(QWidget* parent) : V2Card(live_text::kTitle, nullptr, parent) {
  setObjectName("home-live-session");
  auto* content = new QWidget;
  columns_ = new QBoxLayout(QBoxLayout::LeftToRight, content);
  columns_->setContentsMargins(0, 0, 0, 0);
  // Must equal kColumnsGap, which resizeEvent subtracts when it works out the figures' share.
  columns_->setSpacing(24);

  auto* graph = new QWidget;
  auto* graphColumn = new QVBoxLayout(graph);
  graphColumn->setContentsMargins(0, 0, 0, 0);
  graphColumn->setSpacing(10);
  chart_ = new ThroughputChart;
  graphColumn->addWidget(chart_);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(16);
  legend->addWidget(new Legend(live_text::kDownload, downColour, downloadRate_));
  legend->addWidget(new Legend(live_text::kUpload, upColour, uploadRate_));
  graphColumn->addLayout(legend);
  graphColumn->addStretch(1);
  // The rate pointers are set by the Legend constructors above, so they can't be used earlier.
  downloadRate_->setObjectName("live-session-download-rate");
  uploadRate_->setObjectName("live-session-upload-rate");

  figures_ = new LiveFigures;
  // The order of labels and keys must match the values array in setModel, since all three are
  // paired by index.
  const char* labels[] = {live_text::kSessionTime, live_text::kReceived, live_text::kSent,
                          live_text::kRoundTrip,   live_text::kJitter,   live_text::kPacketLoss,
                          live_text::kHops};
  const char* keys[] = {"live-session-time",   "live-session-received",
                        "live-session-sent",   "live-session-round-trip",
                        "live-session-jitter", "live-session-packet-loss",
                        "live-session-hops"};
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    lines_[i] = new InfoLine(labels[i], live_text::kNone);
    lines_[i]->setObjectName(keys[i]);
    oneLine(lines_[i]->label());
    oneLine(lines_[i]->value());
    figures_->addLine(lines_[i]);
  }
  auto* figures = figures_;

  columns_->addWidget(graph, 3);
  columns_->addWidget(figures, 2);
  setContent(content);
  // Fills the card from a default state; it must come last because setModel uses the chart, the
  // rates and the lines.
  setModel(presentLiveSession(connection::VpnState{}));
}

LiveFigures::LiveFigures(QWidget* parent) : QWidget(parent) {
  setObjectName("live-session-figures");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes the parent layout ask for a height that fits the width, as the arrangement changes with
  // it.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Takes the line as a child widget; no layout manages it, so place() sets its geometry.
void LiveFigures::addLine(InfoLine* line) {
  line->setParent(this);
  lines_.push_back(line);
  updateGeometry();
}

int LiveFigures::pairWidth() const {
  int widest = 0;
  for (const InfoLine* line : lines_)
    widest = std::max(widest, line->pairWidth());
  return widest;
}

// Tries the roomiest arrangement first; a width exactly at a limit still gets it.
LiveFigures::Arrangement LiveFigures::arrangementFor(int width) const {
  if (width >= twoColumnWidth()) return Arrangement::twoColumns;
  if (width >= pairWidth()) return Arrangement::oneColumn;
  return Arrangement::stacked;
}

// Walks the lines and returns the height they need. With apply false it only measures and leaves
// the children untouched; sharing one walk keeps the measured height and the real placement in
// step.
int LiveFigures::place(int width, bool apply) const {
  const Arrangement arrangement = arrangementFor(width);
  const bool two = arrangement == Arrangement::twoColumns;
  const int columnWidth = two ? (width - kColumnGap) / 2 : width;
  // Two columns: the first four lines on the left, the rest on the right.
  const std::size_t split = two ? (lines_.size() + 1) / 2 : lines_.size();
  int bottom = 0;
  int y = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i == split) y = 0;
    InfoLine* line = lines_[i];
    const bool stacked = arrangement == Arrangement::stacked;
    if (apply) line->setStacked(stacked);
    // Heights come from the label and value, not the line's present state, so measuring works
    // before setStacked has been applied.
    const int labelH = line->label()->sizeHint().height();
    const int valueH = line->value()->sizeHint().height();
    const int h = stacked ? labelH + InfoLine::kStackedGap + valueH + InfoLine::kBelow
                          : std::max(labelH, valueH) + InfoLine::kBelow;
    if (apply) line->setGeometry(i < split ? 0 : columnWidth + kColumnGap, y, columnWidth, h);
    y += h;
    // The taller column decides: with rows of 20, four on the left and three on the right give 80,
    // not 60.
    bottom = std::max(bottom, y);
  }
  return bottom;
}

bool LiveFigures::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // A value grew or shrank: the arrangement may change.
    updateGeometry();
    // Placed at once, because an unchanged width and height would bring no resize event.
    place(width(), true);
  }
  return QWidget::event(event);
}

void LiveFigures::resizeEvent(QResizeEvent*) {
  place(width(), true);
}

void LiveSessionCard::resizeEvent(QResizeEvent* event) {
  const int content = width() - 2 * design::theme().card.inset;
  // The figures get 2 of 5 parts after the gap: a content width of 624 gives (624 - 24) * 2 / 5 =
  // 240. Below the two-column width the card stacks, which gives the figures the full width.
  const int share = (content - kColumnsGap) * 2 / 5;
  const auto direction =
      share >= figures_->twoColumnWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (columns_->direction() != direction) columns_->setDirection(direction);
  V2Card::resizeEvent(event);
}

void LiveSessionCard::setModel(const LiveSessionModel& model) {
  chart_->setSamples(model.down, model.up);
  downloadRate_->setText(QString::fromStdString(model.downloadRate));
  uploadRate_->setText(QString::fromStdString(model.uploadRate));
  const std::string* values[] = {&model.sessionTime, &model.received, &model.sent,
                                 &model.roundTrip,   &model.jitter,   &model.packetLoss,
                                 &model.hops};
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    lines_[i]->setValue(QString::fromStdString(*values[i]));
    // Keeps the accessible name equal to the shown value on every update.
    lines_[i]->value()->setAccessibleName(QString::fromStdString(*values[i]));
  }
  model_ = model;
}

}  // namespace quillmere::ui
