/*
 * Tests how an HTTP answer becomes an ApiResponse, first on the decoding functions alone and then
 * through a client talking to a scripted loopback server. The direct tests cover the rule for
 * success, null bodies and non-finite numbers. The server tests cover messages and status codes,
 * the timeout, the size cap, a refused connection and a missing base address. Tests that need
 * their own clock, cap or address build an ApiClient from Options; the others use the shared
 * instance.
 */
#include "accel/api/api_client.h"
#include "accel/api/api_log.h"
#include "panel_api_fixture.h"
#include "support/bulk_server.h"

#include <QTcpServer>

#include <cmath>

namespace tessarin {
namespace {

using test::PanelApiFixture;

// When the body has a status, only the word "success" counts, whatever the HTTP code: 201 with
// "success" passes and 200 with "fail" does not. The boolean true is not that word and fails.
// Without a status the code has to be exactly 200, so 201 and 204 fail. A message that is not a
// string is turned into text, as 3 into "3".
TEST(ApiResponseEnvelope, StatusWordDecidesWhenPresent) {
    struct Case {
        int status;
        const char* body;
        bool success;
        const char* message;  // null: none
    };
    const Case cases[] = {
        {201, R"({"status":"success","message":"ok","data":1})", true, "ok"},
        {200, R"({"status":"fail","message":"余额不足","data":null})", false, "余额不足"},
        {200, R"({"status":"fail"})", false, nullptr},
        {201, R"({"status":"fail","data":1})", false, nullptr},
        {200, R"({"data":[1,2]})", true, nullptr},
        {201, R"({"data":[1,2]})", false, nullptr},
        {200, R"({"status":true,"message":3})", false, "3"},
        {200, R"("plain text")", true, nullptr},
        {204, R"(null)", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto body = ApiJson::parse(c.body);
        const auto response = ApiResponse::fromResponse(c.status, body);
        EXPECT_EQ(response.success, c.success);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.message, c.message ? std::optional<std::string>(c.message) : std::nullopt);
        // A body that is not an object has no data field, so the whole body is the data.
        if (!body.is_object()) {
            EXPECT_EQ(response.data, body);
        }
    }
}

// Whitespace around the word and a charset after the type make no difference. With status 200 such
// a body is a success without data.
TEST(ApiResponseEnvelope, AJsonNullBodyIsNoDataLikeAnEmptyOne) {
    EXPECT_TRUE(ApiResponse::decodeBody("", "application/json").is_null());
    EXPECT_TRUE(ApiResponse::decodeBody("null", "application/json").is_null());
    EXPECT_TRUE(ApiResponse::decodeBody(" null\n", "application/json; charset=utf-8").is_null());
    // Under another type the word is a text like any other.
    EXPECT_EQ(ApiResponse::decodeBody("null", "text/plain"), ApiJson("null"));
    const ApiResponse response = ApiResponse::fromResponse(200, ApiResponse::decodeBody("null", "application/json"));
    EXPECT_TRUE(response.success);
    EXPECT_TRUE(response.data.is_null());
}

// NaN, Infinity and -Infinity where a value stands (as Python's writer puts
// them) read as NaN numbers, so one such figure leaves the rest of the
// answer readable; the words inside texts, or as parts of other words, are
// left alone, and a body that is broken otherwise stays a text.
TEST(ApiResponseEnvelope, NonFiniteLiteralsReadAsNaNAndCostOnlyThemselves) {
    // Infinity and -Infinity are expected as NaN too, not as infinities. In the case ending in two
    // backslashes, the second is itself escaped, so the quote after it closes the text. Taking
    // that quote as escaped would leave the following NaN inside the text and unread.
    const struct {
        const char* body;
        const char* nanAt;     // JSON pointers of the values that read as NaN
        const char* nanAlso;
        const char* textAt;    // and one value that must stay as sent
        const char* text;
    } readable[] = {
        {R"({"data":{"expired_at":NaN,"email":"a@b.test"}})", "/data/expired_at", nullptr, "/data/email", "a@b.test"},
        {R"({"data":{"u":Infinity,"d":-Infinity,"email":"a@b.test"}})", "/data/u", "/data/d", "/data/email",
         "a@b.test"},
        {R"({"data":[NaN,"NaN",-Infinity]})", "/data/0", "/data/2", "/data/1", "NaN"},
        {"{\"data\":{\"e\":\"say \\\"NaN\\\", Infinity\",\"x\":NaN}}", "/data/x", nullptr, "/data/e",
         "say \"NaN\", Infinity"},
        {"{\"data\":{\"e\":\"back\\\\\",\"x\":\n\tNaN\n}}", "/data/x", nullptr, "/data/e", "back\\"},
        {R"({"data":{"NaN":NaN}})", "/data/NaN", nullptr, nullptr, nullptr},
    };
    for (const auto& c : readable) {
        SCOPED_TRACE(c.body);
        const ApiJson decoded = ApiResponse::decodeBody(c.body, "application/json");
        ASSERT_TRUE(decoded.is_object());
        for (const char* at : {c.nanAt, c.nanAlso}) {
            if (!at) continue;
            const ApiJson& value = decoded.at(ApiJson::json_pointer(at));
            // Rules out null and a string before the value is read as a double.
            ASSERT_TRUE(value.is_number_float()) << at;
            EXPECT_TRUE(std::isnan(value.get<double>())) << at;
        }
        if (c.textAt) EXPECT_EQ(decoded.at(ApiJson::json_pointer(c.textAt)), ApiJson(c.text));
    }

    // Not a value standing alone, or broken elsewhere too: the body stays a text.
    for (const char* body : {R"({"data":NaNa})", R"({"data":xNaN})", R"({"data":NaN,})", R"({"data":nan})",
                             R"({"data":+Infinity})", R"({"data":NaN)", R"({"data":"NaN})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(ApiResponse::decodeBody(body, "application/json"), ApiJson(body));
    }
    // A body JSON can read is read as it is.
    EXPECT_EQ(ApiResponse::decodeBody(R"({"data":"NaN"})", "application/json"), ApiJson::parse(R"({"data":"NaN"})"));
}

class ApiClientEnvelope : public PanelApiFixture {};

// The same envelope rules through a real request. A failure carries null data, and its message
// comes from the body when there is one. Otherwise the 500 with an HTML body gives its code in the
// text, while the 404 with JSON gives the plain wording. Only the 401 counts as a rejected login.
TEST_F(ApiClientEnvelope, ScriptedAnswersOverLoopback) {
    struct Case {
        const char* name;
        std::optional<int> status;
        QByteArray body;
        QByteArray contentType;
        bool success;
        std::optional<std::string> message;
        ApiJson data;
    };
    const Case cases[] = {
        {"201 success", 201, R"({"status":"success","message":"已创建","data":{"id":5}})", "application/json", true,
         "已创建", ApiJson{{"id", 5}}},
        {"200 fail", 200, R"({"status":"fail","message":"库存不足","data":null})", "application/json", false,
         "库存不足", nullptr},
        {"200 fail without message", 200, R"({"status":"fail"})", "application/json", false, std::nullopt, nullptr},
        {"200 text", 200, "hello panel", "text/plain", true, std::nullopt, "hello panel"},
        {"422 message", 422, R"({"status":"fail","message":"邮箱格式不正确"})", "application/json", false,
         "邮箱格式不正确", nullptr},
        {"500 html", 500, "<html><body>Bad Gateway</body></html>", "text/html", false, "请求失败: 500", nullptr},
        {"404 json without message", 404, R"({"error":"nope"})", "application/json", false, "请求失败", nullptr},
        {"401", 401, R"({"status":"fail","message":"未登录或登陆已过期"})", "application/json", false,
         "未登录或登陆已过期", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->script(QStringLiteral("/user/info"), {c.status, c.body, c.contentType});
        const ApiResponse response = await(ApiClient::instance().get("/user/info"));
        EXPECT_EQ(response.success, c.success);
        EXPECT_EQ(response.message, c.message);
        EXPECT_EQ(response.statusCode, c.status) << "an answer keeps its status";
        EXPECT_EQ(response.data, c.data);
        EXPECT_EQ(response.rejectsLogin(), c.status == 401);
    }
}

TEST_F(ApiClientEnvelope, HeldRouteTimesOutOnTheClientClock) {
    // The client is built on a clock that moves only when told to, so the full limit passes
    // without real waiting, and the scheduler's armed count shows when the limit has been set
    // again.
    test::CountingScheduler clock;
    ApiClient::Options options;
    options.scheduler = &clock;
    ApiClient client(options);
    panel::RouteScript held;
    held.hold = true;
    server->script(QStringLiteral("/user/info"), held);
    test::LogCapture logs;
    auto pending = client.get("/user/info");
    // The server can hold the request before the client hears that it was
    // sent, which re-arms the limit (the second arming): time moves only
    // after that, or the limit would name a connection that never came.
    ASSERT_TRUE(test::waitUntil(
        [&] { return server->heldCount(QStringLiteral("/user/info")) == 1 && clock.armed >= 2; }));
    // One millisecond short of the limit the request must still be pending; the next one ends it.
    clock.advance(ApiClient::kTimeout - std::chrono::milliseconds(1));
    EXPECT_FALSE(pending.isFinished());
    clock.advance(std::chrono::milliseconds(1));
    const ApiResponse response = await(pending);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.message, "网络连接超时");
    // No status line came back, so the response has no status and the log writes null for it.
    EXPECT_EQ(response.statusCode, std::nullopt);
    EXPECT_TRUE(logs.containsLine("type=receiveTimeout status=null message="));
    EXPECT_TRUE(logs.containsLine("responseHeaders={} responseBody=null"));
    server->releaseHeld(QStringLiteral("/user/info"));
}

// The answer never ends, so a client that checked the size only once the body was complete would
// never finish. The memory is sampled on each poll, because a peak could be gone again by the end.
TEST_F(ApiClientEnvelope, AnEndlessAnswerFailsAtTheSizeCapAsItArrives) {
    panel::RouteScript endless;
    endless.endless = true;
    server->script(QStringLiteral("/user/notice/fetch"), endless);
    test::LogCapture logs;
    test::MemoryPeak peak;
    auto pending = ApiClient::instance().get("/user/notice/fetch");
    EXPECT_TRUE(test::waitUntil([&] {
        peak.sample();
        return pending.isFinished();
    }, std::chrono::seconds(60)));
    // Stops the test here if the request is still pending, since result() would block on it.
    ASSERT_TRUE(pending.isFinished());
    const ApiResponse response = pending.result();
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.message, "响应数据过大: the answer is larger than 16 MiB");
    EXPECT_TRUE(response.data.is_null());
    // The status had already arrived as 200 when the body passed the cap, so the log shows it
    // although the response is a failure.
    EXPECT_TRUE(logs.containsLine("type=responseTooLarge status=200"));
    // Ended near the cap, without ever holding the stream whole.
    EXPECT_LT(server->streamedBytes(), qint64(64) << 20);
    // Both bounds leave room above the 16 MiB cap: 64 MiB for what the server managed to send and
    // 96 MiB, plus the sanitizer allowance, for memory growth.
    EXPECT_LT(peak.growth(), (qint64(96) << 20) + test::kSanitizerMemorySlack);
}

TEST_F(ApiClientEnvelope, TheCapCountsBodyBytesWithOrWithoutALength) {
    const QByteArray envelope = R"({"status":"success","message":"ok","data":")";
    // Builds a JSON answer of exactly the given length. The envelope takes 43 bytes and the
    // closing quote and brace 2, so 65536 bytes leave room for 65491 letters.
    const auto answerOf = [&](qint64 bytes) {
        return envelope + QByteArray(bytes - envelope.size() - 2, 'x') + R"("})";
    };
    constexpr qint64 kCap = 64 * 1024;
    ApiClient::Options options;
    options.maxBytes = kCap;
    ApiClient client(options);
    struct Case {
        qint64 bytes;
        bool success;
    };
    // The cap itself still passes and one byte more fails. The last case, 2.5 MiB, is far beyond
    // it and gets the same message.
    for (const Case c : {Case{kCap, true}, Case{kCap + 1, false}, Case{kCap * 40, false}}) {
        SCOPED_TRACE(c.bytes);
        server->script(QStringLiteral("/user/info"), {200, answerOf(c.bytes), "application/json"});
        const ApiResponse response = await(client.get("/user/info"));
        EXPECT_EQ(response.success, c.success);
        if (c.success) {
            EXPECT_EQ(response.data.get<std::string>().size(), std::size_t(c.bytes - envelope.size() - 2));
        } else {
            EXPECT_EQ(response.message, "响应数据过大: the answer is larger than 65536 bytes");
        }
    }
}

TEST_F(ApiClientEnvelope, RefusedPortIsAConnectionFailureWithoutStatus) {
    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a
    // number on which a connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    ApiClient::Options options;
    // Captures the port by value, because the client calls this when it needs the address.
    options.baseUrl = [port] { return "http://127.0.0.1:" + std::to_string(port); };
    ApiClient client(options);
    const ApiResponse response = await(client.get("/user/info", ApiJson{{"token", "abcdefghijklmnopqrstuvwxyz"}}));
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.message, "网络连接失败");
    EXPECT_EQ(response.statusCode, std::nullopt);
    EXPECT_FALSE(response.rejectsLogin());
}

// The reset takes away the configuration the fixture had set up, and with it the base address. The
// error comes through the future as an exception, unlike the refused connection above, which gives
// a failed response.
TEST_F(ApiClientEnvelope, MissingBaseThrowsBeforeAnythingIsSentOrLogged) {
    AppConfigService::resetForTest();
    test::LogCapture logs;
    auto future = ApiClient::instance().post("/passport/auth/login", ApiJson{{"email", "a@b.c"}});
    ASSERT_TRUE(test::waitFor(future));
    try {
        // Rethrows the exception stored in the future, so FAIL is reached only if there was none.
        future.waitForFinished();
        (void)future.result();
        FAIL() << "no error";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), "API 基础地址未配置");
        // what() puts "Exception: " in front, while message() gives the bare text.
        EXPECT_STREQ(error.what(), "Exception: API 基础地址未配置");
    }
    EXPECT_TRUE(server->requests().empty());
    // The captured lines and the records' categories are both searched, so an API entry would be
    // noticed in either form.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find("[API]"), std::string::npos) << line;
    for (const auto& record : logs.records()) EXPECT_NE(record.category, "API") << record.line;
}

}  // namespace
}  // namespace tessarin
