/*
 * Sets up everything a profile view needs and drives it step by step. SetUp() stacks the panel,
 * the core's service, lifecycle and controller, and the profile files on what ActionsTest
 * provides, then replaces the dialogs and notices with recorders. A test queues its replies in
 * answers, acts through run() or settle(), which move the manual clock while real work goes on,
 * and then reads the recorded dialogs, notices, files and requests. The core is not connected
 * until a test calls connectCore(), and the window does not exist until shown() is called.
 * TearDown() takes the parts down from the users to the used.
 */
#pragma once

// The profile views over a container whose core is the real tessarinCore and
// whose subscriptions come from the panel stand-in, both on loopback; the
// pages sit in a window with a root navigator on a manual clock.

#include "accel/views/view_test_support.h"
#include "common/app_path.h"
#include "common/net/request.h"
#include "core/app_state_fakes.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "core/profile_download.h"
#include "l10n/l10n.h"
#include "panel_server.h"
#include "platform/clipboard.h"
#include "platform/native_ipc.h"
#include "providers/actions_fixture.h"
#include "providers/database/profiles.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <deque>

namespace tessarin::test {

// Picks the scripted file and records what the save dialog was offered.
class RecordingPicker final : public FilePicker {
public:
    // None stands for a file dialog closed without a choice.
    std::optional<PickedFile> picked;
    std::optional<QString> savedTo;  // none: the save dialog is cancelled
    std::optional<std::string> saveFailure;
    std::vector<std::pair<QString, QByteArray>> saves;

    // The future is already finished, so picking a file takes no waiting.
    QFuture<std::optional<PickedFile>> pickerFile(bool) override { return QtFuture::makeReadyFuture(picked); }
    QFuture<std::optional<QString>> saveFile(const QString& name, const QByteArray& bytes) override {
        // Recorded before the outcome is chosen, so cancelled and failed saves are counted too.
        saves.emplace_back(name, bytes);
        // A scripted failure wins over savedTo. It travels inside the future, so the caller meets
        // it when it takes the result and not at the call.
        if (saveFailure)
            return QtFuture::makeExceptionalFuture<std::optional<QString>>(
                std::make_exception_ptr(std::runtime_error(*saveFailure)));
        return QtFuture::makeReadyFuture(savedTo);
    }
    QFuture<std::optional<QString>> pickerConfigQRCode() override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    QFuture<std::optional<QString>> saveFileWithPath(const QString&, const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
};

class RecordingClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

// A derived class that owns views releases them in its own TearDown() before calling this one,
// because they refer to the container that is destroyed here.
class ProfileViewsTest : public ActionsTest {
protected:
    struct Shown {
        std::optional<std::string> title;
        std::string message;
    };

    void SetUp() override {
        ActionsTest::SetUp();
        // Loading has to be complete at once, since the tests compare English texts right after
        // SetUp().
        ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
        panel::PanelOptions options;
        options.dataDir = panelData.path().toStdString();
        // An empty console function keeps the panel's output out of the test log.
        options.console = [](const std::string&) {};
        panelServer = std::make_unique<panel::PanelServer>(options);
        // Port 0 asks for a free port, so test runs side by side do not collide.
        ASSERT_NE(panelServer->listen(0), 0);

        lib.init();
        // The core's parts get coreScheduler, not the clock the pages use. run() and settle()
        // therefore never push the core towards a timeout; a test that wants one advances
        // coreScheduler itself.
        service = std::make_unique<CoreService>(lib, sockets.filePath(QStringLiteral("core.sock")), events,
                                                coreScheduler);
        lifecycle = std::make_unique<CoreLifecycle>(*service, events, helper, admin, coreScheduler,
                                                    AppPath::join(binDir(), QStringLiteral("tessarinCore")));
        controller = std::make_unique<CoreController>(
            *service, *lifecycle,
            CoreControllerOptions{std::chrono::milliseconds(6000), AppPath::join(binDir(), QStringLiteral("assets/data"))});
        files = std::make_unique<ProfileFiles>(ProfileFiles::validatorOf(*controller), &request, ProfileFiles::Options{});
        // A copy of the base services with the real core, files and picker put in, finished before
        // start() runs. The pointers do not own anything, so these members have to outlive the
        // container.
        AppServices s = *services;
        s.core = controller.get();
        s.profileFiles = files.get();
        s.picker = &picker;
        services = std::make_shared<const AppServices>(s);
        start(settings);

        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { notices.push_back(text); };
        presenters.dialog = [this](const std::optional<std::string>& title, const std::string& message, bool) {
            dialogs.push_back({title, message});
            std::optional<bool> answer;
            // Both halves of the comma expression belong to the if. Replies are used in the order
            // they were queued, and a dialog without one gets nullopt, which is neither yes nor
            // no.
            if (!answers.empty()) answer = answers.front(), answers.pop_front();
            return QtFuture::makeReadyFuture(answer);
        };
        // This dialog is answered with true on its own and takes nothing from answers.
        presenters.updatingMessages = [this](const std::vector<UpdatingMessage>& messages) {
            updatingDialogs.push_back(messages);
            return QtFuture::makeReadyFuture(std::optional<bool>(true));
        };
        globalState().setPresenters(std::move(presenters));
    }

    void TearDown() override {
        // The pages in the window hold references to the container, so the window goes first.
        window.reset();
        pump();
        kept.clear();
        container.reset();
        // TearDown() also runs when an assertion in SetUp() has failed, and lifecycle may then
        // still be null.
        if (lifecycle) {
            auto done = lifecycle->destroy();
            // Waits for the shutdown to end before the objects it works with are destroyed.
            waitFor(done);
        }
        // The order matters: files takes its validator from the controller, and the controller
        // refers to lifecycle and service.
        files.reset();
        controller.reset();
        lifecycle.reset();
        service.reset();
        panelServer.reset();
        ActionsTest::TearDown();
        resetLocalizationForTesting();
    }

    // Real processes answer in real time; the actions' clock moves along.
    template <typename T>
    T run(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        EXPECT_TRUE(waitUntil(
            [&] {
                // Pool tasks finish before the clock moves, so a timer does not overtake work that
                // was already running.
                QThreadPool::globalInstance()->waitForDone();
                scheduler.advance(std::chrono::milliseconds(10));
                if (window) window->advance(std::chrono::milliseconds(0));
                return future.isFinished();
            },
            limit));
        // A void future has no value to hand back, so it is just waited for.
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else return future.result();
    }
    // Lets the pages' timers and the workers run for a while.
    void settle(std::chrono::milliseconds total) {
        // Small steps instead of one jump, so that a timer set during one step can still fire in a
        // later one. 250 ms makes 25 passes, 0 makes none, and a remainder below 10 ms counts as a
        // full step.
        for (auto done = std::chrono::milliseconds(0); done < total; done += std::chrono::milliseconds(10)) {
            QThreadPool::globalInstance()->waitForDone();
            scheduler.advance(std::chrono::milliseconds(10));
            if (window) window->advance(std::chrono::milliseconds(0));
            drain();
        }
    }
    void connectCore() {
        run(coreAction().connectCore());
        run(coreAction().initCore());
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_EQ(container->read(coreStatusProvider), CoreStatus::connected);
    }
    NavigatorWindow& shown() {
        if (!window) window = std::make_unique<NavigatorWindow>();
        container->attachTo(window->navigator.get());
        return *window;
    }

    // The demo account's subscription on the panel.
    std::string subscriptionUrl() {
        // Works on the panel's store directly and not over HTTP: log in, find the user by the
        // login's data, then take the link from the subscription.
        const panel::SeedFacts& facts = panelServer->store().seedFacts();
        const panel::Login login = panelServer->store().login(facts.demoEmail, facts.demoPassword);
        const auto user = panelServer->store().userForAuth(login.authData);
        EXPECT_TRUE(user.has_value());
        return panelServer->store().subscribe(*user, panelServer->url().toStdString())["subscribe_url"].get<std::string>();
    }
    // Shares the /sub/ prefix with real subscriptions, so subscriptionFetches() counts failed
    // attempts as well.
    std::string missingUrl() const { return panelServer->url().toStdString() + "/sub/no-such-token"; }
    // Counts from the last clearRequests() on, whatever the query or the answer was.
    int subscriptionFetches() const {
        int n = 0;
        for (const auto& r : panelServer->requests())
            if (r.path.startsWith("/sub/")) ++n;
        return n;
    }

    Profiles& profiles() { return container->holder(profilesProvider); }
    // A copy of the list at this moment; later changes need another call.
    std::vector<Profile> listed() { return container->read(profilesProvider); }
    // Writes straight to the profile's path, without the check by the core that a download or an
    // edit goes through.
    static void writeProfileFile(std::int64_t id, const QByteArray& text) {
        const QString path = appPath().getProfilePath(id);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // A missing file and an empty one both give an empty array.
    static QByteArray profileFile(std::int64_t id) {
        QFile file(appPath().getProfilePath(id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static Profile urlProfile(std::int64_t id, std::string url, std::string label = {}) {
        Profile p = Profile::normal(std::move(label), std::move(url));
        p.id = id;
        return p;
    }

    // The rule names the group Proxy and the group names the proxy local, so a renamed entry has
    // to be changed in each place. The preview test also searches for "MATCH,Proxy".
    static constexpr const char* kValid =
        "proxies:\n"
        "  - {name: local, type: socks5, server: 127.0.0.1, port: 1080}\n"
        "proxy-groups:\n"
        "  - {name: Proxy, type: select, proxies: [local]}\n"
        "rules:\n"
        "  - MATCH,Proxy\n";
    // The brackets are opened and never closed, which no YAML parser can read.
    static constexpr const char* kInvalid = "proxies: [\nrules: {{{\n";

    QTemporaryDir panelData;
    std::unique_ptr<panel::PanelServer> panelServer;
    QTemporaryDir sockets;
    NativeIpcLib lib;
    ManualScheduler coreScheduler;
    CoreEventManager events;
    FakeHelper helper;
    FakeAdmin admin;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreLifecycle> lifecycle;
    std::unique_ptr<CoreController> controller;
    Request request{{[] { return std::string("tessarin-test/1"); }}};
    std::unique_ptr<ProfileFiles> files;
    RecordingPicker picker;
    // Not part of the services built in SetUp(); a test hands it to its page through the page's
    // ports.
    RecordingClipboard clipboard;
    std::vector<Shown> dialogs;
    std::deque<std::optional<bool>> answers;
    std::vector<std::vector<UpdatingMessage>> updatingDialogs;
    std::unique_ptr<NavigatorWindow> window;
};

}  // namespace tessarin::test
