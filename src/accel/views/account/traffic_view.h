#pragma once

// The traffic log page: how the panel deducts traffic, the last 14 records
// as a stacked bar chart in GiB and every record newest first. The chart is
// painted from a TrafficChartModel value, which tests read.
//
//   openServicePage(this, ServicePage::traffic, ports);   // pushes TrafficView

#include "accel/api/api_response.h"
#include "accel/views/kit/load_generation.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QStackedLayout;
class QVBoxLayout;

namespace tessarin {

class AnimationController;
class LazyRows;
class PullToRefreshArea;
class SampledHeights;
class CommonIconButton;
struct ServiceViewPorts;

struct TrafficRecord {
    std::optional<std::int64_t> recordAt;  // Unix seconds
    std::int64_t u = 0;                    // uploaded bytes
    std::int64_t d = 0;                    // downloaded bytes
    [[nodiscard]] std::int64_t total() const { return u + d; }
    bool operator==(const TrafficRecord&) const = default;
};

namespace traffic {

// The records of a log answer's data sorted oldest first (a missing time
// counts as 0); anything but a list gives none. A time is read as
// panelread::unixSecondsOf reads it, so 0, -1 or one past the year 9999 is
// none. Missing "u"/"d" read 0, and so do bytes that are negative, past
// panelread::kMaxByteFigure or no number.
[[nodiscard]] std::vector<TrafficRecord> recordsOf(const ApiJson& data);
// "MM-dd" in local time; "-" for none or a time out of 1..kMaxUnixSeconds.
[[nodiscard]] QString dateText(std::optional<std::int64_t> seconds);
[[nodiscard]] double gib(std::int64_t bytes);

}  // namespace traffic

struct TrafficChartStyle {
    static constexpr int height = 200;
    static constexpr int axisStrip = 40;
    static constexpr int dateStrip = 30;
    static constexpr int wideBar = 20;
    static constexpr int narrowBar = 12;
    static constexpr int maxBars = 14;
    static constexpr int wideBarsUpTo = 10;
    static constexpr int everyLabelUpTo = 7;
    static constexpr double minTop = 0.1;
    static constexpr double headroom = 1.2;
    static constexpr int tooltipMaxWidth = 120;
    static constexpr int tooltipPadding = 8;
    // From one state of the chart to the next, linearly.
    static constexpr std::chrono::milliseconds motion{150};
};

// What the chart draws, from the records sorted oldest first.
struct TrafficChartModel {
    std::vector<TrafficRecord> window;  // the newest 14, oldest first
    double axisTop = TrafficChartStyle::minTop;  // GiB
    double gridStep = TrafficChartStyle::minTop / 4;
    int barWidth = TrafficChartStyle::wideBar;
    std::vector<int> labelIndices;  // bars with a date under them

    [[nodiscard]] static TrafficChartModel of(const std::vector<TrafficRecord>& records);
};

// The painted chart; hovering a bar shows its tooltip. A new model moves the
// bars and the axis from what is drawn now to their new values on the frame
// clock; bars that were not there grow from 0.
class TrafficChart final : public QWidget {
    Q_OBJECT
public:
    explicit TrafficChart(QWidget* parent = nullptr);
    void setModel(TrafficChartModel model);
    [[nodiscard]] const TrafficChartModel& model() const { return model_; }
    // The top of the value axis as drawn now, in GiB.
    [[nodiscard]] double shownAxisTop() const;
    // The bar under the pointer, whose tooltip shows; none without one.
    [[nodiscard]] std::optional<int> hoveredBar() const { return hovered_; }
    void setHoveredBar(std::optional<int> bar);
    // The tooltip's lines of a bar (date, upload, download, total).
    [[nodiscard]] QStringList tooltipLines(int bar) const;
    // The colours of those lines, on the theme's inverse surface.
    [[nodiscard]] static QList<QColor> tooltipColours();
    [[nodiscard]] QRectF barRect(int bar) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A bar as drawn: its upload and its total, in GiB.
    struct ShownBar {
        double up = 0;
        double total = 0;
    };
    [[nodiscard]] QRectF plotRect() const;
    [[nodiscard]] ShownBar shownBar(int bar) const;
    void paintTooltip(QPainter& painter, int bar);
    TrafficChartModel model_;
    std::optional<int> hovered_;
    AnimationController* motion_;
    std::vector<ShownBar> fromBars_;
    double fromTop_ = TrafficChartStyle::minTop;
};

struct TrafficViewStyle {
    static constexpr int rowGap = 8;
    // A short list is made whole; a longer one only where it is in view.
    static constexpr int keptRows = 16;
};

class TrafficView final : public QWidget {
    Q_OBJECT
public:
    explicit TrafficView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~TrafficView() override;

    // Fetches and sorts the records (the refresh button and a pull run it).
    void loadTrafficLog();
    // Shows records as a finished load would (the gallery).
    void showRecords(std::vector<TrafficRecord> records);

    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool isEmptyShown() const;
    [[nodiscard]] const std::vector<TrafficRecord>& records() const { return records_; }
    [[nodiscard]] TrafficChart* chart() const { return chart_; }
    // The detail rows' texts, newest first: date, upload, download, total.
    [[nodiscard]] std::vector<QStringList> detailRows() const;
    // The detail rows made now (those in view).
    [[nodiscard]] int madeRows() const;
    [[nodiscard]] CommonIconButton* refreshButton() const { return refresh_; }
    [[nodiscard]] PullToRefreshArea* scrollArea() const { return scroll_; }

private:
    void setLoading(bool loading);
    void rebuild();
    [[nodiscard]] static QStringList rowTexts(const TrafficRecord& record);
    [[nodiscard]] static QWidget* recordRow(const TrafficRecord& record);

    ServiceViewPorts& ports_;
    std::vector<TrafficRecord> records_;
    bool isLoading_ = true;
    LoadGeneration generation_;
    QStackedLayout* stack_;
    PullToRefreshArea* scroll_;
    TrafficChart* chart_;
    std::unique_ptr<SampledHeights> heights_;
    LazyRows* list_;
    CommonIconButton* refresh_;
};

}  // namespace tessarin
