/*
 * Drives the list and map input pages through a real navigator with simulated mouse events:
 * adding, editing, selecting, deleting, dragging, resetting and leaving. A test opens a page with
 * one of the open helpers, acts on it through click, check, pressRow or drag, and then compares
 * the page's data with what its rows show. These helpers settle after acting, so that dialogs and
 * routes have reached their end state before anything is read. What a page hands back on leaving
 * arrives in a future that the fixture keeps for the page opened last.
 */
#include "pages/input_page.h"

#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/home_state_port.h"
#include "pages/list_item.h"
#include "pages/scaffold.h"
#include "providers/runtime/families.h"
#include "widgets/buttons.h"
#include "widgets/dialog_field.h"
#include "widgets/input_dialog.h"
#include "widgets/list_rows.h"
#include "widgets/list_tile.h"
#include "widgets/manual_clock.h"
#include "widgets/message_dialog.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/text_button.h"
#include "widgets/toggles.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <variant>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Holds the window, navigator and home state that a page needs. The clock and scheduler passed to
// the pages come from the base class, so time moves when a test advances it and no test has to
// wait.
class InputPageTest : public test::ManualClockTest {
protected:
    // Several expectations are English literals, such as "Value cannot be empty", so the locale
    // must be fixed before the first test runs.
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    InputPageTest() {
        // The port is a global pointer to a member of this fixture. It is set before the navigator
        // is built and cleared in the destructor, so that it does not dangle into the next test.
        setHomeStatePort(&state);
        state.setViewWidth(800);
        window.resize(800, 700);
        root = new QWidget;
        column = new QVBoxLayout(root);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height, so a widget inserted at index 0 sits at the top
        // instead of being spread over the window.
        column->addStretch();
        nav = new Navigator(root, &window, &clock);
        nav->resize(800, 700);
        window.show();
    }
    ~InputPageTest() override {
        // The navigator goes first, while the port, the container and the other members still
        // exist. Clearing the port before this would take the home state away from widgets that
        // are still being torn down.
        delete nav;
        QCoreApplication::sendPostedEvents();
        setHomeStatePort(nullptr);
    }

    // Events are sent on both sides of the time step: the first pass delivers what the last action
    // posted, so that work it starts is covered by the 400 ms, and the second delivers what was
    // posted during the step.
    void settle() {
        QCoreApplication::sendPostedEvents();
        advance(400ms);
        QCoreApplication::sendPostedEvents();
    }
    template <typename Page>
    Page* open(Page* page) {
        // Overwrites the future of the page opened before, so left() speaks of the latest page
        // even when an earlier one is still on the stack.
        result = nav->push<QVariant>(BaseNavigator::routeFor(page, false));
        settle();
        return page;
    }
    ListInputPage* openList(Strings items) {
        return open(new ListInputPage(container, {QStringLiteral("Bypass"), std::move(items), {}},
                                      {&scheduler, &clock}));
    }
    MapInputPage* openMap(const Entries& entries) {
        OrderedMap<std::string> map;
        // Entries are set one by one in the given order, which is the row order the tests then
        // expect.
        for (const auto& [k, v] : entries) map.set(k, v);
        return open(new MapInputPage(container, {QStringLiteral("Hosts"), map, {}, {}}, {&scheduler, &clock}));
    }
    template <typename D>
    D* top() const {
        // Gives null when the top route shows another kind of page. Tests use this both to fetch a
        // dialog and to prove that none is open.
        return qobject_cast<D*>(nav->topRoute()->page());
    }
    void click(QWidget* w) {
        // A fatal assertion returns from this helper alone; the calling test goes on. That is why
        // tests assert a dialog pointer themselves before they use it.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // A press on the row's title: edit, or toggle while selecting.
    void pressRow(InputPage* page, int index) { click(page->row(index)->row()->tile()->title()); }
    void check(InputPage* page, int index) { click(page->row(index)->checkBox()); }

    // Reads the texts from the row widgets, not from the page's data, so comparing it with items()
    // shows whether the view followed a change.
    static QStringList titles(const InputPage* page) {
        QStringList out;
        for (int i = 0; i < page->list()->count(); ++i)
            out << qobject_cast<TileText*>(page->row(i)->row()->tile()->title())->text();
        return out;
    }
    static std::vector<bool> checks(const InputPage* page) {
        std::vector<bool> out;
        for (int i = 0; i < page->list()->count(); ++i) out.push_back(page->row(i)->checkBox()->value());
        return out;
    }
    // A vector of pairs compares position by position, so the order of the entries counts in the
    // expectations as well as their content.
    static Entries entriesOf(const OrderedMap<std::string>& map) { return Entries(map.begin(), map.end()); }

    // Press, hold, take the pointer to just below the centre of row `over`
    // (above it when dy < 0), release.
    void drag(InputPage* page, int from, int over, int dy) {
        ReorderableList* list = page->list();
        QWidget* row = list->rowAt(from);
        // Sends the event straight to the pressed row. The global point is mapped into the row's
        // coordinates at each call, because the row may have moved since the press. Qt's
        // convention for the two button arguments is kept: a move names no causing button but has
        // the left one held, while a release names the left one and has none held.
        const auto send = [row](QEvent::Type type, QPoint global) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons buttons =
                type == QEvent::MouseButtonRelease ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(Qt::LeftButton);
            QMouseEvent event(type, QPointF(row->mapFromGlobal(global)), QPointF(global), button, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(row, &event);
        };
        send(QEvent::MouseButtonPress, row->mapToGlobal(row->rect().center()));
        // The hold is what turns the press into a drag. Without it the list would not report
        // dragging and the assertion below would stop the helper before the move.
        advance(500ms);
        ASSERT_TRUE(list->isDragging());
        QWidget* target = list->rowAt(over);
        // The target's position is taken once the drag is under way, so it includes a shift of the
        // rows caused by picking one up. With dy at 10 the drop point lies 10 pixels below the
        // target's centre, with -10 above it.
        const QPoint to = target->mapToGlobal(target->rect().center()) + QPoint(0, dy);
        send(QEvent::MouseMove, to);
        send(QEvent::MouseButtonRelease, to);
        settle();
    }
    // Answers the reset question; none dismisses it.
    void answerReset(InputPage* page, std::optional<bool> confirm) {
        click(page->resetButton());
        auto* dialog = top<MessageDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), currentAppLocalizations().tip());
        EXPECT_EQ(dialog->plainMessage(), currentAppLocalizations().resetPageChangesTip());
        // The dialog is the top route at this point, so going back closes it and not the page.
        // Unlike click, maybePop does not settle, hence the call at the end.
        if (!confirm) nav->maybePop();
        else click(*confirm ? dialog->confirmButton() : dialog->cancelButton());
        settle();
    }
    // Empty while the page is open, and also when it was left without a value. The finished check
    // has to come first, as asking a running future for its result would block; the count covers a
    // future that finished without one.
    std::optional<QVariant> left() const {
        return result.isFinished() && result.resultCount() > 0 ? result.result() : std::nullopt;
    }

    // Declared ahead of the window and so destroyed after it, which keeps it alive for as long as
    // widgets under the window may still use it.
    StateContainer container;
    LocalHomeState state{{}};
    QWidget window;
    QWidget* root = nullptr;
    QVBoxLayout* column = nullptr;
    Navigator* nav = nullptr;
    QFuture<std::optional<QVariant>> result;
};

TEST_F(InputPageTest, AddAndEditKeepTextsUniqueAndRefuseEmptyOnes) {
    const auto& l10n = currentAppLocalizations();
    // One row of the table: what is pressed, what is typed, which errors must appear and what the
    // page must hold afterwards. An error in either field means the input is refused, and then
    // "after" equals the starting content.
    struct Case {
        const char* name;
        bool map;
        std::optional<int> edit;  // the row pressed; none: the add button
        QString key;              // map page only
        QString value;
        std::optional<QString> keyError;
        std::optional<QString> valueError;
        Strings after;  // list page: the texts; map page: "key=value"
    };
    const QString valueExists = l10n.existsTip(l10n.value());
    const QString keyExists = l10n.existsTip(l10n.key());
    const Case cases[] = {
        {"list: a new text is appended", false, {}, {}, "c.com", {}, {}, {"a.com", "b.com", "c.com"}},
        {"list: a duplicate is refused", false, {}, {}, "b.com", {}, valueExists, {"a.com", "b.com"}},
        {"list: an empty text is refused", false, {}, {}, "", {}, "Value cannot be empty", {"a.com", "b.com"}},
        {"list: an edit keeping its text", false, 1, {}, "b.com", {}, {}, {"a.com", "b.com"}},
        {"list: an edit to another row's text", false, 1, {}, "a.com", {}, valueExists, {"a.com", "b.com"}},
        {"list: an edit in place", false, 0, {}, "z.com", {}, {}, {"z.com", "b.com"}},
        {"map: a new key is appended", true, {}, "nas", "10.0.0.2", {}, {}, {"dns=8.8.8.8", "lan=10.0.0.1", "nas=10.0.0.2"}},
        {"map: an existing key is refused", true, {}, "lan", "10.0.0.9", keyExists, {}, {"dns=8.8.8.8", "lan=10.0.0.1"}},
        {"map: an empty key is refused", true, {}, "", "10.0.0.9", "Key cannot be empty", {}, {"dns=8.8.8.8", "lan=10.0.0.1"}},
        {"map: an empty value is refused", true, {}, "nas", "", {}, "Value cannot be empty", {"dns=8.8.8.8", "lan=10.0.0.1"}},
        {"map: only the value changes", true, 0, "dns", "1.1.1.1", {}, {}, {"dns=1.1.1.1", "lan=10.0.0.1"}},
        {"map: an edit to another key", true, 0, "lan", "1.1.1.1", keyExists, {}, {"dns=8.8.8.8", "lan=10.0.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a fresh page with two rows, so an accepted change in one case cannot
        // affect the next. The cast gives both branches of the conditional the same type.
        InputPage* page = c.map ? static_cast<InputPage*>(openMap({{"dns", "8.8.8.8"}, {"lan", "10.0.0.1"}}))
                                : openList({"a.com", "b.com"});
        if (c.edit) pressRow(page, *c.edit);
        else click(page->mainButton());
        auto* dialog = top<AddDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), c.edit ? l10n.edit() : l10n.add());
        EXPECT_EQ(dialog->keyField() != nullptr, c.map);
        if (c.map) dialog->keyField()->setText(c.key);
        dialog->valueField()->setText(c.value);
        click(dialog->confirmButton());
        const bool refused = c.keyError || c.valueError;
        // An accepted input closes the dialog, so it is no longer on top; a refused one leaves it
        // open with its error. For example, giving row 0 the key "lan" clashes with row 1 and
        // keeps the dialog, while keeping its own key "dns" is accepted.
        EXPECT_EQ(top<AddDialog>() == dialog, refused);
        if (c.map) {
            EXPECT_EQ(dialog->keyField()->error(), c.keyError);
        }
        if (refused) {
            EXPECT_EQ(dialog->valueField()->error(), c.valueError);
            // Closes the refused dialog. It would otherwise still be the top route, and the pop at
            // the end of the case would remove it instead of the page.
            nav->maybePop();
            settle();
        }
        Strings after;
        if (auto* map = qobject_cast<MapInputPage*>(page)) {
            for (const auto& [k, v] : entriesOf(map->entries())) after.push_back(k + "=" + v);
        } else {
            after = static_cast<ListInputPage*>(page)->items();
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(page->list()->count(), int(c.after.size())) << "every row shown";
        nav->pop();
        settle();
    }
}

TEST_F(InputPageTest, SelectAllTwiceAndBackClearsTheSelectionBeforeLeaving) {
    const auto& l10n = currentAppLocalizations();
    auto* page = openList({"a.com", "b.com", "c.com"});
    // The selection lives in the container under the page's id, not just in the page, so the test
    // can read it from outside and later check that it is disposed of.
    const auto selection = itemsProvider<InputRowId>(page->pageId());
    EXPECT_EQ(page->mainButton()->text(), l10n.add());
    EXPECT_EQ(page->deleteButton(), nullptr);

    check(page, 1);
    EXPECT_EQ(checks(page), (std::vector<bool>{false, true, false}));
    // The selection holds row ids rather than indexes or texts, so the expected value is built
    // from the id of row 1.
    EXPECT_EQ(container.read(selection), InputSelection{page->rowIdAt(1)}) << "kept under the page's id";
    EXPECT_EQ(page->mainButton()->text(), l10n.selectAll());
    EXPECT_NE(page->deleteButton(), nullptr);
    pressRow(page, 0);  // a press while selecting toggles instead of editing
    EXPECT_EQ(top<AddDialog>(), nullptr);
    EXPECT_EQ(checks(page), (std::vector<bool>{true, true, false}));

    click(page->mainButton());
    EXPECT_EQ(checks(page), (std::vector<bool>{true, true, true}));
    click(page->mainButton());
    EXPECT_EQ(checks(page), (std::vector<bool>{false, false, false})) << "the second press clears";
    EXPECT_EQ(page->mainButton()->text(), l10n.add());

    check(page, 2);
    // Back by the top bar's arrow: the selection goes, the page stays.
    CommonIconButton* arrow = nullptr;
    // The button is picked by its icon name, since the search returns whatever icon buttons the
    // top bar holds.
    for (auto* button : page->scaffold()->topBar()->findChildren<CommonIconButton*>())
        if (button->iconName() == "arrow_back") arrow = button;
    click(arrow);
    EXPECT_TRUE(page->selection().empty());
    EXPECT_TRUE(container.read(selection).empty());
    EXPECT_EQ(nav->topRoute()->page(), page);
    EXPECT_FALSE(result.isFinished());

    // With the selection already empty, this second back leaves the page and delivers the list.
    EXPECT_TRUE(nav->maybePop());
    settle();
    ASSERT_TRUE(left());
    EXPECT_EQ(left()->value<Strings>(), (Strings{"a.com", "b.com", "c.com"}));
    EXPECT_EQ(nav->routeCount(), 1);
    // The page has left the stack but is not destroyed yet: a plain sendPostedEvents() outside an
    // event loop holds deferred deletions back. They have to be requested by type, as on the next
    // line, before the pointer turns null.
    QPointer<InputPage> gone(page);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    // Disposal is a separate step after the page's destruction; the selection's absence is checked
    // once it has run.
    container.flushDisposals();
    EXPECT_FALSE(container.contains(selection)) << "the selection goes with the page";
}

TEST_F(InputPageTest, DeletingEverythingShowsTheEmptyStateAndResetBringsTheListBack) {
    auto* page = openList({"a.com", "b.com"});
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_EQ(page->resetButton(), nullptr);
    // One row has to be checked first. With nothing selected the main button means "add" and would
    // open a dialog instead of selecting the rest.
    check(page, 0);
    click(page->mainButton());  // select all
    click(page->deleteButton());
    EXPECT_TRUE(page->selection().empty());
    EXPECT_EQ(page->list()->count(), 0);
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_NE(page->resetButton(), nullptr);
    EXPECT_EQ(page->deleteButton(), nullptr);

    answerReset(page, true);
    EXPECT_EQ(page->items(), (Strings{"a.com", "b.com"}));
    EXPECT_EQ(titles(page), (QStringList{"a.com", "b.com"}));
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_EQ(page->resetButton(), nullptr);
}

TEST_F(InputPageTest, ResetRefusedChangesNothing) {
    // False presses cancel and the empty optional goes back from the dialog. Both must keep the
    // deletion, so the list stays at two rows and can still be reset.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        SCOPED_TRACE(answer ? "cancelled" : "dismissed");
        auto* page = openList({"a.com", "b.com", "c.com"});
        check(page, 1);
        click(page->deleteButton());
        answerReset(page, answer);
        EXPECT_EQ(page->items(), (Strings{"a.com", "c.com"}));
        EXPECT_NE(page->resetButton(), nullptr);
        nav->pop();
        settle();
    }
}

TEST_F(InputPageTest, DraggingARowMovesItToWhereItIsDropped) {
    struct Step {
        int from, over, dy;
        Strings after;
        // Whether the reset button is expected after the step, that is, whether the order differs
        // from the one the page was given.
        bool reset;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"row 1 below row 3", {{0, 2, 10, {"b", "c", "a"}, true}}},
        {"row 3 above row 1", {{2, 0, -10, {"c", "a", "b"}, true}}},
        {"down one and back up", {{0, 1, 10, {"b", "a", "c"}, true}, {1, 0, -10, {"a", "b", "c"}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* page = openList({"a", "b", "c"});
        // Steps build on each other. In the last case "a" goes below "b", giving b, a, c; then row
        // 1, now "a", goes above row 0, which restores a, b, c and hides the reset button again.
        for (const Step& step : c.steps) {
            drag(page, step.from, step.over, step.dy);
            EXPECT_EQ(page->items(), step.after);
            QStringList shown;
            for (const auto& s : step.after) shown << QString::fromStdString(s);
            EXPECT_EQ(titles(page), shown);
            EXPECT_EQ(page->resetButton() != nullptr, step.reset);
        }
        EXPECT_EQ(top<AddDialog>(), nullptr) << "a drop is no press";
        nav->pop();
        settle();
    }
}

TEST_F(InputPageTest, AMapEntryDraggedKeepsItsValue) {
    auto* page = openMap({{"dns", "8.8.8.8"}, {"lan", "10.0.0.1"}, {"nas", "10.0.0.2"}});
    // Dropping row 0 below the centre of row 2 puts "dns" last, and its value must travel with the
    // key.
    drag(page, 0, 2, 10);
    EXPECT_EQ(entriesOf(page->entries()), (Entries{{"lan", "10.0.0.1"}, {"nas", "10.0.0.2"}, {"dns", "8.8.8.8"}}));
    nav->maybePop();
    settle();
    ASSERT_TRUE(left());
    EXPECT_EQ(entriesOf(left()->value<OrderedMap<std::string>>()),
              (Entries{{"lan", "10.0.0.1"}, {"nas", "10.0.0.2"}, {"dns", "8.8.8.8"}}))
        << "the map goes back in the page's order";
}

TEST_F(InputPageTest, AnEditUndoneHidesResetOnTheListPageOnly) {
    const auto edit = [this](InputPage* page, int index, const QString& key, const QString& value) {
        pressRow(page, index);
        auto* dialog = top<AddDialog>();
        ASSERT_NE(dialog, nullptr);
        // The list page's dialog has no key field, so the key argument is ignored there.
        if (dialog->keyField()) dialog->keyField()->setText(key);
        dialog->valueField()->setText(value);
        click(dialog->confirmButton());
    };
    auto* list = openList({"a.com", "b.com"});
    edit(list, 1, {}, "x.com");
    EXPECT_NE(list->resetButton(), nullptr);
    // An edit keeps the row in place, so index 1 still points at the row changed before.
    edit(list, 1, {}, "b.com");
    EXPECT_EQ(list->resetButton(), nullptr) << "texts compare by text";
    nav->pop();
    settle();

    auto* map = openMap({{"dns", "8.8.8.8"}, {"lan", "10.0.0.1"}});
    edit(map, 0, "dns", "1.1.1.1");
    EXPECT_NE(map->resetButton(), nullptr);
    edit(map, 0, "dns", "8.8.8.8");
    EXPECT_NE(map->resetButton(), nullptr) << "a restored entry is still a new entry";
    EXPECT_EQ(entriesOf(map->entries()), (Entries{{"dns", "8.8.8.8"}, {"lan", "10.0.0.1"}}));
}

TEST_F(InputPageTest, LeavingWithoutChangesReturnsTheGivenCollection) {
    // The texts are deliberately out of alphabetical order, as are the map keys below, so sorting
    // anywhere on the way would show.
    auto* list = openList({"b.com", "a.com"});
    nav->maybePop();
    settle();
    ASSERT_TRUE(left());
    EXPECT_EQ(left()->value<Strings>(), (Strings{"b.com", "a.com"}));
    (void)list;

    const Entries given{{"z", "1"}, {"a", "2"}, {"m", "3"}};
    openMap(given);
    nav->maybePop();
    settle();
    ASSERT_TRUE(left());
    EXPECT_EQ(entriesOf(left()->value<OrderedMap<std::string>>()), given);

    // An empty list must still come back as a value: left() has to hold something, which tells it
    // apart from leaving without a result.
    openList({});
    nav->maybePop();
    settle();
    ASSERT_TRUE(left());
    EXPECT_EQ(left()->value<Strings>(), Strings{}) << "an empty list comes back empty";
}

TEST_F(InputPageTest, ARepeatedTextIsARowOfItsOwn) {
    auto* page = openList({"a.com", "b.com", "a.com"});
    EXPECT_EQ(titles(page), (QStringList{"a.com", "b.com", "a.com"}));
    // Checking the third row must not mark the first, which has the same text. This works because
    // rows are told apart by id, and deletion then removes the selected copy alone.
    check(page, 2);
    EXPECT_EQ(checks(page), (std::vector<bool>{false, false, true})) << "only the copy touched";
    click(page->deleteButton());
    EXPECT_EQ(page->items(), (Strings{"a.com", "b.com"}));

    // Edit touches only the row pressed; a new duplicate is still refused.
    auto* again = openList({"a.com", "b.com", "a.com"});
    pressRow(again, 2);
    auto* dialog = top<AddDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->valueField()->text(), "a.com");
    dialog->valueField()->setText("c.com");
    click(dialog->confirmButton());
    EXPECT_EQ(again->items(), (Strings{"a.com", "b.com", "c.com"}));
    click(again->mainButton());
    dialog = top<AddDialog>();
    ASSERT_NE(dialog, nullptr);
    // Row 2 became "c.com" through the edit above, so the duplicate check has to work on the
    // current texts and not on those the page was opened with.
    dialog->valueField()->setText("c.com");
    click(dialog->confirmButton());
    EXPECT_EQ(dialog->valueField()->error(), currentAppLocalizations().existsTip(currentAppLocalizations().value()));
}

TEST_F(InputPageTest, ASettingsRowGetsThePageResultOnBothLayouts) {
    // 600 grows the page out of its row, 601 pushes it as a full page; in
    // either route back must reach the page's own handling.
    for (const double width : {600.0, 601.0}) {
        SCOPED_TRACE(width);
        state.setViewWidth(width);
        std::vector<std::optional<QVariant>> results;
        QPointer<ListInputPage> opened;
        ListItemOptions options;
        // The builder keeps a guarded pointer to the page it creates, and the callback records
        // what the row receives. The number of results therefore tells how often a page was really
        // left, with or without a value.
        options.delegate = OpenDelegate{[&] {
                                            return opened = new ListInputPage(
                                                       container, {QStringLiteral("Bypass"), {"a.com", "b.com"}, {}},
                                                       {&scheduler, &clock});
                                        },
                                        std::nullopt, true, [&](std::optional<QVariant> v) { results.push_back(v); }};
        auto* item = new ListItem(QStringLiteral("Bypass"), options);
        column->insertWidget(0, item);
        QCoreApplication::sendPostedEvents();
        // Lays the column out at once, so the row has its real size before the click is aimed at
        // its centre.
        column->activate();
        click(item->tile());
        ASSERT_TRUE(opened);
        check(opened, 0);
        nav->maybePop();
        settle();
        // Tests the guarded pointer first: had the first back closed and destroyed the page, the
        // check would fail instead of reading a dead object.
        EXPECT_TRUE(opened && opened->selection().empty());
        EXPECT_TRUE(results.empty()) << "the first back only cleared the selection";
        check(opened, 0);
        click(opened->deleteButton());
        nav->maybePop();
        settle();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0]);
        EXPECT_EQ(results[0]->value<Strings>(), Strings{"b.com"});
        EXPECT_EQ(nav->routeCount(), 1);
        // The row's callbacks refer to locals of this loop pass, so it must go before they do. It
        // also clears the column for the next width.
        delete item;
    }
}

}  // namespace
}  // namespace tessarin
