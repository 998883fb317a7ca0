/*
 * Shows a running session as a throughput chart with its two current rates, next to or above seven
 * label and value lines. The constructor builds the widgets once; after that setModel() writes new
 * samples and texts into them. LiveFigures has no Qt layout: place() both measures and positions
 * its lines, so the height it reports and the layout it applies come from the same arithmetic. A
 * line that changes size comes back to it as a layout request, while a resize of the card decides
 * whether chart and figures share a row.
 */
#include "ui/screens/home_screen/live_session_card.h"

#include <QBoxLayout>
#include <QEvent>

#include "ui/elements/chart_legend.h"
#include "ui/elements/info_line.h"
#include "ui/elements/throughput_chart.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui {

using design::ChartLegend;
using design::InfoLine;
using design::ThroughputSeries;
using design::V2Text;

namespace {

// One line of text that keeps its natural width while there is room and is cut with an
// ellipsis when there is not.
void oneLine(V2Text* text) {
  text->setWrap(false);
  QSizePolicy policy = text->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  text->setSizePolicy(policy);
}

}  // namespace

LiveSessionCard::LiveSessionCard(QWidget* parent) : V2Card(live_text::kTitle, nullptr, parent) {
  setObjectName("home-live-session");
  const design::V2HomeStyle& style = design::theme().home;
  auto* content = new QWidget;
  columns_ = new QBoxLayout(QBoxLayout::LeftToRight, content);
  columns_->setContentsMargins(0, 0, 0, 0);
  columns_->setSpacing(style.liveColumnsGap);

  auto* graph = new QWidget;
  auto* graphColumn = new QVBoxLayout(graph);
  graphColumn->setContentsMargins(0, 0, 0, 0);
  graphColumn->setSpacing(style.liveChartBelow);
  chart_ = new design::ThroughputChart;
  chart_->setObjectName("live-session-chart");
  graphColumn->addWidget(chart_);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(style.liveLegendGap);
  auto* download = new ChartLegend(live_text::kDownload, ThroughputSeries::download);
  auto* upload = new ChartLegend(live_text::kUpload, ThroughputSeries::upload);
  downloadRate_ = download->rate();
  uploadRate_ = upload->rate();
  legend->addWidget(download);
  legend->addWidget(upload);
  graphColumn->addLayout(legend);
  graphColumn->addStretch(1);
  downloadRate_->setObjectName("live-session-download-rate");
  uploadRate_->setObjectName("live-session-upload-rate");

  figures_ = new LiveFigures;
  // Labels, object names and the value list in setModel() are matched by index alone: a new figure
  // goes into all three at the same place, and the size of lines_ grows with them.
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

  columns_->addWidget(graph, style.liveChartParts);
  columns_->addWidget(figures, style.liveFiguresParts);
  setContent(content);
  // A default state fills the texts before the first real one. It comes last because setModel()
  // writes to the chart, the rates and the lines.
  setModel(presentLiveSession(connection::VpnState{}));
}

LiveFigures::LiveFigures(QWidget* parent) : QWidget(parent) {
  setObjectName("live-session-figures");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LiveFigures::addLine(InfoLine* line) {
  line->setParent(this);
  lines_.push_back(line);
  updateGeometry();
}

// Both columns are equally wide, so the widest pair counts twice: a pair of 150 and a gap of 20
// give 320.
int LiveFigures::twoColumnWidth() const {
  return 2 * pairWidth() + design::theme().home.liveFiguresColumnGap;
}

int LiveFigures::pairWidth() const {
  int widest = 0;
  for (const InfoLine* line : lines_)
    widest = std::max(widest, line->pairWidth());
  return widest;
}

// The limits are inclusive: with a widest pair of 150 and a gap of 20, a width of 320 gives two
// columns, 319 one column and 149 stacked lines.
LiveFigures::Arrangement LiveFigures::arrangementFor(int width) const {
  if (width >= twoColumnWidth()) return Arrangement::twoColumns;
  if (width >= pairWidth()) return Arrangement::oneColumn;
  return Arrangement::stacked;
}

// Returns the height needed at `width` and moves the lines only when `apply` is set. Heights come
// from the label and the value, not from the line's own hint, so an arrangement can be measured
// without switching the lines to it.
int LiveFigures::place(int width, bool apply) const {
  const Arrangement arrangement = arrangementFor(width);
  const bool two = arrangement == Arrangement::twoColumns;
  const int gap = design::theme().home.liveFiguresColumnGap;
  const int columnWidth = two ? (width - gap) / 2 : width;
  // Two columns: the first four lines on the left, the rest on the right.
  const std::size_t split = two ? (lines_.size() + 1) / 2 : lines_.size();
  int bottom = 0;
  int y = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Outside two columns `split` equals the number of lines, so `y` never restarts.
    if (i == split) y = 0;
    InfoLine* line = lines_[i];
    const bool stacked = arrangement == Arrangement::stacked;
    if (apply) line->setStacked(stacked);
    const int labelH = line->label()->sizeHint().height();
    const int valueH = line->value()->sizeHint().height();
    const int h = stacked ? labelH + InfoLine::kStackedGap + valueH + InfoLine::kBelow
                          : std::max(labelH, valueH) + InfoLine::kBelow;
    if (apply) line->setGeometry(i < split ? 0 : columnWidth + gap, y, columnWidth, h);
    y += h;
    // The right column can end above the left one: seven rows of 24 split into four and three, and
    // the result is 96, not 72.
    bottom = std::max(bottom, y);
  }
  return bottom;
}

bool LiveFigures::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // A value grew or shrank: the arrangement may change.
    updateGeometry();
    // The widget's own size may stay the same, and then no resize event would place the lines.
    place(width(), true);
  }
  return QWidget::event(event);
}

void LiveFigures::resizeEvent(QResizeEvent*) {
  place(width(), true);
}

void LiveSessionCard::resizeEvent(QResizeEvent* event) {
  const design::V2Theme& t = design::theme();
  const int content = width() - 2 * t.card.inset;
  // The chart and the figures side by side when the figures' share holds two columns.
  const int share = (content - t.home.liveColumnsGap) * t.home.liveFiguresParts /
                    (t.home.liveChartParts + t.home.liveFiguresParts);
  // The share uses the stretch factors given to the layout: 620 of content, a gap of 20 and parts
  // of 3 and 2 leave the figures 600 * 2 / 5 = 240.
  const auto direction =
      share >= figures_->twoColumnWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (columns_->direction() != direction) columns_->setDirection(direction);
  V2Card::resizeEvent(event);
}

void LiveSessionCard::setModel(const LiveSessionModel& model) {
  chart_->setSamples(model.down, model.up);
  downloadRate_->setText(QString::fromStdString(model.downloadRate));
  uploadRate_->setText(QString::fromStdString(model.uploadRate));
  // Pointers into `model`, in the order of the labels in the constructor; they are used only
  // during this call.
  const std::string* values[] = {&model.sessionTime, &model.received, &model.sent,
                                 &model.roundTrip,   &model.jitter,   &model.packetLoss,
                                 &model.hops};
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    lines_[i]->setValue(QString::fromStdString(*values[i]));
    lines_[i]->value()->setAccessibleName(QString::fromStdString(*values[i]));
  }
  model_ = model;
}

}  // namespace quillmere::ui
