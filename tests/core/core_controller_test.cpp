// Operations over a fake pipe: arguments, limits, fallbacks and answer types.
#include "core/core_controller.h"
#include "core/core_listener.h"

#include "core/app_state_fakes.h"
#include "core/core_test_support.h"
#include "support/allocation_count.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

TESSARIN_COUNT_ALLOCATIONS()

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

// Each test gets a fresh service, lifecycle and controller built on fakes, so time moves when the
// test advances the scheduler and answers come when it pushes them. The three owning pointers are
// declared last and therefore destroyed first, controller before lifecycle before service, while
// the fakes they were given still exist.
class CoreControllerTest : public ::testing::Test {
protected:
    // The order follows the dependencies: the lifecycle takes the service, and the controller
    // takes both. The ready frame is pushed last, when the service already exists, and leaves the
    // core not yet connected.
    CoreControllerTest() {
        service = std::make_unique<CoreService>(ipc, QStringLiteral("pipe"), events, scheduler);
        lifecycle = std::make_unique<CoreLifecycle>(*service, events, helper, admin, scheduler, QStringLiteral("/x"));
        // The 6000 ms is the controller's own wait for a delay test; the boundary is checked below
        // at 5999 ms and one more.
        controller = std::make_unique<CoreController>(*service, *lifecycle,
                                                      CoreControllerOptions{6000ms, assets.path()});
        ipc.push(IpcFrameType::ready);
    }
    // Kept out of the constructor so that a test can choose to run without a connected core. Such
    // a test sees its calls end by advancing the clock.
    void connect() { ipc.push(IpcFrameType::connected); }
    // Needs at least one sent frame, since back() on an empty list is undefined. It sees the
    // newest request alone, so check a call before making the next one.
    Json lastRequest() const { return Json::parse(ipc.sent.back().toStdString()); }
    // Copies the method and id of the newest request, so it has to follow the call it answers with
    // no other request in between. A code of 0 is a success; with -1 the tests expect the data to
    // come back as the error text.
    void reply(const Json& data, int code = 0) {
        const Json request = lastRequest();
        ipc.data(QByteArray::fromStdString(
            Json{{"method", request["method"]}, {"data", data}, {"id", request["id"]}, {"code", code}}.dump()));
    }
    // Waiting on a finished QFuture rethrows the exception stored in it, which is caught here and
    // returned; null means the call succeeded. EXPECT_TRUE is used because gtest's ASSERT macros
    // do not compile in a function that returns a value.
    template <typename T>
    static std::exception_ptr errorOf(QFuture<T> future) {
        EXPECT_TRUE(waitFor(future));
        try {
            future.waitForFinished();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Gives an empty text for a null pointer, so a call that wrongly succeeded shows up as a
    // mismatch with the expected message. An exception not derived from std::exception passes
    // through to the test.
    static std::string messageOf(const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    test::LogCapture logs;
    test::TempHome home;
    QTemporaryDir assets;
    test::FakeIpc ipc;
    ManualScheduler scheduler;
    test::EventRecorder events;
    test::FakeHelper helper;
    test::FakeAdmin admin;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreLifecycle> lifecycle;
    std::unique_ptr<CoreController> controller;
};

TEST_F(CoreControllerTest, NoAnswerIsAnErrorForValidationSetupAndGetConfig) {
    // Not connected within the connect limit: nothing is sent.
    auto validated = controller->validateConfig(QStringLiteral("/p.yaml"));
    bool preloaded = false;
    auto setup = controller->setupConfig(SetupParams{{{"G", "p"}}, "u"}, [&] { preloaded = true; }, SetupState{});
    // There is no text result to carry the failure here, so the future itself fails with the
    // message, while validation and setup return it as their result.
    auto config = controller->getConfig(5);
    // Checked before the clock moves, which shows that the callback does not wait for the connect
    // limit either.
    EXPECT_TRUE(preloaded);  // runs even though the core never answers
    scheduler.advance(10s);
    ASSERT_TRUE(waitFor(validated));
    ASSERT_TRUE(waitFor(setup));
    EXPECT_EQ(validated.result(), kCoreDidNotAnswer);
    EXPECT_EQ(setup.result(), kCoreDidNotAnswer);
    EXPECT_EQ(messageOf(errorOf(config)), kCoreDidNotAnswer);
    EXPECT_TRUE(ipc.sent.empty());

    // Connected but silent past the 180 s limit.
    connect();
    auto late = controller->validateConfigWithData("mixed-port: 1\n");
    // The scratch file is written on a worker before the request goes out.
    ASSERT_TRUE(test::waitUntil([&] { return !ipc.sent.empty(); }));
    ASSERT_EQ(ipc.sent.size(), 1u);
    // The clock is moved after the request has been seen in ipc.sent, so the limit is reached by a
    // core that was asked and stayed silent, not by one that was never asked.
    scheduler.advance(180s);
    ASSERT_TRUE(waitFor(late));
    EXPECT_EQ(late.result(), kCoreDidNotAnswer);
    // The scratch file is gone once the call is over.
    EXPECT_EQ(QDir(home.appPath().tempDirPath()).entryList(QDir::Files), QStringList{});
}

// These three report success or failure as a text, so a missing answer must give a message and not
// an empty one, which a caller could take for success.
TEST_F(CoreControllerTest, ProviderAndGeodataUpdatesWithoutAnAnswerAreFailures) {
    auto update = controller->updateExternalProvider("remote");
    auto sideLoad = controller->sideLoadExternalProvider("proxies: []\n", "local");
    auto geo = controller->updateGeoData(UpdateGeoDataParams{"GEOIP", "GEOIP.metadb"});
    scheduler.advance(10s);
    // The braced list compiles because the three futures have one type; a call with another result
    // type needs its own check.
    for (auto* future : {&update, &sideLoad, &geo}) {
        ASSERT_TRUE(waitFor(*future));
        EXPECT_EQ(future->result(), kCoreDidNotAnswer);
    }
}

// connect() is not called, so one advance past the connect limit ends all seven calls. Each then
// gives the neutral value of its type, except the connections, which fail.
TEST_F(CoreControllerTest, FallbacksWithoutAConnectedCore) {
    auto traffic = controller->getTraffic(false);
    auto delay = controller->getDelay("http://t", "p");
    auto provider = controller->getExternalProvider("x");
    auto providers = controller->getExternalProviders();
    auto connections = controller->getConnections();
    auto update = controller->updateConfig(UpdateParams{});
    auto init = controller->isInit();
    scheduler.advance(10s);
    ASSERT_TRUE(waitFor(traffic));
    EXPECT_EQ(traffic.result(), (Traffic{0, 0}));
    ASSERT_TRUE(waitFor(delay));
    // The name and the address are still filled in, so the caller can tell which test failed; -1
    // marks the missing measurement. The struct takes the proxy name first, while getDelay takes
    // the address first.
    EXPECT_EQ(delay.result(), (Delay{"p", "http://t", -1}));
    ASSERT_TRUE(waitFor(provider));
    EXPECT_FALSE(provider.result().has_value());
    ASSERT_TRUE(waitFor(providers));
    EXPECT_TRUE(providers.result().empty());
    // An empty text is no list: the caller keeps what it had.
    EXPECT_NE(errorOf(connections), nullptr);
    ASSERT_TRUE(waitFor(update));
    // Unlike the provider updates above, updateConfig gives an empty text when the core is not
    // connected.
    EXPECT_EQ(update.result(), "");
    ASSERT_TRUE(waitFor(init));
    EXPECT_FALSE(init.result());
}

TEST_F(CoreControllerTest, RequestsCarryTheirArgumentsAndDelayHasItsOwnLimit) {
    connect();
    auto delay = controller->getDelay("http://t", "p");
    const Json request = lastRequest();
    EXPECT_EQ(request["method"], "asyncTestDelay");
    // The data is JSON text inside the JSON request, so it has to be parsed a second time before
    // it can be compared.
    EXPECT_EQ(Json::parse(request["data"].get<std::string>()),
              (Json{{"proxy-name", "p"}, {"timeout", 5000}, {"test-url", "http://t"}}));
    // The core is told to give up after 5000 ms and the controller waits 6000 ms, which leaves the
    // core a second to report its own timeout. At 5999 ms the call must still be open; the next
    // millisecond ends it.
    scheduler.advance(5999ms);
    EXPECT_FALSE(delay.isFinished());
    scheduler.advance(1ms);
    ASSERT_TRUE(waitFor(delay));
    EXPECT_EQ(delay.result().value, -1);
    bool result = false;
    // An unanswered test must still log its result stage. The loop looks through all records
    // because other events may be logged around it.
    for (const auto& r : logs.records()) result |= r.event == "test_delay" && r.stage == "result";
    EXPECT_TRUE(result);

    (void)controller->changeProxy(ChangeProxyParams{"G", "p"});
    EXPECT_EQ(Json::parse(lastRequest()["data"].get<std::string>()), (Json{{"group-name", "G"}, {"proxy-name", "p"}}));
    (void)controller->getConfig(12);
    // The profile id does not go out as a number: it is turned into the path of that profile's
    // file under the home directory. Plain values like this one, the connection id and the flag
    // below are sent without a second JSON encoding.
    EXPECT_EQ(lastRequest()["data"], home.appPath().getProfilePath(12).toStdString());
    (void)controller->closeConnection("c1");
    EXPECT_EQ(lastRequest()["data"], "c1");
    (void)controller->getTraffic(true);
    EXPECT_EQ(lastRequest()["data"], true);
}

TEST_F(CoreControllerTest, AnswersAreDecodedAndWrongTypesFail) {
    connect();
    auto config = controller->getConfig(1);
    // The core sends the parsed rules under "rule". They replace whatever "rules" held, here
    // "old", and the "rule" key disappears from the result.
    reply(Json{{"rules", "old"}, {"proxies", Json::array()}, {"rule", {"MATCH,DIRECT"}}});
    ASSERT_TRUE(waitFor(config));
    EXPECT_EQ(*config.result(), (Json{{"rules", {"MATCH,DIRECT"}}, {"proxies", Json::array()}}));

    auto refused = controller->getConfig(1);
    reply("file not found", -1);
    EXPECT_EQ(messageOf(errorOf(refused)), "file not found");

    auto traffic = controller->getTraffic(false);
    // The answer is again text holding JSON, so up and down are read by a second parse: 12 and 34
    // become Traffic{12, 34}.
    reply(R"({"up":12,"down":34})");
    ASSERT_TRUE(waitFor(traffic));
    EXPECT_EQ(traffic.result(), (Traffic{12, 34}));

    auto wrongType = controller->validateConfig(QStringLiteral("/p"));
    // The code says success but the data is a bool where a text is expected. That must give the
    // type error, not a validation message.
    reply(true);
    const auto wrong = errorOf(wrongType);
    EXPECT_THROW(std::rethrow_exception(wrong), CoreAnswerTypeError);

    auto notJson = controller->getExternalProvider("x");
    // The frame itself is well formed; it is the text inside it that does not parse.
    reply("{broken");
    EXPECT_NE(errorOf(notJson), nullptr);

    auto connections = controller->getConnections();
    // An object without a connections list means no connections, whereas the missing answer in the
    // fallback test is an error.
    reply(R"({"downloadTotal":0})");
    ASSERT_TRUE(waitFor(connections));
    EXPECT_TRUE(connections.result().empty());
}

// For generation the proxy and group lists stay the answer's text; the rest
// is read as getConfig reads it, and failures are the same.
TEST_F(CoreControllerTest, TheConfigurationForGenerationKeepsItsListsAsText) {
    connect();
    const Json data{{"rules", "old"},
                    {"proxies", Json::array({Json{{"name", "a"}, {"type", "ss"}}})},
                    {"proxy-groups", Json::array({Json{{"name", "G"}, {"proxies", {"a"}}}})},
                    {"rule", {"MATCH,G"}}};
    auto config = controller->getProfileConfig(1);
    // The core gets the same request as for getConfig; the two calls differ in how the answer is
    // decoded.
    EXPECT_EQ(lastRequest()["method"], "getConfig");
    reply(data);
    ASSERT_TRUE(waitFor(config));
    SharedProfileConfig got = config.result();
    ASSERT_NE(got, nullptr);
    // The keys of both lists stay in the tree with null as a placeholder, while "rule" has already
    // replaced "rules".
    EXPECT_EQ(got->tree, (Json{{"rules", {"MATCH,G"}}, {"proxies", nullptr}, {"proxy-groups", nullptr}}));
    EXPECT_TRUE(got->lists.has("proxies"));
    // Filling the placeholders must give exactly the tree that getConfig returns for the same
    // answer, which is compared below.
    got->lists.moveInto(got->tree);
    auto whole = controller->getConfig(1);
    reply(data);
    ASSERT_TRUE(waitFor(whole));
    EXPECT_EQ(got->tree, *whole.result());

    auto refused = controller->getProfileConfig(1);
    reply("file not found", -1);
    EXPECT_EQ(messageOf(errorOf(refused)), "file not found");
    auto list = controller->getProfileConfig(1);
    reply(Json::array({1}));
    EXPECT_THROW(std::rethrow_exception(errorOf(list)), CoreAnswerTypeError);
    auto none = controller->getProfileConfig(1);
    // A null answer did arrive, so it counts as a wrong type and not as a core that stayed silent.
    reply(nullptr);
    EXPECT_THROW(std::rethrow_exception(errorOf(none)), CoreAnswerTypeError);
    auto silent = controller->getProfileConfig(1);
    scheduler.advance(180s);
    EXPECT_EQ(messageOf(errorOf(silent)), kCoreDidNotAnswer);
}

// A large profile's tree is hundreds of megabytes: the UI thread hands it on
// as the decode left it, copying and freeing none of it.
TEST_F(CoreControllerTest, ALargeConfigurationIsHandedOnWithoutCopiesOnThisThread) {
    if (!test::kAllocationsCounted) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    connect();
    constexpr int kProxies = 20'000;
    Json data{{"proxies", Json::array()}, {"rule", Json::array()}};
    for (int i = 0; i < kProxies; ++i) {
        const std::string n = std::to_string(i);
        // The name is about 30 characters, too long for the usual small-string buffer, so copying
        // a proxy costs at least one allocation for it.
        data["proxies"].push_back(Json{{"name", "node-" + n + " with a name on the heap"}, {"type", "ss"}, {"port", i}});
        data["rule"].push_back("DOMAIN-SUFFIX,host-" + n + ".example.com,Proxy");
    }
    auto config = controller->getConfig(1);
    const Json request = lastRequest();
    // Built before the first count is taken, so that making the payload is not charged to the
    // controller.
    const QByteArray payload = QByteArray::fromStdString(
        Json{{"method", request["method"]}, {"data", std::move(data)}, {"id", request["id"]}, {"code", 0}}.dump());

    const test::AllocationCount before = test::allocationsHere;
    ipc.data(payload);
    // Each turn lets the workers finish first, so the loop's own share does
    // not grow with how long they take.
    for (int turn = 0; turn < 20 && !config.isFinished(); ++turn) {
        // The limit of 20 turns makes a call that never finishes fail the assertion below instead
        // of hanging the test.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    const test::AllocationCount after = test::allocationsHere;
    ASSERT_TRUE(config.isFinished());
    // One copy of the tree alone is several allocations per proxy; what is
    // left is the event loop's own.
    EXPECT_LT(after.allocations - before.allocations, std::uint64_t(kProxies / 4));
    // The limit is 20,000 / 4 = 5,000. Destroying a tree on this thread would free at least the
    // 20,000 heap names, so this catches a last reference dropped here, which the allocation count
    // would miss.
    EXPECT_LT(after.frees - before.frees, std::uint64_t(kProxies / 4));

    const ConfigTree got = config.result();
    ASSERT_NE(got, nullptr);
    EXPECT_FALSE(got->contains("rule"));
    ASSERT_EQ(got->at("rules").size(), std::size_t(kProxies));
    EXPECT_EQ(got->at("rules").back(), "DOMAIN-SUFFIX,host-19999.example.com,Proxy");
    ASSERT_EQ(got->at("proxies").size(), std::size_t(kProxies));
    EXPECT_EQ(got->at("proxies")[7]["name"], "node-7 with a name on the heap");
}

TEST_F(CoreControllerTest, InitGeoCopiesOnlyMissingFiles) {
    for (const char* name : kGeoDataFiles) {
        QFile file(assets.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content names its origin, so a copied asset can be told from a file that was already
        // there, which holds "kept".
        file.write(QByteArray("asset ") + name);
    }
    const QString homeDir = home.appPath().homeDirPath() + "/fresh";
    QDir().mkpath(homeDir);
    for (const char* name : {"GEOIP.metadb", "GEOIP.dat", "ASN.mmdb"}) {
        QFile file(homeDir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    CoreController::initGeo(homeDir, assets.path());
    for (const char* name : kGeoDataFiles) {
        QFile file(homeDir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // GEOSITE.dat was the one file absent from the home directory, so it alone comes from the
        // assets. A name added to kGeoDataFiles must also be added to the kept files above, or it
        // is copied and this check fails.
        EXPECT_EQ(file.readAll(), std::string(name) == "GEOSITE.dat" ? QByteArray("asset GEOSITE.dat") : "kept")
            << name;
    }
    // A missing asset fails the init, logged.
    QFile::remove(homeDir + "/GEOSITE.dat");
    // The file must be gone from both places: with the asset still there, it would just be copied
    // again.
    QFile::remove(assets.filePath(QStringLiteral("GEOSITE.dat")));
    EXPECT_THROW(CoreController::initGeo(homeDir, assets.path()), std::exception);
    EXPECT_TRUE(logs.containsLine("Failed to initialize geo data: "));
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(CoreControllerTest, ListenerCallsOutlivingTheControllerDoNothing) {
    // Taken while the controller is alive and used after it is destroyed, so the calls themselves
    // must notice that it is gone.
    const CoreListenerCalls calls = CoreListenerCalls::of(*controller);
    controller.reset();
    // Counted after the reset, so that a frame sent during destruction would not be blamed on the
    // calls below.
    const auto sentBefore = ipc.sent.size();
    auto provider = calls.getExternalProvider("p");
    auto stopped = calls.shutdown(false);
    calls.startLog();
    calls.stopLog();
    // Nothing waits or advances the clock: the futures must come back already finished, as no
    // controller is left to complete them. The two log calls return nothing, so the unchanged
    // number of sent frames is their check.
    ASSERT_TRUE(provider.isFinished() && stopped.isFinished());
    EXPECT_EQ(provider.result(), std::nullopt);
    EXPECT_FALSE(stopped.result());
    EXPECT_EQ(ipc.sent.size(), sentBefore);
}

}  // namespace
}  // namespace tessarin
