// The proxies views over sample data: cards of the three types in every
// delay state, the settings sheet, the page with its tabs, the group sheet,
// the empty state and the providers sheet, and the list layout.
#include "gallery_parts.h"
#include "scenes.h"

#include "l10n/l10n.h"
#include "pages/home_state_port.h"
#include "providers/actions/proxies_action.h"
#include "providers/container/state_container.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/settings/settings_holders.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_setting.h"
#include "views/proxies/proxies_tab_view.h"
#include "views/proxies/proxies_view.h"
#include "views/proxies/providers_view.h"
#include "views/proxies/proxy_card.h"
#include "pages/sheet.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// Splits a setting such as "zh_CN" into language "zh" and region "CN"; a setting without an
// underscore, such as "en", gives a locale with the language alone.
void loadProxiesLanguage(const SceneContext& context) {
    const auto parts = context.language.split(QLatin1Char('_'));
    AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
}

// Only the start of the setting counts, so every Chinese variant gets the same Chinese text, and
// any other language the English one.
QString pickProxiesText(const SceneContext& context, const char* en, const char* zh) {
    return context.language.startsWith(QStringLiteral("zh")) ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

std::string sampleText(const SceneContext& context, const char* en, const char* zh) {
    return pickProxiesText(context, en, zh).toStdString();
}

Proxy sampleProxy(std::string name, std::string type = "Shadowsocks") {
    return Proxy{std::move(name), std::move(type), std::nullopt};
}

// Without the last argument the group has no current member of its own.
Group sampleGroup(std::string name, GroupType type, std::vector<Proxy> members, std::optional<std::string> now = {}) {
    Group g;
    g.name = std::move(name);
    g.type = type;
    g.all = std::move(members);
    g.now = std::move(now);
    g.hidden = false;  // rule mode leaves unmarked groups out
    return g;
}

// A container with a current profile, the groups and the look given.
StateContainer* sampleProxiesState(QObject* owner, std::vector<Group> groups, ProxiesStyleProps style,
                            std::map<std::string, std::string> selected = {},
                            std::vector<ExternalProvider> providers = {}) {
    // The id has to equal currentProfileId below, or the selections and the unfolded groups would
    // belong to a profile that is not the current one.
    Profile profile;
    profile.id = 1;
    profile.label = "sample";
    profile.selectedMap = std::move(selected);
    // Every group but GLOBAL starts unfolded. The loop has to run before the groups are moved into
    // their override.
    for (const auto& g : groups)
        if (g.name != "GLOBAL") profile.unfoldSet.insert(g.name);
    Config config;
    config.currentProfileId = 1;
    config.proxiesStyleProps = style;
    // The data goes in as overrides, so the views read it like real state with no database or core
    // behind it. The overrides made from the config, which carry the look and the current profile
    // id, are added after these.
    std::vector<Override> overrides{profilesProvider.overrideWithValue({profile}),
                                    groupsProvider.overrideWithValue(GroupList(std::move(groups))),
                                    providersProvider.overrideWithValue(std::move(providers))};
    for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
    return new StateContainer(std::move(overrides), owner);
}

// A delay is stored under the proxy's name and the test address, with no group. The address is
// read from the same state so that the views find the entry, and a proxy shown in several groups
// has one figure.
void sampleDelay(StateContainer& state, const std::string& name, std::optional<std::int64_t> value) {
    state.holder(proxiesActionProvider).setDelay(Delay{name, state.read(appSettingProvider).testUrl, value});
}

// The result depends only on the language and the count, so two calls give the same names. Groups
// built from it therefore share their members.
std::vector<Proxy> sampleRegionProxies(const SceneContext& context, int count) {
    static const char* en[] = {"Hong Kong", "Tokyo", "Singapore", "Los Angeles", "Frankfurt"};
    static const char* zh[] = {"香港", "东京", "新加坡", "洛杉矶", "法兰克福"};
    std::vector<Proxy> out;
    for (int i = 0; i < count; ++i) {
        const QString base = pickProxiesText(context, en[i % 5], zh[i % 5]);
        // The place name repeats after five but the number runs on: i = 5 gives "Hong Kong 06", a
        // Trojan entry since 5 is odd. That keeps the names in one list distinct.
        out.push_back(sampleProxy(QStringLiteral("%1 %2").arg(base).arg(i + 1, 2, 10, QLatin1Char('0')).toStdString(),
                            i % 2 ? "Trojan" : "Shadowsocks"));
    }
    return out;
}

// Colour and font are taken from the theme at this moment; a later theme change does not reach the
// label.
QLabel* proxiesCaption(const QString& text) {
    auto* label = new QLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, currentTheme().colors.onSurfaceVariant);
    label->setPalette(palette);
    label->setFont(currentTheme().text.labelLarge.font());
    return label;
}

// Installs the home state that the proxies views ask for their width. The state object belongs to
// the owner widget, not to this struct, so it stays installed after the local variable has gone
// out of scope.
struct ProxiesPortScope {
    explicit ProxiesPortScope(QWidget* owner, double width) {
        auto* state = new LocalHomeState({}, owner);
        state->setViewWidth(width);
        setHomeStatePort(state);
        // Clears the global pointer when the state dies with its owner; otherwise it would point
        // to a deleted object.
        QObject::connect(state, &QObject::destroyed, [] { setHomeStatePort(nullptr); });
    }
};

}  // namespace

// Lays out a caption and six cards for each of the three card types. All of them read one
// container, so the same proxies appear in every size with the same delays and selections.
QWidget* buildProxyCardsScene(const SceneContext& context) {
    loadProxiesLanguage(context);
    auto* scene = new Page;
    std::vector<Proxy> list = sampleRegionProxies(context, 5);
    list.push_back(sampleProxy(sampleText(context, "Auto", "自动选择"), "URLTest"));
    // The last entry of "Proxy" bears the name of the second group, which makes it a group inside
    // a group. The second group takes only the first five entries, so it does not contain itself.
    // Its own current member is list[1], while the profile's selection for it is list[2].
    StateContainer* state = sampleProxiesState(
        scene,
        {sampleGroup("Proxy", GroupType::Selector, list),
         sampleGroup(sampleText(context, "Auto", "自动选择"), GroupType::URLTest, std::vector<Proxy>(list.begin(), list.begin() + 5),
               list[1].name)},
        {}, {{"Proxy", list[0].name}, {sampleText(context, "Auto", "自动选择"), list[2].name}});
    state->attachTo(scene);
    // list[0] gets no delay at all, so that state is shown too. The values 0 and -1 stand beside
    // the ordinary figures 87 and 820 to bring up the card's other states.
    sampleDelay(*state, list[1].name, 0);
    sampleDelay(*state, list[2].name, 87);
    sampleDelay(*state, list[3].name, 820);
    sampleDelay(*state, list[4].name, -1);
    auto* grid = new QGridLayout(scene);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (ProxyCardType type : {ProxyCardType::expand, ProxyCardType::shrink, ProxyCardType::min}) {
        // The name is passed with its length, so it need not end in a null. With row++ here and
        // ++row after the cards, captions land on rows 0, 2 and 4 and cards on 1, 3 and 5.
        grid->addWidget(proxiesCaption(QString::fromUtf8(enumName(type).data(), qsizetype(enumName(type).size()))), row++, 0, 1, 6);
        for (int i = 0; i < 6; ++i) {
            // The sixth column does not show list[5]. It shows list[2] again, this time as a
            // member of the automatic group, so the same proxy can be compared under both group
            // types.
            const bool inAuto = i == 5;
            const std::string groupName = inAuto ? sampleText(context, "Auto", "自动选择") : "Proxy";
            const Proxy shown = inAuto ? list[2] : list[std::size_t(i)];
            auto* card = new ProxyCard(*state, ProxyCardData{groupName, shown, inAuto ? GroupType::URLTest : GroupType::Selector,
                                                             type, std::nullopt});
            // The height comes from the same function the real lists use for the type, so the
            // cards are not stretched by the grid.
            card->setFixedSize(180, int(getItemHeight(type)));
            grid->addWidget(card, row, i);
        }
        ++row;
    }
    // Six cards of 180, five gaps of 8 and two margins of 16 need 1152, so 1180 leaves a little
    // room.
    scene->resize(1180, 0);
    return scene;
}

// The sheet needs no groups, only a style, so the state is built with an empty list. The width is
// fixed and the height is left to the content.
QWidget* buildProxiesSettingScene(const SceneContext& context, bool listLayout) {
    loadProxiesLanguage(context);
    auto* scene = new Page;
    ProxiesStyleProps style;
    style.type = listLayout ? ProxiesType::list : ProxiesType::tab;
    style.sortType = ProxiesSortType::delay;
    StateContainer* state = sampleProxiesState(scene, {}, style);
    auto* layout = new QVBoxLayout(scene);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sheet = new ProxiesSetting(*state);
    layout->addWidget(sheet);
    scene->setFixedWidth(400);
    return scene;
}

// Builds the whole page inside a navigator and then opens the part the moment asks for. The state
// has to be complete before the page is made, and the page has to be laid out before a sheet is
// opened over it.
QWidget* buildProxiesPageScene(const SceneContext& context, ProxiesPageMoment moment) {
    loadProxiesLanguage(context);
    auto* window = new Page;
    window->setFixedSize(moment == ProxiesPageMoment::groupSheet ? 1000 : 760, 640);
    // Comes after setFixedSize(), which already makes width() return the new value, and before the
    // page is created, which may ask for the width.
    ProxiesPortScope port(window, window->width());
    std::vector<Group> groups;
    // More groups than the strip can show, so it overflows into the more button.
    const char* en[] = {"Proxy", "Streaming", "Games", "Telegram", "OpenAI", "Microsoft", "Apple", "Netflix",
                        "YouTube", "Final"};
    const char* zh[] = {"节点选择", "流媒体", "游戏", "电报", "人工智能", "微软服务", "苹果服务", "奈飞", "油管",
                        "漏网之鱼"};
    if (moment != ProxiesPageMoment::empty)
        for (int i = 0; i < 10; ++i) groups.push_back(sampleGroup(sampleText(context, en[i], zh[i]), GroupType::Selector, sampleRegionProxies(context, 24)));
    // Stays empty for the other moments, which do not show the sheet.
    std::vector<ExternalProvider> providers;
    if (moment == ProxiesPageMoment::providers) {
        ExternalProvider remote;
        remote.name = "remote-nodes";
        remote.type = "Proxy";
        remote.vehicleType = "HTTP";
        remote.count = 24;
        remote.updateAt = DateTime::now().add(std::chrono::hours(-3));
        SubscriptionInfo info;
        // 2 GiB up and 18 GiB down of 100 GiB, so 20 percent of the traffic is used.
        info.upload = 2LL << 30;
        info.download = 18LL << 30;
        info.total = 100LL << 30;
        remote.subscriptionInfo = info;
        // The other two are copies of remote, so the update time carries over and only the
        // differing fields are set. Both drop the subscription figures, which shows a row without
        // them.
        ExternalProvider local = remote;
        local.name = "local-nodes";
        local.vehicleType = "File";
        local.subscriptionInfo.reset();
        ExternalProvider rules = remote;
        rules.name = "ad-block";
        rules.type = "Rule";
        rules.count = 3210;
        rules.subscriptionInfo.reset();
        providers = {remote, local, rules};
    }
    // The groups are copied here, not moved, because their member names are read again below.
    StateContainer* state = sampleProxiesState(window, groups, {}, {}, providers);
    state->attachTo(window);
    // The empty moment has no groups, and groups[0] must not be touched then. All groups hold the
    // same 24 names, so these four delays show in whichever tab is open.
    if (!groups.empty()) {
        sampleDelay(*state, groups[0].all[0].name, 64);
        sampleDelay(*state, groups[0].all[1].name, 0);
        sampleDelay(*state, groups[0].all[2].name, 702);
        sampleDelay(*state, groups[0].all[3].name, -1);
    }
    // The key is "provider_" followed by the name given to remote above; with another name the row
    // would not show as updating. It is set before the page is built, so the row is busy from the
    // start.
    if (moment == ProxiesPageMoment::providers) state->holder(isUpdatingProvider("provider_remote-nodes")).setState(true);
    auto* page = new ProxiesView(state, nullptr, &FrameClock::current());
    auto* navigator = new Navigator(page, window);
    // Gives the navigator its full size at once, before the layout has had a chance to run.
    navigator->resize(window->size());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    window->show();
    context.advance(std::chrono::milliseconds(16));
    // The tab view is tested because the page need not have one. The frame before this lets the
    // strip lay out its tabs first.
    if (moment == ProxiesPageMoment::groupSheet && page->tabView()) page->tabView()->showMoreMenu();
    if (moment == ProxiesPageMoment::providers) page->openProviders();
    context.advance(std::chrono::milliseconds(500));
    return window;
}

// Shows the list layout on its own, without page or navigator. With pushed set, the list is
// scrolled to where one group's header is driving the previous one out.
QWidget* buildProxiesListScene(const SceneContext& context, ProxiesIconStyle iconStyle, bool pushed) {
    loadProxiesLanguage(context);
    auto* window = new Page;
    window->setFixedSize(760, 640);
    std::vector<Group> groups;
    const char* en[] = {"Proxy", "Streaming", "Games", "Telegram"};
    const char* zh[] = {"节点选择", "流媒体", "游戏", "电报"};
    // The second group is a URLTest group among selectors. The first has seven members and the
    // others five, so the blocks differ in height.
    for (int i = 0; i < 4; ++i)
        groups.push_back(sampleGroup(sampleText(context, en[i], zh[i]), i == 1 ? GroupType::URLTest : GroupType::Selector,
                               sampleRegionProxies(context, i == 0 ? 7 : 5)));
    ProxiesStyleProps style;
    style.type = ProxiesType::list;
    style.iconStyle = iconStyle;
    // Selects the third member of the first group. The groups are copied again, since their names
    // are still needed.
    StateContainer* state = sampleProxiesState(window, groups, style, {{groups[0].name, groups[0].all[2].name}});
    state->attachTo(window);
    // One group folded.
    OrderedSet<std::string> unfolded;
    // groups[2] is the one left out. sampleProxiesState() unfolds every group, so the set has to
    // be replaced, not added to.
    unfolded.insert(groups[0].name);
    unfolded.insert(groups[1].name);
    unfolded.insert(groups[3].name);
    // Works on a copy of the current profile, so id and selection are kept and only the unfolded
    // set changes. Storing it before the list view is created makes the first layout use it.
    Profile profile = *state->read(currentProfileProvider);
    profile.unfoldSet = unfolded;
    state->holder(profilesProvider).setState({profile});
    sampleDelay(*state, groups[0].all[0].name, 91);
    sampleDelay(*state, groups[0].all[1].name, 640);
    auto* list = new ProxiesListView(*state, window, &FrameClock::current());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    window->show();
    // Long enough for the fold chevrons to finish turning to their states.
    context.advance(std::chrono::milliseconds(400));
    if (pushed && list->layoutTable().headerOffsets.size() > 1) {
        // Mid-push: the next header is half a header away from the top.
        const double next = list->layoutTable().headerOffsets[1];
        // With the second header at 300 and a header height of 60, for example, the list goes to
        // 270 and that header sits 30 below the top, overlapping the lower half of the pinned one.
        // The check above makes sure a second header exists.
        list->jumpTo(next - listHeaderHeight() / 2);
    }
    // Time for the view to settle after the jump; without a jump it only lengthens the wait.
    context.advance(std::chrono::milliseconds(400));
    return window;
}

}  // namespace tessarin::gallery
