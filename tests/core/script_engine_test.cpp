#include "core/script_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tessarin {
namespace {

Json sampleConfig() {
    return Json::parse(R"({"mixed-port": 7890, "proxies": [{"name": "a", "type": "ss", "port": 443}],
                           "proxy-groups": [], "rules": ["MATCH,DIRECT"]})");
}

std::string errorOf(const std::string& script, Json config = sampleConfig(), ScriptLimits limits = {}) {
    try {
        (void)handleEvaluate(script, config, limits);
    } catch (const ScriptError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error for: " << script;
    return {};
}

TEST(ScriptEngineTest, UnchangedReturnGainsEmptyProxyProvidersInOrder) {
    Json config = sampleConfig();
    const Json out = handleEvaluate("function main(config) { return config; }", config);
    Json expected = sampleConfig();
    expected["proxy-providers"] = Json::object();
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.dump(), expected.dump());  // key order kept, the new key last
    // The caller's map got the key as well.
    EXPECT_TRUE(config.contains("proxy-providers"));

    // A null "proxy-providers" is replaced too; a present one is kept.
    Json withNull = Json::parse(R"({"proxy-providers": null})");
    EXPECT_EQ(handleEvaluate("const main = c => c;", withNull), Json::parse(R"({"proxy-providers": {}})"));
    Json withOne = Json::parse(R"({"proxy-providers": {"p": {"type": "file"}}})");
    EXPECT_EQ(handleEvaluate("const main = c => c;", withOne)["proxy-providers"]["p"]["type"], "file");
}

TEST(ScriptEngineTest, ScriptChangesAreReturnedAsData) {
    Json config = sampleConfig();
    const Json out = handleEvaluate(R"(
        function main(config) {
            config.rules.unshift("DOMAIN,example.com,REJECT");
            config["proxy-groups"].push({name: "G", type: "select", proxies: config.proxies.map(p => p.name)});
            config.ratio = 0.5;
            delete config["mixed-port"];
            return config;
        })",
                                    config);
    EXPECT_EQ(out["rules"], Json::parse(R"(["DOMAIN,example.com,REJECT", "MATCH,DIRECT"])"));
    EXPECT_EQ(out["proxy-groups"][0]["proxies"], Json::parse(R"(["a"])"));
    EXPECT_TRUE(out["proxies"][0]["port"].is_number_integer());
    EXPECT_DOUBLE_EQ(out["ratio"].get<double>(), 0.5);
    EXPECT_FALSE(out.contains("mixed-port"));
}

TEST(ScriptEngineTest, FailuresCarryTheEngineText) {
    EXPECT_EQ(errorOf("function main(c) { throw 'no proxies here'; }"), "no proxies here");
    EXPECT_EQ(errorOf("function main(c) { throw new Error('bad profile'); }"), "Error: bad profile");
    const std::string missing = errorOf("function notMain(c) { return c; }");
    EXPECT_NE(missing.find("ReferenceError"), std::string::npos) << missing;
    EXPECT_NE(missing.find("main"), std::string::npos) << missing;
    const std::string syntax = errorOf("function main(c) { return c; ");
    EXPECT_NE(syntax.find("SyntaxError"), std::string::npos) << syntax;
}

TEST(ScriptEngineTest, ResultsThatAreNotMapsAreTypeErrors) {
    for (const char* body : {"return 'text';", "return 42;", "return null;", "return undefined;",
                             "return [1, 2];", "return function () {};", "return true;"}) {
        const std::string error = errorOf(std::string("function main(c) { ") + body + " }");
        EXPECT_EQ(error.rfind("type error", 0), 0u) << body << " -> " << error;
    }
}

TEST(ScriptEngineTest, EvaluationsShareNoGlobals) {
    Json config = sampleConfig();
    (void)handleEvaluate("var leaked = 'first'; globalThis.also = 1; function main(c) { return c; }", config);
    const Json out = handleEvaluate(
        "function main(c) { c.seen = typeof leaked + ',' + typeof also; return c; }", config);
    EXPECT_EQ(out["seen"], "undefined,undefined");
}

TEST(ScriptEngineTest, NoHostFunctionsAreReachable) {
    Json config = sampleConfig();
    const Json out = handleEvaluate(
        "function main(c) { c.host = [typeof std, typeof os, typeof require, typeof print, typeof fetch].join(); "
        "return c; }",
        config);
    EXPECT_EQ(out["host"], "undefined,undefined,undefined,undefined,undefined");
}

TEST(ScriptEngineTest, EndlessLoopIsStoppedByTheTimeLimit) {
    ScriptLimits limits;
    limits.timeout = std::chrono::milliseconds(100);
    EXPECT_EQ(errorOf("function main(c) { for (;;) {} }", sampleConfig(), limits), "script timed out");
    // Catching the interruption inside the script does not keep it running.
    EXPECT_EQ(errorOf("function main(c) { for (;;) { try { for (;;) {} } catch (e) {} } }", sampleConfig(), limits),
              "script timed out");
}

TEST(ScriptEngineTest, MemoryAndStackAreBounded) {
    ScriptLimits limits;
    limits.memoryBytes = 16u << 20;
    const std::string oom = errorOf("function main(c) { const a = []; for (;;) a.push('x'.repeat(1000) + a.length); }",
                                    sampleConfig(), limits);
    EXPECT_EQ(oom, "script ran out of memory");
    const std::string deep = errorOf("function f(n) { return f(n + 1) + 1; } function main(c) { return f(0); }");
    EXPECT_NE(deep.find("stack"), std::string::npos) << deep;
}

}  // namespace
}  // namespace tessarin
