// The custom proxy groups list, the group editor in its nested sheet and the
// icon editor, over a real database file; the icon previews come from our
// own image server on loopback.
#include "rule_views_fixture.h"

#include "../widgets/icon_server.h"
#include "common/image_cache.h"
#include "common/text_scale.h"
#include "database/icon_records_dao.h"
#include "database/proxy_groups_dao.h"
#include "pages/list_item.h"
#include "pages/options_dialog.h"
#include "providers/database/proxy_groups.h"
#include "providers/derived/overwrite_editing.h"
#include "views/profiles/overwrite/custom_proxy_groups_view.h"
#include "views/profiles/overwrite/icon_editor.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "views/profiles/overwrite/proxy_group_editor.h"
#include "widgets/icon.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/pop_scope.h"
#include "widgets/reorderable_list.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>

#include <map>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using Row = EditProxyGroupView::Row;
using namespace std::chrono_literals;

// An empty proxies argument leaves the member list as ProxyGroup itself initialises it; it doesn't
// store an empty list. A test that needs an empty list must set the field itself.
ProxyGroup makeGroup(std::int64_t id, std::string name, std::vector<std::string> proxies = {}) {
    ProxyGroup g;
    g.id = id;
    g.name = std::move(name);
    if (!proxies.empty()) g.proxies = std::move(proxies);
    return g;
}

template <typename T>
Json j(const T& v) {
    // Two overloads let one table column hold every kind of field. A plain value converts
    // directly, while the optional overload, which is the more specialised and so wins for
    // std::optional, turns an absent value into JSON null. An emptied text field ("") and an
    // emptied number (null) can therefore be told apart.
    return Json(v);
}
template <typename T>
Json j(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Fixture for the group list and editor tests. Groups are written through store() and read back
// through stored(), both straight on the database, while edited() reads the unsaved draft in the
// open sheet. A test can so tell what the user has typed from what has been saved. The page
// finders return null once the sheet has gone, which is how the tests see that it closed.
class ProxyGroupPagesTest : public test::RuleViewsTest {
protected:
    void SetUp() override {
        RuleViewsTest::SetUp();
        // The core's answer decides which members count as known: "hk" exists here, while names
        // such as "missing" and "gone" don't, and the tests use those for abnormal groups. It has
        // to be in place before the listener below starts.
        core.answerAlways("getConfig", Json{{"proxies", Json::array({Json{{"name", "hk"}, {"type", "direct"}}})},
                                           {"proxy-groups", Json::array()},
                                           {"rules", Json::array({"MATCH,DIRECT"})}});
        // The callback does nothing; the subscription itself is what matters. Held in kept, it
        // keeps profile 1's groups listened to for the whole test, also while no page is open.
        kept.push_back(container->listen(proxyGroupsProvider(1), [](const auto&, const auto&) {}));
        settle();
    }

    // Settles after the write, so a page that is already open has taken in the new group when this
    // returns.
    void store(std::int64_t profileId, const ProxyGroup& g) {
        await(database().proxyGroupsDao().put(profileId, g));
        settle();
    }
    // Queries the database and not a provider, so an assertion on it covers what was persisted.
    // The order of the result matters too: the reorder checks and the stored()[0] lookups depend
    // on it.
    std::vector<ProxyGroup> stored(std::int64_t profileId = 1) {
        return await(database().get(database().proxyGroupsDao().query(profileId)));
    }
    std::vector<std::string> storedNames(std::int64_t profileId = 1) {
        std::vector<std::string> out;
        for (const auto& g : stored(profileId)) out.push_back(g.name);
        return out;
    }
    CustomProxyGroupsView* list() { return open(new CustomProxyGroupsView(*container, 1)); }
    // Looks at the top route only. Null means either that the sheet has closed or that another
    // route, such as a dialog, lies above it.
    NestedSheet* sheet() {
        QWidget* page = nav().topRoute()->page();
        return page ? page->findChild<NestedSheet*>() : nullptr;
    }
    // Takes route 0 of the nested navigator, not its top, so the group editor is found even while
    // the icon editor is pushed over it.
    EditProxyGroupView* editor() {
        NestedSheet* s = sheet();
        return s ? qobject_cast<EditProxyGroupView*>(s->navigator()->routeAt(0)->page()) : nullptr;
    }
    // The sheet's result is dropped on purpose: tests judge the outcome by the draft and the
    // database. Null comes back if no editor appeared, so callers that go on to use it assert
    // first.
    EditProxyGroupView* openEditor(ProxyGroup g) {
        (void)showProxyGroupSheet(window->home, *container, 1, std::move(g));
        settle();
        return editor();
    }
    // Reads the draft from the sheet's own scope. The sheet must be open, since the pointer isn't
    // checked here.
    ProxyGroup edited() { return sheet()->scope().read(proxyGroupProvider); }
    // Goes through key events instead of setText, so that the field's validator and its edit
    // signals act as they do for a user. Empty text stops after the Backspace and leaves the field
    // blank.
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty()) QTest::keyClicks(field, text);
    }
    std::vector<std::string> askedTexts() const {
        std::vector<std::string> out;
        for (const auto& a : asked) out.push_back(a.message);
        return out;
    }
};

TEST_F(ProxyGroupPagesTest, EveryRowStoresItsField) {
    EditProxyGroupView* view = openEditor(ProxyGroupProvider::newGroup());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), "Add proxy group");
    // A group that isn't stored yet has nothing to delete, so its editor has no such row.
    EXPECT_EQ(view->row(Row::remove), nullptr);
    EXPECT_EQ(view->shownText(Row::type), "Selector");
    EXPECT_EQ(view->shownText(Row::icon), "Optional");
    EXPECT_EQ(view->shownText(Row::proxies), "0");
    EXPECT_EQ(view->shownText(Row::providers), "0");

    using Get = std::function<Json(const ProxyGroup&)>;
    // Each entry gives the keys to type, how to read the field from the draft, and the JSON
    // expected after typing and again after emptying.
    const struct {
        Row row;
        QString text;
        Get get;
        Json typed;
        Json emptied;
    } cases[] = {
        {Row::name, "Auto", [&](const ProxyGroup& g) { return j(g.name); }, "Auto", ""},
        {Row::filter, "hk|jp", [&](const ProxyGroup& g) { return j(g.filter); }, "hk|jp", ""},
        {Row::excludeFilter, "test", [&](const ProxyGroup& g) { return j(g.excludeFilter); }, "test", ""},
        {Row::excludeType, "vmess", [&](const ProxyGroup& g) { return j(g.excludeType); }, "vmess", ""},
        {Row::expectedStatus, "204", [&](const ProxyGroup& g) { return j(g.expectedStatus); }, "204", ""},
        {Row::url, "https://t.example/gen_204", [&](const ProxyGroup& g) { return j(g.url); },
         "https://t.example/gen_204", ""},
        // Numbers: digits only, never negative; emptied is absent.
        {Row::interval, "-30x0", [&](const ProxyGroup& g) { return j(g.interval); }, 300, nullptr},
        {Row::maxFailedTimes, "5", [&](const ProxyGroup& g) { return j(g.maxFailedTimes); }, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // For the interval, the '-' and the 'x' of "-30x0" are refused and the digits 3, 0, 0
        // remain, so the draft holds 300.
        type(view->field(c.row), c.text);
        EXPECT_EQ(c.get(edited()), c.typed);
        type(view->field(c.row), {});
        EXPECT_EQ(c.get(edited()), c.emptied);
    }

    // A switch and a tap on its row both flip the stored value once.
    const struct {
        // The pointer to member lets one loop read a different flag of the draft for each entry.
        Row row;
        std::optional<bool> ProxyGroup::*field;
    } switches[] = {{Row::hidden, &ProxyGroup::hidden}, {Row::disableUDP, &ProxyGroup::disableUDP},
                    {Row::lazy, &ProxyGroup::lazy}};
    for (const auto& s : switches) {
        // The first flip must give true and the press on the row false. If the click on the switch
        // also reached the row, the value would flip twice and the first check would fail.
        click(view->switchOf(s.row));
        EXPECT_EQ(edited().*s.field, std::optional<bool>(true));
        EXPECT_TRUE(view->switchOf(s.row)->value());
        view->row(s.row)->press();
        EXPECT_EQ(edited().*s.field, std::optional<bool>(false));
        EXPECT_FALSE(view->switchOf(s.row)->value());
    }

    // The type comes from the options dialog; a dismissed dialog changes nothing.
    view->showTypeOptions();
    settle();
    auto* dialog = top<OptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->rows().size(), 5u);
    // Index 2 is Fallback in the dialog's order, so reordering the group types breaks this test.
    dialog->rows()[2]->tap();
    settle();
    EXPECT_EQ(edited().type, GroupType::Fallback);
    EXPECT_EQ(view->shownText(Row::type), "Fallback");
}

TEST_F(ProxyGroupPagesTest, NamesAreCheckedBeforeSaving) {
    store(1, makeGroup(10, "Auto"));
    // The cases run in order against one database, and each depends on what the earlier ones left.
    // " Media " is saved as "Media" in the fifth, which is what makes renaming Auto to "Media" a
    // duplicate in the sixth. Surrounding blanks don't count: "   " is empty and " Auto " clashes
    // with "Auto".
    const struct {
        ProxyGroup start;
        QString name;
        const char* message;  // none: saved
        std::vector<std::string> after;
    } cases[] = {
        {ProxyGroupProvider::newGroup(), "", "Proxy group name cannot be empty", {"Auto"}},
        {ProxyGroupProvider::newGroup(), "   ", "Proxy group name cannot be empty", {"Auto"}},
        {ProxyGroupProvider::newGroup(), "Auto", "Proxy group name is duplicate", {"Auto"}},
        {ProxyGroupProvider::newGroup(), " Auto ", "Proxy group name is duplicate", {"Auto"}},
        {ProxyGroupProvider::newGroup(), " Media ", nullptr, {"Auto", "Media"}},
        {makeGroup(10, "Auto"), "Media", "Proxy group name is duplicate", {"Auto", "Media"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Cleared for each case because the check below compares the whole list, so one message
        // too many fails as well.
        asked.clear();
        EditProxyGroupView* view = openEditor(c.start);
        ASSERT_NE(view, nullptr);
        type(view->field(Row::name), c.name);
        // Enter in the name field saves like the check icon.
        QTest::keyClick(view->field(Row::name), Qt::Key_Return);
        settle();
        if (c.message) {
            EXPECT_EQ(askedTexts(), std::vector<std::string>{c.message});
            EXPECT_EQ(sheet() != nullptr, true);
            // A refused save leaves the sheet open. It is closed here without saving, so the next
            // case opens its own editor and doesn't find this one.
            safeNestedPop(view);
            settle();
        } else {
            // A successful save asks nothing and closes the sheet by itself.
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(sheet(), nullptr);
        }
        EXPECT_EQ(storedNames(), c.after);
    }
    // A new group got an id of its own and went last.
    EXPECT_NE(stored().back().id, -1);
}

TEST_F(ProxyGroupPagesTest, ARenameMovesRulesAndMembersAndDeleteTakesOnlyThatGroup) {
    // Group 10 is referred to from two places, as a member of group 11 and as the target of rule
    // 41. Profile 2 has a group of the same name that must stay out of it all.
    store(1, makeGroup(10, "Auto", {"hk"}));
    store(1, makeGroup(11, "Select", {"Auto", "DIRECT"}));
    insertProfile(2);
    store(2, makeGroup(20, "Auto"));
    Rule r = rule(41, "example.com", "Auto");
    await(database().rulesDao().putProfileCustomRule(1, r));
    settle();

    EditProxyGroupView* view = openEditor(stored()[0]);
    EXPECT_EQ(view->title(), "Edit proxy group");
    type(view->field(Row::name), "Fast");
    view->handleSave();
    settle();
    ASSERT_EQ(sheet(), nullptr);
    // The rename keeps the group's place in the list.
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Fast", "Select"}));
    // Only the matching member is replaced, at its old position; DIRECT beside it is untouched.
    EXPECT_EQ(stored()[1].proxies, (std::optional<std::vector<std::string>>{{"Fast", "DIRECT"}}));
    const auto rules = await(database().get(database().rulesDao().queryProfileCustomRules(1)));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].ruleTarget, std::optional<std::string>("Fast"));

    // Delete after editing the name: the edited group goes by its id, and
    // the same-named group of another profile stays.
    view = openEditor(stored()[0]);
    // The typed name is that of the other group and is never saved. A delete that went by the name
    // in the draft would take group 11 and leave "Fast".
    type(view->field(Row::name), "Select");
    // Refusing the question deletes nothing and leaves the editor open, which is why the same view
    // can be asked again below.
    answers = {false};
    view->handleDelete();
    settle();
    EXPECT_EQ(askedTexts().back(), "Are you sure you want to delete the current proxy group?");
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Fast", "Select"}));
    answers = {true};
    view->handleDelete();
    settle();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Select"});
    EXPECT_EQ(storedNames(2), std::vector<std::string>{"Auto"});
}

TEST_F(ProxyGroupPagesTest, MemberRowsShowCountCheckOrInfo) {
    ProxyGroup g = makeGroup(10, "Auto", {"hk", "DIRECT"});
    // No provider of this name is known, so the providers row must show the info button and the
    // danger look, while both proxies are known and get a plain count of 2.
    g.use = std::vector<std::string>{"nowhere"};
    store(1, g);
    EditProxyGroupView* view = openEditor(stored()[0]);
    settle();
    EXPECT_EQ(view->shownText(Row::proxies), "2");
    EXPECT_NE(qobject_cast<InfoMessageButton*>(view->marker(Row::providers)), nullptr);
    EXPECT_TRUE(view->row(Row::providers)->card()->options().danger);
    auto* info = qobject_cast<InfoMessageButton*>(view->marker(Row::providers));
    click(info->button());
    settle();
    EXPECT_EQ(askedTexts().back(), "Detected selected proxy providers are abnormal");

    // Including all proxies replaces the count: the row shows no text, and no warning either.
    sheet()->scope().holder(proxyGroupProvider).update([](ProxyGroup p) {
        p.includeAllProxies = true;
        return p;
    });
    settle();
    EXPECT_EQ(view->shownText(Row::proxies), "");
    EXPECT_EQ(qobject_cast<InfoMessageButton*>(view->marker(Row::proxies)), nullptr);
    // The update starts from the current draft, so includeAllProxies is still true here. An
    // unknown member is reported all the same; including everything doesn't hide it.
    sheet()->scope().holder(proxyGroupProvider).update([](ProxyGroup p) {
        p.proxies = std::vector<std::string>{"gone"};
        return p;
    });
    settle();
    EXPECT_NE(qobject_cast<InfoMessageButton*>(view->marker(Row::proxies)), nullptr);
}

TEST_F(ProxyGroupPagesTest, TheListMarksInvalidGroupsAddsLastAndReorders) {
    // The list is opened on an empty database before the groups are stored, so the rows below also
    // prove that an open page follows the database.
    CustomProxyGroupsView* page = list();
    EXPECT_TRUE(page->groups().empty());
    EXPECT_TRUE(page->emptyStatus()->isVisible());

    store(1, makeGroup(10, "A", {"hk"}));
    store(1, makeGroup(11, "B", {"missing"}));
    store(1, makeGroup(12, "C"));
    ASSERT_EQ(page->groups().size(), 3u);
    // Group A's only member is "hk", which the core knows, so it carries no marker; B's member
    // "missing" is unknown.
    EXPECT_EQ(page->marker(0), nullptr);
    ASSERT_NE(page->marker(1), nullptr);
    EXPECT_TRUE(page->row(1)->card()->options().danger);
    click(static_cast<InfoMessageButton*>(page->marker(1))->button());
    settle();
    EXPECT_EQ(askedTexts().back(), "Detected current proxy group is abnormal");

    // Add: the new group lands last, in the list and in the store.
    click(page->addButton());
    settle();
    ASSERT_NE(editor(), nullptr);
    type(editor()->field(Row::name), "D");
    editor()->handleSave();
    settle();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_EQ(page->groups().size(), 4u);
    EXPECT_EQ(page->groups().back().name, "D");

    // The last row to the top, then the (new) first row to the bottom.
    page->handleReorder(3, 0);
    settle();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"D", "A", "B", "C"}));
    page->handleReorder(0, 3);
    settle();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
    const auto keys = stored();
    // Each order key must be strictly greater than the one before. Equal keys after the two moves
    // would leave the sequence to chance on the next read.
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(*keys[i - 1].order, *keys[i].order);

    // A row opens its group in the sheet.
    page->row(2)->press();
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(edited().name, "C");
}

// Encodes a tiny real picture in memory, so the server can hand out bytes that an image decoder
// accepts. The buffer has to be open for writing before the save.
QByteArray png(QColor color) {
    QImage image(QSize(4, 4), QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Adds a loopback picture server and an image cache in the test's home, and installs that cache
// for the icon widgets. A path without a route here, such as /old.png, serves only as text for the
// field and the history.
class IconEditorTest : public ProxyGroupPagesTest {
protected:
    void SetUp() override {
        ProxyGroupPagesTest::SetUp();
        server.routes["/a.png"] = {"image/png", png(Qt::red)};
        server.routes["/pic.svg"] = {"image/svg+xml",
                                     R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)"};
        // 6 MiB, meant to go past what the cache accepts for one picture.
        server.routes["/huge.png"] = {"image/png", QByteArray(6 * 1024 * 1024, 'x')};
        // The services are global and hold a plain pointer to this fixture's cache, so TearDown
        // has to take them out again.
        setIconServices({&cache, {}});
    }
    // The window goes first, and pump() lets its deferred work run while the cache is still
    // installed. Only then are the services cleared, before the fixture and its cache are
    // destroyed.
    void TearDown() override {
        window.reset();
        pump();
        setIconServices({});
        ProxyGroupPagesTest::TearDown();
    }
    // Stores the group under the same id 10 on each call, so a test can open the icon editor
    // repeatedly, each time with a known starting icon. It then goes the user's way, through the
    // group editor to the page on top of it.
    IconEditView* openIcon(std::optional<std::string> icon) {
        ProxyGroup g = makeGroup(10, "Auto");
        g.icon = std::move(icon);
        store(1, g);
        EditProxyGroupView* view = openEditor(stored()[0]);
        view->showIconEdit();
        settle();
        return qobject_cast<IconEditView*>(sheet()->navigator()->topRoute()->page());
    }
    // Types the text as a burst of keys, then lets the pause run out.
    void typeAndWait(IconEditView* page, const QString& text) {
        page->field()->clear();
        QTest::keyClicks(page->field(), text);
        // Long enough for the pause after the last key to end: the burst test below sees nothing
        // after 300 ms and the fetch within 600 ms.
        elapse(600ms);
    }

    test::IconServer server;
    ImageCache cache{{home.file("images")}};
};

// The editors' fields and the member count follow the text scale.
TEST_F(IconEditorTest, FieldsAndTheCountBadgeFollowTheTextScale) {
    // Two known members give a badge with a number, whose drawn height is measured below.
    store(1, makeGroup(10, "Auto", {"hk", "DIRECT"}));
    std::map<double, int> ink;
    for (const double scale : {1.0, 1.4}) {
        SCOPED_TRACE(scale);
        // Set before the window is built, so each round creates its pages at the scale under test.
        TextScale::setCurrent(scale);
        // One window, and so one frame clock, at a time.
        window.reset();
        pump();
        window = std::make_unique<test::NavigatorWindow>();
        window->navigator->resize(600, 900);
        // The new navigator isn't the one the container was attached to, so it has to be attached
        // again before a sheet is opened on it.
        container->attachTo(window->navigator.get());
        EditProxyGroupView* view = openEditor(stored()[0]);
        ASSERT_NE(view, nullptr);
        // Rounded to whole pixels because pixelSize() is an int; a 16 px style at 1.4 would be
        // 22.4 and so 22.
        const int large = int(std::lround(currentTheme().text.bodyLarge.size * scale));
        ASSERT_NE(view->field(Row::filter), nullptr);
        EXPECT_EQ(view->field(Row::filter)->font().pixelSize(), large);
        QWidget* badge = view->marker(Row::proxies);
        ASSERT_NE(badge, nullptr);
        ink[scale] = test::inkHeight(badge);
        view->showIconEdit();
        settle();
        auto* icon = qobject_cast<IconEditView*>(sheet()->navigator()->topRoute()->page());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->field()->font().pixelSize(), large);
        window.reset();
        pump();
    }
    // The scale is global, so it is put back for the tests that follow.
    TextScale::setCurrent(1.0);
    window = std::make_unique<test::NavigatorWindow>();
    EXPECT_GT(ink[1.0], 0);
    // Glyph heights come in whole pixels, so the bound is 1.25 and not the full 1.4. With 10 px at
    // normal scale, 14 would be exact and 13 still passes.
    EXPECT_GE(ink[1.4], ink[1.0] * 1.25) << ink[1.0] << " " << ink[1.4];
}

TEST_F(IconEditorTest, OneSearchPerBurstAndOnlyHttpPicturesAreFetched) {
    const std::string older = server.url("/a.png").toStdString();
    const std::string newer = server.url("/b.svg").toStdString();
    await(database().iconRecordsDao().put(older));
    await(database().iconRecordsDao().put(newer));
    IconEditView* page = openIcon(std::nullopt);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->field()->placeholderText(), "Icon URL");
    ASSERT_EQ(page->records().size(), 2u);
    // The history lists the latest record first.
    EXPECT_EQ(page->records().front().url, newer);
    EXPECT_FALSE(page->preview()->file());
    // Counts requests by path prefix, so fetches of other pictures don't disturb the number.
    const auto previewRequests = [&] {
        return std::count_if(server.requests.begin(), server.requests.end(),
                             [](const QByteArray& r) { return r.startsWith("/pic"); });
    };

    const QString svg = server.url("/pic.svg");
    page->field()->clear();
    QTest::keyClicks(page->field(), svg);
    elapse(300ms);
    EXPECT_EQ(previewRequests(), 0) << "nothing before the pause";
    EXPECT_EQ(page->records().size(), 2u) << "no search before the pause";
    elapse(300ms);
    ASSERT_TRUE(test::waitUntil([&] { return page->preview()->file().has_value(); }));
    EXPECT_EQ(previewRequests(), 1) << "one fetch for the whole burst";
    EXPECT_TRUE(page->preview()->isSvg());
    // The same pause also starts the search, and neither stored URL matches /pic.svg, so the
    // history is empty.
    EXPECT_TRUE(page->records().empty());
    EXPECT_NE(page->emptyStatus(), nullptr);

    typeAndWait(page, server.url("/a.png"));
    // The SVG from the step before may still be showing, so a file alone proves nothing; the wait
    // also requires that it is no longer an SVG.
    ASSERT_TRUE(test::waitUntil([&] { return page->preview()->file().has_value() && !page->preview()->isSvg(); }));
    EXPECT_FALSE(page->preview()->failed());
    EXPECT_EQ(page->records().size(), 1u);

    // Too big: abandoned, shown as failed.
    typeAndWait(page, server.url("/huge.png"));
    ASSERT_TRUE(test::waitUntil([&] { return page->preview()->failed(); }));

    // Not http(s): nothing leaves, no preview.
    const auto before = server.requests.size();
    for (const char* text : {"ftp://127.0.0.1/a.png", "file:///etc/passwd", "not a url"}) {
        typeAndWait(page, text);
        pump();
        EXPECT_EQ(server.requests.size(), before) << text;
        // The oversized picture left the preview failed. A text that is no web address has to
        // clear that state, not keep it.
        EXPECT_FALSE(page->preview()->failed()) << text;
    }
}

TEST_F(IconEditorTest, TheThreeWaysOut) {
    const std::string picked = server.url("/picked.png").toStdString();
    const std::string old = server.url("/old.png").toStdString();
    await(database().iconRecordsDao().put(picked));
    // The header's back: the text, also when empty.
    IconEditView* page = openIcon(old);
    // Leaving by the header with an empty field sets the icon to "", a present but empty value;
    // neither the old URL nor an absent value is expected.
    type(page->field(), {});
    page->handleBack();
    settle();
    EXPECT_EQ(edited().icon, std::optional<std::string>(""));
    safeNestedPop(editor());
    settle();

    // A history row: that URL at once.
    page = openIcon(old);
    // Part of the URL is enough to find the record. The draft must then hold the record's full URL
    // and not the typed "picked".
    typeAndWait(page, "picked");
    ASSERT_EQ(page->recordRows().size(), 1u);
    static_cast<DecorationListItem*>(page->recordRows()[0])->press();
    settle();
    EXPECT_EQ(edited().icon, std::optional<std::string>(picked));
    EXPECT_EQ(sheet()->navigator()->routeCount(), 1);
    safeNestedPop(editor());
    settle();

    // The back key: nothing; the icon stays.
    page = openIcon(old);
    type(page->field(), server.url("/other.png"));
    // The pop is sent to the outer navigator, yet only the icon page inside the sheet may close:
    // the sheet stays, with one route left in it. The typed URL is dropped.
    nav().maybePop();
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->navigator()->routeCount(), 1);
    EXPECT_EQ(edited().icon, std::optional<std::string>(old));
}

}  // namespace
}  // namespace tessarin
