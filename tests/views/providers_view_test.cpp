// The providers sheet over the fake core: sections, the sync chip, the
// combined failure dialog, the updating spinner and the file upload.

#include "views/proxies/providers_view.h"
#include "views_fixture.h"

#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "widgets/chip.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Drives a real ProvidersView against a scripted core and checks it from both ends: which calls
// reach the core, and what comes back as chips, text and messages. The fixture swaps in a fake
// file picker and replaces the presenters, so notices, messages and failure dialogs land in
// vectors instead of on screen. A test first queues the core's answers, then calls show(), which
// syncs the records and builds the view, and then acts on the items it finds by name. Answers and
// picks have to be queued before the action that uses them.
ExternalProvider makeProvider(const std::string& name, const std::string& type, const std::string& vehicle,
                          std::int64_t count = 3) {
    ExternalProvider p;
    p.name = name;
    p.type = type;
    p.vehicleType = vehicle;
    p.count = count;
    p.path = "/home/providers/" + name + ".yaml";
    p.updateAt = DateTime::now();
    return p;
}

class ProvidersViewTest : public test::ViewsTest {
protected:
    // services points to a const AppServices, so the fake picker goes in through a copy that
    // replaces the pointer. This is done before start(settings), and container is used only after
    // that call.
    void SetUp() override {
        ViewsTest::SetUp();
        AppServices s = *services;
        s.picker = &picker;
        services = std::make_shared<const AppServices>(s);
        start(settings);
        container->attachTo(host.get());
        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { notices.push_back(text); };
        presenters.message = [this](const std::optional<std::string>&, const std::string& text) {
            dialogs.push_back(text);
        };
        // The dialog answers true at once through a future that is already finished, so code
        // waiting for the user goes on without a real click.
        presenters.updatingMessages = [this](const std::vector<UpdatingMessage>& messages) {
            failureDialogs.push_back(messages);
            return QtFuture::makeReadyFuture(std::optional<bool>(true));
        };
        globalState().setPresenters(std::move(presenters));
    }
    // The list is queued first because syncProviders() asks for it, and the sync is finished
    // before the view is built, so the view starts with its records in place.
    void show(std::vector<ExternalProvider> providers) {
        core.answer("getExternalProviders", std::move(providers));
        finish(container->holder(providersProvider).syncProviders());
        view = new ProvidersView(*container, host.get());
        view->resize(360, 700);
        host->show();
        pump();
    }
    // Gives the first item with that name, or null when there is none. The tests use the result
    // unchecked, so they ask only for names they passed to show().
    ProviderItem* item(const std::string& name) {
        for (ProviderItem* i : view->items())
            if (i->provider().name == name) return i;
        return nullptr;
    }

    test::FakeFilePicker picker;
    ProvidersView* view = nullptr;
    std::vector<std::string> dialogs;
    std::vector<std::vector<UpdatingMessage>> failureDialogs;
};

TEST_F(ProvidersViewTest, SectionsByTypeAndSyncOnlyForHttp) {
    show({makeProvider("remote", "Proxy", "HTTP"), makeProvider("local", "Proxy", "File"), makeProvider("ads", "Rule", "HTTP")});
    EXPECT_EQ(view->sectionTitles(), (QStringList{QStringLiteral("Proxy providers"), QStringLiteral("Rule providers")}));
    EXPECT_NE(item("remote")->syncChip(), nullptr);
    EXPECT_EQ(item("local")->syncChip(), nullptr);
    EXPECT_NE(item("ads")->syncChip(), nullptr);
    EXPECT_NE(item("local")->uploadChip(), nullptr);

    (void)item("local")->handleUpdateProvider();  // not HTTP: nothing happens
    pump();
    EXPECT_EQ(core.count("updateExternalProvider"), 0);
}

TEST_F(ProvidersViewTest, OnlyRuleProvidersShowOnlyTheirSectionAndTheTimeLineFollowsTheRecord) {
    ExternalProvider never = makeProvider("never", "Rule", "HTTP", 0);
    // A default DateTime stands for a record that was never updated and leaves the line empty. The
    // record \"empty\" has a time but a count of 0, so its line shows without the entries part.
    never.updateAt = DateTime();
    ExternalProvider empty = makeProvider("empty", "Rule", "File", 0);
    show({never, empty, makeProvider("full", "Rule", "File", 12)});
    EXPECT_EQ(view->sectionTitles(), QStringList{QStringLiteral("Rule providers")});
    EXPECT_TRUE(item("never")->timeLine().isEmpty());
    EXPECT_FALSE(item("empty")->timeLine().isEmpty());
    EXPECT_FALSE(item("empty")->timeLine().contains(QStringLiteral("entries")));
    EXPECT_TRUE(item("full")->timeLine().endsWith(QStringLiteral("  ·  12 entries")));
}

TEST_F(ProvidersViewTest, SyncAllAsksEveryProviderAndListsEachFailureOnce) {
    show({makeProvider("remote", "Proxy", "HTTP"), makeProvider("local", "Proxy", "File"), makeProvider("ads", "Rule", "HTTP")});
    // Answers are used in the order of the calls: an empty string is success, so remote and local
    // pass and the third text becomes the failure of ads. Unlike a single item's update, updating
    // all also asks for the File provider.
    core.answer("updateExternalProvider", std::string());
    core.answer("updateExternalProvider", std::string());
    core.answer("updateExternalProvider", std::string("HTTP 500 from the rule server"));
    auto all = view->updateProviders();
    // The groups request counted below may come with a delay, so time is moved on before the
    // counts are read.
    elapse(std::chrono::milliseconds(700));
    EXPECT_TRUE(all.isFinished());
    EXPECT_EQ(core.argumentsOf("updateExternalProvider"), (std::vector<std::string>{"remote", "local", "ads"}));
    ASSERT_EQ(failureDialogs.size(), 1u);
    ASSERT_EQ(failureDialogs[0].size(), 1u);
    EXPECT_EQ(failureDialogs[0][0].label, "ads");
    EXPECT_EQ(failureDialogs[0][0].message, "HTTP 500 from the rule server");
    EXPECT_GE(core.count("getProxiesGroups"), 1);
}

TEST_F(ProvidersViewTest, TheSyncChipShowsTheSpinnerWhileUpdatingAndComesBackAfterAFailure) {
    show({makeProvider("remote", "Proxy", "HTTP")});
    ProviderItem* remote = item("remote");
    EXPECT_TRUE(remote->syncChip()->isVisible());
    EXPECT_FALSE(remote->syncSpinner()->isVisible());
    // The held call stays open until release(), which gives the test a moment in which the update
    // is running and the spinner can be checked. The queued text is its result after that.
    core.hold("updateExternalProvider");
    core.answer("updateExternalProvider", std::string("core did not answer"));
    auto update = remote->handleUpdateProvider();
    pump();
    EXPECT_FALSE(remote->syncChip()->isVisible());
    EXPECT_TRUE(remote->syncSpinner()->isVisible());
    ASSERT_TRUE(core.release("updateExternalProvider"));
    pump();
    EXPECT_TRUE(update.isFinished());
    EXPECT_TRUE(remote->syncChip()->isVisible());
    EXPECT_FALSE(remote->syncSpinner()->isVisible());
    EXPECT_EQ(dialogs, std::vector<std::string>{"core did not answer"});
}

TEST_F(ProvidersViewTest, AnUploadThatIsNotUtf8SendsNothingAndAGoodOneRefreshesTheRecord) {
    show({makeProvider("local", "Proxy", "File")});
    // The byte 0xff can't occur in UTF-8. The length 3 is passed because the data ends in a zero
    // byte, where a plain C string would stop.
    picker.picks.push_back(PickedFile{QStringLiteral("bad.yaml"), 3, QByteArray("\xff\xfe\x00", 3), {}});
    finish(item("local")->handleSideLoadProvider());
    EXPECT_EQ(core.count("sideLoadExternalProvider"), 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("UTF-8"), std::string::npos);

    const QByteArray good("proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n");
    picker.picks.push_back(PickedFile{QStringLiteral("good.yaml"), good.size(), good, {}});
    core.answer("sideLoadExternalProvider", std::string());
    // After an accepted upload the record is read again. The queued one has count 1 instead of 3,
    // so the read below proves that the new record replaced the old one.
    core.answer("getExternalProvider", std::optional<ExternalProvider>(makeProvider("local", "Proxy", "File", 1)));
    finish(item("local")->handleSideLoadProvider());
    ASSERT_EQ(core.count("sideLoadExternalProvider"), 1);
    EXPECT_EQ(core.calls().back().operation, "getExternalProvider");
    EXPECT_EQ(container->read(providersProvider).at(0).count, 1);

    // The core's refusal is shown; a cancelled dialog only refreshes.
    picker.picks.push_back(PickedFile{QStringLiteral("good.yaml"), good.size(), good, {}});
    core.answer("sideLoadExternalProvider", std::string("proxy provider \"local\": no proxies"));
    finish(view->items().at(0)->handleSideLoadProvider());
    EXPECT_EQ(notices.back(), "proxy provider \"local\": no proxies");
    const int groupsBefore = core.count("getProxiesGroups");
    // Each of the three uploads before had its own pick; none is queued now, which the picker
    // reports as a cancelled dialog.
    finish(view->items().at(0)->handleSideLoadProvider());
    elapse(std::chrono::milliseconds(700));
    EXPECT_EQ(core.count("getProxiesGroups"), groupsBefore + 1);
}

}  // namespace
}  // namespace tessarin
