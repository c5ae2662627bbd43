/*
 * Pushes links through an AppLinkStream into a LinkManager and checks which of them reach the
 * callback, what is written to the log and how long listening lasts. The filter installConfigUrl()
 * is also called directly: it returns the decoded `url` parameter of an accepted link, or nothing.
 * Each test has its own stream and manager, so links kept by one stream do not show up in another
 * test.
 */
#include "manager/link_manager.h"

#include "platform/app_links.h"

#include "support/test_support.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using test::LogCapture;

TEST(LinkManagerTest, OnlyInstallLinksWithAWebUrlReachTheCallback) {
    // The prefix has 20 characters, so this URL is 8192 + 20 = 8212 long, just over the limit.
    const QString longUrl = QStringLiteral("https://example.com/") + QString(8 * 1024, QLatin1Char('a'));
    struct Case {
        const char* name;
        QString link;
        // nullopt marks a link that is refused and must not reach the callback.
        std::optional<QString> url;
    };
    // In the first row the inner & is written as %26, so `flag=1` stays part of the wrapped URL
    // instead of becoming a parameter of the outer link.
    const std::vector<Case> cases = {
        {"percent-encoded https", QStringLiteral("tessarin://install-config?url=https%3A%2F%2Fsub.example.com%2Fapi%3Ftoken%3Dabc%26flag%3D1"),
         QStringLiteral("https://sub.example.com/api?token=abc&flag=1")},
        {"plain http, other parameters", QStringLiteral("tessarin://install-config?name=x&url=http%3A%2F%2Fh%3A8080%2Fs"),
         QStringLiteral("http://h:8080/s")},
        {"no url", QStringLiteral("tessarin://install-config?name=x"), std::nullopt},
        {"another host", QStringLiteral("tessarin://other?url=https%3A%2F%2Fh%2Fs"), std::nullopt},
        {"another scheme", QStringLiteral("other://install-config?url=https%3A%2F%2Fh%2Fs"), std::nullopt},
        {"file url", QStringLiteral("tessarin://install-config?url=file%3A%2F%2F%2Fetc%2Fpasswd"), std::nullopt},
        {"ftp url", QStringLiteral("tessarin://install-config?url=ftp%3A%2F%2Fh%2Fs"), std::nullopt},
        {"no host in url", QStringLiteral("tessarin://install-config?url=https%3A%2F%2F"), std::nullopt},
        {"over 8 KiB", QStringLiteral("tessarin://install-config?url=") + QString::fromUtf8(QUrl::toPercentEncoding(longUrl)),
         std::nullopt},
        {"not a link", QStringLiteral("::::"), std::nullopt},
    };
    AppLinkStream stream;
    LinkManager manager(stream);
    QStringList calls;
    manager.initAppLinksListen([&](const QString& url) { calls << url; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installConfigUrl(c.link), c.url);
        calls.clear();
        // No event loop runs between the push and the check, so with a listener in place the
        // callback has to run inside push().
        stream.push(c.link);
        EXPECT_EQ(calls, c.url ? QStringList{*c.url} : QStringList{});
    }
    // Exactly at the limit still passes.
    const QString atLimit = QStringLiteral("https://example.com/") + QString(8 * 1024 - 20, QLatin1Char('a'));
    ASSERT_EQ(atLimit.size(), 8 * 1024);
    EXPECT_EQ(installConfigUrl(QStringLiteral("tessarin://install-config?url=") +
                               QString::fromUtf8(QUrl::toPercentEncoding(atLimit))),
              atLimit);
}

TEST(LinkManagerTest, LogsOnlySchemeHostAndPort) {
    AppLinkStream stream;
    LinkManager manager(stream);
    LogCapture log;
    manager.initAppLinksListen([](const QString&) {});
    stream.push(QStringLiteral("tessarin://install-config?url=https%3A%2F%2Fsub.example.com%2Fapi%3Ftoken%3Dsecret"));
    // This link has no `url` parameter, yet it is logged too. Its port is kept in the line, while
    // path and query give way to `***`.
    stream.push(QStringLiteral("tessarin://install-config:81/path/secret2"));
    const auto lines = log.lines();
    std::vector<std::string> appLines;
    for (const auto& line : lines) {
        // The search also catches "secret2" from the second link's path, as it contains the same
        // text.
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("sub.example.com"), std::string::npos) << line;
        if (line.find("onAppLink: ") != std::string::npos) appLines.push_back(line);
    }
    ASSERT_EQ(appLines.size(), 2u);
    EXPECT_NE(appLines[0].find("onAppLink: tessarin://install-config/***"), std::string::npos) << appLines[0];
    EXPECT_NE(appLines[1].find("onAppLink: tessarin://install-config:81/***"), std::string::npos) << appLines[1];
    EXPECT_TRUE(log.containsLine("initAppLinksListen"));
}

TEST(LinkManagerTest, KeepsEarlyLinksAndStopsOnDestroy) {
    AppLinkStream stream;
    const QString link = QStringLiteral("tessarin://install-config?url=https%3A%2F%2Fh%2Fs");
    stream.push(link);  // before anyone listens, as from the command line
    LinkManager manager(stream);
    QStringList calls;
    manager.initAppLinksListen([&](const QString& url) { calls << url; });
    // The early link is delivered through the event loop, so the test has to wait for it, unlike
    // the later pushes.
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 1; }));

    // A second listen replaces the first callback.
    QStringList later;
    manager.initAppLinksListen([&](const QString& url) { later << url; });
    stream.push(link);
    EXPECT_EQ(calls.size(), 1);
    // Just the new link arrives: the early one, already delivered to the first callback, is not
    // repeated for the second.
    EXPECT_EQ(later.size(), 1);

    // After destroy() the stream lives on and still accepts links, but the callback no longer
    // hears them.
    manager.destroy();
    EXPECT_FALSE(manager.listening());
    stream.push(link);
    EXPECT_EQ(later.size(), 1);
}

}  // namespace
}  // namespace tessarin
