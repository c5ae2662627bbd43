// The custom rules page with valid and invalid rows, the rule sheet's editor
// for a MATCH, a RULE_SET and a SUB_RULE rule, and its pickers (one of them
// empty).

#include "scenes.h"

#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "providers/container/state_container.h"
#include "providers/database/proxy_groups.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/custom_rule_editor.h"
#include "views/profiles/overwrite/custom_rules_view.h"
#include "widgets/navigator.h"

#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// The overrides, the groups and the page must all use this id; with a different one the page would
// ask for providers that were not overridden.
constexpr std::int64_t kCustomProfile = 1;

Rule customSample(std::int64_t id, const std::string& line, const std::string& order) {
    Rule r = Rule::parse(line, id);
    // The order key comes from its own argument, after parsing. The keys "a0" to "a5" sort as text
    // in the order of the list.
    r.order = order;
    return r;
}

// A DIRECT rule, a custom group, a proxy, a rule set, a sub-rule the
// profile lacks, and a group name in the wrong letter case.
std::vector<Rule> customSampleRules() {
    Rule match;
    match.id = 6;
    match.ruleAction = RuleAction::MATCH;
    match.ruleTarget = "Streaming";
    match.order = "a5";
    // buildCustomRulesScene picks the rule to edit by its index in this list: 2 is the RULE-SET
    // rule, 3 the SUB-RULE and 5 the MATCH. A rule added anywhere but at the end shifts those
    // indexes.
    return {customSample(1, "DOMAIN-SUFFIX,ads.example.com,REJECT", "a0"),
            customSample(2, "GEOSITE,category-media,Streaming", "a1"),
            customSample(3, "RULE-SET,private,direct", "a2"),
            customSample(4, "SUB-RULE,(NETWORK,UDP),games-missing", "a3"),
            customSample(5, "PROCESS-NAME,game.exe,streaming", "a4"), match};
}

ClashConfig customSampleConfig(bool empty) {
    ClashConfig config;
    for (const auto& [name, type] : {std::pair{"hk-01", "Shadowsocks"}, std::pair{"jp-02", "Vmess"}}) {
        Proxy proxy;
        proxy.name = name;
        proxy.type = type;
        config.proxies.push_back(proxy);
    }
    // When empty, the rule sets and sub-rules are left out, so their pickers have nothing to
    // offer; the two proxies remain.
    if (!empty) {
        config.ruleProviders = {"private", "reject-list"};
        config.subRules = {"games"};
    }
    return config;
}

std::vector<ProxyGroup> customSampleGroups() {
    std::vector<ProxyGroup> groups;
    std::int64_t id = 70;
    for (const auto& [name, type] : {std::pair{"Streaming", GroupType::Selector}, std::pair{"Auto", GroupType::URLTest}}) {
        ProxyGroup g;
        g.id = id++;
        g.profileId = kCustomProfile;
        // The name "Streaming" must stay equal to the target of the second sample rule and of the
        // MATCH rule, or those rows would lose their group.
        g.name = name;
        g.type = type;
        g.proxies = std::vector<std::string>{"hk-01"};
        groups.push_back(g);
    }
    return groups;
}

}  // namespace

QWidget* buildCustomRulesScene(const SceneContext& context, CustomRulesMoment moment) {
    AppLocalizations::load(*Locale::fromSetting(context.language));
    auto* scene = new QWidget;
    scene->setFixedSize(560, 680);
    auto* layout = new QVBoxLayout(scene);
    layout->setContentsMargins(0, 0, 0, 0);
    // The navigator first, the container after it: the pages go before the
    // container they watch.
    auto* navigator = new Navigator(new QWidget, scene);
    layout->addWidget(navigator);
    using Rules = AsyncValue<std::vector<Rule>>;
    const bool empty = moment == CustomRulesMoment::pickerEmpty;
    // The three providers are overridden with data that is already there, so the page has nothing
    // to load. Qt deletes children in the order they were added, which is why the container
    // follows the navigator.
    auto* container = new StateContainer(
        {profileCustomRulesProvider(kCustomProfile).overrideWithValue(Rules::data(customSampleRules())),
         proxyGroupsProvider(kCustomProfile)
             .overrideWithValue(AsyncValue<std::vector<ProxyGroup>>::data(customSampleGroups())),
         clashConfigProvider(kCustomProfile)
             .overrideWithValue(AsyncValue<ClashConfig>::data(customSampleConfig(empty)))},
        scene);
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    layout->activate();

    RuleListOptions options;
    options.scheduler = context.scheduler;
    auto* page = new CustomRulesView(*container, kCustomProfile, options);
    (void)navigator->push<QVariant>(BaseNavigator::routeFor(page, false));
    context.advance(std::chrono::milliseconds(400));
    if (moment == CustomRulesMoment::list) return scene;

    // Built afresh, but with the same ids as the rules in the container, so the sheet edits a rule
    // that the page also lists.
    const std::vector<Rule> rules = customSampleRules();
    std::optional<Rule> editing;
    switch (moment) {
    case CustomRulesMoment::editorMatch: editing = rules[5]; break;
    case CustomRulesMoment::editorRuleSet:
    case CustomRulesMoment::pickerRuleSet: editing = rules[2]; break;
    case CustomRulesMoment::editorSubRule: editing = rules[3]; break;
    // The rule is a SUB-RULE and the config has no sub-rules in this moment, so the picker opened
    // further down has an empty list.
    case CustomRulesMoment::pickerEmpty: editing = rules[3]; break;
    // The kind and target pickers open the sheet without an existing rule.
    default: editing = std::nullopt; break;
    }
    (void)showCustomRuleSheet(page, *container, kCustomProfile, editing);
    // 500 ms in steps of 50, so work that begins in one step can carry on in the next, before the
    // editor is looked up.
    for (int i = 0; i < 10; ++i) context.advance(std::chrono::milliseconds(50));
    CustomRuleEditorView* editor = scene->findChild<CustomRuleEditorView*>();
    // Without an editor there is nothing to open a picker from, so the scene is returned as it
    // stands.
    if (!editor) return scene;
    std::optional<CustomRuleRow> picker;
    switch (moment) {
    case CustomRulesMoment::pickerKind: picker = CustomRuleRow::kind; break;
    case CustomRulesMoment::pickerTarget: picker = CustomRuleRow::splitStrategy; break;
    case CustomRulesMoment::pickerRuleSet: picker = CustomRuleRow::ruleSet; break;
    case CustomRulesMoment::pickerEmpty: picker = CustomRuleRow::subRule; break;
    // The editor moments ask for no picker and end with the sheet open.
    default: break;
    }
    if (picker) {
        (void)editor->openPicker(*picker);
        // Another 600 ms in small steps, for the picker to open over the sheet.
        for (int i = 0; i < 12; ++i) context.advance(std::chrono::milliseconds(50));
    }
    return scene;
}

}  // namespace tessarin::gallery
