// The profile list with its cards and a card's menu open, the sort sheet,
// the add sheet, the edit page with its field messages, and the preview.

#include "scenes.h"

#include "common/app_path.h"
#include "l10n/l10n.h"
#include "pages/editor_page.h"
#include "pages/sheet.h"
#include "providers/container/state_container.h"
#include "providers/database/profiles.h"
#include "providers/global_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/edit_profile_view.h"
#include "views/profiles/profile_item.h"
#include "views/profiles/profiles_view.h"
#include "widgets/dialog_field.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/popup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// Serves twice: as the content of the profile files written by host() and as the text of the
// preview. The group lists the proxy by name and the rule names the group, so a rename has to be
// made in each place.
constexpr const char* kSample =
    "mixed-port: 7890\nmode: rule\nproxies:\n  - {name: \"Hong Kong 01\", type: ss, server: hk1.example.com, port: 443}\n"
    "proxy-groups:\n  - {name: Proxy, type: select, proxies: [\"Hong Kong 01\"]}\nrules:\n  - MATCH,Proxy\n";

// Four profiles that differ in what a card has to show: subscription figures, a name too long for
// its line, no address, and neither name nor update time. The ids are set by hand because other
// code here looks profiles up by them.
std::vector<Profile> sampleProfiles(const SceneContext& context) {
    const bool zh = context.language.startsWith(QStringLiteral("zh"));
    const DateTime now = DateTime::now();
    std::vector<Profile> out;
    Profile service = Profile::normal(zh ? "Tessarin 订阅" : "Tessarin subscription",
                                      "https://sub.example.com/s/abcdef");
    // host() makes this id the current profile and the menu moment looks its card up by it.
    service.id = 101;
    service.lastUpdateDate = now.add(-std::chrono::minutes(90));
    // A shift by 30 turns GiB into bytes. 12LL << 30 is 12884901888, too large for a 32-bit int,
    // hence the LL.
    service.subscriptionInfo = SubscriptionInfo{12LL << 30, 48LL << 30, 200LL << 30, 1893456000};
    out.push_back(service);
    Profile office = Profile::normal(zh ? "办公室规则（很长的名字会在这里被截断）" : "Office rules with a long name cut at the end",
                                     "https://example.org/profile.yaml");
    office.id = 102;
    // 24 * 3 is 72 hours; with 90 minutes above and 30 seconds below, the cards show ages in three
    // different ranges.
    office.lastUpdateDate = now.add(-std::chrono::hours(24 * 3));
    out.push_back(office);
    Profile local = Profile::normal(zh ? "本地文件" : "Local file");
    local.id = 103;
    local.lastUpdateDate = now.add(-std::chrono::seconds(30));
    out.push_back(local);
    Profile bare = Profile::normal({}, "https://example.net/bare");
    // The id does not fit in 32 bits, so a narrowing anywhere on its way would show. host() writes
    // no file for this profile.
    bare.id = 7340123456789;
    out.push_back(bare);
    return out;
}

// Plain pointers into the tree under window; they are valid only as long as the window lives.
struct Host {
    QWidget* window;
    Navigator* navigator;
    ProfilesView* page;
    StateContainer* container;
};

// Sets up what the moments share, in a fixed order: language, paths and files on disk, then the
// state container, and last the page that reads them.
Host host(const SceneContext& context, int width) {
    // The result is dereferenced here, so context.language has to be a setting that fromSetting
    // can read.
    AppLocalizations::load(*Locale::fromSetting(context.language));
    // A scratch home for the profile files the pages read.
    static QTemporaryDir home;
    // All three directories lie in one temporary directory. It is static, so the files stay in
    // place after this call and are removed when the program ends normally.
    AppPath::Dirs dirs{home.filePath(QStringLiteral("home")), home.filePath(QStringLiteral("downloads")),
                       home.filePath(QStringLiteral("tmp"))};
    QDir().mkpath(dirs.home);
    // Has to come before the loop, which asks appPath() for the file paths.
    installAppPath(std::make_unique<AppPath>(dirs));
    // These ids have to match sampleProfiles(). Truncate lets a second scene write over the files
    // of the first; a file that cannot be opened is skipped.
    for (const auto id : {101, 102, 103}) {
        const QString path = appPath().getProfilePath(std::int64_t(id));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(kSample);
    }

    auto* window = new QWidget;
    window->setFixedSize(width, 640);
    auto profiles = sampleProfiles(context);
    // The window is the container's parent and frees it. The profiles come from the override, so
    // the list is there from the first read.
    auto* container = new StateContainer({profilesProvider.overrideWithValue(profiles)}, window);
    // The size and the current profile are set before the page is built, so its first layout
    // already uses them.
    container->holder(viewSizeProvider).setState(Size{double(width), 640});
    container->holder(currentProfileIdProvider).setState(std::int64_t(101));
    ProfilesViewPorts ports;
    ports.scheduler = context.scheduler;
    auto* page = new ProfilesView(*container, ports);
    auto* navigator = new Navigator(page);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    window->resize(width, 640);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // About one frame at 60 Hz, so the page has been through a first pass before a moment acts on
    // it.
    context.advance(std::chrono::milliseconds(16));
    return {window, navigator, page, container};
}

}  // namespace

// Builds the page through host() and then drives it to the wanted moment through its own methods.
// Each step that opens something is followed by an advance, so the returned window is not caught
// halfway through opening.
QWidget* buildProfilesScene(const SceneContext& context, ProfilesMoment moment) {
    const int width = moment == ProfilesMoment::list || moment == ProfilesMoment::menu ? 900 : 1000;
    Host h = host(context, width);
    switch (moment) {
        case ProfilesMoment::list: break;
        case ProfilesMoment::menu: {
            if (ProfileItem* item = h.page->itemFor(101)) {
                item->menuBox()->open();
                context.advance(std::chrono::milliseconds(400));
                // The menu's page is reached through the route, which is there only after open().
                // The index 3 picks the fourth menu entry, the one with a submenu, and so depends
                // on the order of menuItems().
                if (auto* menu = qobject_cast<CommonPopupMenu*>(item->menuBox()->route()->page())) {
                    menu->list()->openSubMenu(item->menuItems()[3]);
                    context.advance(std::chrono::milliseconds(400));
                }
            }
            break;
        }
        case ProfilesMoment::sort:
            h.page->showSortSheet();
            context.advance(std::chrono::milliseconds(400));
            break;
        case ProfilesMoment::add:
            h.page->showAddSheet();
            context.advance(std::chrono::milliseconds(400));
            break;
        case ProfilesMoment::edit: {
            Profile edited = sampleProfiles(context)[0];
            h.page->editProfile(h.page, edited);
            context.advance(std::chrono::milliseconds(400));
            // The edit view is created by editProfile() and not returned, so it is searched for
            // under the window.
            if (auto* view = h.window->findChild<EditProfileView*>()) {
                // Each value is meant to fail its field's check: an empty name, an address without
                // a scheme and an interval that is not a whole number. handleConfirm() below then
                // brings up the messages.
                view->nameField()->setText(QString());
                view->urlField()->setText(QStringLiteral("sub.example.com/no-scheme"));
                view->intervalField()->setText(QStringLiteral("1.5"));
                (void)view->handleConfirm();
            }
            context.advance(std::chrono::milliseconds(16));
            break;
        }
        case ProfilesMoment::preview: {
            EditorPageParams params;
            // realLabel() gives the title that the profile itself would show, here that of the
            // first sample.
            params.title = QString::fromStdString(sampleProfiles(context)[0].realLabel());
            params.content = QString::fromUtf8(kSample);
            params.languages = {Language::yaml};
            (void)h.navigator->push<QVariant>(std::make_unique<CommonDesktopRoute>(new EditorPage(params, {})));
            context.advance(std::chrono::milliseconds(400));
            break;
        }
    }
    return h.window;
}

}  // namespace tessarin::gallery
