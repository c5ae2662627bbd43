/*
 * Exercises adding, updating and deleting profiles end to end: downloads come from an HTTP server
 * inside the test process, file picks from a scripted dialog, and the core is a fake that records
 * its calls. Changes show in the container's holders first and reach the database later, so tests
 * use drain() or waitUntil() before they rely on both agreeing. Applying a profile is debounced on
 * a manual clock; tests read it as pending and cancel it. Notices and messages are caught through
 * presenters set on the global state.
 */
#include "providers/actions/profiles_action.h"

#include "common/app_path.h"
#include "common/net/request.h"
#include "core/profile_download.h"
#include "l10n/l10n.h"
#include "platform/picker.h"
#include "providers/app_services.h"
#include "providers/global_state.h"
#include "database/profiles_dao.h"
#include "providers/database/profiles.h"
#include "providers/holders_fixture.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "support/fake_core_operations.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kYaml = "proxies: []\nrules:\n  - MATCH,DIRECT\n";

// Serves "/sub?name=..." with a valid profile and records which names were
// fetched; "/missing" answers 404.
class SubscriptionServer {
public:
    SubscriptionServer() {
        // Runs on the test's own thread while its event loop spins, so fetched needs no lock, and
        // a request gets its answer only while a test is waiting.
        server_.route("/sub", [this](const QHttpServerRequest& request) {
            fetched.push_back(request.query().queryItemValue("name").toStdString());
            QHttpServerResponse response("text/yaml", QByteArray(kYaml));
            for (const auto& [name, value] : headers) response.addHeader(name, value);
            return response;
        });
        server_.route("/missing", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound); });
        // Port 0 lets the system pick a free one; the URLs below are built from the port it
        // returns.
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }
    std::string url(const std::string& name) const {
        return QStringLiteral("http://127.0.0.1:%1/sub?name=").arg(port_).toStdString() + name;
    }
    // Requests here are not recorded in fetched, so a failed download is seen by its effects
    // instead.
    std::string missing() const { return QStringLiteral("http://127.0.0.1:%1/missing").arg(port_).toStdString(); }

    std::vector<std::string> fetched;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

class ProfilesActionTest : public test::HolderTest {
protected:
    void SetUp() override {
        test::HolderTest::SetUp();
        AppServices s;
        s.scheduler = &scheduler;
        s.debouncer = &debouncer;
        s.core = &core;
        s.picker = &picker;
        s.profileFiles = &files;
        s.popToFirstRoute = [this] { ++pops; };
        container = std::make_unique<StateContainer>(
            std::vector<Override>{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s))});
        // The settings listener keeps these alive in the application.
        keep(profilesProvider);
        keep(currentProfileIdProvider);
        // The stored list's first reading lands before any change.
        drain();
        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { toasts.push_back(QString::fromStdString(text)); };
        presenters.message = [this](const std::optional<std::string>& title, const std::string& text) {
            messages.emplace_back(QString::fromStdString(title.value_or("")), QString::fromStdString(text));
        };
        globalState().setPresenters(std::move(presenters));
    }
    void TearDown() override {
        // The presenters capture this and are held by the global state, so they are cleared first.
        // The container follows while the members its services point to still exist, and the
        // language is reset because one test loads another.
        globalState().setPresenters({});
        container.reset();
        resetLocalizationForTesting();
        test::HolderTest::TearDown();
    }

    ProfilesAction& action() { return container->holder(profilesActionProvider); }
    Profiles& profiles() { return container->holder(profilesProvider); }
    std::vector<Profile> listed() { return container->read(profilesProvider); }
    std::optional<std::int64_t> currentId() { return container->read(currentProfileIdProvider); }
    // The stored rows, read past the holder.
    std::vector<Profile> stored() { return await(database().get(database().profilesDao().query())); }

    // The id is set by hand so that file paths and updating keys such as profile_1 are known in
    // advance.
    Profile urlProfile(std::int64_t id, const std::string& name, std::string label = {}) {
        Profile p = Profile::normal(std::move(label), server.url(name));
        p.id = id;
        return p;
    }
    // Writes the profile's file but no row: the caller passes the result to put(). The content is
    // flushed when the local QFile closes on return.
    Profile fileProfile(std::int64_t id, const std::string& label) {
        Profile p = Profile::normal(label);
        p.id = id;
        QDir().mkpath(appPath().profilesPath());
        QFile file(appPath().getProfilePath(id));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kYaml);
        return p;
    }

    // Waiting rethrows the future's failure, whose text is returned; a success returns a marker
    // that callers compare against.
    template <typename T>
    std::string failureOf(QFuture<T> future) {
        EXPECT_TRUE(test::waitFor(future));
        try {
            future.waitForFinished();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<no failure>";
    }

    // Members are built in this order, so each comes after the ones its initializer uses: the
    // debouncer after the scheduler, the picker after the dialogs, the files after the core and
    // the request.
    ManualScheduler scheduler;
    Debouncer debouncer{scheduler};
    test::FakeCoreOperations core;
    int pops = 0;
    std::vector<QString> toasts;
    std::vector<std::pair<QString, QString>> messages;  // title, text
    // The manual clock does not move on its own, so a requested apply stays pending until a test
    // cancels it or advances the time.
    bool applyPending() const { return debouncer.isPending(FunctionTag::applyProfile); }
    test::FakeFileDialogs dialogs;
    Picker picker{dialogs, appPath().downloadDirPath()};
    SubscriptionServer server;
    Request request{{[] { return std::string("tessarin-test/1"); }}};
    ProfileFiles files{[this](const QString& path) { return core.validateConfig(path); }, &request, {}};
};

TEST(ProfilesActionDue, AutomaticUpdateTakesOnlyDueUrlProfiles) {
    const DateTime now = DateTime::now();
    struct Case {
        const char* name;
        std::optional<std::chrono::hours> lastUpdatedAgo;
        bool autoUpdate;
        bool hasUrl;
        bool due;
    };
    // The limit lies somewhere between 23 and 25 hours; its exact edge is not tested. A missing
    // date counts as due, but an empty URL or a switched-off update rules a profile out whatever
    // its date.
    for (const auto& c : std::vector<Case>{{"23 h ago", 23h, true, true, false},
                                           {"25 h ago", 25h, true, true, true},
                                           {"never updated", std::nullopt, true, true, true},
                                           {"file profile", std::nullopt, true, false, false},
                                           {"auto update off", 25h, false, true, false}}) {
        Profile p = Profile::normal({}, c.hasUrl ? "http://127.0.0.1/sub" : "");
        p.autoUpdate = c.autoUpdate;
        if (c.lastUpdatedAgo) p.lastUpdateDate = now.add(-std::chrono::duration_cast<Duration>(*c.lastUpdatedAgo));
        EXPECT_EQ(ProfilesAction::isDue(p, now), c.due) << c.name;
    }
}

TEST_F(ProfilesActionTest, AutomaticPassDownloadsTheDueOnesAndGoesOnAfterAFailure) {
    const DateTime now = DateTime::now();
    Profile recent = urlProfile(1, "recent");
    recent.lastUpdateDate = now.add(-std::chrono::duration_cast<Duration>(23h));
    Profile stale = urlProfile(2, "stale");
    stale.lastUpdateDate = now.add(-std::chrono::duration_cast<Duration>(25h));
    Profile never = urlProfile(3, "never");
    Profile off = urlProfile(4, "off");
    off.autoUpdate = false;
    Profile broken = urlProfile(5, "broken");
    // Answers 404 and has no date, so it is due and is tried. Put after stale and never, it comes
    // before both in the reversed list, so their downloads prove that the pass went on.
    broken.url = server.missing();
    for (const auto& p : {recent, stale, never, off, broken, fileProfile(6, "local")}) profiles().put(p);

    test::LogCapture logs;
    auto pass = action().autoUpdateProfiles();
    ASSERT_TRUE(test::waitFor(pass));
    // The failure ends up in the log, not in the future of the pass.
    EXPECT_NO_THROW(pass.waitForFinished());
    drain();
    // List order is the reverse of the puts; the failing one did not stop the pass.
    EXPECT_EQ(server.fetched, (std::vector<std::string>{"never", "stale"}));
    EXPECT_TRUE(logs.containsLine("auto update"));
    for (const auto& p : listed()) {
        EXPECT_FALSE(container->read(isUpdatingProvider(p.updatingKey()))) << p.id;
        // Stale was dated 25 h back and never had no date; a time within the last minute shows
        // that the download set it.
        if (p.id == 2 || p.id == 3) {
            EXPECT_GT(*p.lastUpdateDate, now.add(-1min)) << p.id;
        }
    }
}

TEST_F(ProfilesActionTest, FirstProfileAddedBecomesCurrentWithoutAnApplyOfItsOwn) {
    ASSERT_TRUE(test::waitFor(action().addProfileFormURL(QString::fromStdString(server.url("first")))));
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1u; }));
    const Profile first = listed().front();
    EXPECT_EQ(currentId(), first.id);
    EXPECT_TRUE(QFileInfo::exists(appPath().getProfilePath(first.id)));
    EXPECT_FALSE(applyPending());  // the core manager sets it up on the id change
    EXPECT_EQ(pops, 1);
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::profiles);
    // A timer on the manual clock turns this flag off, so it stays on until the advance below,
    // even though the add has finished.
    EXPECT_TRUE(container->read(loadingProvider(LoadingTag::profiles)));
    scheduler.advance(1s);
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::profiles)));

    ASSERT_TRUE(test::waitFor(action().addProfileFormURL(QString::fromStdString(server.url("second")))));
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 2u; }));
    EXPECT_EQ(currentId(), first.id);
}

TEST_F(ProfilesActionTest, FailedAddsShowTheirErrorTitledAddProfileAndAddNothing) {
    ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("ru"))));
    for (const std::string& url : {server.missing(), std::string("ftp://files.example.com/profile.yaml")}) {
        messages.clear();
        // The error is read from the message presenter, not from the future. One URL answers 404,
        // the other has a scheme that is refused.
        ASSERT_TRUE(test::waitFor(action().addProfileFormURL(QString::fromStdString(url))));
        ASSERT_EQ(messages.size(), 1u) << url;
        EXPECT_EQ(messages.front().first, QString::fromUtf8("Добавить профиль"));
        EXPECT_FALSE(messages.front().second.isEmpty());
    }
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(currentId(), std::nullopt);
}

TEST_F(ProfilesActionTest, FileAndQrImportsAddWhatThePickerGives) {
    const QString picked = appPath().downloadDirPath() + "/office.yaml";
    QFile file(picked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kYaml);
    file.close();
    const QString empty = appPath().downloadDirPath() + "/empty.yaml";
    // Opening for writing creates the file with no content, and the temporary closes at once.
    QFile(empty).open(QIODevice::WriteOnly);

    // Cancelled and empty picks add nothing and leave the page alone.
    dialogs.choices = {std::nullopt, empty, picked};
    // Each pick takes the next choice: cancelled, then the empty file, then office.yaml.
    ASSERT_TRUE(test::waitFor(action().addProfileFormFile()));
    ASSERT_TRUE(test::waitFor(action().addProfileFormFile()));
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(pops, 0);
    ASSERT_TRUE(test::waitFor(action().addProfileFormFile()));
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1u; }));
    EXPECT_EQ(listed().front().label, "office.yaml");
    // One validation for three picks: the empty file did not reach the core.
    EXPECT_EQ(core.argumentsOf("validateConfig").size(), 1u);

    // A QR image that is not a code: the localized text as a toast.
    const QString notCode = appPath().downloadDirPath() + "/blank.png";
    QImage blank(120, 120, QImage::Format_Grayscale8);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(notCode, "PNG"));
    dialogs.choices = {notCode};
    ASSERT_TRUE(test::waitFor(action().addProfileFormQrCode()));
    // The whole list is compared, so this also shows that the cancelled and empty picks above
    // raised no toast.
    EXPECT_EQ(toasts, std::vector<QString>{AppLocalizations{}.pleaseUploadValidQrcode()});
    EXPECT_EQ(listed().size(), 1u);
}

TEST_F(ProfilesActionTest, DeletingTheCurrentProfileMovesToTheFirstLeftThenStopsAtTheLast) {
    for (std::int64_t id : {1, 2, 3}) profiles().put(fileProfile(id, "p" + std::to_string(id)));
    drain();
    container->holder(currentProfileIdProvider).setState(2);
    // Pins the order the next step depends on: with 1 at the front, the first one left after
    // deleting 2 is 1, not 3.
    ASSERT_EQ(listed().front().id, 1);

    ASSERT_TRUE(test::waitFor(action().deleteProfile(2)));
    drain();  // the watched list catches up with the writes
    EXPECT_EQ(currentId(), 1);
    EXPECT_EQ(core.count("resetTraffic"), 0);  // the proxy keeps running
    // The file goes once the row is gone; the core is asked for the providers folder.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(appPath().getProfilePath(2)); }));
    EXPECT_TRUE(test::waitUntil([&] { return core.count("deleteFile") == 1; }));
    EXPECT_EQ(core.argumentsOf("deleteFile"), std::vector<std::string>{appPath().getProvidersDirPath(2).toStdString()});

    ASSERT_TRUE(test::waitFor(action().deleteProfile(3)));  // not current: nothing else changes
    drain();  // the watched list catches up with the writes
    EXPECT_EQ(currentId(), 1);
    ASSERT_TRUE(test::waitFor(action().deleteProfile(1)));
    // With no profile left the selection is cleared, and this is the one deletion of the three
    // that resets the traffic.
    EXPECT_EQ(currentId(), std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return core.count("resetTraffic") == 1; }));  // stopped
    drain();
    EXPECT_TRUE(stored().empty());
}

TEST_F(ProfilesActionTest, ADeletionTheDatabaseRefusesKeepsTheProfilesFile) {
    profiles().put(fileProfile(7, "kept"));
    drain();
    // Installed after the drain, so the put above is already stored and only the deletion is
    // refused.
    failWrites("profiles", "DELETE");
    test::LogCapture logs;
    auto deletion = action().deleteProfile(7);
    EXPECT_TRUE(listed().empty());  // gone from the list at once
    EXPECT_NE(failureOf(deletion), "<no failure>");
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 1u; }));  // read back from the store
    EXPECT_TRUE(QFileInfo::exists(appPath().getProfilePath(7)));
    // Files are removed after the row, so a refused deletion must not reach the core either.
    EXPECT_EQ(core.count("deleteFile"), 0);
}

TEST_F(ProfilesActionTest, ClearEffectOfAProfileWithoutAFileStillAsksTheCore) {
    auto cleared = action().clearEffect(42);
    ASSERT_TRUE(test::waitFor(cleared));
    EXPECT_NO_THROW(cleared.waitForFinished());
    EXPECT_EQ(core.argumentsOf("deleteFile"), std::vector<std::string>{appPath().getProvidersDirPath(42).toStdString()});
}

TEST_F(ProfilesActionTest, UpdatesKeepTheLabelClearTheFlagAndApplyOnlyTheCurrent) {
    // Sent with each /sub answer from here on. The name fills in an empty label, as for profile 2,
    // but does not replace "Mine".
    server.headers = {{"Content-Disposition", "attachment; filename=\"server-name.yaml\""}};
    profiles().put(urlProfile(1, "labelled", "Mine"));
    profiles().put(urlProfile(2, "bare"));
    drain();
    container->holder(currentProfileIdProvider).setState(1);
    // Counts the flag's changes, because both are over by the time the test can read it and a read
    // sees just the last value.
    const int& flagTold = keep(isUpdatingProvider("profile_1"));

    ASSERT_TRUE(test::waitFor(action().updateProfile(getProfile(listed(), 1).value(), true)));
    drain();  // the watched list catches up with the writes
    EXPECT_GE(flagTold, 2);  // on, then off
    EXPECT_FALSE(container->read(isUpdatingProvider("profile_1")));
    EXPECT_EQ(getProfile(listed(), 1)->label, "Mine");
    EXPECT_TRUE(applyPending());
    // Cleared by hand, or the check after the update of profile 2 would see the apply left over
    // from profile 1.
    debouncer.cancel(FunctionTag::applyProfile);

    ASSERT_TRUE(test::waitFor(action().updateProfile(getProfile(listed(), 2).value())));
    drain();  // the watched list catches up with the writes
    EXPECT_EQ(getProfile(listed(), 2)->label, "server-name.yaml");
    EXPECT_FALSE(applyPending());

    // A failed download: the old URL, file and date stay; the new URL is
    // never stored without content from it.
    const auto before = getProfile(listed(), 2).value();
    Profile edited = before;
    edited.url = server.missing();
    keep(isUpdatingProvider("profile_2"));
    EXPECT_NE(failureOf(action().updateProfile(edited, true)), "<no failure>");
    drain();  // the watched list catches up with the writes
    EXPECT_FALSE(container->read(isUpdatingProvider("profile_2")));
    EXPECT_EQ(getProfile(listed(), 2)->url, before.url);
    EXPECT_EQ(getProfile(listed(), 2)->lastUpdateDate, before.lastUpdateDate);

    // A new URL that downloads is stored with its content.
    edited.url = before.url + "?again";
    // The address now ends in /sub?name=bare?again: still the /sub route, with the extra text in
    // the name, so it downloads while differing from the stored URL.
    ASSERT_TRUE(test::waitFor(action().updateProfile(edited)));
    drain();
    EXPECT_EQ(getProfile(listed(), 2)->url, edited.url);
}

TEST_F(ProfilesActionTest, SetProfileAndAutoApplyAppliesOnlyTheCurrentProfile) {
    profiles().put(fileProfile(1, "a"));
    profiles().put(fileProfile(2, "b"));
    drain();
    container->holder(currentProfileIdProvider).setState(1);
    Profile renamed = getProfile(listed(), 2).value();
    renamed.label = "renamed";
    // Profile 2 is not current (1 is), so the change is kept without an apply. The list shows it
    // at once, with no drain().
    action().setProfileAndAutoApply(renamed);
    EXPECT_FALSE(applyPending());
    EXPECT_EQ(getProfile(listed(), 2)->label, "renamed");
    // Nothing in this profile changed, yet being the current one is enough to leave an apply
    // pending.
    action().setProfileAndAutoApply(getProfile(listed(), 1).value());
    EXPECT_TRUE(applyPending());
    debouncer.cancel(FunctionTag::applyProfile);
}

TEST_F(ProfilesActionTest, AnUnchangedSelectionIsNotWritten) {
    Profile p = fileProfile(1, "a");
    p.selectedMap = {{"Select", "HK"}};
    profiles().put(p);
    drain();
    action().updateCurrentSelectedMap("Select", "JP");  // no current profile: nothing
    container->holder(currentProfileIdProvider).setState(1);
    // Any write of the row now fails and is reported, so a write cannot hide.
    failWrites("profiles", "UPDATE");
    failWrites("profiles", "INSERT");
    {
        test::LogCapture logs;
        // HK is already the stored choice for Select, so no write may follow; drain() gives a
        // wrong one time to fail and be logged.
        action().updateCurrentSelectedMap("Select", "HK");
        drain();
        EXPECT_TRUE(logs.lines().empty());
        EXPECT_TRUE(logs.records().empty());
    }
    {
        // The same watch sees a real change being written.
        test::LogCapture logs;
        action().updateCurrentSelectedMap("Select", "US");
        drain();
        // A failure may show up as a line or as a record; either is enough here, while the block
        // above requires both to be empty.
        EXPECT_FALSE(logs.lines().empty() && logs.records().empty());
    }
    // Writes work again from here; otherwise JP would be refused as US was.
    healWrites();
    action().updateCurrentSelectedMap("Select", "JP");
    drain();
    EXPECT_EQ(stored().front().selectedMap, (std::map<std::string, std::string>{{"Select", "JP"}}));
}

}  // namespace
}  // namespace tessarin
