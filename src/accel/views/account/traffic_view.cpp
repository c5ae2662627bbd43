/*
 * Loads the account's traffic log and shows it as an animated bar chart above a list of daily
 * figures. An answer becomes records sorted oldest first, which the page keeps; rebuild then cuts
 * the newest ones out for the chart and gives the list its row count, and the list reads the same
 * records from the back. The chart draws, places its tooltip and finds the bar under the pointer
 * through the same interpolated geometry, so these agree during an animation too. Each load takes
 * a number from the generation counter, and an answer whose number is outdated is dropped. The
 * records have to be in place before loading ends, because their presence decides between the list
 * and the empty view.
 */
#include "accel/views/account/traffic_view.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/api/user_api.h"
#include "accel/views/account/account_figures.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/lazy_rows.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/when_finished.h"
#include "common/animation_controller.h"
#include "common/error_sink.h"
#include "pages/scaffold.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {

using ChartS = TrafficChartStyle;

namespace traffic {

namespace {

// Bytes that are negative, past kMaxByteFigure or no number count as a
// missing figure: never a negative bar, nor a sum that overflows.
std::int64_t bytesOf(const ApiJson& entry, const char* key) {
    // A missing key and a value out of range both end as 0, so one bad figure does not cost the
    // rest of its entry.
    const ApiJson* value = panelread::field(entry, key);
    return value ? panelread::boundedInt(*value, 0, panelread::kMaxByteFigure).value_or(0) : 0;
}

}  // namespace

// Data that is no array gives an empty list. An entry with unreadable fields still becomes a
// record, with zeros and no time, rather than being dropped.
std::vector<TrafficRecord> recordsOf(const ApiJson& data) {
    std::vector<TrafficRecord> records;
    if (!data.is_array()) return records;
    for (const ApiJson& entry : data) {
        TrafficRecord r;
        const ApiJson* at = panelread::field(entry, "record_at");
        r.recordAt = at ? panelread::unixSecondsOf(*at) : std::nullopt;
        r.u = bytesOf(entry, "u");
        r.d = bytesOf(entry, "d");
        records.push_back(r);
    }
    // The chart's window and the list both rely on this order. A record without a time counts as 0
    // and so goes before those with a positive time: 200, none, 100 becomes none, 100, 200. Being
    // stable, the sort leaves records of equal time in the order the panel sent them.
    std::stable_sort(records.begin(), records.end(), [](const TrafficRecord& a, const TrafficRecord& b) {
        return a.recordAt.value_or(0) < b.recordAt.value_or(0);
    });
    return records;
}

// The range check comes before the formatting, so a missing, zero or far too large time shows as a
// dash on the axis, in the tooltip and in the rows.
QString dateText(std::optional<std::int64_t> seconds) {
    if (!seconds || *seconds < 1 || *seconds > panelread::kMaxUnixSeconds) return QStringLiteral("-");
    return formatUnixSeconds(*seconds, DatePattern::monthDay);
}

// Divides by 1024 cubed, so 1610612736 bytes give 1.5. Bar heights and the axis share this unit.
double gib(std::int64_t bytes) { return double(bytes) / 1073741824.0; }

}  // namespace traffic

// Expects the records oldest first, since the window is cut from the end. The sizes are compared
// before they are subtracted, as an unsigned difference would wrap round for a short list.
TrafficChartModel TrafficChartModel::of(const std::vector<TrafficRecord>& records) {
    TrafficChartModel m;
    const std::size_t skip = records.size() > std::size_t(ChartS::maxBars) ? records.size() - ChartS::maxBars : 0;
    m.window.assign(records.begin() + std::ptrdiff_t(skip), records.end());
    double largest = 0;
    for (const TrafficRecord& r : m.window) largest = std::max(largest, traffic::gib(r.total()));
    // A largest day below minTop leaves the axis at minTop, so little traffic is not blown up to
    // full height. From there on the axis grows with the largest day, with headroom above it.
    m.axisTop = largest < ChartS::minTop ? ChartS::minTop : largest * ChartS::headroom;
    m.gridStep = m.axisTop / 4;
    const int n = int(m.window.size());
    m.barWidth = n <= ChartS::wideBarsUpTo ? ChartS::wideBar : ChartS::narrowBar;
    // Past everyLabelUpTo every second bar gets a date, counted from the oldest: nine bars would
    // be labelled at 0, 2, 4, 6 and 8. With an even count the newest bar has no date of its own.
    for (int i = 0; i < n; ++i)
        if (n <= ChartS::everyLabelUpTo || i % 2 == 0) m.labelIndices.push_back(i);
    return m;
}

// ---- chart

TrafficChart::TrafficChart(QWidget* parent)
    : QWidget(parent), motion_(new AnimationController(ChartS::motion, this)) {
    setFixedHeight(ChartS::height);
    // Without tracking, move events arrive only while a button is held, and hovering would show no
    // tooltip.
    setMouseTracking(true);
    // Starts at the end of the motion, so the interpolated values equal the model's own until
    // setModel begins a change.
    motion_->setValue(1.0);
    connect(motion_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

// The order of steps matters: shownBar and shownAxisTop read the old model, the old starting
// values and the motion's present value, so all of them are sampled before any is replaced. A
// change in the middle of a motion thus goes on from the heights on screen without a jump.
void TrafficChart::setModel(TrafficChartModel model) {
    // The next state starts from what is drawn at this moment.
    std::vector<ShownBar> from;
    for (int i = 0; i < int(model_.window.size()); ++i) from.push_back(shownBar(i));
    // With no bars before, only the bars move: an axis growing under bars
    // that grow too would throw them past the top.
    fromTop_ = from.empty() ? model.axisTop : shownAxisTop();
    fromBars_ = std::move(from);
    model_ = std::move(model);
    // The index belonged to the old window and may point at another day, or at none, in the new
    // one.
    hovered_.reset();
    motion_->setValue(0.0);
    motion_->forward();
    update();
}

// Linear between the old and the new top: from 2 to 10, a quarter of the way through, gives 4.
double TrafficChart::shownAxisTop() const {
    const double t = motion_->value();
    return fromTop_ + (model_.axisTop - fromTop_) * t;
}

// Bars are matched by position, not by date, and one beyond the old count grows from zero. Halfway
// from a total of 4 to one of 8 it returns 6. The index is not checked here, so callers must keep
// it inside the window.
TrafficChart::ShownBar TrafficChart::shownBar(int bar) const {
    const TrafficRecord& r = model_.window[std::size_t(bar)];
    const ShownBar to{traffic::gib(r.u), traffic::gib(r.total())};
    const ShownBar from = bar < int(fromBars_.size()) ? fromBars_[std::size_t(bar)] : ShownBar{};
    const double t = motion_->value();
    return {from.up + (to.up - from.up) * t, from.total + (to.total - from.total) * t};
}

// An index outside the window counts as no bar, so with three bars a 3 clears the hover. An
// unchanged value returns early and saves a repaint for each small move of the mouse.
void TrafficChart::setHoveredBar(std::optional<int> bar) {
    if (bar && (*bar < 0 || *bar >= int(model_.window.size()))) bar.reset();
    if (bar == hovered_) return;
    hovered_ = bar;
    update();
}

// The width is held at zero or more for a widget narrower than the axis strip; the height needs no
// such guard, being fixed in the constructor.
QRectF TrafficChart::plotRect() const {
    // Room above the plot for the top label's half height.
    return QRectF(ChartS::axisStrip, 8, std::max(0, width() - ChartS::axisStrip - 4),
                  height() - ChartS::dateStrip - 8);
}

// The range check also covers an empty window, which would otherwise divide by zero. In a plot 300
// wide with ten bars each column is 30, so the first bar is centred 15 from the left edge.
QRectF TrafficChart::barRect(int bar) const {
    const QRectF plot = plotRect();
    const int n = int(model_.window.size());
    if (bar < 0 || bar >= n) return {};
    const double column = plot.width() / n;
    const double centre = plot.left() + column * (bar + 0.5);
    // Height in proportion to the axis as it stands now: a total of 5 under a top of 10 fills half
    // the plot. The clamp keeps a bar inside the plot while bars and axis are both moving.
    const double h = plot.height() * std::clamp(shownBar(bar).total / shownAxisTop(), 0.0, 1.0);
    return QRectF(centre - model_.barWidth / 2.0, plot.bottom() - h, model_.barWidth, h);
}

// Uses the record's final figures, not the moving ones. paintTooltip picks font and colour by
// position, so the order of these four lines must match tooltipColours.
QStringList TrafficChart::tooltipLines(int bar) const {
    if (bar < 0 || bar >= int(model_.window.size())) return {};
    const TrafficRecord& r = model_.window[std::size_t(bar)];
    return {traffic::dateText(r.recordAt), QStringLiteral("上行: ") + profile::formatBytes(r.u),
            QStringLiteral("下行: ") + profile::formatBytes(r.d), QStringLiteral("合计: ") + profile::formatBytes(r.total())};
}

void TrafficChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    const QRectF plot = plotRect();
    QColor grid = theme.colors.outlineVariant;
    grid.setAlphaF(0.5);
    const QFont small = authFont(11);
    painter.setFont(small);
    QString previous;
    // Taken from the moving top, so the labels count along while the axis changes and the grid
    // lines stay where they are.
    const double step = shownAxisTop() / 4;
    for (int band = 0; band <= 4; ++band) {
        const double value = step * band;
        const double y = plot.bottom() - plot.height() * band / 4.0;
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        // With a top of 0.08 the five values round to 0.0, 0.0, 0.0, 0.1 and 0.1: two labels are
        // written, while all five lines are drawn because the skip comes after drawLine.
        const QString label = QString::number(value, 'f', 1) + QLatin1Char('G');
        if (label == previous) continue;  // a small top repeats its rounded labels
        previous = label;
        painter.setPen(AppColors::textSecondary());
        painter.drawText(QRectF(0, y - 8, ChartS::axisStrip - 6, 16), Qt::AlignRight | Qt::AlignVCenter, label);
    }
    const int n = int(model_.window.size());
    const QColor up = AppColors::featureText();
    const QColor down = AppColors::textPrimary();
    for (int i = 0; i < n; ++i) {
        const QRectF box = barRect(i);
        const ShownBar shown = shownBar(i);
        if (box.height() > 0) {
            // Upload sits at the bottom with download stacked on it. For a total of 8 with 2
            // uploaded, a bar 120 high gets 30 of upload under 90 of download.
            const double upShare = shown.total > 0 ? std::clamp(shown.up / shown.total, 0.0, 1.0) : 0;
            const double upHeight = box.height() * upShare;
            painter.setPen(Qt::NoPen);
            painter.setBrush(down);
            painter.drawRect(QRectF(box.left(), box.top(), box.width(), box.height() - upHeight));
            painter.setBrush(up);
            painter.drawRect(QRectF(box.left(), box.bottom() - upHeight, box.width(), upHeight));
        }
    }
    painter.setPen(AppColors::textSecondary());
    // Zero bars would divide by zero here; the label loop then has nothing to run over either.
    const double column = n > 0 ? plot.width() / n : 0;
    for (int i : model_.labelIndices) {
        const double centre = plot.left() + column * (i + 0.5);
        painter.drawText(QRectF(centre - 24, plot.bottom() + 4, 48, ChartS::dateStrip - 4),
                         Qt::AlignHCenter | Qt::AlignTop, traffic::dateText(model_.window[std::size_t(i)].recordAt));
    }
    // Painted last, so that it lies over bars and dates.
    if (hovered_) paintTooltip(painter, *hovered_);
}

QList<QColor> TrafficChart::tooltipColours() {
    const Theme& theme = currentTheme();
    // The upload and download colours of the chart, as the inverse surface's
    // own brightness has them: the palette's values of this one do not read there.
    return {theme.colors.onInverseSurface, AppColors::inverted(AppColors::featureText()),
            AppColors::inverted(AppColors::textPrimary()), theme.colors.onInverseSurface};
}

void TrafficChart::paintTooltip(QPainter& painter, int bar) {
    const Theme& theme = currentTheme();
    const QStringList lines = tooltipLines(bar);
    const QFont font = authFont(12);
    QFont bold = authFont(12, 700);
    // All lines are measured in the bold font, although only the total is drawn in it, so the box
    // is wide enough for that line too. Text past the maximum width is elided when drawn.
    const QFontMetrics metrics(bold);
    const int lineHeight = metrics.height();
    int textWidth = 0;
    for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int pad = ChartS::tooltipPadding;
    const double w = std::min(ChartS::tooltipMaxWidth, textWidth + 2 * pad);
    const double h = lineHeight * lines.size() + 2 * pad;
    const QRectF bar_ = barRect(bar);
    QRectF box(bar_.center().x() - w / 2, bar_.top() - h - 6, w, h);
    // Keeps the box inside the widget. With a width of 300, a box 120 wide over a bar centred at
    // 290 would start at 230 and is moved back to 180. The inner maximum stops the upper bound
    // falling below the lower one, which std::clamp does not allow.
    box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, width() - w)));
    // Over a tall bar there is no room above, so the box slides down and covers part of it.
    box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, height() - h)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.inverseSurface);
    painter.drawRoundedRect(box, 8, 8);
    const QList<QColor> colours = tooltipColours();
    for (int i = 0; i < lines.size(); ++i) {
        painter.setFont(i == 3 ? bold : font);
        painter.setPen(colours[i]);
        const QRectF line(box.left() + pad, box.top() + pad + i * lineHeight, w - 2 * pad, lineHeight);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(lines[i], Qt::ElideRight, int(line.width())));
    }
}

void TrafficChart::mouseMoveEvent(QMouseEvent* event) {
    const QRectF plot = plotRect();
    const int n = int(model_.window.size());
    std::optional<int> bar;
    if (n > 0 && plot.contains(event->position())) {
        // Turns the position into a column: 95 into a plot 300 wide with ten bars gives 3. Exactly
        // on the right edge the result can be n, for which barRect returns an empty rectangle and
        // which setHoveredBar refuses.
        const int i = int((event->position().x() - plot.left()) / (plot.width() / n));
        const QRectF box = barRect(i);
        // The whole column of a bar answers, so a low bar is easy to find.
        if (std::abs(event->position().x() - box.center().x()) <= std::max(box.width(), 16.0)) bar = i;
    }
    setHoveredBar(bar);
}

// No move event follows once the pointer has left, so the tooltip has to be cleared here.
void TrafficChart::leaveEvent(QEvent*) { setHoveredBar(std::nullopt); }

// ---- page

namespace {

// Returned without a parent; the layout it is added to gives it one.
QWidget* legendItem(const QColor& colour, const QString& label) {
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // A palette fill, so the named colour follows the brightness in place.
    auto* swatch = new QWidget;
    swatch->setFixedSize(12, 12);
    swatch->setAutoFillBackground(true);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, colour);
    swatch->setPalette(palette);
    AppColors::follow(swatch);
    row->addWidget(swatch);
    row->addWidget(plainTextLabel(label, authFont(13), AppColors::textPrimary()));
    return item;
}

}  // namespace

TrafficView::TrafficView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    // The order of adding is the page index used by setLoading and isEmptyShown: 0 for loading, 1
    // for empty, 2 for the records.
    stack_->addWidget(loadingView());

    stack_->addWidget(emptyStateView(QStringLiteral("data_usage"), QStringLiteral("暂无流量记录")));

    scroll_ = new PullToRefreshArea(ports_.scheduler);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);
    auto* formula = new ServiceNoteBox(QStringLiteral("info"), {[] { return AppColors::surface(); },
                                                                [] { return AppColors::textSecondary(); },
                                                                [] { return AppColors::border(); }});
    formula->setText(QStringLiteral("计算公式: (实际上行 + 实际下行) × 倍率 = 扣除流量"));
    column->addWidget(formula);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(24);
    legend->addStretch(1);
    legend->addWidget(legendItem(AppColors::featureText(), QStringLiteral("上行")));
    legend->addWidget(legendItem(AppColors::textPrimary(), QStringLiteral("下行")));
    legend->addStretch(1);
    column->addLayout(legend);
    auto* chartCard = new ServiceCard;
    auto* chartColumn = new QVBoxLayout(chartCard);
    chartColumn->setContentsMargins(ServiceCardStyle::shadowMargin + 12, ServiceCardStyle::shadowMargin + 16,
                                    ServiceCardStyle::shadowMargin + 16, ServiceCardStyle::shadowMargin + 8);
    chart_ = new TrafficChart;
    chartColumn->addWidget(chart_);
    column->addWidget(chartCard);
    column->addWidget(plainTextLabel(QStringLiteral("详细记录"), authFont(16, 600), AppColors::textPrimary()));
    // Only the rows in view are made: a panel may send thousands of records.
    heights_ = std::make_unique<SampledHeights>([](int) { return recordRow(TrafficRecord{}); });
    // Each row takes the height of the one sample row, so rows must not differ in height. Row 0 is
    // the newest record: with five records it reads index 4.
    list_ = new LazyRows(std::make_unique<ColumnPlacement>([this](int, int width) { return (*heights_)(0, width); },
                                                           QMargins(), TrafficViewStyle::rowGap),
                         [this](int row) { return recordRow(records_[records_.size() - 1 - std::size_t(row)]); });
    list_->setKeptRows(TrafficViewStyle::keptRows);
    column->addWidget(list_);
    column->addStretch(1);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    connect(scroll_, &PullToRefreshArea::refreshRequested, this, &TrafficView::loadTrafficLog);
    stack_->addWidget(scroll_);

    refresh_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("refresh"));
    connect(refresh_, &QAbstractButton::clicked, this, &TrafficView::loadTrafficLog);
    ScaffoldOptions options;
    options.title = QStringLiteral("流量明细");
    options.actions = {refresh_};
    fillWithServiceScaffold(this, body, std::move(options));

    // Comes last because loading switches the stack and resets the scroll area, both of which must
    // exist by then.
    loadTrafficLog();
}

// Outdates a load that is still running before the members it would write to are destroyed.
TrafficView::~TrafficView() { generation_.invalidate(); }

bool TrafficView::isEmptyShown() const { return stack_->currentIndex() == 1; }

// The pull indicator is put away at the start as well, as the loading view takes the whole page.
// When loading ends the view follows from records_, so a failed reload brings back the earlier
// records.
void TrafficView::setLoading(bool loading) {
    isLoading_ = loading;
    scroll_->setRefreshing(false);
    stack_->setCurrentIndex(loading ? 0 : records_.empty() ? 1 : 2);
}

// Each call outdates the one before, so pulling and pressing refresh in quick succession leaves
// the newest answer in charge. An exception or an unsuccessful answer keeps the present records
// and chart.
void TrafficView::loadTrafficLog() {
    const auto load = generation_.begin();
    setLoading(true);
    QFuture<ApiResponse> answer;
    try {
        answer = UserApi::getTrafficLog();
    } catch (...) {
        consoleLine("加载流量日志失败: " + ErrorSink::describe(std::current_exception()));
        // A call that throws before giving a future has no callback to end the loading state, so
        // it is ended here.
        if (generation_.finish(load)) setLoading(false);
        return;
    }
    whenFinished(answer, this, [this, load](QFuture<ApiResponse> done) {
        if (!generation_.isCurrent(load)) return;  // a newer load decides
        try {
            // Rethrows an exception stored in the future, which is why it stands inside the try.
            const ApiResponse response = done.takeResult();  // not copied: it may hold thousands of records
            // Null data leaves the old records in place, whereas an empty array replaces them and
            // leads to the empty view.
            if (response.success && !response.data.is_null()) {
                records_ = traffic::recordsOf(response.data);
                rebuild();
            }
        } catch (...) {
            consoleLine("加载流量日志失败: " + ErrorSink::describe(std::current_exception()));
        }
        // Placed after the catch so that success and failure both leave the loading state,
        // provided this load is still the current one.
        if (generation_.finish(load)) setLoading(false);
    });
}

// Outdates a running load first, or its answer would replace these records later. They are not
// sorted here, so the caller passes them oldest first.
void TrafficView::showRecords(std::vector<TrafficRecord> records) {
    generation_.invalidate();
    records_ = std::move(records);
    rebuild();
    setLoading(false);
}

// Call it after records_ has changed: the list fetches its rows from there by index, and a count
// that does not fit would read past the end.
void TrafficView::rebuild() {
    chart_->setModel(TrafficChartModel::of(records_));
    list_->setCount(int(records_.size()));
}

// recordRow reads these texts by position: date, upload, download, total.
QStringList TrafficView::rowTexts(const TrafficRecord& record) {
    return {traffic::dateText(record.recordAt), profile::formatBytes(record.u), profile::formatBytes(record.d),
            profile::formatBytes(record.total())};
}

// Walks backwards to match the list's order, newest first. Unlike the list it formats every record
// at once.
std::vector<QStringList> TrafficView::detailRows() const {
    std::vector<QStringList> rows;
    rows.reserve(records_.size());
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) rows.push_back(rowTexts(*it));
    return rows;
}

int TrafficView::madeRows() const { return list_->madeRows(); }

// Also builds the sample that heights_ measures, so a change to the margins or fonts here alters
// the height given to all rows.
QWidget* TrafficView::recordRow(const TrafficRecord& record) {
    const QStringList texts = rowTexts(record);
    auto* card = new ServiceCard;
    auto* row = new QHBoxLayout(card);
    const int m = ServiceCardStyle::shadowMargin;
    row->setContentsMargins(m + 16, m + 12, m + 16, m + 12);
    row->setSpacing(8);
    auto* date = plainTextLabel(texts[0], authFont(13), AppColors::textSecondary());
    // A fixed width lets the upload arrow start at the same place in each row, whatever the date
    // text.
    date->setFixedWidth(48);
    row->addWidget(date);
    row->addWidget(serviceIcon(QStringLiteral("arrow_upward"), [] { return AppColors::featureText(); }, 16));
    // Upload and download have the same stretch and share the spare width, which pushes the total
    // to the right edge.
    row->addWidget(plainTextLabel(texts[1], authFont(13), AppColors::featureText()), 1);
    row->addWidget(serviceIcon(QStringLiteral("arrow_downward"), [] { return AppColors::textPrimary(); }, 16));
    row->addWidget(plainTextLabel(texts[2], authFont(13), AppColors::textPrimary()), 1);
    row->addWidget(plainTextLabel(texts[3], authFont(14, 700), AppColors::textPrimary()));
    return card;
}

}  // namespace tessarin
