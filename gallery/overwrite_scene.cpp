// The override editor page in each mode (the custom one with the quick-fill
// banner), the scripts page with a selection, and the code editor it opens
// for a script.

#include "scenes.h"

#include "common/app_path.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "providers/container/state_container.h"
#include "providers/database/profiles.h"
#include "providers/database/proxy_groups.h"
#include "providers/database/rules.h"
#include "providers/database/scripts.h"
#include "providers/derived/overwrite_state.h"
#include "views/config/scripts_view.h"
#include "views/profiles/overwrite/custom_proxy_groups_view.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "views/profiles/overwrite/overwrite_view.h"
#include "views/profiles/overwrite/proxy_group_editor.h"
#include "database/database.h"
#include "pages/home_state_port.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// Builds the override editor, proxy group, scripts and code editor pictures from fixed sample
// data. overwriteHost prepares the surroundings: language, script file, a Navigator and a
// StateContainer whose providers are overridden. buildOverwriteScene then pushes the page for the
// moment and calls its handlers until it reaches the wanted state, advancing the scene clock after
// each step. Ids tie the parts together: the per-profile overrides are keyed by this profile id,
// and script 501 is the one with a file on disk. The returned scene widget owns the navigator and
// the container.
constexpr std::int64_t kOverwriteProfile = 1;

// User content, the same in every language.
std::vector<Script> sampleScripts() {
    std::vector<Script> out;
    // Ids follow the label order: 501, 502, 503. Script 501 is selected and opened in the editor,
    // while 502 is the one the sample profile refers to, so a new label belongs at the end.
    std::int64_t id = 501;
    for (const char* label : {"Fallback group", "Strip ads", "流媒体分流"}) {
        Script s;
        s.id = id++;
        s.label = label;
        out.push_back(s);
    }
    return out;
}

// The rule's target, Proxy, is one of the two groups added here, so the sample config is
// consistent in itself.
ClashConfig overwriteSampleConfig() {
    ClashConfig config;
    for (const char* name : {"Proxy", "Media"}) {
        ProxyGroup group;
        group.name = name;
        config.proxyGroups.push_back(group);
    }
    config.rules.push_back(Rule::parse("DOMAIN-SUFFIX,example.com,Proxy"));
    return config;
}

// Plain pointers without ownership: the navigator and the container are children of scene and go
// when it is deleted.
struct OverwriteHost {
    QWidget* scene;
    Navigator* navigator;
    StateContainer* container;
};

OverwriteHost overwriteHost(const SceneContext& context, OverwriteType type, std::optional<std::int64_t> scriptId) {
    // Runs before any widget is built, so that their texts come out in the scene's language. The
    // setting has to name a known locale, since the result is dereferenced directly.
    AppLocalizations::load(*Locale::fromSetting(context.language));
    // A scratch home for the script file the editor reads.
    static QTemporaryDir home;
    AppPath::Dirs dirs{home.filePath(QStringLiteral("home")), home.filePath(QStringLiteral("downloads")),
                       home.filePath(QStringLiteral("tmp"))};
    QDir().mkpath(dirs.home);
    // Must precede the appPath() call below, which works out the script's location from these
    // folders. The temporary folder is static, so later builds in the same process use it again.
    installAppPath(std::make_unique<AppPath>(dirs));
    const QString path = appPath().getScriptPath(std::int64_t(501));
    // QFile::open does not create missing folders, so the script's folder is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Truncating makes a repeated build write the same text again rather than add to it. The file
    // closes when this function returns, so the whole script is on disk before the editor reads
    // it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("const main = (config) => {\n  config[\"proxy-groups\"].push({\n    name: \"Fallback\",\n"
                   "    type: \"fallback\",\n    proxies: [\"DIRECT\"],\n  });\n  return config;\n}");

    auto* scene = new QWidget;
    scene->setFixedSize(560, 640);
    auto* layout = new QVBoxLayout(scene);
    layout->setContentsMargins(0, 0, 0, 0);
    // The navigator first, the container after it: the pages go before the
    // container they watch.
    auto* navigator = new Navigator(new QWidget, scene);
    layout->addWidget(navigator);
    Profile profile = Profile::normal("Sample", "https://example.net/sub");
    // Has to match the key of the per-profile overrides below, or the pages would look up another
    // profile's data.
    profile.id = kOverwriteProfile;
    profile.overwriteType = type;
    profile.scriptId = scriptId;
    using Rules = AsyncValue<std::vector<Rule>>;
    using Count = AsyncValue<std::int64_t>;
    // The three groups cover different cases: Own has an icon and refers to the group Streaming,
    // Streaming lists a proxy called Gone that nothing in the sample defines, and Fallback lists
    // no proxies.
    ProxyGroup own;
    own.id = 11;
    own.name = "Own";
    own.proxies = std::vector<std::string>{"Streaming", "DIRECT"};
    own.icon = "https://cdn.example/own.png";
    ProxyGroup broken;
    broken.id = 12;
    broken.name = "Streaming";
    broken.type = GroupType::URLTest;
    broken.proxies = std::vector<std::string>{"Gone"};
    ProxyGroup last;
    last.id = 13;
    last.name = "Fallback";
    last.type = GroupType::Fallback;
    Rule added = Rule::parse("DOMAIN-SUFFIX,ads.example.com,REJECT");
    added.id = 1;
    // Each provider gets a ready value, so pages start with data instead of a loading state. The
    // counts are overridden separately from the lists, so a change to the groups does not change
    // the group count.
    auto* container = new StateContainer(
        {profilesProvider.overrideWithValue({profile}),
         scriptsProvider.overrideWithValue(AsyncValue<std::vector<Script>>::data(sampleScripts())),
         globalRulesProvider.overrideWithValue(Rules::data({})),
         profileAddedRulesProvider(kOverwriteProfile).overrideWithValue(Rules::data({added})),
         profileDisabledRuleIdsProvider(kOverwriteProfile)
             .overrideWithValue(AsyncValue<std::vector<std::int64_t>>::data({})),
         profileCustomRulesProvider(kOverwriteProfile).overrideWithValue(Rules::data({})),
         proxyGroupsProvider(kOverwriteProfile)
             .overrideWithValue(AsyncValue<std::vector<ProxyGroup>>::data({own, broken, last})),
         proxyGroupsCountProvider(kOverwriteProfile).overrideWithValue(Count::data(1)),
         customRulesCountProvider(kOverwriteProfile).overrideWithValue(Count::data(0)),
         clashConfigProvider(kOverwriteProfile)
             .overrideWithValue(AsyncValue<ClashConfig>::data(overwriteSampleConfig()))},
        scene);
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    layout->activate();
    return {scene, navigator, container};
}

}  // namespace

QWidget* buildOverwriteScene(const SceneContext& context, OverwriteMoment moment) {
    // Only the script and custom moments change the profile's type. The group, icon, scripts and
    // editor moments all run on a standard profile, because they push their page directly.
    const OverwriteType type = moment == OverwriteMoment::script   ? OverwriteType::script
                               : moment == OverwriteMoment::custom ? OverwriteType::custom
                                                                   : OverwriteType::standard;
    OverwriteHost h = overwriteHost(context, type, std::int64_t(502));
    // Pushes a page and lets 400 ms pass on the scene clock, so the route's transition is over
    // before the next step touches the page.
    auto push = [&](QWidget* page) {
        (void)h.navigator->push<QVariant>(BaseNavigator::routeFor(page, false));
        context.advance(std::chrono::milliseconds(400));
    };
    switch (moment) {
        case OverwriteMoment::standard:
        case OverwriteMoment::script:
        case OverwriteMoment::custom: {
            RuleListOptions options;
            options.scheduler = context.scheduler;
            push(new OverwriteView(*h.container, kOverwriteProfile, options));
            break;
        }
        case OverwriteMoment::groups:
        case OverwriteMoment::groupSide:
        case OverwriteMoment::groupBottomMid:
        case OverwriteMoment::icon: {
            // The icon history lives in a scratch database.
            static QTemporaryDir data;
            // Installed before the view is created. The folder is static, so a later scene opens
            // the same database file and can find what an earlier one stored.
            installDatabase(std::make_unique<Database>(data.filePath(QStringLiteral("gallery.sqlite"))));
            auto* port = new LocalHomeState({}, h.scene);
            // The width is told to the port, not measured: the scene is 560 wide in each case, yet
            // groupBottomMid reports 400 and the others 900.
            port->setViewWidth(moment == OverwriteMoment::groupBottomMid ? 400 : 900);
            setHomeStatePort(port);
            // The global port is a bare pointer to a child of the scene. Clearing it on
            // destruction keeps it from dangling once the scene is deleted.
            QObject::connect(port, &QObject::destroyed, [] { setHomeStatePort(nullptr); });
            auto* page = new CustomProxyGroupsView(*h.container, kOverwriteProfile);
            push(page);
            // Each moment goes one step deeper and stops where its picture is complete: the list,
            // then the group editor, then the icon page inside that editor.
            if (moment == OverwriteMoment::groups) break;
            // Index 1 is the Streaming group with the undefined proxy. The sample needs at least
            // two groups, as at(1) throws on a shorter list.
            page->handleEditProxyGroup(h.container->read(proxyGroupsProvider(kOverwriteProfile)).valueOr({}).at(1));
            context.advance(std::chrono::milliseconds(400));
            if (moment == OverwriteMoment::groupSide) break;
            auto* sheet = h.scene->findChild<NestedSheet*>();
            // The editor is the first route of the sheet's own navigator. If the sheet or the
            // editor is not found, the scene is returned as it stands.
            auto* editor = sheet ? qobject_cast<EditProxyGroupView*>(sheet->navigator()->routeAt(0)->page()) : nullptr;
            if (!editor) break;
            editor->showIconEdit();
            // groupBottomMid stops at 160 ms to catch the icon page partway through its
            // transition, while icon waits the full 400 ms.
            context.advance(std::chrono::milliseconds(moment == OverwriteMoment::icon ? 400 : 160));
            break;
        }
        case OverwriteMoment::scripts:
        case OverwriteMoment::editor: {
            auto* page = new ScriptsView(*h.container);
            push(page);
            if (moment == OverwriteMoment::scripts) {
                page->handleSelected(501);
                context.advance(std::chrono::milliseconds(400));
                break;
            }
            // The script's text is read on a worker: wait for it in real time,
            // so the editor is pushed before the picture is taken.
            const QFuture<void> opened = page->handleToEditor(501);
            // Uses 501 because that is the script overwriteHost wrote to disk. After 5 seconds the
            // wait is given up and the scene is returned with whatever it shows.
            QDeadlineTimer deadline(5000);
            while (!opened.isFinished() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Ten steps of 50 ms make 500 ms in all. Going in small steps gives anything started
            // during one step time to run in the next ones.
            for (int i = 0; i < 10; ++i) context.advance(std::chrono::milliseconds(50));
            break;
        }
    }
    // The scene has no parent, so the caller has to delete it, which also takes down the pages,
    // the container and the home state port.
    return h.scene;
}

}  // namespace tessarin::gallery
