// The traffic log page: the chart model's window, axis, bars and labels;
// the page against the panel stand-in (sorting, the list newest first,
// missing figures, time 0, the empty and non-list answers, the spinner of a
// refresh, an older answer that arrives after a newer load) and the tooltip.
#include "accel/api/panel_endpoints.h"
#include "accel/views/account/traffic_view.h"
#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "views/service_view_fixture.h"

#include <QMouseEvent>
#include <QTest>

#include <limits>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kGiB = 1024 * kMiB;
// 2024-03-05 12:00 UTC; records a day apart from there.
constexpr std::int64_t kStart = 1709640000;

std::vector<TrafficRecord> days(int count, std::int64_t u = kMiB, std::int64_t d = 2 * kMiB) {
    std::vector<TrafficRecord> records;
    for (int i = 0; i < count; ++i) records.push_back({kStart + i * 86400, u, d});
    return records;
}

TEST(TrafficChartModelTest, WindowBarsLabelsAndAxis) {
    struct Case {
        int records;
        std::size_t window;
        int barWidth;
        std::vector<int> labels;
    };
    const std::vector<Case> cases = {
        {0, 0, 20, {}},
        {7, 7, 20, {0, 1, 2, 3, 4, 5, 6}},
        {8, 8, 20, {0, 2, 4, 6}},
        {10, 10, 20, {0, 2, 4, 6, 8}},
        {11, 11, 12, {0, 2, 4, 6, 8, 10}},
        {15, 14, 12, {0, 2, 4, 6, 8, 10, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const auto records = days(c.records);
        const TrafficChartModel model = TrafficChartModel::of(records);
        EXPECT_EQ(model.window.size(), c.window);
        EXPECT_EQ(model.barWidth, c.barWidth);
        EXPECT_EQ(model.labelIndices, c.labels);
        // The newest records, oldest first.
        if (c.window > 0) EXPECT_EQ(model.window.back(), records.back());
        if (c.records == 15) EXPECT_EQ(model.window.front(), records[1]);
    }

    struct Axis {
        std::int64_t largest;
        double top;
        double step;
    };
    for (const Axis& a : std::vector<Axis>{{50 * kMiB, 0.1, 0.025}, {2 * kGiB, 2.4, 0.6}, {0, 0.1, 0.025}}) {
        SCOPED_TRACE(a.largest);
        auto records = days(5, 0, kMiB);
        records[2].d = a.largest / 2;
        records[2].u = a.largest - a.largest / 2;
        const TrafficChartModel model = TrafficChartModel::of(records);
        EXPECT_NEAR(model.axisTop, a.top, 1e-9);
        EXPECT_NEAR(model.gridStep, a.step, 1e-9);
    }
}

TEST(TrafficChartModelTest, RecordsOfAnAnswer) {
    const ApiJson data = ApiJson::parse(R"([
        {"record_at": 1709726400, "u": 100, "d": 200},
        {"u": 5},
        {"record_at": 1709640000, "u": null, "d": "x"},
        {"record_at": 0}
    ])");
    const auto records = traffic::recordsOf(data);
    ASSERT_EQ(records.size(), 4u);
    // Missing and 0 times sort first, in their order; figures that are no
    // numbers read 0.
    EXPECT_EQ(records[0], (TrafficRecord{std::nullopt, 5, 0}));
    EXPECT_EQ(records[1], (TrafficRecord{std::nullopt, 0, 0}));
    EXPECT_EQ(records[2], (TrafficRecord{1709640000, 0, 0}));
    EXPECT_EQ(records[3].recordAt, 1709726400);
    EXPECT_TRUE(traffic::recordsOf(ApiJson::object()).empty());
    EXPECT_EQ(traffic::dateText(std::nullopt), QStringLiteral("-"));
    EXPECT_EQ(traffic::dateText(0), QStringLiteral("-"));
    EXPECT_EQ(traffic::dateText(kStart), QDateTime::fromSecsSinceEpoch(kStart).toString(QStringLiteral("MM-dd")));
}

// Each figure of a record against values the panel cannot mean: a time out
// of 1..year 9999 or of another kind is none and shows "-" (never 12-31 of
// 1969); bytes negative, past 2^60 or of another kind count as missing, so a
// total is never negative nor overflows.
TEST(TrafficChartModelTest, FiguresOutOfRangeReadAsAbsent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t twoTo64Less1 = std::numeric_limits<std::uint64_t>::max();
    const std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    struct Time {
        const char* name;
        ApiJson value;
        std::optional<std::int64_t> seconds;
    };
    const std::vector<Time> times = {
        {"-1", ApiJson(-1), std::nullopt},
        {"0", ApiJson(0), std::nullopt},
        {"-0.0", ApiJson(-0.0), std::nullopt},
        {"past 9999", ApiJson(panelread::kMaxUnixSeconds + 1), std::nullopt},
        {"int64 max", ApiJson(int64Max), std::nullopt},
        {"2^64 - 1", ApiJson(twoTo64Less1), std::nullopt},
        {"1e300", ApiJson(1e300), std::nullopt},
        {"NaN", ApiJson(nan), std::nullopt},
        {"text", ApiJson("1709640000"), std::nullopt},
        {"bool", ApiJson(true), std::nullopt},
        {"list", ApiJson::array({kStart}), std::nullopt},
        {"null", ApiJson(nullptr), std::nullopt},
        {"1", ApiJson(1), 1},
        {"year 9999", ApiJson(panelread::kMaxUnixSeconds), panelread::kMaxUnixSeconds},
        {"fraction", ApiJson(double(kStart) + 0.7), kStart},
    };
    for (const Time& t : times) {
        SCOPED_TRACE(t.name);
        const auto records = traffic::recordsOf(ApiJson::array({ApiJson{{"record_at", t.value}, {"u", 1}}}));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].recordAt, t.seconds);
        EXPECT_EQ(traffic::dateText(records[0].recordAt) == QStringLiteral("-"), !t.seconds);
    }
    // Times that reach the page some other way show "-" as well.
    for (const std::int64_t seconds : {std::int64_t(-1), std::int64_t(-86400), panelread::kMaxUnixSeconds + 1, int64Max})
        EXPECT_EQ(traffic::dateText(seconds), QStringLiteral("-")) << seconds;

    struct Bytes {
        const char* name;
        ApiJson value;
        std::int64_t bytes;
    };
    const std::vector<Bytes> bytes = {
        {"-1", ApiJson(-1), 0},
        {"-5 GiB", ApiJson(-5 * kGiB), 0},
        {"-0.0", ApiJson(-0.0), 0},
        {"past 2^60", ApiJson(panelread::kMaxByteFigure + 1), 0},
        {"int64 max", ApiJson(int64Max), 0},
        {"2^64 - 1", ApiJson(twoTo64Less1), 0},
        {"1e300", ApiJson(1e300), 0},
        {"-1e300", ApiJson(-1e300), 0},
        {"NaN", ApiJson(nan), 0},
        {"text", ApiJson("100"), 0},
        {"bool", ApiJson(true), 0},
        {"object", ApiJson{{"bytes", 100}}, 0},
        {"2^60", ApiJson(panelread::kMaxByteFigure), panelread::kMaxByteFigure},
        {"a GiB", ApiJson(kGiB), kGiB},
    };
    for (const Bytes& b : bytes) {
        SCOPED_TRACE(b.name);
        const auto records = traffic::recordsOf(ApiJson::array(
            {ApiJson{{"record_at", kStart}, {"u", b.value}, {"d", kGiB}},
             ApiJson{{"record_at", kStart + 1}, {"u", kGiB}, {"d", b.value}}}));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].u, b.bytes);
        EXPECT_EQ(records[1].d, b.bytes);
        EXPECT_EQ(records[0].total(), b.bytes + kGiB);
        EXPECT_EQ(records[1].total(), b.bytes + kGiB);
        // The axis is set by what the bars hold, never by a figure no bar shows.
        const double largest = traffic::gib(b.bytes + kGiB);
        EXPECT_NEAR(TrafficChartModel::of(records).axisTop, largest * TrafficChartStyle::headroom, 1e-9);
    }
}

// A new state of the chart moves there over 150 ms, linearly, on the frame
// clock: the bars and the axis top, from what is drawn at that moment.
TEST(TrafficChartMotionTest, BarsAndAxisMoveLinearlyOverAHundredAndFiftyMilliseconds) {
    ManualScheduler scheduler;
    FrameClock clock(scheduler);
    clock.makeCurrent();
    TrafficChart chart;
    chart.resize(400, TrafficChartStyle::height);
    const auto at = [&](std::chrono::milliseconds since) {
        scheduler.advance(since);
        clock.tick();
    };
    const auto heightOf = [&](int bar) { return chart.barRect(bar).height(); };

    // From nothing: the bars grow from 0 under the new axis (1 and 2 GiB, top 2.4).
    std::vector<TrafficRecord> records{{kStart, 0, kGiB}, {kStart + 86400, kGiB, kGiB}};
    const double full = [&] {
        TrafficChart settled;
        settled.resize(400, TrafficChartStyle::height);
        clock.setAnimationsEnabled(false);
        settled.setModel(TrafficChartModel::of(records));
        clock.setAnimationsEnabled(true);
        return settled.barRect(1).height();
    }();
    ASSERT_GT(full, 100.0);
    chart.setModel(TrafficChartModel::of(records));
    EXPECT_NEAR(chart.shownAxisTop(), 2.4, 1e-9);
    EXPECT_NEAR(heightOf(1), 0.0, 1e-6);
    at(30ms);
    EXPECT_NEAR(heightOf(1), full * 0.2, 1e-6);
    at(45ms);
    EXPECT_NEAR(heightOf(1), full * 0.5, 1e-6);
    EXPECT_NEAR(heightOf(0), full * 0.25, 1e-6);
    at(75ms);
    EXPECT_NEAR(heightOf(1), full, 1e-6);
    at(100ms);
    EXPECT_NEAR(heightOf(1), full, 1e-6);

    // To a higher axis (4 GiB, top 4.8): halfway the top is 3.6 and the bar 3 GiB.
    records[1].u = 2 * kGiB;
    records[1].d = 2 * kGiB;
    chart.setModel(TrafficChartModel::of(records));
    EXPECT_NEAR(chart.shownAxisTop(), 2.4, 1e-9);
    EXPECT_NEAR(heightOf(1), full, 1e-6) << "no jump at the start";
    at(75ms);
    EXPECT_NEAR(chart.shownAxisTop(), 3.6, 1e-9);
    const double perGiB = full / 2.0 * 2.4;  // pixels of 1 GiB under a top of 1 GiB
    EXPECT_NEAR(heightOf(1), perGiB * 3.0 / 3.6, 1e-6);

    // Changed again halfway: it goes on from there, not from either end.
    const double drawn = heightOf(1);
    records.push_back({kStart + 2 * 86400, 0, 0});
    chart.setModel(TrafficChartModel::of(records));
    EXPECT_NEAR(heightOf(1), drawn, 1e-6);
    EXPECT_NEAR(chart.shownAxisTop(), 3.6, 1e-9);
    at(150ms);
    EXPECT_NEAR(chart.shownAxisTop(), 4.8, 1e-9);
    EXPECT_NEAR(heightOf(1), perGiB * 4.0 / 4.8, 1e-6);
    EXPECT_EQ(clock.tickerCount(), 0u) << "the motion ends";
}

// The tooltip's upload and download lines are in the chart's upload and
// download colours, as the inverse surface's appearance has them.
TEST(TrafficChartMotionTest, TooltipLinesInTheUploadAndDownloadColours) {
    struct Case {
        Brightness brightness;
        QRgb upload;
        QRgb download;
    };
    for (const Case& c : {Case{Brightness::light, 0xFFC2C8D2, 0xFFE8EAED}, Case{Brightness::dark, 0xFF4A5565, 0xFF1A1C1E}}) {
        SCOPED_TRACE(int(c.brightness));
        AppColors::setBrightnessSource([&c] { return c.brightness; });
        const QList<QColor> colours = TrafficChart::tooltipColours();
        ASSERT_EQ(colours.size(), 4);
        EXPECT_EQ(colours[1], QColor::fromRgba(c.upload));
        EXPECT_EQ(colours[2], QColor::fromRgba(c.download));
    }
    AppColors::setBrightnessSource(nullptr);
}

class TrafficViewTest : public test::ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        signIn();
    }
    void TearDown() override {
        page = nullptr;
        ServiceViewTest::TearDown();
    }
    static QByteArray envelope(const ApiJson& data) {
        return QByteArray::fromStdString(ApiJson{{"status", "success"}, {"message", ""}, {"data", data}}.dump());
    }
    void answer(const ApiJson& data, bool queued = false, bool hold = false) {
        panel::RouteScript script;
        script.body = envelope(data);
        script.hold = hold;
        if (queued) server->enqueue(kRoute, script);
        else server->script(kRoute, script);
    }
    void open() {
        page = show(new TrafficView(ports()));
        settle();
    }
    void settle() {
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !page->isLoading();
        }));
        pump();
    }
    static ApiJson recordsJson(int count) {
        ApiJson list = ApiJson::array();
        // Newest first, as the panel sends them.
        for (int i = count - 1; i >= 0; --i)
            list.push_back({{"record_at", kStart + i * 86400}, {"u", (i + 1) * kMiB}, {"d", 2 * kMiB}});
        return list;
    }

    static inline const QString kRoute = QStringLiteral("/user/stat/getTrafficLog");
    TrafficView* page = nullptr;
};

TEST_F(TrafficViewTest, FifteenRecordsChartTheNewestFourteenAndListAll) {
    ApiJson data = recordsJson(15);
    data.push_back({{"record_at", 0}});  // no figures, no time
    answer(data);
    open();
    EXPECT_FALSE(page->isEmptyShown());
    const auto& model = page->chart()->model();
    ASSERT_EQ(model.window.size(), 14u);
    // 16 records with the one at 0 first: the window starts at the second day.
    EXPECT_EQ(model.window.front().recordAt, kStart + 86400);
    EXPECT_EQ(model.window.back().recordAt, kStart + 14 * 86400);
    const auto rows = page->detailRows();
    ASSERT_EQ(rows.size(), 16u);
    // Newest first; the record at 0 sorts first, so it is listed last.
    EXPECT_EQ(rows.front()[0], traffic::dateText(kStart + 14 * 86400));
    EXPECT_EQ(rows.front()[1], QStringLiteral("15.00 MB"));
    EXPECT_EQ(rows.front()[3], QStringLiteral("17.00 MB"));
    EXPECT_EQ(rows.back(), (QStringList{"-", "0 B", "0 B", "0 B"}));

    // The tooltip of the newest bar, and hovering it with the mouse.
    EXPECT_EQ(page->chart()->tooltipLines(13),
              (QStringList{traffic::dateText(kStart + 14 * 86400), "上行: 15.00 MB", "下行: 2.00 MB", "合计: 17.00 MB"}));
    const QPoint bar = page->chart()->barRect(13).center().toPoint();
    QMouseEvent move(QEvent::MouseMove, bar, page->chart()->mapToGlobal(bar), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->chart(), &move);
    EXPECT_EQ(page->chart()->hoveredBar(), 13);
}

TEST_F(TrafficViewTest, EmptyAndNonListAnswersShowNoRecords) {
    for (const ApiJson& data : {ApiJson::array(), ApiJson{{"list", ApiJson::array()}}}) {
        SCOPED_TRACE(data.dump());
        answer(data);
        nav.reset();
        open();
        EXPECT_TRUE(page->isEmptyShown());
        EXPECT_TRUE(page->records().empty());
    }
    // A failed answer keeps what was shown.
    answer(recordsJson(3));
    page->loadTrafficLog();
    settle();
    panel::RouteScript failure;
    failure.status = 500;
    failure.body = R"({"status":"fail","message":"boom"})";
    server->script(kRoute, failure);
    page->loadTrafficLog();
    settle();
    EXPECT_EQ(page->records().size(), 3u);
    EXPECT_FALSE(page->isEmptyShown());
}

TEST_F(TrafficViewTest, AfterABrightnessChangeTheChartAndTheEmptyViewPaintAsBuiltInIt) {
    for (const int records : {15, 0}) {
        SCOPED_TRACE(records);
        answer(recordsJson(records));
        const auto [restyled, built] = restyledAndBuiltDark([&] { open(); });
        EXPECT_EQ(differingPixels(restyled, built), 0);
    }
}

TEST_F(TrafficViewTest, RefreshShowsTheSpinnerAndTheNewestLoadDecides) {
    answer(recordsJson(3));
    open();
    // The first load held; a second one answers with 5 records.
    answer(recordsJson(2), true, true);
    page->loadTrafficLog();
    // Waited for rather than a fixed 50 ms: on a busy machine the request
    // can reach the stand-in later.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return server->heldCount(kRoute) == 1;
    }));
    EXPECT_TRUE(page->isLoading());
    answer(recordsJson(5));
    page->loadTrafficLog();
    settle();
    EXPECT_EQ(page->records().size(), 5u);
    // The older answer, released late, changes nothing.
    server->releaseHeld(kRoute);
    elapse(200ms);
    EXPECT_EQ(page->records().size(), 5u);
    EXPECT_FALSE(page->isLoading());
}

}  // namespace
}  // namespace tessarin
