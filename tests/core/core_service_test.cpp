/*
 * Drives a CoreService from the far side: hand-pushed frames play the core, the bytes the service
 * sends are read back, and a manual clock moves its time limits. A typical test connects, makes a
 * call, takes the generated id from the sent request and answers with it. Calls finish through a
 * future or a callback, with an empty result when a limit passes or the waiting calls are cleared.
 * Long messages are decoded on a worker, so tests that use them wait for real.
 */
#include "core/core_service.h"

#include "core/core_test_support.h"
#include "models/json_text.h"
#include "platform/frame_codec.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;
using test::FakeIpc;
using test::LevelLog;

// The call limit is well above the connect limit, so a test can tell which one ended a call. An
// entry outlives its call by cleanupDelay: with the default limit it goes at 5000 + 300 = 5300 ms.
CoreServiceLimits shortLimits() {
    CoreServiceLimits limits;
    limits.readyWait = 1000ms;
    limits.connectWait = 1000ms;
    limits.callLimit = 5000ms;
    limits.cleanupDelay = 300ms;
    return limits;
}

// Member order matters: members are built top down and destroyed bottom up, so the log is attached
// before the service exists, and the objects passed to the service outlive it. No test starts the
// IPC server; the service must do so when constructed, or push would find no stream.
class CoreServiceTest : public ::testing::Test {
protected:
    void connectCore() {
        ipc.push(IpcFrameType::ready);
        ipc.push(IpcFrameType::connected);
    }
    Json sentJson(std::size_t i) const { return Json::parse(ipc.sent.at(i).toStdString()); }
    std::string sentId(std::size_t i) const { return sentJson(i)["id"].get<std::string>(); }
    // The id must come back unchanged, since it is what finds the waiting call. Strings, numbers
    // and bools convert to Json, so they can be passed as data directly.
    static QByteArray reply(const std::string& id, const Json& data, const char* method = "getProxies") {
        Json j = {{"method", method}, {"data", data}, {"id", id}};
        return QByteArray::fromStdString(j.dump());
    }

    LevelLog log;
    FakeIpc ipc;
    EventRecorder events;
    ManualScheduler clock;
    CoreService service{ipc, QStringLiteral("pipe"), events, clock, shortLimits()};
};

TEST_F(CoreServiceTest, RequestCarriesMethodDataAndIdInOrder) {
    connectCore();
    auto call = service.invoke(ActionMethod::getTraffic, Json(true));
    ASSERT_EQ(ipc.sent.size(), 1u);
    const std::string text = ipc.sent[0].toStdString();
    EXPECT_EQ(text.rfind(R"({"method":"getTraffic","data":true,"id":"getTraffic#)", 0), 0u) << text;
    EXPECT_TRUE(std::regex_match(sentId(0), std::regex("getTraffic#[0-9]{16}[a-z]{8}"))) << sentId(0);
    EXPECT_FALSE(call.isFinished());
}

TEST_F(CoreServiceTest, RepliesPairByIdInAnyOrder) {
    connectCore();
    auto first = service.invoke(ActionMethod::getProxies);
    auto second = service.invoke(ActionMethod::getProxies);
    ASSERT_EQ(ipc.sent.size(), 2u);
    ipc.data(reply(sentId(1), "two"));
    ipc.data(reply(sentId(0), "one"));
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(first.result()->data, Json("one"));
    EXPECT_EQ(second.result()->data, Json("two"));
    // A second reply for the same id changes nothing.
    ipc.data(reply(sentId(0), "again"));
    EXPECT_EQ(first.result()->data, Json("one"));
    EXPECT_TRUE(log.lines().size() == 2u);  // only "IPC Ready" and "IPC Connected"
}

TEST_F(CoreServiceTest, NoReplyGivesNothingAtTheLimitAndALateReplyIsIgnored) {
    connectCore();
    // An explicit limit of 6000 ms takes the place of the fixture's 5000 ms.
    auto call = service.invoke(ActionMethod::asyncTestDelay, Json("{}"), 6000ms);
    const auto id = sentId(0);
    clock.advance(5999ms);
    EXPECT_FALSE(call.isFinished());
    clock.advance(1ms);
    ASSERT_TRUE(call.isFinished());
    EXPECT_FALSE(call.result().has_value());
    // The empty answer does not remove the entry: it stays for the 300 ms clean-up delay, so it is
    // there at 6200 ms when the late reply arrives, and goes at 6300 ms.
    EXPECT_EQ(service.pendingCount(), 1u);

    clock.advance(200ms);
    ipc.data(reply(id, "late", "asyncTestDelay"));
    EXPECT_FALSE(call.result().has_value());

    clock.advance(100ms);  // limit + 300 ms: the entry goes
    EXPECT_EQ(service.pendingCount(), 0u);
    ipc.data(reply(id, "later still", "asyncTestDelay"));
    // With the entry gone the id is unknown, and such a reply is dropped without a parse error.
    EXPECT_EQ(log.starting("Failed").size(), 0u);
}

TEST_F(CoreServiceTest, DefaultLimitComesFromTheLimits) {
    connectCore();
    auto call = service.invoke(ActionMethod::getProxies);
    clock.advance(4999ms);
    EXPECT_FALSE(call.isFinished());
    clock.advance(1ms);
    EXPECT_TRUE(call.isFinished());
}

TEST_F(CoreServiceTest, CallWithoutCoreGivesNothingAfterTheConnectLimitAndSendsNothing) {
    // The wait for a connection is bounded by connectWait, 1000 ms here, where plain invoke goes
    // on waiting until its own call limit.
    auto call = service.invokeWhenConnected(ActionMethod::getProxies);
    clock.advance(999ms);
    EXPECT_FALSE(call.isFinished());
    clock.advance(1ms);
    ASSERT_TRUE(call.isFinished());
    EXPECT_FALSE(call.result().has_value());
    const auto lines = log.starting("Invoke pre getProxies timeout ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);

    connectCore();  // a core that comes later never sees the call
    EXPECT_TRUE(ipc.sent.empty());
    EXPECT_EQ(service.pendingCount(), 0u);
}

TEST_F(CoreServiceTest, CallMadeBeforeTheCoreConnectsIsSentOnConnect) {
    auto call = service.call(ActionMethod::getIsInit);
    clock.advance(500ms);
    // Connecting at 500 ms falls inside the 1000 ms wait, and the held request goes out while the
    // connected frame is handled, without the clock moving.
    connectCore();
    ASSERT_EQ(ipc.sent.size(), 1u);
    ipc.data(reply(sentId(0), true, "getIsInit"));
    ASSERT_TRUE(call.isFinished());
    // call hands back the reply's data alone, where invoke gives the whole reply.
    EXPECT_EQ(call.result(), std::optional<Json>(Json(true)));
    clock.advance(2000ms);  // the connect limit no longer fires
    EXPECT_TRUE(log.starting("Invoke pre").empty());
}

TEST_F(CoreServiceTest, RequestWhoseCallerGaveUpIsNeverSentLater) {
    // Straight invoke waits for the connection without a bound ...
    auto call = service.invoke(ActionMethod::getProxies, nullptr, 2000ms);
    // The limit runs from the moment the call is made, even though nothing has been sent yet.
    clock.advance(2000ms);
    ASSERT_TRUE(call.isFinished());
    // ... but once its caller has its empty answer, the request is dropped.
    connectCore();
    EXPECT_TRUE(ipc.sent.empty());

    // The same after a shutdown cleared the waiting calls.
    ipc.push(IpcFrameType::disconnected);
    // No time passes here, so the clearing alone ends this call. The reconnect then shows that the
    // queued request went with it.
    auto other = service.invoke(ActionMethod::getProxies);
    service.clearCompleter();
    ASSERT_TRUE(other.isFinished());
    EXPECT_FALSE(other.result().has_value());
    ipc.push(IpcFrameType::connected);
    EXPECT_TRUE(ipc.sent.empty());
}

TEST_F(CoreServiceTest, ShutdownAnswersEveryWaitingCallAtOnce) {
    connectCore();
    auto a = service.invoke(ActionMethod::getProxies);
    auto b = service.invoke(ActionMethod::getConnections);
    service.clearCompleter();
    ASSERT_TRUE(a.isFinished() && b.isFinished());
    EXPECT_FALSE(a.result().has_value());
    EXPECT_FALSE(b.result().has_value());
    // Clearing answers the callers but leaves the entries in place until their usual time, 5000 +
    // 300 = 5300 ms after the calls.
    EXPECT_EQ(service.pendingCount(), 2u);  // removed by their own clean-up
    clock.advance(5300ms);
    EXPECT_EQ(service.pendingCount(), 0u);
}

TEST_F(CoreServiceTest, EmptyIdRepliesAreEventsAndCompleteNoCall) {
    connectCore();
    auto call = service.invoke(ActionMethod::getProxies);
    // The empty id, not the method, makes a message an event: the second one is named getMemory
    // and is delivered the same way. The type inside data selects the event.
    ipc.data(R"({"method":"message","id":"","data":{"type":"crash","data":"x"}})");
    ipc.data(R"({"method":"getMemory","id":"","data":{"type":"loaded","data":"provider-a"}})");
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[0], (CoreEvent{CoreEventType::crash, Json("x")}));
    EXPECT_EQ(events.events[1], (CoreEvent{CoreEventType::loaded, Json("provider-a")}));
    EXPECT_FALSE(call.isFinished());
}

TEST_F(CoreServiceTest, DisconnectRaisesCoreDoneAndCompletesTheShutdownSignal) {
    connectCore();
    // Taken before the disconnect, so the test holds the old signal and sees it completed;
    // renewing then puts a fresh pending one in its place.
    auto shutdown = service.shutdownSignal();
    ipc.push(IpcFrameType::disconnected);
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0], (CoreEvent{CoreEventType::crash, Json("core done")}));
    EXPECT_TRUE(shutdown->isCompleted());
    service.renewShutdownSignal();
    EXPECT_TRUE(service.shutdownSignal()->isPending());
}

TEST_F(CoreServiceTest, MalformedMessagesAreLoggedAndDropped) {
    connectCore();
    auto call = service.invoke(ActionMethod::getProxies);
    // Each entry breaks one rule: no JSON, no object, no method, a method in the wrong case, a
    // number as id, a string as code, an event type that is not known.
    const std::vector<QByteArray> bad = {
        "not json",
        "[1,2]",
        R"({"data":1,"id":"x"})",
        R"({"method":"GetProxies","id":"x"})",
        R"({"method":"getProxies","id":7})",
        R"({"method":"getProxies","id":"x","code":"0"})",
        R"({"method":"message","id":"","data":{"type":"nope"}})",
    };
    for (const auto& message : bad) ipc.data(message);
    const auto lines = log.starting("Failed to parse transport data: ");
    EXPECT_EQ(lines.size(), bad.size());
    for (auto& line : lines) EXPECT_EQ(line.level, LogLevel::error);

    // Malformed UTF-8 is a stream error, not a parse error.
    ipc.data(QByteArray("{\"method\":\"getProxies\",\"data\":\"\xc3\x28\",\"id\":\"x\"}"));
    ipc.data(QByteArray("{\"a\":\"\xed\xa0\x80\"}"));  // a surrogate
    ipc.data(QByteArray("{\"a\":\"\xc0\xaf\"}"));      // overlong
    EXPECT_EQ(log.starting("Transport data stream error: ").size(), 3u);

    // Neither a call's reply nor an event: dropped without a word.
    log.clear();
    ipc.data(R"({"method":"getProxies","data":1})");
    EXPECT_TRUE(log.lines().empty());

    // The service keeps working.
    ipc.data(reply(sentId(0), "fine"));
    ASSERT_TRUE(call.isFinished());
    EXPECT_EQ(call.result()->data, Json("fine"));
}

TEST_F(CoreServiceTest, SurroundingWhitespaceAndErrorCodesAreKept) {
    connectCore();
    auto call = service.invoke(ActionMethod::getConfig, Json("/p.yaml"));
    // An error code does not turn into an empty result: -1 arrives as ResultType::error together
    // with the core's data, so a caller can tell a refusal from no answer.
    Json j = {{"method", "getConfig"}, {"data", "bad profile"}, {"id", sentId(0)}, {"code", -1}};
    ipc.data(QByteArray::fromStdString(" \r\n\t" + j.dump() + "\n  "));
    ASSERT_TRUE(call.isFinished());
    ASSERT_TRUE(call.result().has_value());
    EXPECT_EQ(call.result()->code, ResultType::error);
    EXPECT_EQ(call.result()->data, Json("bad profile"));
}

TEST_F(CoreServiceTest, AProxiesAnswerReachesATextReaderAsTextAndOtherCallersAsJson) {
    connectCore();
    const Json data = Json::parse(R"({"proxies":{"a \"q\" \u00e9":{"name":"a","type":"ss","n":[1,2.5,null]}},"all":["a"]})");
    std::vector<CoreService::Reply> asText;
    // Refers to a local vector, so every call that uses it must be answered before the body ends;
    // the clearing at the bottom settles the last one.
    const auto keep = [&](CoreService::Reply reply) { asText.push_back(std::move(reply)); };
    service.invokeWhenConnectedAsText(ActionMethod::getProxies, nullptr, std::nullopt, keep);
    // A plain call for the same method sits between the text readers: the form of the answer
    // depends on who waits for the id, not on the method alone.
    auto plain = service.invoke(ActionMethod::getProxies);
    service.invokeWhenConnectedAsText(ActionMethod::getProxies, nullptr, std::nullopt, keep);
    service.invokeWhenConnectedAsText(ActionMethod::getProxies, nullptr, std::nullopt, keep);
    ASSERT_EQ(ipc.sent.size(), 4u);
    ipc.data(QByteArray::fromStdString("  " + reply(sentId(0), data).toStdString() + "\n"));
    ipc.data(reply(sentId(1), data));
    // A data that is no map reaches the text reader as its text too.
    ipc.data(reply(sentId(2), "text"));
    // A key after the answer's end: not kept as text, and the error is the usual one.
    ipc.data(reply(sentId(3), data) + "x");

    // Requests 0 and 2 are answered here; request 1 went to the future, and the trailing x made
    // the message for request 3 invalid.
    ASSERT_EQ(asText.size(), 2u);
    ASSERT_TRUE(asText[0] && asText[0]->dataText);
    EXPECT_TRUE(asText[0]->data.is_null());
    EXPECT_EQ(asText[0]->id, sentId(0));
    // Compared as values, because reply writes the data out again and the escaped é of the source
    // becomes plain UTF-8 in the text.
    EXPECT_EQ(parseJsonText(asText[0]->dataText->view()), data);
    EXPECT_GE(asText[0]->dataText->room(), FrameDecoder::kTailRoom);
    ASSERT_TRUE(asText[1] && asText[1]->dataText);
    EXPECT_EQ(asText[1]->dataText->view(), R"("text")");

    ASSERT_TRUE(plain.isFinished() && plain.result());
    EXPECT_EQ(plain.result()->data, data);
    EXPECT_FALSE(plain.result()->dataText);
    EXPECT_EQ(log.starting("Failed to parse transport data: ").size(), 1u);
    // The call whose answer did not parse gets its empty answer at shutdown.
    service.clearCompleter();
    ASSERT_EQ(asText.size(), 3u);
    EXPECT_FALSE(asText[2]);
}

// The fields around a proxies or configuration answer's data are read from
// both ends of the message; whatever that reading does not take plainly goes
// the general way.
TEST(CoreServiceDecode, AProxiesAnswerKeepsItsDataAsTextOnlyWhenItsFieldsArePlain) {
    // When the text is kept, the parsed data stays null; otherwise generalData is parsed and
    // compared with it. A null id marks a message that must be refused.
    struct Case {
        const char* message;
        const char* keptData;  // nullptr: not kept, the general way's data (or error) instead
        const char* id;  // as decoded; nullptr: an error
        const char* generalData = nullptr;
    };
    // Spaces, escaped keys, brackets inside strings and a repeated id, where the last one wins,
    // still allow keeping. A repeated data key, an unknown field or data that is no list or map
    // does not: {"a":1} followed by {"b":2} gives {"b":2}. getConnections is parsed although its
    // data names both kept methods, so the method has to come from its own field. The last three
    // are broken after the data, and keeping the text must not hide that.
    const Case cases[] = {
        {R"({"method":"getProxies","data":{"a":1},"id":"x"})", R"({"a":1})", "x"},
        {R"({"id":"x","method":"getProxies","data":[1,2] ,"code":0})", "[1,2]", "x"},
        {" { \"method\" : \"getProxies\" ,\n\"data\" :\t{ } , \"id\" : \"x\" } \n", "{ }", "x"},
        {R"({"method":"getProxies","d\u0061ta":{"a":1},"id":"x"})", R"({"a":1})", "x"},
        {R"({"method":"getProxies","data":{"b":"}"},"id":"a\\\"b\\\\"})", R"({"b":"}"})", "a\\\"b\\\\"},
        {R"({"method":"getProxies","data":[{"k":"]\"}["},[]],"id":"x"})", R"([{"k":"]\"}["},[]])", "x"},
        {R"({"id":"first","method":"getProxies","data":{},"id":"x"})", "{}", "x"},
        {R"({"method":"getProxies","data":{},"id":"y","id":"x"})", "{}", "x"},
        {R"({"method":"getProxies","data":{"a":1},"data":{"b":2},"id":"x"})", nullptr, "x", R"({"b":2})"},
        {R"({"method":"getProxies","data":{"a":1},"d\u0061ta":{"b":2},"id":"x"})", nullptr, "x", R"({"b":2})"},
        {R"({"method":"getProxies","extra":{},"data":{"a":1},"id":"x"})", nullptr, "x", R"({"a":1})"},
        {R"({"method":"getProxies","data":{"a":1},"id":"x","extra":[]})", nullptr, "x", R"({"a":1})"},
        {R"({"method":"getProxies","data":"text","id":"x"})", nullptr, "x", R"("text")"},
        {R"({"method":"getConfig","data":{"getProxies":1},"id":"x"})", R"({"getProxies":1})", "x"},
        {R"({"method":"getConfig","data":[],"id":"x","code":0})", "[]", "x"},
        {R"({"method":"getConnections","data":{"getProxies":1,"getConfig":2},"id":"x"})", nullptr, "x",
         R"({"getProxies":1,"getConfig":2})"},
        {R"({"method":"getProxies","data":{},"id":"x"}x)", nullptr, nullptr},
        {R"({"method":"getProxies","data":{},"id":"x",})", nullptr, nullptr},
        {R"({"method":"getProxies","data":{},"id":"x)", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto decoded = CoreService::decode(QByteArray(c.message));
        if (!c.id) {
            EXPECT_FALSE(decoded.result);
            EXPECT_EQ(decoded.error.rfind("Failed to parse transport data: ", 0), 0u) << decoded.error;
            continue;
        }
        ASSERT_TRUE(decoded.result) << decoded.error;
        EXPECT_EQ(decoded.result->id, std::optional<std::string>(c.id));
        // A message without a code counts as success, like code 0.
        EXPECT_EQ(decoded.result->code, ResultType::success);
        if (c.keptData) {
            ASSERT_TRUE(decoded.result->dataText);
            EXPECT_EQ(decoded.result->dataText->view(), c.keptData);
            EXPECT_GE(decoded.result->dataText->room(), FrameDecoder::kTailRoom);
            EXPECT_TRUE(decoded.result->data.is_null());
        } else {
            EXPECT_FALSE(decoded.result->dataText);
            EXPECT_EQ(decoded.result->data, Json::parse(c.generalData));
        }
    }
}

// A reply whose trimmed text is exactly `length` UTF-16 units long.
QByteArray replyOfLength(const std::string& id, std::size_t length) {
    Json j = {{"method", "getProxies"}, {"data", ""}, {"id", id}};
    // The message with empty data is plain ASCII for the ids used here, so its byte count is also
    // its count of units.
    const auto base = j.dump().size();
    // "é" is two bytes but one unit: the measure is characters, not bytes.
    std::string filler;
    // Each round adds one unit, by turns two bytes and one, until base plus filler is length; a
    // length not above base leaves data empty. At 51,199 units the text has well over 51,200
    // bytes, so measuring bytes would send it to the worker.
    for (std::size_t i = 0; i + base < length; ++i) filler += (i % 2 ? "a" : "\xc3\xa9");
    j["data"] = filler;
    auto text = j.dump();
    // The three added characters are outside the measured text: counted, they would lift 51,199 to
    // 51,202.
    return QByteArray::fromStdString("  " + text + "\n");
}

TEST_F(CoreServiceTest, LongTextsAreDecodedOnAWorker) {
    connectCore();
    auto shorter = service.invoke(ActionMethod::getProxies);
    auto longer = service.invoke(ActionMethod::getProxies);

    // 51,200 units is the first length that goes to the worker; one less is decoded before
    // ipc.data returns.
    ipc.data(replyOfLength(sentId(0), 51'199));
    EXPECT_EQ(service.workerDecodeCount(), 0u);
    ASSERT_TRUE(shorter.isFinished());  // decoded in place, at once

    ipc.data(replyOfLength(sentId(1), 51'200));
    EXPECT_EQ(service.workerDecodeCount(), 1u);
    ASSERT_TRUE(test::waitFor(longer));
    ASSERT_TRUE(longer.result().has_value());
    EXPECT_TRUE(longer.result()->data.is_string());

    // A long text that is not JSON fails there and is logged the same way.
    ipc.data(QByteArray(60'000, '{'));
    ASSERT_TRUE(test::waitUntil([&] { return !log.starting("Failed to parse transport data: ").empty(); }));
}

TEST_F(CoreServiceTest, MessagesAreDeliveredInArrivalOrderAcrossWorkerDecodes) {
    connectCore();
    // Each reply notes how many events had been delivered before it. The
    // request that is never answered is cleared when the service goes, after
    // this body: its callback must not reach into this frame.
    auto noted = std::make_shared<std::vector<std::string>>();
    auto& order = *noted;
    // The number after @ is the count of events delivered so far, so one string fixes a reply's
    // place among replies and events alike: last@1 means the event came first.
    const auto record = [this, noted](const char* name) {
        return [this, noted, name](CoreService::Reply) {
            noted->push_back(std::string(name) + "@" + std::to_string(events.events.size()));
        };
    };
    const std::vector<std::string> expected{"large@0", "small@0", "last@1"};
    // Compares as many entries as have arrived, so an empty or partial list passes. The worker's
    // timing may vary, but the order may not.
    const auto isPrefix = [&] { return std::equal(order.begin(), order.end(), expected.begin()); };
    service.invoke(ActionMethod::getProxies, nullptr, std::nullopt, record("large"));
    service.invoke(ActionMethod::getProxies, nullptr, std::nullopt, record("small"));
    service.invoke(ActionMethod::getProxies, nullptr, std::nullopt, record("never"));
    service.invoke(ActionMethod::getProxies, nullptr, std::nullopt, record("last"));

    // A large reply, a small one and an event behind it; then a large text
    // that fails to decode and a small reply behind that.
    ipc.data(replyOfLength(sentId(0), 400'000));
    // Short enough to decode in place, yet it must wait behind the large one: delivered on
    // arrival, small would come before large.
    ipc.data(reply(sentId(1), "small"));
    EXPECT_TRUE(isPrefix()) << ::testing::PrintToString(order);
    ipc.data(R"({"method":"message","id":"","data":{"type":"loaded","data":"p"}})");
    // A failed decode must give up its place in the queue, or the reply behind it would never be
    // delivered.
    ipc.data(QByteArray(200'000, '['));
    ipc.data(reply(sentId(3), "last"));
    EXPECT_TRUE(isPrefix()) << ::testing::PrintToString(order);

    ASSERT_TRUE(test::waitUntil([&] { return order.size() == expected.size(); }));
    EXPECT_EQ(order, expected);
    EXPECT_EQ(events.events.size(), 1u);
    EXPECT_EQ(log.starting("Failed to parse transport data: ").size(), 1u);
    // The two are the 400,000-unit reply and the 200,000 brackets.
    EXPECT_EQ(service.workerDecodeCount(), 2u);
}

TEST_F(CoreServiceTest, ReadyWaitIsBounded) {
    // No frame is pushed, so readyWait runs out at 1000 ms and the service logs one error that
    // names the limit.
    clock.advance(1000ms);
    const auto lines = log.starting("IPC server not ready within 1000 ms");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
}

TEST_F(CoreServiceTest, ThrowingCallerCallbackDoesNotEscape) {
    connectCore();
    // Set up before the reply, because the record is expected as soon as ipc.data returns. An
    // exception that escaped would come out of that call and fail the test.
    test::LogCapture capture;
    service.invoke(ActionMethod::getProxies, nullptr, std::nullopt,
                   [](CoreService::Reply) { throw std::runtime_error("caller bug"); });
    ipc.data(reply(sentId(0), 1));
    const auto records = capture.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().category, "Runtime");
    EXPECT_EQ(records.back().event, "zone_uncaught_error");
    EXPECT_EQ(records.back().fields["error"], "caller bug");
}

}  // namespace
}  // namespace tessarin
