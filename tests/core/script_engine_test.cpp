/*
 * Feeds small JavaScript programs to handleEvaluate and checks either the Json map it returns or
 * the text of the ScriptError it throws. The fixture installs an AppPath that tells the engine
 * which folder holds the runner executable, so a test can point it at another folder before
 * evaluating. Tests of success read the returned map directly, while tests of failure go through
 * errorOf, which turns the exception into a string. ScriptLimits carries the bounds on time,
 * memory and result size; a test sets the ones it needs and leaves the others at their defaults.
 */
#include "core/script_engine.h"

#include "common/app_path.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessarin {
namespace {

// The runner is found beside the application; here that is the build's bin
// folder, named by TESSARIN_BIN_DIR (or this test's own folder).
class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable and one set to nothing both give an empty string here, so both fall
        // back to the test's own folder.
        const QString fromEnv = qEnvironmentVariable("TESSARIN_BIN_DIR");
        useRunnerIn(fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnv);
    }
    // The installed path outlives the fixture object, so it is cleared here. Otherwise a temporary
    // folder chosen inside a test, already deleted by now, would still be installed for the next
    // one.
    void TearDown() override { installAppPath(nullptr); }
    static void useRunnerIn(const QString& dir) { installAppPath(std::make_unique<AppPath>(AppPath::Dirs{}, dir)); }
};

// Builds a new map on each call. handleEvaluate writes into the map it is given, so a test that
// compares before and after needs a second, untouched copy.
Json sampleConfig() {
    return Json::parse(R"({"mixed-port": 7890, "proxies": [{"name": "a", "type": "ss", "port": 443}],
                           "proxy-groups": [], "rules": ["MATCH,DIRECT"]})");
}

// The config is taken by value because handleEvaluate changes its argument; the changes land in
// this copy. Only ScriptError is turned into text, so an exception of another type leaves the
// helper and fails the test.
std::string errorOf(const std::string& script, Json config = sampleConfig(), ScriptLimits limits = {}) {
    try {
        (void)handleEvaluate(script, config, limits);
    } catch (const ScriptError& e) {
        return e.what();
    }
    // ADD_FAILURE records the failure without stopping the test, so a value must still be
    // returned. The empty string then fails the callers' prefix checks as well.
    ADD_FAILURE() << "no error for: " << script;
    return {};
}

TEST_F(ScriptEngineTest, UnchangedReturnGainsEmptyProxyProvidersInOrder) {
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
    // A top-level const does not become a property of globalThis, so this case also requires that
    // main is found by its name and not as a property of the global object.
    EXPECT_EQ(handleEvaluate("const main = c => c;", withNull), Json::parse(R"({"proxy-providers": {}})"));
    Json withOne = Json::parse(R"({"proxy-providers": {"p": {"type": "file"}}})");
    EXPECT_EQ(handleEvaluate("const main = c => c;", withOne)["proxy-providers"]["p"]["type"], "file");
}

TEST_F(ScriptEngineTest, ScriptChangesAreReturnedAsData) {
    Json config = sampleConfig();
    // One script covers an insert at the front, an append built from other parts of the map, a new
    // fractional number and a removed key, so each kind of edit has to survive the way back to
    // Json.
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
    // JavaScript has one ordinary number type, a double. The port 443 must still come back as an
    // integer, while 0.5 below keeps its fraction.
    EXPECT_TRUE(out["proxies"][0]["port"].is_number_integer());
    EXPECT_DOUBLE_EQ(out["ratio"].get<double>(), 0.5);
    EXPECT_FALSE(out.contains("mixed-port"));
}

TEST_F(ScriptEngineTest, FailuresCarryTheEngineText) {
    // A thrown string is reported as it is, while a thrown Error object is reported as its name, a
    // colon and its message.
    EXPECT_EQ(errorOf("function main(c) { throw 'no proxies here'; }"), "no proxies here");
    EXPECT_EQ(errorOf("function main(c) { throw new Error('bad profile'); }"), "Error: bad profile");
    const std::string missing = errorOf("function notMain(c) { return c; }");
    // The full wording belongs to the JavaScript engine, so only the error class and the name of
    // the absent function are looked for.
    EXPECT_NE(missing.find("ReferenceError"), std::string::npos) << missing;
    EXPECT_NE(missing.find("main"), std::string::npos) << missing;
    const std::string syntax = errorOf("function main(c) { return c; ");
    EXPECT_NE(syntax.find("SyntaxError"), std::string::npos) << syntax;
}

TEST_F(ScriptEngineTest, ResultsThatAreNotMapsAreTypeErrors) {
    // Each body runs to its end without throwing, so the error has to come from the check on the
    // returned value. null and the list matter most: typeof calls both of them "object", so a
    // check based on that alone would let them through.
    for (const char* body : {"return 'text';", "return 42;", "return null;", "return undefined;",
                             "return [1, 2];", "return function () {};", "return true;"}) {
        const std::string error = errorOf(std::string("function main(c) { ") + body + " }");
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix: 0 on a match, npos otherwise.
        EXPECT_EQ(error.rfind("type error", 0), 0u) << body << " -> " << error;
    }
}

TEST_F(ScriptEngineTest, EvaluationsShareNoGlobals) {
    Json config = sampleConfig();
    (void)handleEvaluate("var leaked = 'first'; globalThis.also = 1; function main(c) { return c; }", config);
    // typeof on an undeclared name gives "undefined" instead of throwing, so the second script can
    // look for both kinds of global, the var and the globalThis property, and still end normally.
    const Json out = handleEvaluate(
        "function main(c) { c.seen = typeof leaked + ',' + typeof also; return c; }", config);
    EXPECT_EQ(out["seen"], "undefined,undefined");
}

TEST_F(ScriptEngineTest, NoHostFunctionsAreReachable) {
    Json config = sampleConfig();
    const Json out = handleEvaluate(
        "function main(c) { c.host = [typeof std, typeof os, typeof require, typeof print, typeof fetch].join(); "
        "return c; }",
        config);
    EXPECT_EQ(out["host"], "undefined,undefined,undefined,undefined,undefined");
}

TEST_F(ScriptEngineTest, EndlessLoopIsStoppedByTheTimeLimit) {
    ScriptLimits limits;
    // The loops below allocate next to nothing, so time is the limit they run into; 100 ms keeps
    // the test short.
    limits.timeout = std::chrono::milliseconds(100);
    EXPECT_EQ(errorOf("function main(c) { for (;;) {} }", sampleConfig(), limits), "script timed out");
    // Catching the interruption inside the script does not keep it running.
    EXPECT_EQ(errorOf("function main(c) { for (;;) { try { for (;;) {} } catch (e) {} } }", sampleConfig(), limits),
              "script timed out");
}

TEST_F(ScriptEngineTest, MemoryAndStackAreBounded) {
    ScriptLimits limits;
    // 16 shifted left by 20 bits is 16,777,216 bytes, or 16 MiB.
    limits.memoryBytes = 16u << 20;
    // Adding a.length makes each string different, so they cannot share storage. At 1,000
    // characters and more apiece, fewer than 17,000 of them reach the limit.
    const std::string oom = errorOf("function main(c) { const a = []; for (;;) a.push('x'.repeat(1000) + a.length); }",
                                    sampleConfig(), limits);
    EXPECT_EQ(oom, "script ran out of memory");
    // The "+ 1" after the call keeps it out of tail position, so each level needs its own stack
    // frame. This script runs under the default limits.
    const std::string deep = errorOf("function f(n) { return f(n + 1) + 1; } function main(c) { return f(0); }");
    EXPECT_NE(deep.find("stack"), std::string::npos) << deep;
}

// Each of these used to crash, hang or bloat the application's own process.
TEST_F(ScriptEngineTest, HostileScriptsEndWithClearErrorsAndTheNextOneRuns) {
    // Shared by the loop and the evaluations after it. The last case is not a timeout case, so
    // those later scripts run with 15 seconds.
    ScriptLimits limits;
    struct Case {
        const char* name;
        std::string script;
        std::string error;  // the error starts with this
    };
    // The sizes are picked to reach one particular limit. The pattern finds no b after 28 letters
    // and backtracks exponentially; 2 ** 32 - 1 is the largest length an array can have; 2 ** 28
    // characters need at least 256 MiB. The getter hides its deep list until stringify reads it,
    // so looking at the outer object beforehand would not reveal the depth.
    const std::vector<Case> cases = {
        {"regular expression past the limit", "function main(c) { /(a*)*b/.test('a'.repeat(28)); return c; }",
         "script timed out"},
        {"sorting a huge sparse list", "function main(c) { new Array(2 ** 32 - 1).sort(); return c; }",
         "script timed out"},
        {"a text past the memory limit", "function main(c) { c.big = 'x'.repeat(2 ** 28); return c; }",
         "script ran out of memory"},
        {"a result nested 50,000 deep",
         "function main(c) { let o = {}; for (let i = 0; i < 50000; i++) o = {o}; c.deep = o; return c; }",
         "type error: main returned a value nested deeper than 512 levels"},
        {"a result that holds itself", "function main(c) { c.self = c; return c; }", "type error"},
        {"stringify of a map nested 30,000 deep",
         "function main(c) { let o = {}; for (let i = 0; i < 30000; i++) o = {o}; JSON.stringify(o); return c; }",
         "RangeError: JSON.stringify: the value is nested deeper than"},
        {"stringify of a list nested 100,000 deep behind a getter",
         "function main(c) { let a = []; for (let i = 0; i < 100000; i++) a = [a];"
         " JSON.stringify({get x() { return a; }}); return c; }",
         "RangeError: JSON.stringify: the value is nested deeper than"},
        {"an async main", "async function main(c) { c.changed = true; return c; }",
         "type error: main returned a promise"},
        {"a then-able result", "function main(c) { return {then(resolve) { resolve(c); }}; }",
         "type error: main returned a promise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that ends with its own error must not meet the time limit
        // first on a loaded machine under the sanitizers.
        limits.timeout = c.error == "script timed out" ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(15000);
        const auto started = std::chrono::steady_clock::now();
        const std::string error = errorOf(c.script, sampleConfig(), limits);
        // Only the start is compared, because some expected texts stop before the part that
        // varies, such as the depth after "nested deeper than".
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // Ended near its limit, not after minutes (generous for a loaded machine).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
    Json config = sampleConfig();
    EXPECT_EQ(handleEvaluate("function main(c) { c.after = 1; return c; }", config, limits)["after"], 1);
    // Ordinary depths, replacers and the engine's own errors are as before.
    const Json stringified = handleEvaluate(
        "function main(c) { let o = 1; for (let i = 0; i < 1000; i++) o = [o];"
        " c.text = JSON.stringify(o).length; c.replaced = JSON.stringify({a: 1, b: 2}, ['b']);"
        " try { const s = {}; s.s = s; JSON.stringify(s); } catch (e) { c.cycle = e.name; } return c; }",
        config, limits);
    // The text is 1,000 opening brackets, the digit 1 and 1,000 closing brackets: 2,001
    // characters. The list is deeper than the 512 levels allowed for a result, but only its length
    // is stored in the map.
    EXPECT_EQ(stringified["text"], 2001);
    EXPECT_EQ(stringified["replaced"], "{\"b\":2}");
    // The script catches this error itself and goes on, and a cycle keeps the standard TypeError
    // instead of the RangeError given for deep nesting.
    EXPECT_EQ(stringified["cycle"], "TypeError");
}

TEST_F(ScriptEngineTest, ResultsPastTheResultLimitAreRefused) {
    ScriptLimits limits;
    limits.resultBytes = 4096;
    EXPECT_EQ(errorOf("function main(c) { c.big = 'x'.repeat(5000); return c; }", sampleConfig(), limits),
              "script ran out of memory: its result is larger than 4096 bytes");
    Json config = sampleConfig();
    // 1,000 characters plus the small sample map stay well under 4,096 bytes, so the limit must
    // not touch this result.
    EXPECT_EQ(handleEvaluate("function main(c) { c.small = 'x'.repeat(1000); return c; }", config, limits)["small"]
                  .get<std::string>()
                  .size(),
              1000u);
}

TEST_F(ScriptEngineTest, ARunnerThatFailsIsAnEngineFailure) {
    // The folder exists but holds no runner, so the failure comes from starting the process and
    // not from anything it answers.
    QTemporaryDir empty;
    useRunnerIn(empty.path());
    const std::string error = errorOf("function main(c) { return c; }");
    EXPECT_EQ(error.rfind("script engine failed: cannot start ", 0), 0u) << error;
    EXPECT_NE(error.find("tessarinScriptRunner"), std::string::npos) << error;

    // Runners that die, fail, babble or hang, in place of ours.
    ScriptLimits limits;
    // The sleeping runners below last 30 seconds, so the limit has to end them; 300 ms keeps those
    // cases short.
    limits.timeout = std::chrono::milliseconds(300);
    // Each first part is a shell command that becomes the fake runner's body. An answer is the
    // word result, a newline and JSON text; the doubled backslash lets printf, not C++, make that
    // newline. exec replaces the shell with sleep, so the started process is the sleeper itself
    // and not a parent of it.
    const std::vector<std::pair<const char*, std::string>> runners = {
        {"kill -SEGV $$", "script engine failed: the script runner stopped on signal 11"},
        {"exit 4", "script engine failed: the script runner ended with code 4"},
        {"echo hello", "script engine failed: the script runner gave no answer"},
        {"printf 'result\\n[1]'", "type error: main returned a value that is not a map"},
        {"printf 'result\\n{'", "type error: "},
        {"exec sleep 30", "script timed out"},
        {"exec >&-; exec sleep 30", "script timed out"},  // output closed early
        {"kill -ALRM $$", "script timed out"},              // its own alarm went first
    };
    for (const auto& [body, expected] : runners) {
        SCOPED_TRACE(body);
        QTemporaryDir dir;
        QFile runner(dir.filePath(QStringLiteral("tessarinScriptRunner")));
        ASSERT_TRUE(runner.open(QIODevice::WriteOnly));
        // cat reads the input to its end before the body runs. Without it, a body that exits at
        // once could close the pipe while the script is still being written to it.
        runner.write(QByteArray("#!/bin/sh\ncat > /dev/null\n") + body + "\n");
        runner.close();
        // A newly created file is not executable, and without the owner's execute bit each case
        // would end in a failure to start.
        runner.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        useRunnerIn(dir.path());
        const std::string got = errorOf("function main(c) { return c; }", sampleConfig(), limits);
        EXPECT_EQ(got.rfind(expected, 0), 0u) << got;
    }
}

}  // namespace
}  // namespace tessarin
