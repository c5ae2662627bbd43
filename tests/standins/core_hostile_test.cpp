#include "core_harness.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessarin::test {
namespace {

std::string textOf(const Json& reply) {
    auto it = reply.find("data");
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool answersNormally(CoreHarness& core) { return core.call("getIsInit").value("code", -2) == 0; }

// Configurations whose shape once took the core down: each must be read or
// refused with an error while the core goes on answering.
TEST(CoreHostileConfig, HugeScalarsAndLongGroupChainsAreHandledWithoutRecursion) {
    CoreHarness core;
    core.initialise();
    const std::string digits(30000, '7');
    core.writeConfig("a: " + digits + "\nb: -" + digits + ".5e3\nc: 0x" + digits + "\nd: " + digits + "x\n",
                     QStringLiteral("numbers.yaml"));
    const Json numbers = core.call("getConfig", core.homeFile(QStringLiteral("numbers.yaml")).toStdString());
    ASSERT_EQ(numbers.value("code", -2), 0) << numbers.dump().substr(0, 300);
    // Beyond what a number holds, so the digits stay as written.
    EXPECT_EQ(numbers["data"]["a"], digits);
    EXPECT_EQ(numbers["data"]["b"], "-" + digits + ".5e3");
    EXPECT_EQ(numbers["data"]["c"], "0x" + digits);
    EXPECT_EQ(numbers["data"]["d"], digits + "x");

    // A chain of groups, each naming the next, with and without a loop back.
    constexpr int kGroups = 30000;
    auto chain = [&](bool loop) {
        std::string yaml = "proxies:\n  - {name: p, type: socks5, server: 127.0.0.1, port: 1080}\nproxy-groups:\n";
        for (int i = 0; i < kGroups; ++i) {
            const std::string next = i + 1 < kGroups ? "g" + std::to_string(i + 1) : (loop ? "g0" : "p");
            yaml += "  - {name: g" + std::to_string(i) + ", type: select, proxies: [" + next + "]}\n";
        }
        return yaml + "rules:\n  - MATCH,g0\n";
    };
    core.writeConfig(chain(false));
    const std::string path = core.homeFile(QStringLiteral("config.yaml")).toStdString();
    EXPECT_EQ(core.call("validateConfig", path, 60000).value("data", Json()), "");
    const Json setup = core.callWith("setupConfig", Json::object(), 60000);
    EXPECT_EQ(setup.value("data", Json()), "");
    core.writeConfig(chain(true));
    const std::string looped = textOf(core.call("validateConfig", path, 60000));
    EXPECT_NE(looped.find("loop through group \"g0\""), std::string::npos) << looped;
    EXPECT_TRUE(answersNormally(core));
}

TEST(CoreHostileConfig, OnlyRegularFilesWithinTheSizeLimitAreRead) {
    CoreHarness core;
    core.initialise();
    const QString fifo = core.homeFile(QStringLiteral("pipe.yaml"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = core.homeFile(QStringLiteral("large.yaml"));
    {
        // Sparse: claims more than a frame of the pipe without taking the space.
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(257 * 1024 * 1024));
    }
    const std::vector<std::pair<QString, std::string>> cases = {
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {fifo, "not a regular file"},
        {large, "the file is too large, it has 257 MiB and the core reads at most 256 MiB. Use a smaller profile, "
                "such as a subscription with fewer proxies."},
        {core.home(), "a folder"},
        {core.homeFile(QStringLiteral("missing.yaml")), "does not exist"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.toStdString());
        for (const char* method : {"getConfig", "validateConfig"}) {
            const Json reply = core.call(method, path.toStdString());
            EXPECT_EQ(reply.value("code", 0), -1);
            EXPECT_NE(textOf(reply).find(reason), std::string::npos) << textOf(reply);
        }
    }
    EXPECT_TRUE(answersNormally(core));
}

// A configuration is read up to what one frame of the pipe carries: a large
// subscription of some 65 MiB is used like any other.
TEST(CoreHostileConfig, AConfigurationOverSixtyFourMiBIsRead) {
    CoreHarness core;
    core.initialise();
    std::string yaml = "mixed-port: 7890\nproxies:\n  - {name: p, type: socks5, server: 127.0.0.1, port: 1080}\n"
                       "proxy-groups:\n  - {name: g, type: select, proxies: [p]}\nrules:\n  - MATCH,g\n";
    const std::string comment = "# " + std::string(1022, 'x') + "\n";
    while (yaml.size() < std::size_t(65) * 1024 * 1024) yaml += comment;
    core.writeConfig(yaml);
    const std::string path = core.homeFile(QStringLiteral("config.yaml")).toStdString();
    EXPECT_EQ(core.call("validateConfig", path, 60000).value("data", Json()), "");
    const Json read = core.call("getConfig", path, 60000);
    ASSERT_EQ(read.value("code", -2), 0) << read.dump().substr(0, 300);
    EXPECT_EQ(read["data"]["mixed-port"], 7890);
    EXPECT_TRUE(answersNormally(core));
}

// A peer that keeps sending but never reads must not grow the core: once its
// unsent answers pass a cap the core takes no more requests, so the peer's
// own writes back up; reading again lets everything through in order.
TEST(CoreHostileConfig, APeerThatDoesNotReadStopsTheCoreTakingRequests) {
    CoreHarness core;
    ASSERT_TRUE(core.connected());
    ASSERT_TRUE(answersNormally(core));
    core.pauseReading(true);
    // The core echoes the id, so each answer is as large as its request.
    constexpr int kRequests = 384;
    const std::string padding(256 * 1024, 'x');
    qint64 sent = 0;
    for (int i = 0; i < kRequests; ++i) {
        const QByteArray request = QByteArray::fromStdString(
            Json({{"method", "getIsInit"}, {"id", "flood#" + std::to_string(i) + "#" + padding}}).dump());
        core.sendRaw(request);
        sent += request.size();
    }
    // Far less than everything can have been taken: the cap, the core's read
    // buffer and what the system holds between the two ends.
    const qint64 mostTaken = 32 * 1024 * 1024;
    ASSERT_GT(sent, 2 * mostTaken);
    EXPECT_FALSE(waitUntil([&] { return core.unsentBytes() < sent - mostTaken; }, std::chrono::milliseconds(1500)))
        << "the core took " << (sent - core.unsentBytes()) << " bytes of requests without its answers being read";
    EXPECT_EQ(core.process().state(), QProcess::Running);

    core.pauseReading(false);
    const std::string last = "flood#" + std::to_string(kRequests - 1) + "#" + padding;
    ASSERT_TRUE(waitUntil([&] { return core.hasReply(last); }, std::chrono::seconds(180)));
    EXPECT_TRUE(answersNormally(core));
}

}  // namespace
}  // namespace tessarin::test
