// The custom rules page and the rule sheet over a real database file and the
// real core's reading of a profile with rule sets and sub-rules: validity,
// the rows each kind shows, the save checks, the pickers, and the order the
// generated configuration takes.
#include "profile_views_fixture.h"

#include "database/database.h"
#include "database/rules_dao.h"
#include "features/overwrite/rule_item.h"
#include "features/overwrite/rule_list_editor.h"
#include "providers/actions/setup_action.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/custom_rule_editor.h"
#include "views/profiles/overwrite/custom_rule_picker.h"
#include "views/profiles/overwrite/custom_rules_view.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/buttons.h"
#include "widgets/list_rows.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/page_routes.h"
#include "widgets/text_field.h"
#include "widgets/toggles.h"

#include <QLineEdit>
#include <QTest>

#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using RuleRow = CustomRuleRow;

// Builds a rule with just the fields most cases vary. The provider, sub-rule and order key keep
// their defaults, so a case that needs one sets it afterwards through copyWith. The default id of
// -1 is the one the editor gives a rule that is not stored yet.
Rule customRuleOf(RuleAction action, std::optional<std::string> content, std::optional<std::string> target,
              std::int64_t id = -1) {
    Rule r;
    r.id = id;
    r.ruleAction = action;
    r.content = std::move(content);
    r.ruleTarget = std::move(target);
    return r;
}

// Pins the row layout as data, without a window. MATCH has no content row, RULE_SET swaps content
// for the rule set, and SUB_RULE swaps the split strategy for the sub-rule. The vectors are
// compared in order, so moving a row in the sheet fails here too.
TEST(CustomRuleChecks, RowsFollowTheKind) {
    const struct {
        RuleAction kind;
        std::vector<RuleRow> basic;
        bool params;
    } cases[] = {
        {RuleAction::MATCH, {RuleRow::kind, RuleRow::splitStrategy}, false},
        {RuleAction::RULE_SET, {RuleRow::kind, RuleRow::ruleSet, RuleRow::splitStrategy}, true},
        {RuleAction::SUB_RULE, {RuleRow::kind, RuleRow::content, RuleRow::subRule}, false},
        {RuleAction::GEOIP, {RuleRow::kind, RuleRow::content, RuleRow::splitStrategy}, true},
        {RuleAction::DOMAIN_SUFFIX, {RuleRow::kind, RuleRow::content, RuleRow::splitStrategy}, false},
    };
    for (const auto& c : cases) {
        // Each kind runs as a new rule (-1) and as a stored one (5). The id may change nothing but
        // the action section: the delete row appears for 5 and is missing for -1.
        for (const std::int64_t id : {std::int64_t(-1), std::int64_t(5)}) {
            SCOPED_TRACE(std::string(enumName(c.kind)) + " id " + std::to_string(id));
            // Content and target are filled in even for kinds that do not show them, so the
            // expected rows come from the kind and not from which fields hold a value.
            const CustomRuleRows rows = customRuleRows(customRuleOf(c.kind, "x", "DIRECT", id));
            EXPECT_EQ(rows.basic, c.basic);
            const std::vector<RuleRow> params =
                c.params ? std::vector<RuleRow>{RuleRow::noResolve, RuleRow::sourceIp} : std::vector<RuleRow>{};
            EXPECT_EQ(rows.params, params);
            EXPECT_EQ(rows.action, id == -1 ? std::vector<RuleRow>{} : std::vector<RuleRow>{RuleRow::del});
        }
    }
}

// Exact comparison with one exception: "direct" passes because basic strategies ignore case, while
// "media" fails against "Media". The exception covers targets alone, so a sub-rule named "DIRECT"
// is still unknown.
TEST(CustomRuleChecks, ValidityComparesNamesExactlyAndBasicStrategiesInAnyCase) {
    const std::vector<std::string> targets{"DIRECT", "REJECT", "local", "Media"};
    const std::vector<std::string> subRules{"sub1"};
    // This rule has no target, yet it counts as valid once its sub-rule is "sub1". A SUB_RULE is
    // judged by its sub-rule name and not by the missing target.
    Rule sub = customRuleOf(RuleAction::SUB_RULE, "(NETWORK,UDP)", std::nullopt);
    const struct {
        const char* what;
        Rule rule;
        bool invalid;
    } cases[] = {
        {"DIRECT", customRuleOf(RuleAction::DOMAIN, "a", "DIRECT"), false},
        {"direct", customRuleOf(RuleAction::DOMAIN, "a", "direct"), false},
        {"Reject", customRuleOf(RuleAction::DOMAIN, "a", "Reject"), false},
        {"a custom group", customRuleOf(RuleAction::DOMAIN, "a", "Media"), false},
        {"the group in other case", customRuleOf(RuleAction::DOMAIN, "a", "media"), true},
        {"a proxy", customRuleOf(RuleAction::MATCH, std::nullopt, "local"), false},
        {"MATCH as target", customRuleOf(RuleAction::DOMAIN, "a", "MATCH"), true},
        {"no target", customRuleOf(RuleAction::DOMAIN, "a", std::nullopt), true},
        {"a known sub-rule", copyWith(sub, [](Rule& r) { r.subRule = "sub1"; }), false},
        {"an unknown sub-rule", copyWith(sub, [](Rule& r) { r.subRule = "nope"; }), true},
        {"a sub-rule spelt DIRECT", copyWith(sub, [](Rule& r) { r.subRule = "DIRECT"; }), true},
        {"no sub-rule", sub, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(customRuleIsInvalid(c.rule, targets, subRules), c.invalid) << c.what;
    }
}

// Drives the page as a user would: openList shows it, a click or press opens the sheet, openPicker
// and choose change a field, and save or handlePop ends the edit. Results are then read from three
// places: the list on screen, the database through stored(), and the configuration through
// generatedRules().
class CustomRulesTest : public test::ProfileViewsTest {
protected:
    // The names here feed the pickers: "local" as a proxy, "ads" as a rule set, "sub1" as a
    // sub-rule. The file's own group "Proxy" is not offered as a target, because the target picker
    // shows the custom groups from the database instead.
    static constexpr const char* kProfile =
        "proxies:\n"
        "  - {name: local, type: socks5, server: 127.0.0.1, port: 1080}\n"
        "proxy-groups:\n"
        "  - {name: Proxy, type: select, proxies: [local]}\n"
        "rule-providers:\n"
        "  ads: {type: inline, behavior: domain, payload: [ads.example]}\n"
        "sub-rules:\n"
        "  sub1: [\"DOMAIN,inner.example,DIRECT\"]\n"
        "rules:\n"
        "  - MATCH,Proxy\n";
    // Has no groups, rule sets or sub-rules, but it keeps one proxy on purpose: openList waits for
    // a non-empty proxy list and would time out without it.
    static constexpr const char* kPlain =
        "proxies:\n"
        "  - {name: local, type: socks5, server: 127.0.0.1, port: 1080}\n"
        "rules:\n"
        "  - MATCH,DIRECT\n";

    // The profile starts with one custom group, "Media", and no custom rules, and is switched to
    // the custom overwrite type. Tests that need other data replace the file or the database rows
    // before they call openList.
    void SetUp() override {
        test::ProfileViewsTest::SetUp();
        connectCore();
        writeProfileFile(1, kProfile);
        ProxyGroup media;
        media.profileId = 1;
        media.id = 900;
        media.name = "Media";
        media.type = GroupType::Selector;
        media.proxies = std::vector<std::string>{"local"};
        run(database().setProfileCustomData(1, {media}, {}));
        profiles().updateProfile(1, [](const Profile& p) {
            return copyWith(p, [](Profile& q) { q.overwriteType = OverwriteType::custom; });
        });
        drain();
    }

    // The page over the profile, once the core's reading of it is in.
    CustomRulesView* openList(std::int64_t profileId = 1) {
        // Pushes the page on the window's navigator and waits for the profile data behind it. Rows
        // are judged and pickers filled from that data, so a test that went on too early would see
        // names missing that the profile does have.
        auto& w = shown();
        auto* view = new CustomRulesView(*container, profileId);
        (void)w.navigator->push<QVariant>(std::make_unique<CommonRoute>(view));
        // A timeout records a failure but does not stop the test, since this is an EXPECT inside a
        // function that returns a value. The view is returned either way.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                settle(10ms);
                const auto date = container->read(customOverwriteDateProvider(profileId));
                return !date.proxies.empty();
            },
            20s));
        // The provider having its data does not mean the widgets have followed, so the event loop
        // gets one more turn before a test looks at them.
        settle(50ms);
        return view;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Runs after each user action. Qt holds deleteLater objects back until control returns to the
    // right event loop level, so the deferred deletes are sent by hand. The second settle handles
    // what those deletions set off.
    void step() {
        settle(20ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle(20ms);
    }
    // The open rule sheet's editor and its picker, if any.
    CustomRuleEditorView* editor() {
        // A sheet that is closing can still be a child of the navigator, so being found is not
        // enough and hidden ones are skipped. Tests take a null result as proof that the sheet has
        // closed.
        for (auto* e : window->navigator->findChildren<CustomRuleEditorView*>())
            if (e->isVisibleTo(window->navigator.get())) return e;
        return nullptr;
    }
    CustomRulePickerView* picker() {
        for (auto* p : window->navigator->findChildren<CustomRulePickerView*>())
            if (p->isVisibleTo(window->navigator.get())) return p;
        return nullptr;
    }
    // Needs an open sheet whose current kind has this row. row() gives null for a row the kind
    // lacks, as content does under MATCH, so the kind has to be chosen first.
    CustomRulePickerView* openPicker(RuleRow row) {
        editor()->row(row)->press();
        step();
        return picker();
    }
    // Presses the picker's entry titled `title`.
    void choose(const QString& title) {
        // A fatal assertion leaves just this helper, not the test that called it. After a failed
        // choice the test runs on, and its later failures may only be consequences of this one.
        CustomRulePickerView* p = picker();
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < p->entryCount(); ++i) {
            if (p->entryTitle(i) == title) {
                // Returns straight after the press because a choice closes the picker. By the end
                // of step() the pointer may refer to a deleted widget, so the loop must not touch
                // it again.
                p->entry(i)->press();
                step();
                return;
            }
        }
        FAIL() << "no entry " << title.toStdString();
    }
    void type(const QString& text) {
        QLineEdit* edit = editor()->contentField()->lineEdit();
        // Selecting the old text first makes the keystrokes replace it. Without this, editing
        // "one.example" would mix the new text into the old.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        step();
    }
    void save() {
        editor()->handleSave();
        step();
    }
    // Reads from the database and not from the page, so a change that reached the screen but was
    // never written shows up as a difference.
    std::vector<Rule> stored() { return run(database().get(database().rulesDao().queryProfileCustomRules(1))); }
    static std::vector<std::string> lines(const std::vector<Rule>& rules) {
        std::vector<std::string> out;
        for (const Rule& r : rules) out.push_back(r.rawValue());
        return out;
    }
    // Produces the profile's final configuration and parses its text again, so the rules are
    // compared as they stand in the YAML, in document order.
    std::vector<std::string> generatedRules(std::int64_t profileId = 1) {
        const YAML::Node config = YAML::Load(run(setup().getProfileWithId(profileId)));
        std::vector<std::string> out;
        for (const auto& line : config["rules"]) out.push_back(line.as<std::string>());
        return out;
    }
};

// The table exercises checkCustomRule directly, then the same refusals are repeated through the
// sheet. Commas are refused in plain content and targets because the rule line is itself
// comma-separated, whereas AND and SUB_RULE conditions keep theirs inside parentheses.
TEST_F(CustomRulesTest, SaveChecksRefuseWithTheirTextsAndStoreTrimmedValues) {
    Rule sub = customRuleOf(RuleAction::SUB_RULE, "(NETWORK,UDP)", std::nullopt);
    Rule set = customRuleOf(RuleAction::RULE_SET, std::nullopt, "DIRECT");
    const struct {
        const char* what;
        Rule rule;
        const char* message;  // none: stored as `line`
        const char* line;
    } cases[] = {
        {"empty content", customRuleOf(RuleAction::DOMAIN, std::nullopt, "DIRECT"), "Content cannot be empty", ""},
        {"blank content", customRuleOf(RuleAction::DOMAIN, "   ", "DIRECT"), "Content cannot be empty", ""},
        {"comma in content", customRuleOf(RuleAction::DOMAIN, "a.com,b.com", "DIRECT"),
         "Content cannot contain a comma", ""},
        {"no rule set", set, "Rule set cannot be empty", ""},
        {"no sub-rule", sub, "Sub rule cannot be empty", ""},
        {"no target", customRuleOf(RuleAction::DOMAIN, "a.com", std::nullopt), "Split strategy cannot be empty", ""},
        {"blank target", customRuleOf(RuleAction::DOMAIN, "a.com", "  "), "Split strategy cannot be empty", ""},
        {"comma in target", customRuleOf(RuleAction::DOMAIN, "a.com", "A,B"), "Split strategy cannot contain a comma",
         ""},
        {"trimmed", customRuleOf(RuleAction::DOMAIN_SUFFIX, "  a.com ", " DIRECT "), nullptr,
         "DOMAIN-SUFFIX,a.com,DIRECT"},
        {"logic rule keeps its commas", customRuleOf(RuleAction::AND, "((DOMAIN,a.com),(NETWORK,TCP))", "Media"), nullptr,
         "AND,((DOMAIN,a.com),(NETWORK,TCP)),Media"},
        {"sub-rule condition keeps its commas", copyWith(sub, [](Rule& r) { r.subRule = "sub1"; }), nullptr,
         "SUB-RULE,(NETWORK,UDP),sub1"},
        {"rule set", copyWith(set, [](Rule& r) { r.ruleProvider = "ads"; }), nullptr, "RULE-SET,ads,DIRECT"},
        {"MATCH without payload", customRuleOf(RuleAction::MATCH, std::nullopt, "Media"), nullptr, "MATCH,Media"},
        {"MATCH drops a payload", customRuleOf(RuleAction::MATCH, "Media", "Media"), nullptr, "MATCH,Media"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CustomRuleCheck checked = checkCustomRule(c.rule);
        // A check yields either a rule or a message. The accepted rule is the normalised one: "
        // a.com " with " DIRECT " comes out as DOMAIN-SUFFIX,a.com,DIRECT, and a MATCH carrying
        // the content "Media" loses it.
        if (c.message) {
            EXPECT_FALSE(checked.rule.has_value());
            EXPECT_EQ(checked.message, c.message);
        } else {
            ASSERT_TRUE(checked.rule.has_value()) << checked.message.toStdString();
            EXPECT_EQ(checked.rule->rawValue(), c.line);
        }
    }

    // Through the sheet: a refusal shows its text without a cancel button
    // and keeps the sheet with its edits; nothing is stored.
    CustomRulesView* view = openList();
    click(view->editor()->mainButton());
    step();
    ASSERT_NE(editor(), nullptr);
    // The new rule already has a kind and a target, so the empty content is the one thing left to
    // refuse.
    save();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().message, "Content cannot be empty");
    ASSERT_NE(editor(), nullptr);
    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("RULE_SET"));
    save();
    EXPECT_EQ(dialogs.back().message, "Rule set cannot be empty");
    ASSERT_NE(editor(), nullptr);
    // Back with the changed rule asks to save; a refused save keeps the sheet.
    dialogs.clear();
    // One answer serves two dialogs: the first asks whether to save and gets this yes, the second
    // merely reports why that save was refused.
    answers = {true};
    (void)NestedSheet::of(editor())->handlePop();
    step();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].message, "Data changes detected, do you want to save?");
    EXPECT_EQ(dialogs[1].message, "Rule set cannot be empty");
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(stored().empty());
    // Declined, the sheet closes without storing.
    answers = {false};
    (void)NestedSheet::of(editor())->handlePop();
    step();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(stored().empty());
}

// One sheet is kept open through the whole test, so each kind is reached from the one before it.
// This also shows that changing the kind leaves the other fields of the rule alone.
TEST_F(CustomRulesTest, TheEditorShowsTheRowsOfEachKindAndThePickersMarkTheCurrentEntry) {
    CustomRulesView* view = openList();
    ASSERT_NE(view->emptyState(), nullptr);
    click(view->editor()->mainButton());
    step();
    CustomRuleEditorView* e = editor();
    ASSERT_NE(e, nullptr);
    // A new rule: "Add rule", DOMAIN, target DIRECT, no "Action" section.
    EXPECT_EQ(e->rule().id, -1);
    EXPECT_EQ(e->rowValue(RuleRow::kind), "DOMAIN");
    EXPECT_EQ(e->rowValue(RuleRow::splitStrategy), "DIRECT");
    EXPECT_EQ(e->sectionTitles(), QStringList{"Basic info"});
    EXPECT_FALSE(e->targetInvalid());

    const struct {
        const char* kind;
        std::vector<RuleRow> basic;
        QStringList sections;
    } cases[] = {
        {"MATCH", {RuleRow::kind, RuleRow::splitStrategy}, {"Basic info"}},
        {"RULE_SET", {RuleRow::kind, RuleRow::ruleSet, RuleRow::splitStrategy}, {"Basic info", "Additional parameters"}},
        {"SUB_RULE", {RuleRow::kind, RuleRow::content, RuleRow::subRule}, {"Basic info"}},
        {"IP_ASN", {RuleRow::kind, RuleRow::content, RuleRow::splitStrategy}, {"Basic info", "Additional parameters"}},
        {"PROCESS_NAME", {RuleRow::kind, RuleRow::content, RuleRow::splitStrategy}, {"Basic info"}},
    };
    QString previous = QStringLiteral("DOMAIN");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CustomRulePickerView* kinds = openPicker(RuleRow::kind);
        ASSERT_NE(kinds, nullptr);
        // The number of kinds on offer is fixed here, so adding or removing one in the picker
        // means changing this count.
        ASSERT_EQ(kinds->entryCount(), 33);
        // An index of -1 means no entry is marked. Stopping here keeps the next line from asking
        // for the title of such an entry.
        ASSERT_GE(kinds->currentIndex(), 0);
        EXPECT_EQ(kinds->entryTitle(kinds->currentIndex()), previous);
        choose(QString::fromLatin1(c.kind));
        ASSERT_EQ(picker(), nullptr);
        // The sheet is looked up again after every choice instead of relying on the pointer from
        // before the picker opened.
        e = editor();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->rows().basic, c.basic);
        EXPECT_EQ(e->sectionTitles(), c.sections);
        for (RuleRow row : c.basic) EXPECT_NE(e->row(row), nullptr);
        previous = QString::fromLatin1(c.kind);
    }

    // The target picker: basic strategies, the custom groups, the proxies;
    // DIRECT is current. Back from a picker changes nothing.
    CustomRulePickerView* targets = openPicker(RuleRow::splitStrategy);
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->headers(), (QStringList{"Basic strategy", "Rule target", "Proxies"}));
    // Entries are numbered across the sections and headers do not count: two basic strategies at 0
    // and 1, the group "Media" at 2, the proxy "local" at 3.
    ASSERT_EQ(targets->entryCount(), 4);
    EXPECT_EQ(targets->entryTitle(0), "DIRECT");
    EXPECT_EQ(targets->entryTitle(2), "Media");
    EXPECT_EQ(targets->entryTitle(3), "local");
    // DIRECT is still marked after five changes of kind, among them SUB_RULE, which does not show
    // a target at all.
    EXPECT_EQ(targets->currentIndex(), 0);
    Navigator::of(targets)->pop();
    step();
    EXPECT_EQ(editor()->rowValue(RuleRow::splitStrategy), "DIRECT");

    // The rule-set and sub-rule pickers list the profile's names.
    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("RULE_SET"));
    CustomRulePickerView* sets = openPicker(RuleRow::ruleSet);
    ASSERT_NE(sets, nullptr);
    ASSERT_EQ(sets->entryCount(), 1);
    // No rule set has been chosen yet, so nothing is marked. After "ads" is picked, reopening the
    // same picker marks index 0.
    EXPECT_EQ(sets->currentIndex(), -1);
    choose(QStringLiteral("ads"));
    EXPECT_EQ(editor()->rowValue(RuleRow::ruleSet), "ads");
    EXPECT_EQ(openPicker(RuleRow::ruleSet)->currentIndex(), 0);
    Navigator::of(picker())->pop();
    step();

    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("SUB_RULE"));
    EXPECT_EQ(editor()->rowValue(RuleRow::subRule), "Please select sub rule");
    CustomRulePickerView* subs = openPicker(RuleRow::subRule);
    ASSERT_NE(subs, nullptr);
    ASSERT_EQ(subs->entryCount(), 1);
    choose(QStringLiteral("sub1"));
    EXPECT_EQ(editor()->rowValue(RuleRow::subRule), "sub1");
    // Values typed for another kind stay in the rule.
    EXPECT_EQ(editor()->rule().ruleProvider, std::optional<std::string>("ads"));
}

TEST_F(CustomRulesTest, PickersOfAProfileWithoutRuleSetsOrSubRulesShowTheirEmptyTexts) {
    // Replaces what SetUp wrote, and has to happen before openList so that the page reads the
    // plain profile. The empty group list on the next line likewise removes "Media".
    writeProfileFile(1, kPlain);
    run(database().setProfileCustomData(1, {}, {}));
    CustomRulesView* view = openList();
    click(view->editor()->mainButton());
    step();
    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("RULE_SET"));
    CustomRulePickerView* sets = openPicker(RuleRow::ruleSet);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->entryCount(), 0);
    EXPECT_EQ(sets->emptyText(), "No Rule set yet");
    Navigator::of(sets)->pop();
    step();
    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("SUB_RULE"));
    CustomRulePickerView* subs = openPicker(RuleRow::subRule);
    ASSERT_NE(subs, nullptr);
    EXPECT_EQ(subs->emptyText(), "Sub rule is empty");
    Navigator::of(subs)->pop();
    step();
    // Without custom groups the target picker's group section stays empty.
    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("DOMAIN"));
    CustomRulePickerView* targets = openPicker(RuleRow::splitStrategy);
    ASSERT_NE(targets, nullptr);
    // One fewer than with the fixture's own data: the two basic strategies and "local" remain, and
    // "Media" is gone.
    EXPECT_EQ(targets->entryCount(), 3);
}

// Follows one list through its whole life, and each part builds on the rules left by the part
// before. The positions and the final counts therefore depend on the order of these blocks.
TEST_F(CustomRulesTest, NewRulesGoFirstEditsKeepTheirPlaceMatchSavesAndDeleteRemoves) {
    CustomRulesView* view = openList();
    RuleListEditor* list = view->editor();
    // Two new rules: each gets a fresh id and goes first.
    for (const char* content : {"one.example", "two.example"}) {
        click(list->mainButton());
        step();
        ASSERT_NE(editor(), nullptr);
        // Typing the content is enough, as a new rule starts as DOMAIN with the target DIRECT.
        type(QString::fromLatin1(content));
        save();
        EXPECT_EQ(editor(), nullptr);
    }
    auto rules = stored();
    ASSERT_EQ(lines(rules), (std::vector<std::string>{"DOMAIN,two.example,DIRECT", "DOMAIN,one.example,DIRECT"}));
    // The placeholder id must be replaced on saving. If both rules kept -1, they could not be told
    // apart by id later.
    EXPECT_NE(rules[0].id, -1);
    EXPECT_NE(rules[0].id, rules[1].id);
    EXPECT_EQ(lines(list->rules()), lines(rules));

    // An edit keeps its id and place.
    list->item(1)->press();
    step();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->rule().id, rules[1].id);
    EXPECT_EQ(editor()->sectionTitles(), (QStringList{"Basic info", "Action"}));
    type(QStringLiteral("uno.example"));
    (void)openPicker(RuleRow::splitStrategy);
    choose(QStringLiteral("Media"));
    save();
    auto edited = stored();
    ASSERT_EQ(lines(edited), (std::vector<std::string>{"DOMAIN,two.example,DIRECT", "DOMAIN,uno.example,Media"}));
    // The same id and order key show that the stored rule was updated in place. Comparing the
    // lines alone would not notice a delete followed by an insert at the same position.
    EXPECT_EQ(edited[1].id, rules[1].id);
    EXPECT_EQ(edited[1].order, rules[1].order);

    // A MATCH rule saves without content and is written "MATCH,<target>".
    click(list->mainButton());
    step();
    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("MATCH"));
    EXPECT_EQ(editor()->row(RuleRow::content), nullptr);
    (void)openPicker(RuleRow::splitStrategy);
    choose(QStringLiteral("local"));
    save();
    EXPECT_EQ(editor(), nullptr);
    ASSERT_EQ(lines(stored()).front(), "MATCH,local");
    // Checks that the new first rule also leads the generated configuration, ahead of the older
    // custom rules.
    const auto generated = generatedRules();
    ASSERT_FALSE(generated.empty());
    EXPECT_EQ(generated.front(), "MATCH,local");

    // The flags of a parameter kind set and clear, and reach the line.
    click(list->mainButton());
    step();
    (void)openPicker(RuleRow::kind);
    choose(QStringLiteral("IP_CIDR"));
    type(QStringLiteral("10.0.0.0/8"));
    for (RuleRow flag : {RuleRow::noResolve, RuleRow::sourceIp}) {
        click(editor()->flagSwitch(flag));
        step();
        EXPECT_TRUE(editor()->flagSwitch(flag)->value());
    }
    save();
    // The switches were set with no-resolve first, yet the line has src first. The order of the
    // flags in the line is fixed and does not follow the order of the clicks.
    EXPECT_EQ(lines(stored()).front(), "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve");
    list->item(0)->press();
    step();
    click(editor()->flagSwitch(RuleRow::sourceIp));
    step();
    EXPECT_FALSE(editor()->flagSwitch(RuleRow::sourceIp)->value());
    save();
    EXPECT_EQ(lines(stored()).front(), "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve");

    // Delete asks; a decline keeps the rule and the sheet, Confirm removes it and closes.
    const std::int64_t doomed = stored().front().id;
    list->item(0)->press();
    step();
    answers = {false};
    editor()->row(RuleRow::del)->press();
    step();
    EXPECT_EQ(dialogs.back().message, "Are you sure you want to delete the current Rule?");
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(stored().size(), 4u);
    answers = {true};
    editor()->row(RuleRow::del)->press();
    step();
    EXPECT_EQ(editor(), nullptr);
    const auto left = stored();
    EXPECT_EQ(left.size(), 3u);
    for (const Rule& r : left) EXPECT_NE(r.id, doomed);
}

// Covers judging and ordering with rules written straight to the database, because the save checks
// and pickers are not the way to get names such as "nope" into a profile.
TEST_F(CustomRulesTest, RowsAreJudgedAgainstTheProfileAndTheConfigurationFollowsTheScreenOrder) {
    std::vector<Rule> rules{customRuleOf(RuleAction::DOMAIN, "a.example", "direct", 11),
                            customRuleOf(RuleAction::DOMAIN, "b.example", "Media", 12),
                            customRuleOf(RuleAction::DOMAIN, "c.example", "media", 13),
                            customRuleOf(RuleAction::DOMAIN, "d.example", "MATCH", 14),
                            copyWith(customRuleOf(RuleAction::SUB_RULE, "(NETWORK,UDP)", std::nullopt, 15),
                                     [](Rule& r) { r.subRule = "nope"; }),
                            customRuleOf(RuleAction::MATCH, std::nullopt, "local", 16)};
    // Order keys are text: "a0" to "a5" sort as the vector does. This holds for up to ten rules,
    // since "a10" would sort before "a2".
    for (std::size_t i = 0; i < rules.size(); ++i) rules[i].order = "a" + std::to_string(i);
    ProxyGroup media;
    // Writing the custom data replaces the groups as well, so "Media" is supplied again. Without
    // it the second rule would turn invalid.
    media.profileId = 1;
    media.id = 900;
    media.name = "Media";
    media.proxies = std::vector<std::string>{"local"};
    run(database().setProfileCustomData(1, {media}, rules));
    CustomRulesView* view = openList();
    RuleListEditor* list = view->editor();
    ASSERT_EQ(list->rules().size(), rules.size());
    // In order: "direct" passes as a basic strategy in any case, "Media" is the group, "media"
    // differs in case, "MATCH" is no target, "nope" is no sub-rule, and "local" is a proxy.
    const std::vector<bool> invalid{false, false, true, true, true, false};
    for (int i = 0; i < int(rules.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->item(i)->status().invalid, invalid[std::size_t(i)]);
    }
    EXPECT_EQ(list->item(3)->invalidMessage(), "MATCH is an invalid policy");
    EXPECT_EQ(list->item(4)->invalidMessage(), "nope is an invalid SUB_RULE");

    // Back with a selection leaves the page at once.
    list->toggle(rules[0].id);
    step();
    ASSERT_FALSE(list->selection().empty());

    // Without the rows the core would refuse, a drag moves the last rule
    // first; the configuration lists the custom rules in the order on screen.
    container->holder(profileCustomRulesProvider(1)).delAll({13, 14, 15});
    step();
    // Three rules remain, with ids 11, 12 and 16 at positions 0 to 2, so this takes MATCH from the
    // end to the front.
    list->move(2, 0);
    step();
    const auto screen = lines(list->rules());
    ASSERT_EQ(screen, (std::vector<std::string>{"MATCH,local", "DOMAIN,a.example,direct", "DOMAIN,b.example,Media"}));
    EXPECT_EQ(lines(stored()), screen);
    const auto generated = generatedRules();
    // The configuration may hold further rules after the custom ones, so just the first three are
    // compared. The size is checked first because the range below would otherwise run past the
    // end.
    ASSERT_GE(generated.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(generated.begin(), generated.begin() + 3), screen);

    window->navigator->maybePop();
    step();
    // One route left means the page itself was popped by a single back, rather than the back being
    // spent on clearing the selection.
    EXPECT_EQ(window->navigator->routeCount(), 1);
}

}  // namespace
}  // namespace tessarin
