/*
 * Exercises settings rows and the dialogs or pages they open, with real mouse clicks on a manual
 * clock. A test builds a ListItem around a delegate, places it in the column with add(), clicks
 * it, calls settle() and then inspects the top route through top(). Answers travel back through
 * the delegate's callback or the dialog's future. The rows read the view width from a home state
 * that the fixture installs globally and removes again.
 */
#include "l10n/l10n.h"
#include "pages/home_state_port.h"
#include "pages/list_item.h"
#include "pages/options_dialog.h"
#include "widgets/input_dialog.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/open_container.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"
#include "widgets/toggles.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class ListItemTest : public test::ManualClockTest {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    // The home state port is set before any row exists, and a width of 400 gives the tests a
    // narrow layout to start from. Tests that depend on the width set their own.
    ListItemTest() {
        setHomeStatePort(&state);
        state.setViewWidth(400);
        window.resize(400, 700);
        page = new QWidget();
        column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        nav = new Navigator(page, &window, &clock);
        nav->resize(400, 700);
        window.show();
    }
    ~ListItemTest() override {
        // The navigator goes first and posted events are flushed while the port is still set, so
        // late work during teardown still finds a home state.
        delete nav;
        QCoreApplication::sendPostedEvents();
        setHomeStatePort(nullptr);
    }
    ListItem* add(ListItem* item) {
        column->insertWidget(column->count(), item);
        QCoreApplication::sendPostedEvents();
        // The layout is applied at once instead of on a later event. Clicks are aimed by geometry,
        // so a row without its final size would be missed.
        column->activate();
        return item;
    }
    // Events are delivered before the clock moves, so posted work can start its animation, and
    // again afterwards for what the animation's end has posted. The 400 ms outlast the 300 ms
    // container transition checked below.
    void settle() {
        QCoreApplication::sendPostedEvents();
        advance(400ms);
        QCoreApplication::sendPostedEvents();
    }
    // Gives null when the top page is of another type, which is why callers assert on it. A top
    // route must exist, as it is dereferenced unchecked.
    template <typename D>
    D* top() const {
        return qobject_cast<D*>(nav->topRoute()->page());
    }
    // The point is in the widget's own coordinates; without one the click lands in the centre.
    static void click(QWidget* w, std::optional<QPoint> at = std::nullopt) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.value_or(w->rect().center()));
    }
    // A click on the row's title, away from its controls.
    static void clickLabel(ListItem* item) { click(item->tile(), item->tile()->title()->geometry().center()); }

    // Declared before the window so that it is destroyed after it.
    LocalHomeState state{{}};
    QWidget window;
    QWidget* page = nullptr;
    QVBoxLayout* column = nullptr;
    Navigator* nav = nullptr;
};

TEST_F(ListItemTest, InputRowCallsBackOnlyWithAValue) {
    std::vector<QString> changes;
    ListItemOptions options;
    options.delegate = InputDelegate{"Port", "7890", std::nullopt, QString("7890"), {},
                                     [&](const QString& v) { changes.push_back(v); }};
    auto* item = add(new ListItem("Mixed port", options));
    // Round 0 cancels, round 1 goes back and round 2 submits 7891. The row's delegate is never
    // replaced, so each round opens on 7890 again and offers Cancel.
    for (int round = 0; round < 3; ++round) {
        clickLabel(item);
        settle();
        auto* dialog = top<InputDialog>();
        ASSERT_NE(dialog, nullptr) << round;
        EXPECT_EQ(dialog->firstAction()->text(), "Cancel") << "the value is the reset value";
        if (round == 0) click(dialog->firstAction());
        if (round == 1) nav->maybePop();
        if (round == 2) {
            dialog->field()->setText("7891");
            click(dialog->submitButton());
        }
        settle();
    }
    EXPECT_EQ(changes, std::vector<QString>{"7891"}) << "neither the cancel nor the dismissal called back";
}

TEST_F(ListItemTest, OptionsRowCallsBackWithTheChosenOptionOnly) {
    std::vector<int> changes;
    ListItemOptions options;
    options.delegate = OptionsDelegate::of<int>(
        "Mode", {1, 2, 3}, 2, [](const int& v) { return QString("Option %1").arg(v); },
        [&](const int& v) { changes.push_back(v); });
    auto* item = add(new ListItem("Mode", options));
    clickLabel(item);
    settle();
    auto* dialog = top<OptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    nav->maybePop();
    settle();
    EXPECT_TRUE(changes.empty());
    clickLabel(item);
    settle();
    // The first dialog was popped, so the pointer has to be fetched anew. Its row at index 2
    // carries the value 3, while 2 was current.
    dialog = top<OptionsDialog>();
    clickLabel(dialog->rows()[2]);
    settle();
    EXPECT_EQ(changes, std::vector<int>{3});
}

TEST_F(ListItemTest, OptionsDialogResults) {
    const std::vector<QString> options{"rule", "global", "direct"};
    const auto text = [](const QString& v) { return v.toUpper(); };
    struct Case {
        const char* name;
        std::function<void(OptionsDialog*)> act;
        std::optional<QString> expected;
    };
    // The current row and its radio differ on purpose: tapping the row answers "global" again,
    // while pressing the selected radio closes the dialog with no value.
    const std::vector<Case> cases = {
        {"tap on the current row", [](OptionsDialog* d) { clickLabel(d->rows()[1]); }, "global"},
        {"tap on another row", [](OptionsDialog* d) { clickLabel(d->rows()[2]); }, "direct"},
        {"press on the selected radio", [](OptionsDialog* d) { click(d->rows()[1]->radio()); }, std::nullopt},
        {"press on another radio", [](OptionsDialog* d) { click(d->rows()[0]->radio()); }, "rule"},
    };
    for (const auto& c : cases) {
        auto future = showOptionsDialogOf<QString>(page, "Mode", options, QString("global"), text);
        settle();
        auto* dialog = top<OptionsDialog>();
        ASSERT_NE(dialog, nullptr) << c.name;
        ASSERT_EQ(dialog->rows().size(), 3u);
        EXPECT_EQ(dialog->currentRow(), dialog->rows()[1]);
        EXPECT_TRUE(dialog->rows()[1]->radio()->value());
        EXPECT_FALSE(dialog->rows()[0]->radio()->value());
        c.act(dialog);
        // The answer must be there right after the click, before any time passes; the settle() at
        // the end only clears the closing dialog away for the next case.
        ASSERT_TRUE(future.isFinished()) << c.name;
        EXPECT_EQ(future.result(), c.expected) << c.name;
        settle();
    }
}

TEST_F(ListItemTest, OptionsDialogScrollsToTheCurrentRowAndAnUnknownValueSelectsNothing) {
    std::vector<QVariant> options;
    for (int i = 0; i < 40; ++i) options.emplace_back(i);
    const auto text = [](const QVariant& v) { return QString("Node %1").arg(v.toInt()); };

    (void)showOptionsDialog(page, "Node", options, QVariant(35), text);
    settle();
    auto* dialog = top<OptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* bar = dialog->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list is taller than the box";
    // Row geometry is in content coordinates, so the visible band runs from the bar's value to
    // that value plus the viewport height. Value 35 of 0 to 39 lies far enough down to need
    // scrolling.
    const QRect row = dialog->currentRow()->geometry();
    EXPECT_GE(row.top(), bar->value());
    EXPECT_LE(row.bottom(), bar->value() + dialog->scrollArea()->viewport()->height());
    nav->maybePop();
    settle();

    (void)showOptionsDialog(page, "Node", options, QVariant(99), text);
    settle();
    dialog = top<OptionsDialog>();
    // 99 is not among the options 0 to 39, so there is no current row to scroll to and the list
    // stays at its top.
    EXPECT_EQ(dialog->currentRow(), nullptr);
    EXPECT_EQ(dialog->scrollArea()->verticalScrollBar()->value(), 0);
    for (auto* r : dialog->rows()) EXPECT_FALSE(r->radio()->value());
}

TEST_F(ListItemTest, SwitchRowFlipsFromItsLabelAsFromTheSwitch) {
    std::vector<bool> changes;
    ListItemOptions options;
    options.delegate = SwitchDelegate{false, [&](bool v) { changes.push_back(v); }};
    auto* item = add(new ListItem("Allow LAN", options));
    EXPECT_EQ(item->tile()->options().padding, QMarginsF(16, 0, 8, 0));
    clickLabel(item);
    click(item->switchControl());
    // Both clicks report true because the row does not flip its own value: until a new delegate
    // arrives it still holds false, and the callback asks for the opposite.
    EXPECT_EQ(changes, (std::vector<bool>{true, true}));
    // This plays the owner's part by handing the accepted value back. Only now does the next click
    // on the label ask for false.
    item->setDelegate(SwitchDelegate{true, [&](bool v) { changes.push_back(v); }});
    settle();
    EXPECT_TRUE(item->switchControl()->value());
    clickLabel(item);
    EXPECT_EQ(changes.back(), false);
}

TEST_F(ListItemTest, PlainRowReactsOnlyWithATapAction) {
    int taps = 0;
    auto* still = add(new ListItem("Version"));
    EXPECT_FALSE(still->tile()->isActive());
    ListItemOptions options;
    options.onTap = [&] { ++taps; };
    auto* active = add(new ListItem("About", options));
    clickLabel(still);
    clickLabel(active);
    EXPECT_EQ(taps, 1);
}

TEST_F(ListItemTest, OpenRowGrowsOnTheNarrowLayoutAndPushesAFullPageAboveIt) {
    struct Case {
        double width;
        bool container;
    };
    // The two widths sit on either side of the limit: 600 still grows the row into the page, 601
    // pushes a desktop route.
    for (const auto& c : {Case{600, true}, Case{601, false}}) {
        state.setViewWidth(c.width);
        std::vector<std::optional<QVariant>> results;
        // Filled in by the builder below. A QPointer turns null if the page is deleted, so the
        // later check proves it was built and is still alive.
        QPointer<QWidget> opened;
        ListItemOptions options;
        options.delegate = OpenDelegate{[&] { return opened = new QWidget(); }, 500, true,
                                        [&](std::optional<QVariant> v) { results.push_back(v); }};
        auto* item = add(new ListItem("Advanced", options));
        clickLabel(item);
        // The route is pushed by the click itself, so it can be examined before the transition
        // runs.
        ASSERT_EQ(nav->routeCount(), 2) << c.width;
        auto* route = nav->topRoute();
        EXPECT_EQ(qobject_cast<OpenContainerRoute*>(route) != nullptr, c.container) << c.width;
        if (c.container) EXPECT_EQ(route->transitionDuration, 300ms);
        else EXPECT_NE(qobject_cast<CommonDesktopRoute*>(route), nullptr) << "a full page, never a side sheet";
        settle();
        ASSERT_TRUE(opened);
        nav->pop(QVariant(5));
        settle();
        ASSERT_EQ(results.size(), 1u) << c.width;
        EXPECT_EQ(results[0], QVariant(5)) << c.width;
        // The delegate holds references to this pass's `results` and `opened`, so the row must be
        // gone before they are.
        delete item;
    }
}

}  // namespace
}  // namespace tessarin
