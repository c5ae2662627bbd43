// The override editor page over a real database file: the mode cards, the
// re-apply on close, the script choice, the scripts page with its files,
// and the custom summary's quick fill against the real core.
#include "profile_views_fixture.h"
#include "rule_views_fixture.h"

#include "common/app_path.h"
#include "common/text_scale.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "pages/editor_page.h"
#include "providers/database/rules.h"
#include "providers/database/scripts.h"
#include "views/config/scripts_view.h"
#include "views/profiles/overwrite/custom_content.h"
#include "views/profiles/overwrite/overwrite_view.h"
#include "views/profiles/overwrite/script_content.h"
#include "views/profiles/overwrite/standard_content.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/code_editor.h"
#include "widgets/input_dialog.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <map>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here.
// Where absence itself matters, the tests ask QFile::exists or list the directory.
QByteArray scriptFileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Changes go in through the providers or the page, while the stored...() helpers read the database
// itself. A check through them therefore proves that a change was written, not just shown.
class OverwriteViewTest : public test::RuleViewsTest {
protected:
    OverwriteView* page(std::int64_t profileId = 1) {
        // The page gets the window's own scheduler and clock, so its rule list runs on the same
        // time as the rest of the fixture.
        RuleListOptions options;
        options.scheduler = &window->scheduler;
        options.clock = &window->clock;
        return open(new OverwriteView(*container, profileId, options));
    }
    std::optional<Profile> stored(std::int64_t id) {
        // Scans all profiles and gives nullopt for an unknown id, which lets a test tell "no row"
        // from "a row with default values".
        for (const Profile& p : await(database().get(database().profilesDao().query())))
            if (p.id == id) return p;
        return std::nullopt;
    }
    void update(const std::function<void(Profile&)>& change) {
        // Changes profile 1 only. The settle() lets the write and the page's rebuild finish before
        // the caller looks at either.
        profiles().updateProfile(1, [&](const Profile& p) { return copyWith(p, change); });
        settle();
    }
    Profiles& profiles() { return container->holder(profilesProvider); }
    Scripts& scripts() { return container->holder(scriptsProvider); }
    std::vector<Script> storedScripts() { return await(database().get(database().scriptsDao().query())); }
    Script addScript(const std::string& label, const std::string& code) {
        // The save, which takes the code, is awaited before the provider gets the script, so
        // whoever sees the new entry can already read its code.
        const Script script = await(ScriptExt::save(Script::create(label), code));
        scripts().put(script);
        settle();
        return script;
    }
    // Keeps the scripts loaded while no page watches them.
    void holdScripts() {
        // The callback is empty because only the subscription matters; it lasts as long as its
        // handle stays in kept.
        kept.push_back(container->listen(scriptsProvider, [](const auto&, const auto&) {}));
        settle();
    }
    ScriptsView* scriptsPage() { return open(new ScriptsView(*container)); }
    EditorPage* editor() { return top<EditorPage>(); }
    static QString scriptPath(std::int64_t id) { return appPath().getScriptPath(id); }
};

TEST_F(OverwriteViewTest, ModeCardsStoreOnlyTheTypeAndClosingAppliesOnce) {
    // A script id and an added rule are set up as witnesses: each mode change below must leave
    // both as they are. No script with id 7 is made, so the id has to survive without one.
    update([](Profile& p) { p.scriptId = 7; });
    kept.push_back(container->listen(profileAddedRulesProvider(1), [](const auto&, const auto&) {}));
    container->holder(profileAddedRulesProvider(1)).put(rule(41, "kept.example"));
    settle();
    ASSERT_EQ(storedAdded(1).size(), 1u);
    // Measured against a baseline instead of zero, because the setup above may have left callbacks
    // pending.
    const std::size_t framesBefore = frames.pendingCount();
    OverwriteView* view = page();
    EXPECT_EQ(view->shownType(), OverwriteType::standard);
    EXPECT_TRUE(view->modeCard(OverwriteType::standard)->options().selected);

    const struct {
        OverwriteType type;
        const char* description;
        std::function<bool(QWidget*)> isEditor;
    } steps[] = {
        {OverwriteType::script,
         "Script mode, use external extension scripts, provide one-click override configuration capability",
         [](QWidget* w) { return qobject_cast<ScriptContent*>(w) != nullptr; }},
        {OverwriteType::custom, "Custom mode, fully customize proxy groups and rules",
         [](QWidget* w) { return qobject_cast<CustomContent*>(w) != nullptr; }},
        {OverwriteType::standard,
         "Standard mode, override basic configuration, provide simple rule addition capability",
         [](QWidget* w) { return qobject_cast<StandardContent*>(w) != nullptr; }},
    };
    // The page starts on standard, so script comes first and standard last; that way every step is
    // a real change of type.
    for (const auto& step : steps) {
        SCOPED_TRACE(enumName(step.type));
        click(view->modeCard(step.type));
        settle();
        EXPECT_EQ(view->shownType(), step.type);
        EXPECT_EQ(view->description(), step.description);
        EXPECT_TRUE(step.isEditor(view->content()));
        // Checks all three cards, so a card that stays selected after another was tapped is caught
        // as well.
        for (OverwriteType other : {OverwriteType::standard, OverwriteType::script, OverwriteType::custom})
            EXPECT_EQ(view->modeCard(other)->options().selected, other == step.type);
        const auto profile = stored(1);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->overwriteType, step.type);
        EXPECT_EQ(profile->scriptId, std::optional<std::int64_t>(7));
    }
    EXPECT_EQ(storedAdded(1).size(), 1u);

    // A change made elsewhere moves the selected card.
    update([](Profile& p) { p.overwriteType = OverwriteType::custom; });
    EXPECT_EQ(view->shownType(), OverwriteType::custom);
    EXPECT_TRUE(view->modeCard(OverwriteType::custom)->options().selected);

    // Three taps and one outside change have scheduled nothing so far: the re-apply waits until
    // the page is closed.
    EXPECT_EQ(frames.pendingCount(), framesBefore);
    nav().pop();
    settle();
    // A widget given to deleteLater() lives until its DeferredDelete event is handled. Sending
    // those events here makes sure that the page is destroyed before the count is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Four changes of type lead to one callback, not four.
    EXPECT_EQ(frames.pendingCount(), framesBefore + 1);
}

TEST_F(OverwriteViewTest, AnUnknownProfileShowsStandardAndStoresNothing) {
    OverwriteView* view = page(999);
    click(view->modeCard(OverwriteType::custom));
    settle();
    // With no profile to change, the tap has no effect: the page keeps its fallback type, no row
    // 999 appears, and profile 1 is not changed in its place.
    EXPECT_EQ(view->shownType(), OverwriteType::standard);
    EXPECT_FALSE(stored(999).has_value());
    EXPECT_EQ(stored(1)->overwriteType, OverwriteType::standard);
}

TEST_F(OverwriteViewTest, TheScriptChoiceCanBeTakenBackAndMoved) {
    const std::vector<Script> made = {addScript("one", "a"), addScript("two", "b"), addScript("three", "c")};
    update([](Profile& p) { p.overwriteType = OverwriteType::script; });
    auto* content = qobject_cast<ScriptContent*>(page()->content());
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->rowCount(), 3);

    // Taps on a card or on its radio, and the choice they leave.
    const struct {
        // Index of the row, in the order the scripts were added.
        int tap;
        bool onRadio;
        // Index into made, or nullopt when the tap should leave no script chosen.
        std::optional<int> chosen;
    } steps[] = {{0, false, 0}, {0, true, std::nullopt}, {1, false, 1}, {2, true, 2}, {2, false, std::nullopt}};
    // A tap on the chosen row clears the choice, and a tap on another row moves it there directly.
    // The steps go: none, 0, none, 1, 2, none, with card and radio each used for choosing and for
    // clearing.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tap);
        if (step.onRadio) click(content->radio(step.tap));
        else click(content->card(step.tap));
        settle();
        const std::optional<std::int64_t> expected =
            step.chosen ? std::optional<std::int64_t>(made[std::size_t(*step.chosen)].id) : std::nullopt;
        EXPECT_EQ(stored(1)->scriptId, expected);
        // An empty optional equals no int, so after a clearing step all three radios are expected
        // to be off.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(content->radio(i)->value(), step.chosen == i) << i;
        // Clearing the choice must not drop the profile out of script mode.
        EXPECT_EQ(stored(1)->overwriteType, OverwriteType::script);
    }

    // An id no script has: every radio off, the id kept.
    update([](Profile& p) { p.scriptId = 424242; });
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(content->radio(i)->value());
    EXPECT_EQ(stored(1)->scriptId, std::optional<std::int64_t>(424242));

    // The link opens the scripts page.
    click(content->configureEntry()->card());
    settle();
    EXPECT_NE(top<ScriptsView>(), nullptr);
}

TEST_F(OverwriteViewTest, WithoutScriptsOnlyTheHeaderAndTheLinkShow) {
    update([](Profile& p) { p.overwriteType = OverwriteType::script; });
    auto* content = qobject_cast<ScriptContent*>(page()->content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->rowCount(), 0);
    EXPECT_TRUE(content->configureEntry()->isVisible());
}

TEST_F(OverwriteViewTest, AddOpensTheTemplateAndAnEmptyNameIsAskedBeforeAnythingIsWritten) {
    ScriptsView* view = scriptsPage();
    EXPECT_NE(view->emptyState(), nullptr);
    ASSERT_NE(view->addButton(), nullptr);
    click(view->addButton());
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QString::fromLatin1(kScriptTemplate));
    EXPECT_EQ(editor()->titleText(), QString());

    // Dismissed name: no row and no file.
    QFuture<bool> saved = view->handleEditorSave(editor(), QString(), QStringLiteral("code one"), std::nullopt);
    settle();
    auto* dialog = top<InputDialog>();
    ASSERT_NE(dialog, nullptr);
    // Leaves the name dialog without submitting it.
    click(dialog->firstAction());
    settle();
    // The future may be pending, cancelled or finished with false; the only outcome ruled out is a
    // finished true.
    EXPECT_FALSE(saved.isFinished() && !saved.isCanceled() && saved.result());
    EXPECT_TRUE(storedScripts().empty());
    // The directory is listed too, since a file written ahead of its row would not show up in the
    // database query.
    EXPECT_TRUE(QDir(appPath().scriptsDirPath()).entryList(QDir::Files).isEmpty());
    // The editor stays open after the dismissal, so the typed code is not lost.
    ASSERT_NE(editor(), nullptr);

    // An empty name is refused in the dialog; a name stores the row and the file.
    saved = view->handleEditorSave(editor(), QString(), QStringLiteral("code one"), std::nullopt);
    settle();
    dialog = top<InputDialog>();
    ASSERT_NE(dialog, nullptr);
    // Submitted with nothing typed. The refusal keeps this dialog open, which is why the same
    // pointer is used again below.
    click(dialog->submitButton());
    settle();
    EXPECT_EQ(dialog->field()->error(), QStringLiteral("Name cannot be empty"));
    dialog->field()->setText(QStringLiteral("first"));
    click(dialog->submitButton());
    settle();
    // Asserted first because result() on an unfinished future would block the test.
    ASSERT_TRUE(saved.isFinished());
    EXPECT_TRUE(saved.result());
    const auto rows = storedScripts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "first");
    // The path is built from the row's id, not from its label.
    EXPECT_EQ(scriptFileText(scriptPath(rows[0].id)), "code one");
    // A successful save closes the editor by itself.
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(view->rowCount(), 1);
}

TEST_F(OverwriteViewTest, ADuplicateNameIsRefusedAndCancelKeepsTheOldCode) {
    // Needed before addScript(), as no page is open yet to keep the provider loaded.
    holdScripts();
    const Script first = addScript("first", "old code");
    ScriptsView* view = scriptsPage();
    ASSERT_EQ(view->rowCount(), 1);

    // A new script under a taken name: refused, the first file unchanged.
    click(view->addButton());
    settle();
    asked.clear();
    // The name is passed in ready-made, so no name dialog opens and the refusal arrives as a
    // message in asked. The last argument is nullopt because no existing script is being edited.
    QFuture<bool> saved = view->handleEditorSave(editor(), QStringLiteral("first"), QStringLiteral("other"), std::nullopt);
    settle();
    ASSERT_TRUE(saved.isFinished());
    EXPECT_FALSE(saved.result());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Current Name already exists");
    EXPECT_EQ(storedScripts().size(), 1u);
    EXPECT_EQ(scriptFileText(scriptPath(first.id)), "old code");
    ASSERT_NE(editor(), nullptr);
    // A refused save leaves the editor open, so it is closed here to get back to the list.
    nav().pop();
    settle();

    // Selecting shows Edit; the editor opens with the stored code.
    click(view->card(0));
    settle();
    EXPECT_EQ(view->selected(), std::optional<std::int64_t>(first.id));
    EXPECT_TRUE(view->checkBox(0)->value());
    ASSERT_NE(view->editButton(), nullptr);
    click(view->editButton());
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QStringLiteral("old code"));

    // A title-only change closes without a question.
    asked.clear();
    editor()->titleField()->setText(QStringLiteral("renamed"));
    // handlePop() only answers whether the editor may be left; it does not close it here. That is
    // why the same editor can still be used after each true below.
    QFuture<bool> closes = editor()->handlePop();
    settle();
    EXPECT_TRUE(closes.isFinished() && closes.result());
    EXPECT_TRUE(asked.empty());

    // Changed code, then Cancel: the file keeps the old code.
    editor()->editor()->setPlainText(QStringLiteral("new code"));
    // The reply is queued before the call, because the question is answered from this queue while
    // settle() runs.
    answers.push_back(false);
    closes = editor()->handlePop();
    settle();
    EXPECT_TRUE(closes.isFinished() && closes.result());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Do you want to save the changes?");
    EXPECT_EQ(scriptFileText(scriptPath(first.id)), "old code");
    // The new title was not stored by the title-only close, nor by this Cancel.
    EXPECT_EQ(storedScripts()[0].label, "first");

    // Changed code, then Confirm: stored, and the editor closes.
    editor()->editor()->setPlainText(QStringLiteral("new code"));
    answers.push_back(true);
    closes = editor()->handlePop();
    settle();
    // False, because the save has taken the editor off itself and there is nothing left for the
    // caller to pop.
    EXPECT_TRUE(closes.isFinished() && !closes.result());
    settle();
    EXPECT_EQ(scriptFileText(scriptPath(first.id)), "new code");
    // The title typed before the Cancel was still in the field, so this save stores it together
    // with the code.
    EXPECT_EQ(storedScripts()[0].label, "renamed");
    EXPECT_EQ(top<ScriptsView>(), view);

    // Back clears the selection first.
    (void)view->handleBack();
    settle();
    EXPECT_EQ(view->selected(), std::nullopt);
    EXPECT_NE(view->addButton(), nullptr);
    // The first Back is used up by the selection, so the page itself stays open.
    EXPECT_EQ(top<ScriptsView>(), view);
}

TEST_F(OverwriteViewTest, ADeleteTheDatabaseRefusedKeepsTheFile) {
    holdScripts();
    const Script script = addScript("doomed", "code");
    ScriptsView* view = scriptsPage();
    view->handleSelected(script.id);
    settle();

    // From here a DELETE on the scripts table fails, until healWrites() below.
    failWrites("scripts", "DELETE");
    answers.push_back(true);
    QFuture<void> removed = view->handleDelScript(script.id);
    settle();
    settle();
    // The future must finish even when the database refuses, or whoever waits for it would hang.
    EXPECT_TRUE(removed.isFinished());
    // The list is read back from the store.
    EXPECT_TRUE(test::waitUntil([&] { return view->rowCount() == 1; }));
    // Row and file survive together. Removing the file ahead of the row would leave a listed
    // script without its code.
    EXPECT_EQ(storedScripts().size(), 1u);
    EXPECT_EQ(scriptFileText(scriptPath(script.id)), "code");
    healWrites();

    // A declined question changes nothing; a confirmed one removes both.
    answers.push_back(false);
    (void)view->handleDelScript(script.id);
    settle();
    EXPECT_EQ(storedScripts().size(), 1u);
    answers.push_back(true);
    removed = view->handleDelScript(script.id);
    settle();
    settle();
    EXPECT_TRUE(removed.isFinished());
    EXPECT_TRUE(storedScripts().empty());
    // Checked by existence, since scriptFileText() would give empty text for an emptied file too.
    EXPECT_FALSE(QFile::exists(scriptPath(script.id)));
    EXPECT_EQ(view->selected(), std::nullopt);
    EXPECT_NE(view->emptyState(), nullptr);
}

TEST(QuickFillBanner, ShowsOnlyForAnEmptyHalfTheConfigurationCanFill) {
    const struct {
        // Counts the profile holds now; the two flags below say whether the configuration has
        // groups or rules to offer.
        std::int64_t groups, rules;
        bool hasGroups, hasRules, shown;
    } cases[] = {
        {0, 0, true, true, true},    {0, 0, false, false, false}, {2, 0, true, true, true},
        {2, 0, true, false, false},  {0, 3, true, true, true},    {0, 3, false, true, false},
        {2, 3, true, true, false},   {-1, -1, true, true, false}, {-1, 0, true, true, true},
        {0, -1, false, true, false},
    };
    // One half is enough: its count must be exactly 0 and the configuration must have entries for
    // it. With (0, -1, false, true) the groups are empty but nothing can fill them, and -1 rules
    // does not count as empty, so nothing is shown.
    for (const auto& c : cases) {
        EXPECT_EQ(offersQuickFill(c.groups, c.rules, c.hasGroups, c.hasRules), c.shown)
            << c.groups << " " << c.rules << " " << c.hasGroups << " " << c.hasRules;
    }
}

// The quick fill against the real core's reading of the profile file.
class QuickFillTest : public test::ProfileViewsTest {
protected:
    // Two groups and three rules. The AND rule has commas inside its payload: cutting it at every
    // comma would give six pieces instead of type, payload and target.
    static constexpr const char* kProfile =
        "proxies:\n"
        "  - {name: local, type: socks5, server: 127.0.0.1, port: 1080}\n"
        "proxy-groups:\n"
        "  - {name: Proxy, type: select, proxies: [local]}\n"
        "  - {name: Media, type: select, proxies: [Proxy, DIRECT]}\n"
        "rules:\n"
        "  - AND,((DOMAIN,a.example),(NETWORK,TCP)),Proxy\n"
        "  - DOMAIN,srcset.example,Media\n"
        "  - MATCH,Proxy\n";

    CustomContent* openCustom() {
        // The core is connected and the file written before the page is built, because the banner
        // depends on what the core reads from that file.
        connectCore();
        writeProfileFile(1, kProfile);
        profiles().updateProfile(1, [](const Profile& p) {
            return copyWith(p, [](Profile& q) { q.overwriteType = OverwriteType::custom; });
        });
        drain();
        auto& w = shown();
        auto* view = new OverwriteView(*container, 1);
        (void)w.navigator->push<QVariant>(std::make_unique<CommonRoute>(view));
        w.advance(0ms);
        auto* content = qobject_cast<CustomContent*>(view->content());
        // ASSERT_NE would not compile in a function that returns a value, so the wait below guards
        // against null and callers assert on the result.
        EXPECT_NE(content, nullptr);
        // The core answers in its own time, so this polls in 10 ms steps for up to 20 s. It waits
        // for the banner, so a caller must leave at least one half empty; with both filled the
        // wait would run out.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                settle(10ms);
                return content && content->banner() != nullptr;
            },
            20s));
        return content;
    }
    std::vector<Rule> customRules() {
        return await(database().get(database().rulesDao().queryProfileCustomRules(1)));
    }
    std::vector<ProxyGroup> customGroups() { return await(database().get(database().proxyGroupsDao().query(1))); }
    static std::vector<std::string> values(const std::vector<Rule>& rules) {
        std::vector<std::string> out;
        for (const Rule& r : rules) out.push_back(r.rawValue());
        return out;
    }
};

// The count plates of the summary draw their figure at the text scale.
TEST_F(QuickFillTest, TheCountPlatesFollowTheTextScale) {
    std::map<double, int> ink;
    for (const double scale : {1.0, 1.4}) {
        SCOPED_TRACE(scale);
        // Set before the page is made, so that the plate is built and laid out at this scale.
        TextScale::setCurrent(scale);
        CustomContent* content = openCustom();
        ASSERT_NE(content, nullptr);
        // Both passes must draw the same figure, or their ink heights could not be compared.
        ASSERT_EQ(content->groupCountText(), "0");
        QWidget* plate = content->groupBadge();
        EXPECT_GE(plate->sizeHint().height(), int(currentTheme().text.bodySmall.lineHeight * scale));
        // Nothing else sizes the plate for the measurement, so it takes its own preferred size.
        plate->resize(plate->sizeHint());
        ink[scale] = test::inkHeight(plate);
    }
    // The scale is shared by the whole process, so it goes back to 1.0 for the tests that follow.
    TextScale::setCurrent(1.0);
    EXPECT_GT(ink[1.0], 0);
    // Asks for 1.25 times instead of the full 1.4 to leave room for whole pixels: 8 px of ink must
    // grow to at least 10, not 11.2.
    EXPECT_GE(ink[1.4], ink[1.0] * 1.25) << ink[1.0] << " " << ink[1.4];
}

TEST_F(QuickFillTest, BothHalvesEmptyTakeTheProfilesGroupsAndRulesWhole) {
    CustomContent* content = openCustom();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->groupCountText(), "0");
    EXPECT_EQ(content->ruleCountText(), "0");

    // The confirmation is asked even though both halves are empty, so an answer has to be waiting.
    answers.push_back(true);
    run(content->handleUseDefault());
    settle(200ms);
    EXPECT_EQ(dialogs.back().message, "Existing data will be overwritten after confirmation");
    const auto groups = customGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "Proxy");
    EXPECT_EQ(groups[1].name, "Media");
    // The logic rule keeps its payload and the domain its whole name; the
    // MATCH line reads back as rule lines always do ("MATCH,Proxy,Proxy").
    const auto rules = values(customRules());
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0], "AND,((DOMAIN,a.example),(NETWORK,TCP)),Proxy");
    EXPECT_EQ(rules[1], "DOMAIN,srcset.example,Media");
    // With a start position of 0, rfind() returning 0 means "begins with".
    EXPECT_EQ(rules[2].rfind("MATCH,", 0), 0u);
    EXPECT_EQ(content->groupCountText(), "2");
    EXPECT_EQ(content->ruleCountText(), "3");
    // Neither half is empty any more, so the offer goes away.
    EXPECT_EQ(content->banner(), nullptr);
}

TEST_F(QuickFillTest, AHalfThatHoldsDataKeepsIt) {
    Rule own;
    own.ruleAction = RuleAction::DOMAIN;
    own.content = "mine.example";
    own.ruleTarget = "DIRECT";
    // Stored before the page opens: no groups and one rule. The empty groups half still brings up
    // the banner that openCustom() waits for.
    await(database().setProfileCustomData(1, {}, {own}));
    CustomContent* content = openCustom();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->ruleCountText(), "1");

    // Declined: nothing changes.
    answers.push_back(false);
    run(content->handleUseDefault());
    // The groups half is the one a wrongly accepted fill would change first, as it is empty.
    EXPECT_TRUE(customGroups().empty());

    answers.push_back(true);
    run(content->handleUseDefault());
    settle(200ms);
    // Only the empty half is filled: both groups arrive, while the rules stay at the one stored
    // above instead of becoming the profile's three.
    EXPECT_EQ(customGroups().size(), 2u);
    EXPECT_EQ(values(customRules()), std::vector<std::string>{"DOMAIN,mine.example,DIRECT"});
}

}  // namespace
}  // namespace tessarin
