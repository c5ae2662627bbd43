// The profile list, its cards and menus, update-all, sort, delete and
// export, and the preview, against the real core and the panel.
#include "profile_views_fixture.h"

#include "accel/subscription/subscription_ports.h"
#include "accel/subscription/subscription_service.h"
#include "common/shared_preferences.h"
#include "database/profiles_dao.h"
#include "pages/editor_page.h"
#include "pages/navigation_items.h"
#include "pages/placeholder_page.h"
#include "providers/runtime/view_holders.h"
#include "views/profiles/preview_profile_view.h"
#include "views/profiles/profile_item.h"
#include "views/connections/connections_view.h"
#include "views/dashboard/dashboard_view.h"
#include "views/connections/requests_view.h"
#include "views/logs/logs_view.h"
#include "views/proxies/proxies_view.h"
#include "views/resources/resources_view.h"
#include "views/standard_pages.h"
#include "views/tools_view.h"
#include "views/profiles/profiles_view.h"
#include "widgets/card.h"
#include "widgets/null_status.h"
#include "views/profiles/profile_grid.h"
#include "widgets/null_status.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Holds one list page at a time and, for the sync tests, a subscription service with its own
// preferences. The page may call into that service, so it has to be destroyed first.
class ProfilesViewTest : public test::ProfileViewsTest {
protected:
    void TearDown() override {
        view.reset();
        // The installed preferences are global; taking them back keeps this test's values out of
        // the next one.
        installSharedPreferences(std::nullopt);
        test::ProfileViewsTest::TearDown();
    }
    // Builds a new page and drops the previous one, so an earlier reference is no longer valid.
    // The clipboard and the scheduler are set here whatever the caller passed; the other ports are
    // kept as given.
    ProfilesView& page(ProfilesViewPorts ports = {}) {
        ports.clipboard = &clipboard;
        ports.scheduler = &scheduler;
        view = std::make_unique<ProfilesView>(*container, std::move(ports));
        // The page counts as shown and is laid out, but no window appears on the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(900, 700);
        view->show();
        return *view;
    }
    // Takes one level of a menu; the entries below "More" are checked by passing its subItems.
    static std::vector<std::string> labels(const std::vector<PopupMenuItemData>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.label);
        return out;
    }
    // The service's own profile is the one the subscription import remembers.
    SubscriptionService& subscriptions(std::int64_t serviceProfileId) {
        prefs = SharedPreferences::load(home.file(QStringLiteral("shared_preferences.json")));
        installSharedPreferences(QtFuture::makeReadyFuture(prefs));
        // The id decides which profile counts as the service's own, so it is stored before the
        // service is built. With 1 that is profile 1; with 99, an id no profile here has, every
        // profile is a third party's.
        EXPECT_TRUE(test::waitFor(prefs->setInt(SubscriptionService::kProfileIdKey, serviceProfileId)));
        service_ = std::make_unique<SubscriptionService>(applicationSubscriptionPorts(*container, request));
        return *service_;
    }
    ProfilesViewPorts syncPorts(SubscriptionService& s) {
        ProfilesViewPorts ports;
        // Keeps a reference to the service, which must therefore live as long as the page that
        // gets these ports.
        ports.updateProfileWithLatestUrl = [&s](const Profile& p) { return s.updateProfileWithLatestUrl(p); };
        return ports;
    }

    std::shared_ptr<SharedPreferences> prefs;
    std::unique_ptr<SubscriptionService> service_;
    std::unique_ptr<ProfilesView> view;
};

TEST_F(ProfilesViewTest, ColumnsFollowTheContentWidth) {
    auto& v = page();
    // The rows fit one column per full 280 of width and never fewer than one: 559 gives one, 560
    // is 2 x 280 and gives two, 1200 has room for four, and 279 still gets one.
    for (const auto& [width, columns] : std::vector<std::pair<double, int>>{{279, 1}, {559, 1}, {560, 2}, {1200, 4}}) {
        // The width comes from the provider, so the page itself is not resized.
        container->holder(viewSizeProvider).setState(Size{width, 800});
        drain();
        EXPECT_EQ(v.grid()->columns(), columns) << width;
    }
}

TEST_F(ProfilesViewTest, CardsFollowTheListAndMarkTheCurrentProfile) {
    auto& v = page();
    drain();
    // The one card is the base fixture's profile 1, which is also the current one.
    ASSERT_EQ(v.items().size(), 1u);
    EXPECT_TRUE(v.itemFor(1)->isSelected());
    EXPECT_NE(v.updateAllButton(), nullptr);

    Profile bare = urlProfile(2, subscriptionUrl());
    profiles().put(bare);
    drain();
    ASSERT_EQ(v.items().size(), 2u);
    EXPECT_EQ(v.itemFor(2)->titleText(), "2");  // a blank label shows the id
    v.itemFor(2)->card()->click();
    drain();
    // The click has to reach the provider as well as the cards, so both are checked, and the mark
    // must leave the old card.
    EXPECT_EQ(container->read(currentProfileIdProvider), std::optional<std::int64_t>(2));
    EXPECT_TRUE(v.itemFor(2)->isSelected());
    EXPECT_FALSE(v.itemFor(1)->isSelected());

    // Every kind of card gets the room its content asks for.
    Profile used = urlProfile(3, subscriptionUrl(), "used");
    // The usage figures and the update date give this card more to show than the bare one, so the
    // height check below covers different layouts.
    used.subscriptionInfo = SubscriptionInfo{1 << 20, 2 << 20, 100 << 20, 0};
    used.lastUpdateDate = DateTime::now();
    profiles().put(used);
    drain();
    ASSERT_EQ(v.items().size(), 3u);
    for (ProfileItem* item : v.items()) {
        // A card whose height depends on its width is asked for the height at its actual width;
        // the others go by their size hint. More room than wanted is fine, less would cut the
        // content off.
        const int wanted = item->hasHeightForWidth() ? item->heightForWidth(item->width()) : item->sizeHint().height();
        EXPECT_GE(item->height(), wanted) << item->titleText().toStdString();
    }

    // The spinner replaces the menu while the profile updates.
    container->holder(isUpdatingProvider("profile_2")).setState(true);
    // Read without drain(), so the card has to follow the provider at once.
    EXPECT_TRUE(v.itemFor(2)->isUpdating());
}

TEST_F(ProfilesViewTest, AnEmptyListShowsTheEmptyStateAndNoActions) {
    // Removes the base fixture's profile before the page is built, so the page starts out empty.
    container->holder(profilesProvider).setState({});
    auto& v = page();
    drain();
    EXPECT_TRUE(v.items().empty());
    EXPECT_EQ(v.updateAllButton(), nullptr);
    EXPECT_EQ(v.sortButton(), nullptr);
    // isVisibleTo() asks about the widget within the page, independent of whether the page's own
    // parents are visible.
    EXPECT_TRUE(v.emptyState()->isVisibleTo(&v));
}

TEST_F(ProfilesViewTest, TheMenuFollowsTheProfileType) {
    profiles().put(urlProfile(2, subscriptionUrl(), "sub"));
    drain();
    auto& v = page();
    drain();
    const auto fileMenu = v.itemFor(1)->menuItems();
    EXPECT_EQ(labels(fileMenu), (std::vector<std::string>{"Edit", "Preview", "More", "Delete"}));
    // "More" is entry 2 here but entry 3 in the URL menu below, where "Sync" comes before it.
    EXPECT_EQ(labels(fileMenu[2].subItems), (std::vector<std::string>{"Override", "Export file"}));
    EXPECT_TRUE(fileMenu[3].danger);
    // Without the override editor its entry is inert.
    EXPECT_FALSE(fileMenu[2].subItems[0].enabled());
    const auto urlMenu = v.itemFor(2)->menuItems();
    EXPECT_EQ(labels(urlMenu), (std::vector<std::string>{"Edit", "Preview", "Sync", "More", "Delete"}));
    EXPECT_EQ(labels(urlMenu[3].subItems), (std::vector<std::string>{"Override", "Copy link", "Export file"}));

    // Calls the entry's action directly, without opening the menu. Entry 1 is "Copy link", which a
    // file profile does not have.
    urlMenu[3].subItems[1].onPressed();
    EXPECT_EQ(clipboard.texts, std::vector<QString>{QString::fromStdString(getProfile(listed(), 2)->url)});
    EXPECT_EQ(notices.back(), "Copy success");
}

TEST_F(ProfilesViewTest, SyncOfAThirdPartySubscriptionUsesItsOwnUrl) {
    connectCore();
    const std::string url = subscriptionUrl();
    // Both profiles fetch the same path; the mirror=own query is what tells their requests apart
    // on the panel.
    Profile own = urlProfile(1, url + "?mirror=own", "service");
    Profile third = urlProfile(2, url, "third");
    // Takes the place of the base fixture's profile, which has the same id.
    profiles().put(own);
    profiles().put(third);
    writeProfileFile(1, kValid);
    drain();
    auto& v = page(syncPorts(subscriptions(1)));
    drain();
    // Requests made during the preparation must not count as part of the sync.
    panelServer->clearRequests();
    run(v.syncProfile(third));
    drain();
    // The message is read just when the check fails, and then the list is not empty, so front() is
    // valid.
    EXPECT_TRUE(dialogs.empty()) << dialogs.front().message;
    bool askedPanel = false;
    int ownFetches = 0;
    for (const auto& r : panelServer->requests()) {
        // A /user/ request would mean that the account was asked about a subscription that is not
        // the service's own.
        if (r.path.startsWith("/user/")) askedPanel = true;
        if (r.query.contains("mirror=own")) ++ownFetches;
    }
    EXPECT_FALSE(askedPanel);
    EXPECT_EQ(ownFetches, 0);
    // One fetch in all and none with mirror=own, so the single request was for the third party's
    // URL.
    EXPECT_EQ(subscriptionFetches(), 1);
    EXPECT_TRUE(getProfile(listed(), 2)->lastUpdateDate.has_value());
    EXPECT_EQ(getProfile(listed(), 2)->url, url);
    EXPECT_EQ(getProfile(listed(), 1)->url, own.url);
    EXPECT_EQ(profileFile(1), QByteArray(kValid));
}

TEST_F(ProfilesViewTest, UpdateAllRunsEverySubscriptionAndShowsTheFailuresTogether) {
    connectCore();
    profiles().put(urlProfile(2, subscriptionUrl(), "good"));
    profiles().put(urlProfile(3, missingUrl(), "gone"));
    drain();
    auto& v = page(syncPorts(subscriptions(99)));
    drain();
    // Started but not run yet, so that the flag and the second call can be checked while the first
    // is in progress.
    auto all = v.updateProfiles(listed());
    EXPECT_TRUE(v.isUpdatingAll());
    auto second = v.updateProfiles(listed());  // ignored while the first runs
    EXPECT_TRUE(second.isFinished());
    run(all);
    EXPECT_FALSE(v.isUpdatingAll());
    // One dialog for the whole run, not one per failure. The list holds three profiles: the file
    // profile 1 and the good subscription add nothing to it, so "gone" is the single entry.
    ASSERT_EQ(updatingDialogs.size(), 1u);
    ASSERT_EQ(updatingDialogs[0].size(), 1u);
    EXPECT_EQ(updatingDialogs[0][0].label, "gone");
    EXPECT_FALSE(updatingDialogs[0][0].message.empty());
    // The failure of one subscription does not undo the update of another.
    EXPECT_TRUE(getProfile(listed(), 2)->lastUpdateDate.has_value());
}

TEST_F(ProfilesViewTest, TheSortSheetStoresItsOrderOnlyOnSave) {
    profiles().put(urlProfile(2, subscriptionUrl(), "b"));
    profiles().put(urlProfile(3, subscriptionUrl(), "c"));
    drain();
    auto ids = [&] {
        std::vector<std::int64_t> out;
        for (const auto& p : listed()) out.push_back(p.id);
        return out;
    };
    // The starting order is read and not assumed; the expected order is built from it.
    const auto before = ids();
    {
        // This sheet is moved but destroyed without save(). The block ends its life before the
        // check, so a store on destruction would be noticed too.
        ReorderableProfilesSheet discarded(listed(), [&](std::vector<Profile> l) { profiles().reorder(std::move(l)); });
        discarded.move(0, 2);
    }
    drain();
    EXPECT_EQ(ids(), before);

    ReorderableProfilesSheet sheet(listed(), [&](std::vector<Profile> l) { profiles().reorder(std::move(l)); });
    sheet.move(0, 2);  // the first to the end: the final index
    sheet.save();
    drain();
    // The target index counts after the item has been taken out: moving 0 to 2 turns a, b, c into
    // b, c, a.
    const std::vector<std::int64_t> expected{before[1], before[2], before[0]};
    EXPECT_EQ(ids(), expected);
    // Stored with the orders 0, 1, 2 in the new sequence.
    const auto rows = await(database().get(database().profilesDao().query()));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i]);
        EXPECT_EQ(rows[i].order, std::optional<std::int64_t>(std::int64_t(i)));
    }
}

TEST_F(ProfilesViewTest, TheLastUpdateReadsHowLongAgo) {
    const DateTime now = DateTime::now();
    const struct {
        std::chrono::seconds ago;
        const char* text;
    } cases[] = {{45s, "Just now"}, {90min, "1 hour ago"}, {std::chrono::hours(24 * 400), "1 year ago"}};
    for (const auto& c : cases)
        EXPECT_EQ(LastUpdateTimeText::describe(now.add(-c.ago), now), QString::fromUtf8(c.text)) << c.text;
    // A profile that was never updated gets an empty text.
    EXPECT_EQ(LastUpdateTimeText::describe(std::nullopt, now), QString());
}

TEST_F(ProfilesViewTest, DeleteAsksFirstAndExportSavesTheFileUnderItsLabel) {
    Profile doomed = urlProfile(2, subscriptionUrl(), "doomed");
    profiles().put(doomed);
    writeProfileFile(2, kValid);
    drain();
    auto& v = page();
    drain();

    // A path stands for a confirmed save dialog. The picker just records the bytes and writes
    // nothing there.
    picker.savedTo = home.file(QStringLiteral("exported.yaml"));
    run(v.exportFile(&v, doomed));
    ASSERT_EQ(picker.saves.size(), 1u);
    EXPECT_EQ(picker.saves[0].first, "doomed");
    EXPECT_EQ(picker.saves[0].second, QByteArray(kValid));
    EXPECT_EQ(notices.back(), "Export Success");
    notices.clear();
    // An empty result is the user's own choice, so it must cause neither a success nor an error
    // notice.
    picker.savedTo.reset();  // cancelled: nothing shown
    run(v.exportFile(&v, doomed));
    EXPECT_TRUE(notices.empty());
    // The exception's text comes out as the notice, without any addition.
    picker.saveFailure = "disk full";
    run(v.exportFile(&v, doomed));
    EXPECT_EQ(notices, std::vector<std::string>{"disk full"});

    // The first reply declines, so the profile has to survive; the second, queued after that,
    // confirms.
    answers.push_back(false);
    run(v.deleteProfile(doomed));
    drain();
    EXPECT_EQ(dialogs.back().message, "Are you sure you want to delete the current Profile?");
    EXPECT_TRUE(getProfile(listed(), 2).has_value());
    answers.push_back(true);
    run(v.deleteProfile(doomed));
    drain();
    EXPECT_FALSE(getProfile(listed(), 2).has_value());
}

TEST_F(ProfilesViewTest, ThePreviewShowsTheGeneratedConfigurationReadOnly) {
    connectCore();
    writeProfileFile(1, kValid);
    PreviewProfileView preview(*container, *getProfile(listed(), 1));
    // The page is still loading before its first frame, and frames come in this test when they are
    // asked for.
    EXPECT_TRUE(preview.editor()->isLoading());
    frames.frame();
    // The core generates the configuration in real time, so the loop polls while the clocks are
    // moved along.
    EXPECT_TRUE(test::waitUntil([&] {
        settle(10ms);
        return preview.isLoaded();
    }));
    EXPECT_TRUE(preview.editor()->isReadOnly());
    EXPECT_TRUE(preview.editor()->text().contains("MATCH,Proxy"));
    EXPECT_TRUE(preview.editor()->text().contains("mixed-port"));  // the user's core settings are merged

    // A profile the core cannot read: a notice and an empty editor.
    Profile missing = Profile::normal("missing");
    // No file is written for id 77, so the core has nothing to read for a profile that is in the
    // list.
    missing.id = 77;
    profiles().put(missing);
    drain();
    // Cleared so that the notice found at the end belongs to this preview.
    notices.clear();
    PreviewProfileView failed(*container, missing);
    frames.frame();
    EXPECT_TRUE(test::waitUntil([&] {
        settle(10ms);
        // Loaded means that the attempt is over, not that it succeeded; the empty text and the
        // notice tell the failure apart.
        return failed.isLoaded();
    }));
    EXPECT_TRUE(failed.editor()->text().isEmpty());
    EXPECT_TRUE(failed.editor()->isReadOnly());
    EXPECT_FALSE(notices.empty());
}

TEST_F(ProfilesViewTest, TheNavigationItemsBuildTheirPagesUntilTheBuildersAreTakenBack) {
    globalState().container.reset();
    // The pages take their container from the global state, so it has to point to this test's
    // container before one is built.
    globalState().container.set(container.get());
    // Builds a new page on each call and passes its ownership to the caller. The result is null
    // when no item has the label.
    auto built = [](PageLabel label) -> std::unique_ptr<QWidget> {
        for (const auto& item : navigation().getOriginalItems())
            if (item.label == label) return std::unique_ptr<QWidget>(item.builder());
        return nullptr;
    };
    installProfilesPage({});
    installLogsPage();
    installCorePages();
    installDashboardPage();
    installProxiesPage();
    installToolsPage();
    {
        // The block destroys these pages before the builders are taken back.
        auto profilesPage = built(PageLabel::profiles);
        auto logsPage = built(PageLabel::logs);
        EXPECT_NE(qobject_cast<ProfilesView*>(profilesPage.get()), nullptr);
        EXPECT_NE(qobject_cast<LogsView*>(logsPage.get()), nullptr);
        // The temporary owner lives until the end of the statement, so the cast result is valid
        // for the comparison and the page is gone right after it.
        EXPECT_NE(qobject_cast<ConnectionsView*>(built(PageLabel::connections).get()), nullptr);
        EXPECT_NE(qobject_cast<RequestsView*>(built(PageLabel::requests).get()), nullptr);
        EXPECT_NE(qobject_cast<ResourcesView*>(built(PageLabel::resources).get()), nullptr);
        EXPECT_NE(qobject_cast<DashboardView*>(built(PageLabel::dashboard).get()), nullptr);
        EXPECT_NE(qobject_cast<ProxiesView*>(built(PageLabel::proxies).get()), nullptr);
        EXPECT_NE(qobject_cast<ToolsView*>(built(PageLabel::tools).get()), nullptr);
    }
    // Once the root is gone its pages are placeholders again.
    clearStandardPages();
    // The same eight labels as above, so each installed builder is seen to be taken back.
    for (PageLabel label : {PageLabel::dashboard, PageLabel::profiles, PageLabel::logs, PageLabel::connections,
                            PageLabel::requests, PageLabel::resources, PageLabel::proxies, PageLabel::tools}) {
        auto page = built(label);
        auto* placeholder = qobject_cast<PlaceholderPage*>(page.get());
        // Stops the test here, because the next line uses the pointer.
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->label(), label);
    }
    // The global state must not keep pointing to a container that TearDown() is about to destroy.
    globalState().container.reset();
}

}  // namespace
}  // namespace tessarin
