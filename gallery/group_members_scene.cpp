// The member pages of a custom proxy group in a side sheet: both editors
// with an invalid row and a row mid-dismiss, both pickers with their
// headings, and the picker with nothing left to offer.

#include "scenes.h"

#include "l10n/l10n.h"
#include "providers/container/state_container.h"
#include "providers/database/proxy_groups.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/custom/group_members_editor.h"
#include "views/profiles/overwrite/custom/group_members_picker.h"
#include "widgets/buttons.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/scopes.h"

#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// The group rows, both provider overrides and the pages share this id. The overrides are keyed by
// it, so a page built with another id would not find the sample data.
constexpr std::int64_t kProfile = 1;

// Proxy types alternate with the counter: "香港 01" gets ss, "Tokyo 02" vmess, and so on to "Los
// Angeles 05" with ss. "Removed node" and "old-provider", used further down, are left out here on
// purpose, as that is what makes their rows invalid.
ClashConfig sampleConfig() {
    ClashConfig config;
    int i = 0;
    for (const char* name : {"香港 01", "Tokyo 02", "Singapore 03", "Frankfurt 04", "Los Angeles 05"})
        config.proxies.push_back(Proxy{name, i++ % 2 ? "vmess" : "ss", std::nullopt});
    for (const char* name : {"airport-main", "airport-backup", "local-file"}) config.proxyProviders.push_back(name);
    return config.withProxyTypeMap();
}

ProxyGroup customGroup(std::int64_t id, std::string name, GroupType type) {
    ProxyGroup group;
    group.id = id;
    group.profileId = kProfile;
    group.name = std::move(name);
    group.type = type;
    return group;
}

}  // namespace

QWidget* buildGroupMembersScene(const SceneContext& context, GroupMembersMoment moment) {
    // The result is dereferenced directly, so the context's language has to be a setting that
    // fromSetting can parse.
    AppLocalizations::load(*Locale::fromSetting(context.language));
    auto* scene = new QWidget;
    scene->setFixedSize(400, 720);
    auto* layout = new QVBoxLayout(scene);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet scope sits on the scene itself, above the navigator, so that pages pushed later
    // can find it. Its callback is empty, so a request to close the sheet leaves the scene
    // standing.
    SheetProvider::place(scene, SheetScopeValue{SheetType::sideSheet, [](std::optional<QVariant>) {}});
    auto* navigator = new Navigator(new QWidget, scene);
    layout->addWidget(navigator);

    const bool proxies = moment == GroupMembersMoment::proxiesEditor || moment == GroupMembersMoment::proxiesPicker ||
                         moment == GroupMembersMoment::pickerEmpty;
    const GroupMembersKind kind = proxies ? GroupMembersKind::proxies : GroupMembersKind::providers;
    ProxyGroup edited = customGroup(10, "Streaming", GroupType::Selector);
    if (moment == GroupMembersMoment::pickerEmpty)
        edited.proxies = std::vector<std::string>{"DIRECT", "Auto", "香港 01", "Tokyo 02", "Singapore 03",
                                                  "Frankfurt 04", "Los Angeles 05"};
    else if (proxies)
        edited.proxies = std::vector<std::string>{"DIRECT", "Auto", "香港 01", "Tokyo 02", "Removed node"};
    else
        edited.use = std::vector<std::string>{"airport-main", "old-provider", "local-file"};
    // The list takes a copy of the edited group, so its members must be filled in before this
    // point.
    const std::vector<ProxyGroup> stored = {edited, customGroup(11, "Auto", GroupType::URLTest),
                                            customGroup(12, "Fallback", GroupType::Fallback)};
    // Both lists are supplied as finished data, so the pages start without a loading state. The
    // second container builds on this one and adds only the group being edited.
    auto* root = new StateContainer(
        {clashConfigProvider(kProfile).overrideWithValue(AsyncValue<ClashConfig>::data(sampleConfig())),
         proxyGroupsProvider(kProfile).overrideWithValue(AsyncValue<std::vector<ProxyGroup>>::data(stored))},
        scene);
    auto* scope = new StateContainer(*root, {proxyGroupProvider.overrideWithValue(edited)}, scene);

    QWidget* page = nullptr;
    if (moment == GroupMembersMoment::proxiesEditor || moment == GroupMembersMoment::providersEditor)
        page = new GroupMembersEditor(*scope, kProfile, kind);
    else
        page = new GroupMembersPicker(*scope, kProfile, kind);
    (void)navigator->push<QVariant>(std::make_unique<CommonRoute>(page));
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    layout->activate();
    context.advance(std::chrono::milliseconds(400));
    // One row is half-way through its removal.
    if (auto* editor = qobject_cast<GroupMembersEditor*>(page)) {
        // Row 2 of the proxies is "香港 01" and row 0 of the providers is "airport-main". Both are
        // valid entries, so the invalid row stays whole beside the one that is leaving. A picker
        // fails the cast and skips this step.
        editor->row(proxies ? 2 : 0).remove->click();
        context.advance(std::chrono::milliseconds(180));
    }
    return scene;
}

}  // namespace tessarin::gallery
