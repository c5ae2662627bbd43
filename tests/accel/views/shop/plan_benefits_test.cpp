// The benefit sheet and the card preview: the sheet's height and drag
// limits, what its list shows for each kind of content, its price and its
// "立即订阅", and the preview box's lines.
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/shop/plan_benefits.h"
#include "views/service_view_fixture.h"
#include "widgets/bottom_sheet.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// open() pushes a sheet over a root page and waits for its transition, so tests find it at rest.
// The sheet's own extent() is its account of its height, while shownExtent() measures what the
// route really laid out; the drag test compares both.
class PlanBenefitsTest : public test::ServiceViewTest {
protected:
    // The content goes in as a JSON string even when it looks like JSON itself, so "[]" reaches
    // the code under test as two characters of text, not as an array.
    ApiJson plan(const char* content) const {
        return ApiJson{{"id", 7}, {"name", "高级套餐"}, {"transfer_enable", 100}, {"content", content}};
    }
    // The root page is created on the first call only, so later sheets open on the same navigator.
    // With one sheet open the route count is 2, which the subscribe test relies on.
    PlanDetailSheet* open(PlanDetailArgs args) {
        if (!nav) show(new QWidget);
        (void)showPlanDetailSheet(nav.get(), std::move(args));
        elapse(400ms);
        return top<PlanDetailSheet>();
    }
    // Works on the top route whichever sheet is passed, and gives 0.0 when that route is not a
    // bottom sheet, so a closed sheet fails the comparison instead of crashing.
    double shownExtent(PlanDetailSheet*) const {
        auto* route = qobject_cast<ModalBottomSheetRoute*>(nav->topRoute());
        return route ? double(route->sheet()->height()) / nav->height() : 0.0;
    }
};

TEST_F(PlanBenefitsTest, TheSheetOpensAt78PercentAndDragsBetween45And92) {
    // At a height of 1000 one pixel is 0.001 of the extent, which makes the drags below easy to
    // follow.
    window.resize(480, 1000);
    auto* sheet = open({plan("a;b;c"), std::nullopt, images.get(), {}});
    ASSERT_NE(sheet, nullptr);
    EXPECT_NEAR(shownExtent(sheet), 0.78, 0.005);

    QWidget* head = sheet->head();
    const QPoint grip = head->rect().center();
    struct Drag {
        const char* name;
        int dy;
        double extent;
    };
    // Each drag starts where the last one ended: 100 pixels up take 0.78 to 0.88, 900 more would
    // pass the top and stop at 0.92, 1200 down stop at 0.45, and another 50 down change nothing.
    for (const auto& d : {Drag{"up a little", -100, 0.88}, Drag{"up far", -900, 0.92}, Drag{"down far", 1200, 0.45},
                          Drag{"down again", 50, 0.45}}) {
        SCOPED_TRACE(d.name);
        QTest::mousePress(head, Qt::LeftButton, {}, grip);
        QTest::mouseMove(head, grip + QPoint(0, d.dy));
        QTest::mouseRelease(head, Qt::LeftButton, {}, grip + QPoint(0, d.dy));
        elapse(50ms);
        EXPECT_NEAR(sheet->extent(), d.extent, 0.005);
        EXPECT_NEAR(shownExtent(sheet), d.extent, 0.005);
    }

    // Reading on in the list grows the sheet first; back at the top it shrinks.
    QWidget* list = sheet->list()->viewport();
    // The distance is passed as the pixel delta with an angle delta of zero, so the sheet moves by
    // exact pixels and not by wheel steps. A negative value reads on down the list.
    const auto wheel = [&](int dy) {
        const QPointF at(10, 10);
        QWheelEvent event(at, list->mapToGlobal(at), QPoint(0, dy), QPoint(0, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list, &event);
        elapse(20ms);
    };
    // From 0.45, 200 pixels add 0.20. The next two turns are far longer than the range and end at
    // its limits.
    wheel(-200);
    EXPECT_NEAR(sheet->extent(), 0.65, 0.005);
    wheel(-2000);
    EXPECT_NEAR(sheet->extent(), 0.92, 0.005);
    wheel(3000);
    EXPECT_NEAR(sheet->extent(), 0.45, 0.005);
}

TEST_F(PlanBenefitsTest, TheListShowsHtmlRowsOrNoDescription) {
    struct Case {
        const char* name;
        ApiJson plan;
        const char* body;
        int rows;
    };
    // Text is split at semicolons and line breaks, trimmed, and rid of empty parts, so the third
    // case yields three rows. In a JSON list, plain strings, numbers and objects with either
    // "feature" or "name" each give a row, five in the fourth case. A single empty object discards
    // the whole list, the good entry "a" included.
    const std::vector<Case> cases = {
        {"html", plan("<p>第一段</p><p>a&nbsp;b</p>"), "html", 0},
        {"tag-like text renders as html", plan("1 < 2 > 0"), "html", 0},
        {"text benefits", plan("不限速;多设备\n  解锁流媒体  ;;"), "rows", 3},
        {"json benefits", plan(R"(["a", {"feature":"b","support":false}, 3, {"name":"c"}, {"feature":"d","support":"no"}])"),
         "rows", 5},
        {"an empty object empties the list", plan(R"(["a", {}])"), "none", 0},
        {"an empty json list", plan("[]"), "none", 0},
        {"spaces only", plan("   "), "none", 0},
        {"no content", ApiJson{{"id", 1}, {"name", "空"}}, "none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sheet = open({c.plan, std::nullopt, images.get(), {}});
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->bodyKind().toStdString(), c.body);
        const auto rows = sheet->list()->findChildren<PlanFeatureRow*>();
        EXPECT_EQ(int(rows.size()), c.rows);
        EXPECT_EQ(sheet->list()->findChild<SafeRichText*>() != nullptr, std::string(c.body) == "html");
        // Both sides of this choice are char pointers, so one is made a std::string to compare the
        // text and not the addresses.
        if (std::string(c.body) == "none") {
            bool found = false;
            for (auto* label : sheet->list()->findChildren<QLabel*>()) found |= label->text() == QStringLiteral("暂无套餐说明");
            EXPECT_TRUE(found);
        }
        // Each sheet is taken off before the next case, or the routes would pile up on the shared
        // navigator.
        nav->popRoute(nav->topRoute());
        elapse(400ms);
    }
    // A lacking benefit keeps its support flag through to its row.
    auto* sheet = open({plan(R"([{"feature":"b","support":false}])"), std::nullopt, images.get(), {}});
    const auto rows = sheet->list()->findChildren<PlanFeatureRow*>();
    // Stops the test here if the row is missing, since front() on an empty list is undefined.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->feature(), (PlanFeature{"b", false}));
}

TEST_F(PlanBenefitsTest, SubscribeClosesThenHandsThePlanOverOnlyWithAChosenPeriod) {
    struct Case {
        const char* name;
        std::optional<ApiJson> entry;
        const char* price;
        int calls;
    };
    // Prices are in hundredths: 1999 is shown as ¥19.99. With no entry the price text is empty and
    // the callback must stay silent.
    const std::vector<Case> cases = {
        {"a chosen period", ApiJson{{"key", "month_price"}, {"period", "月付"}, {"price", 1999}}, "¥19.99", 1},
        {"no price key", std::nullopt, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<ApiJson, int>> calls;
        // The callback notes the route count at the moment it is called. A count of 1 means that
        // only the root page was left, so the sheet had closed first.
        auto* sheet = open({plan("a;b"), c.entry, images.get(), [&](const ApiJson& p) {
                                // By now the sheet's route is on its way out.
                                calls.emplace_back(p, int(nav->routeCount()));
                            }});
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->priceText().toStdString(), c.price);
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("planTraffic"))->text(), QStringLiteral("100 GB 流量"));
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("planName"))->text(), QStringLiteral("高级套餐"));
        // Guarded because the first click closes the sheet and may take the button with it; the
        // second click is sent only if it is still there.
        QPointer<ServiceButton> buy = sheet->findChild<ServiceButton*>(QStringLiteral("subscribe"));
        // Without a price the button is drawn inactive and takes no tap.
        EXPECT_EQ(buy->isEnabled(), c.calls == 1);
        QTest::mouseClick(buy, Qt::LeftButton);
        // A second tap while it closes adds nothing.
        if (buy) QTest::mouseClick(buy, Qt::LeftButton);
        elapse(400ms);
        // A purchase leaves the root page alone. Without a price the sheet stays open, giving 2,
        // and is then closed through its own button so the next sheet starts from the root.
        EXPECT_EQ(nav->routeCount(), c.calls == 1 ? 1 : 2);
        ASSERT_EQ(int(calls.size()), c.calls);
        if (!c.calls) {
            QTest::mouseClick(sheet->findChild<ServiceButton*>(QStringLiteral("close")), Qt::LeftButton);
            elapse(400ms);
        }
        if (c.calls) {
            // The fallback 0 differs from the plan's id 7, so a plan handed over without its id
            // would be noticed.
            EXPECT_EQ(calls.front().first.value("id", 0), 7);
            EXPECT_EQ(calls.front().second, 1) << "closed before the purchase opens";
        }
    }
    // "关闭" only closes.
    int calls = 0;
    // An entry is passed here, so the silence of the callback cannot be put down to a missing one.
    auto* sheet = open({plan("a"), ApiJson{{"price", 1}}, images.get(), [&](const ApiJson&) { ++calls; }});
    QTest::mouseClick(sheet->findChild<ServiceButton*>(QStringLiteral("close")), Qt::LeftButton);
    elapse(400ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(PlanBenefitsTest, ThePreviewBoxIs82HighWithAtMostThreeLines) {
    auto* column = new QWidget;
    // The narrow fixed width makes the long paragraph wrap past three lines whatever the window's
    // size.
    column->setFixedWidth(240);
    auto* layout = new QVBoxLayout(column);
    auto* text = new PlanFeaturePreview(plancontent::previewOf(plan(
        "<p>这是一段很长的套餐说明文字，用来检查卡片上的预览最多只显示三行，超出的部分以省略号结尾，"
        "而不是挤出卡片的边界或者与下面的按钮重叠。再多写一些文字让它一定超过三行。</p>")));
    auto* rows = new PlanFeaturePreview(plancontent::previewOf(plan("a;b;c;d")));
    auto* empty = new PlanFeaturePreview(plancontent::previewOf(plan("   ")));
    for (auto* w : {text, rows, empty}) layout->addWidget(w);
    show(column);
    // The height is the same for text, rows and no content at all, so an empty description does
    // not make the box collapse.
    for (auto* w : {text, rows, empty}) EXPECT_EQ(w->height(), PlanBenefitStyle::previewHeight);
    const QStringList lines = text->plainLines();
    ASSERT_EQ(lines.size(), 3);
    // U+2026 is the ellipsis character, the sign that the third line was cut and not simply the
    // last.
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    // Four benefits fill the three lines as two rows and one line that counts the remaining two.
    EXPECT_EQ(rows->findChildren<PlanFeatureRow*>().size(), 2);
    bool more = false;
    for (auto* label : rows->findChildren<QLabel*>()) more |= label->text() == QStringLiteral("+2 项，点下方查看完整权益");
    EXPECT_TRUE(more);
    EXPECT_TRUE(empty->plainLines().isEmpty());
    EXPECT_TRUE(empty->findChildren<QLabel*>().isEmpty());
}

}  // namespace
}  // namespace tessarin
