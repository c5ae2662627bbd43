/*
 * Pins the JSON exchanged with the core, from requests written by Action and the parameter records
 * to replies read into ActionResult. Outgoing text is compared as exact strings, so key order,
 * escaping and explicit nulls are part of what must stay fixed. A reply goes through
 * ActionResult::fromText, then on to CoreEvent::fromJson when isEvent() holds, or to toResult()
 * when a caller wants data or an error message. Input that does not fit must end in a
 * JsonDecodeError whose text points at the key or value at fault. The tests share no state and can
 * run in any order.
 */
#include "models/core_messages.h"

#include <memory>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(Action, ExactRequestBytes) {
    // A null `data` is still written as a key; leaving it out would change the request. Text and
    // booleans keep their own JSON type in `data`, as the next two requests show.
    EXPECT_EQ((Action{ActionMethod::getProxies, nullptr, "getProxies#1734100000000000abcdefgh"}.toText()),
              R"({"method":"getProxies","data":null,"id":"getProxies#1734100000000000abcdefgh"})");
    EXPECT_EQ((Action{ActionMethod::validateConfig, "/home/u/profiles/1.yaml", "v1"}.toText()),
              R"({"method":"validateConfig","data":"/home/u/profiles/1.yaml","id":"v1"})");
    EXPECT_EQ((Action{ActionMethod::getTraffic, true, "t"}.toText()), R"({"method":"getTraffic","data":true,"id":"t"})");

    const auto change = Action::withParams(ActionMethod::changeProxy, ChangeProxyParams{"Proxy \"A\"", "香港 01"}, "c1");
    EXPECT_EQ(change.toText(),
              R"({"method":"changeProxy","data":"{\"group-name\":\"Proxy \\\"A\\\"\",\"proxy-name\":\"香港 01\"}","id":"c1"})");
    // The core decodes the inner text itself.
    const auto outer = Json::parse(change.toText());
    ASSERT_TRUE(outer["data"].is_string());
    EXPECT_EQ(Json::parse(outer["data"].get<std::string>()), (Json{{"group-name", "Proxy \"A\""}, {"proxy-name", "香港 01"}}));
}

TEST(Action, ParameterRecordsWriteEveryKeyInOrder) {
    // Holding finished Json instead of the record lets records of different types share one table.
    struct Case {
        Json written;
        const char* text;
    };
    UpdateParams update;
    update.tun = update.tun.getRealTun(RouteMode::config);
    update.externalController = ExternalControllerStatus::open;
    update.findProcessMode = FindProcessMode::off;
    update.logLevel = LogLevel::warning;
    // Key style belongs to the record and cannot be derived by one rule: most keys here are
    // hyphenated, but SideLoadProviderParams writes `providerName`. Enums are written as their
    // wire value, so the open external controller becomes an address and not the word `open`.
    for (const auto& [written, text] : std::initializer_list<Case>{
             {toJson(InitParams{"/home/u/.tessarin", 10}), R"({"home-dir":"/home/u/.tessarin","version":10})"},
             {toJson(SetupParams{{{"G", "a"}}, "https://t/gen_204"}),
              R"({"selected-map":{"G":"a"},"test-url":"https://t/gen_204"})"},
             {toJson(update),
              R"({"tun":{"enable":false,"device":"Tessarin","auto-route":true,"stack":"mixed","dns-hijack":["any:53"],"route-address":[]},)"
              R"("mixed-port":7890,"allow-lan":false,"find-process-mode":"off","mode":"rule","log-level":"warning",)"
              R"("ipv6":true,"tcp-concurrent":true,"external-controller":"127.0.0.1:9090","unified-delay":true})"},
             {toJson(UpdateGeoDataParams{"MMDB", "GEOIP.metadb"}), R"({"geo-type":"MMDB","geo-name":"GEOIP.metadb"})"},
             {toJson(TestDelayParams{"p", 5000, "https://t"}), R"({"proxy-name":"p","timeout":5000,"test-url":"https://t"})"},
             {toJson(SideLoadProviderParams{"prov", "a: 1\n"}), R"({"providerName":"prov","data":"a: 1\n"})"},
         }) {
        // Json keeps keys in the order they were inserted, so comparing the dump also fixes the
        // order in which a record writes its fields.
        EXPECT_EQ(written.dump(), text);
    }
    const auto on = update.copyWithTun([](Tun& t) { t.enable = true; });
    EXPECT_TRUE(on.tun.enable);
    // Undoing the one change must give back a record equal to `update`, which shows that neither
    // copy touched another field nor altered its source.
    EXPECT_EQ(copyWith(on, [](UpdateParams& p) { p.tun.enable = false; }), update);
}

TEST(ActionResult, DecodesRepliesAndEvents) {
    // No `code` key is present here, and the reply still counts as a success.
    auto r = ActionResult::fromText(R"({"method":"getProxies","data":{"a":1},"id":"x"})");
    EXPECT_EQ(r.method, ActionMethod::getProxies);
    EXPECT_EQ(r.code, ResultType::success);
    EXPECT_EQ(r.id, "x");
    EXPECT_EQ(r.data, (Json{{"a", 1}}));
    EXPECT_FALSE(r.isEvent());

    struct Code {
        const char* json;
        ResultType code;
    };
    // The code is judged by numeric value, so 0.0 equals 0 and -1.0 equals -1, and null counts as
    // success. A missing id stays unset instead of turning into an empty string.
    for (const auto& [json, code] : std::initializer_list<Code>{
             {R"({"method":"getMemory","code":null})", ResultType::success},
             {R"({"method":"getMemory","code":0})", ResultType::success},
             {R"({"method":"getMemory","code":0.0})", ResultType::success},
             {R"({"method":"getMemory","code":-1})", ResultType::error},
             {R"({"method":"getMemory","code":-1.0})", ResultType::error},
         }) {
        SCOPED_TRACE(json);
        const auto reply = ActionResult::fromText(json);
        EXPECT_EQ(reply.code, code);
        EXPECT_FALSE(reply.id.has_value());
        EXPECT_TRUE(reply.data.is_null());
    }

    const auto event = ActionResult::fromText(R"({"method":"message","id":"","data":{"type":"loaded","data":"prov"}})");
    ASSERT_TRUE(event.isEvent());
    // Decoding an event takes two steps: the outer reply supplies `data`, and that object has its
    // own `type` and `data`.
    const auto e = CoreEvent::fromJson(event.data);
    EXPECT_EQ(e.type, CoreEventType::loaded);
    EXPECT_EQ(e.data, "prov");
    EXPECT_EQ(e.toJson().dump(), R"({"type":"loaded","data":"prov"})");

    EXPECT_EQ((ActionResult{ActionMethod::getConfig, "bad", "i", ResultType::error}.toJson().dump()),
              R"({"method":"getConfig","data":"bad","id":"i","code":-1})");
    // The log form spells out enum constants, while the JSON above carries the code as -1.
    EXPECT_EQ(textOf(ActionResult{ActionMethod::getConfig, "bad", "i", ResultType::error}),
              "ActionResult(method: ActionMethod.getConfig, data: bad, id: i, code: ResultType.error)");
}

TEST(ActionResult, RejectsBadReplies) {
    struct Bad {
        const char* json;
        const char* mentions;
    };
    // Method names are case-sensitive, so `GetProxies` fails. That row looks for the start of the
    // list of supported names and the `nope` row for its last name, so a list cut short in the
    // message would be noticed.
    for (const auto& [json, mentions] : std::initializer_list<Bad>{
             {R"({"data":1})", "\"method\""},
             {R"({"method":null})", "\"method\""},
             {R"({"method":"GetProxies"})", "`GetProxies` is not one of the supported values: message, initClash"},
             {R"({"method":"nope","id":"x"})", "getCurrentProfileName"},
             {R"({"method":"getProxies","code":1})", "\"code\": `1` is not one of the supported values: 0, -1"},
             {R"({"method":"getProxies","code":"0"})", "\"code\""},
             {R"({"method":"getProxies","code":0.5})", "\"code\""},
             {R"({"method":"getProxies","id":7})", "\"id\": expected a text"},
             {R"([1])", "expected an object"},
             {R"({"method":)", "not JSON"},
         }) {
        SCOPED_TRACE(json);
        try {
            (void)ActionResult::fromText(json);
            // Reached when no exception was thrown. ADD_FAILURE does not stop the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(mentions), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW((void)CoreEvent::fromJson(Json::parse(R"({"type":"Log","data":{}})")), JsonDecodeError);
    EXPECT_THROW((void)CoreEvent::fromJson(Json::parse(R"({"data":{}})")), JsonDecodeError);
}

TEST(ActionResult, ToResult) {
    // On success the payload stays in `data` and the message is empty; on error the payload moves
    // into `message` and `data` is left unset.
    const auto ok = ActionResult{ActionMethod::getConfig, Json{{"proxies", Json::array()}}, "i", ResultType::success}.toResult();
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.data, (Json{{"proxies", Json::array()}}));
    EXPECT_EQ(ok.message, "");
    const auto failed = ActionResult{ActionMethod::getConfig, "yaml: line 3: bad", "i", ResultType::error}.toResult();
    EXPECT_EQ(failed.type, ResultType::error);
    EXPECT_EQ(failed.message, "yaml: line 3: bad");
    EXPECT_FALSE(failed.data);
    // An error payload that is not text becomes its JSON dump, so null gives the message `null`,
    // while a text is used without quotes.
    EXPECT_EQ((ActionResult{ActionMethod::getConfig, nullptr, "i", ResultType::error}.toResult().message), "null");
    EXPECT_EQ((ActionResult{ActionMethod::getConfig, Json{{"a", 1}}, "i", ResultType::error}.toResult().message), R"({"a":1})");
}

TEST(ActionResult, EqualityComparesTheKeptTextByValue) {
    // The same answer text kept in two buffers (at different offsets) is one
    // value; another text, or a text on one side only, is another.
    const auto text = [](const char* before, const char* json) {
        // The prefix shifts the offset: with `xx` in front, the seven bytes of `{"a":1}` start at
        // 2 instead of 0. Equality has to look at that slice and ignore the bytes before it.
        const QByteArray bytes = QByteArray(before) + json;
        return std::make_shared<const JsonText>(JsonText{bytes, qsizetype(qstrlen(before)), qsizetype(qstrlen(json))});
    };
    const auto with = [](std::shared_ptr<const JsonText> kept) {
        ActionResult result{ActionMethod::getProxies, nullptr, "p", ResultType::success};
        result.dataText = std::move(kept);
        return result;
    };
    struct Case {
        const char* name;
        ActionResult a;
        ActionResult b;
        bool equal;
    };
    const Case cases[] = {
        {"one text in two copies", with(text("", R"({"a":1})")), with(text("xx", R"({"a":1})")), true},
        {"no text on either side", with(nullptr), with(nullptr), true},
        {"two texts", with(text("", R"({"a":1})")), with(text("", R"({"a":2})")), false},
        {"a text on one side", with(text("", "null")), with(nullptr), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions are checked because a row with a text on one side puts the missing
        // pointer on the left once and on the right once.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    ActionResult other = with(text("", "1"));
    // Equal kept texts do not settle the comparison; the other fields still count.
    other.id = "q";
    EXPECT_NE(other, with(text("", "1")));
}

TEST(ActionMethod, AllThirtyNineNamesRoundTrip) {
    const auto values = allValues<ActionMethod>();
    // The count and the two positions fix the order of the enum as well as its size, so inserting
    // a method before either position requires these numbers to be updated.
    ASSERT_EQ(values.size(), 39u);
    EXPECT_EQ(enumText(values[13]), "asyncTestDelay");
    EXPECT_EQ(enumText(values[38]), "getCurrentProfileName");
    for (auto m : values) {
        // A reply holding nothing but `method` is enough to decode, which lets the loop test the
        // name mapping alone.
        const auto reply = ActionResult::fromJson(Json{{"method", std::string(enumText(m))}});
        EXPECT_EQ(reply.method, m);
    }
}

}  // namespace
}  // namespace tessarin
