/*
 * Tests how a login is saved through AuthService into an AuthStore, read back as a later run
 * would, and removed at logout. The service keeps its login in static memory, so a test that means
 * to read from the store calls resetMemoryForTest() before it loads. A store that fails does not
 * make the service's own calls throw: they leave a line on the console, which the fixture
 * collects. AuthStoredLogin's clear() differs and passes the failure to its caller.
 */
#include "accel/api/console_line.h"
#include "accel/auth/auth_stored_login.h"
#include "panel_api_fixture.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace tessarin {
namespace {

using test::PanelApiFixture;

// A store that refuses everything, as a locked keychain would.
class RefusingStore final : public AuthStore {
public:
    // Both calls throw the same text, which ends each console line expected from a failed
    // operation.
    std::optional<std::string> read(const std::string&) override { throw std::runtime_error("store locked"); }
    void apply(const Changes&) override { throw std::runtime_error("store locked"); }
};

class AuthServiceStore : public PanelApiFixture {
protected:
    void SetUp() override {
        PanelApiFixture::SetUp();
        // The sink captures this fixture, so TearDown must replace it before the fixture is
        // destroyed, or a later line would be pushed into a dead vector.
        setConsoleLineSink([this](const std::string& line) { console.push_back(line); });
    }
    void TearDown() override {
        setConsoleLineSink({});
        PanelApiFixture::TearDown();
    }
    // Lines in the order they were written; a test that expects no failure checks that this is
    // empty.
    std::vector<std::string> console;
};

TEST_F(AuthServiceStore, WithoutAKeychainTheLoginIsASealedOwnerOnlyFile) {
    // The bus address is gone only while the store is opened, so no keychain can be reached
    // through it and the file store is chosen. It is put back before the first ASSERT, since a
    // failing one returns at once.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto opened = openAuthStore(home.path(), std::chrono::milliseconds(200));
    if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    // This has to be checked before the move into installStore(), which leaves the pointer empty.
    ASSERT_NE(dynamic_cast<SealedFileAuthStore*>(opened.get()), nullptr);
    AuthService::installStore(std::shared_ptr<AuthStore>(std::move(opened)));

    AuthService::saveAuth("auth-data-secret-0123456789", "token-secret-0123456789");
    const QString path = home.file(SealedFileAuthStore::fileName());
    ASSERT_TRUE(QFileInfo::exists(path));
    // An exact comparison: one more bit for the group or for others fails the test.
    EXPECT_EQ(std::filesystem::status(path.toStdString()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Both values end in this text, so one search shows that neither stands in the file as plain
    // text.
    EXPECT_FALSE(content.contains("secret-0123456789"));
    EXPECT_TRUE(content.contains("sealed:v1:"));
    // No scratch file is left beside it.
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("auth_store*")}, QDir::Files).size(), 1);

    // A later run reads it back.
    AuthService::resetMemoryForTest();
    // A new store object on the same path has nothing in memory, so the values must come from the
    // file.
    AuthService::installStore(std::make_shared<SealedFileAuthStore>(path));
    await(AuthService::loadAuthFromLocal());
    EXPECT_EQ(AuthService::authData(), "auth-data-secret-0123456789");
    EXPECT_EQ(AuthService::token(), "token-secret-0123456789");
    EXPECT_TRUE(AuthService::isLoggedIn());
    EXPECT_FALSE(prefs->containsKey("auth_data")) << "never in the settings store";
    EXPECT_TRUE(console.empty());
}

TEST_F(AuthServiceStore, AlteredSealedFileFailsTheLoadWithItsLine) {
    AuthService::saveAuth("auth-data-0123456789", "token-0123456789");
    const QString path = store->path();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    // The prefix is 10 characters long, so adding 14 lands on the fifth character of the sealed
    // text. With the prefix at 20, the altered character is at 34.
    const qsizetype at = content.indexOf("sealed:v1:") + 14;
    // An 'A' becomes 'B' and anything else becomes 'A', so the character is sure to change while
    // the length stays the same.
    content[at] = content[at] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    AuthService::resetMemoryForTest();
    await(AuthService::loadAuthFromLocal());
    // One failed load gives one line. Only its beginning is compared, as the rest is the reason.
    ASSERT_EQ(console.size(), 1u);
    EXPECT_TRUE(console.front().starts_with("[AuthService] 加载认证信息失败: ")) << console.front();
}

TEST_F(AuthServiceStore, LegacyKeysMoveOutOfTheSettingsStoreOnce) {
    await(prefs->setString("auth_token", "legacy-token-0123456789"));
    await(prefs->setString("auth_data", "legacy-auth-0123456789"));
    // An unrelated key, to show that the move takes the login's keys and leaves the others.
    await(prefs->setString("config", "{}"));
    await(AuthService::loadAuthFromLocal());
    EXPECT_EQ(AuthService::token(), "legacy-token-0123456789");
    EXPECT_EQ(AuthService::authData(), "legacy-auth-0123456789");
    EXPECT_EQ(store->read("auth_token"), "legacy-token-0123456789");
    EXPECT_EQ(store->read("auth_data"), "legacy-auth-0123456789");
    EXPECT_FALSE(prefs->containsKey("auth_token"));
    EXPECT_FALSE(prefs->containsKey("auth_data"));
    EXPECT_TRUE(prefs->containsKey("config"));
    // Loading the file again looks at what is on disk, not at the copy prefs holds in memory.
    auto reread = SharedPreferences::load(prefs->path());
    EXPECT_FALSE(reread->containsKey("auth_data")) << "the file was rewritten without it";

    // A protected entry wins over a plain copy, which is still removed.
    await(prefs->setString("auth_data", "stale-plain-copy"));
    // The store still holds the moved login here, so the plain copy and the protected entry now
    // disagree.
    AuthService::resetMemoryForTest();
    await(AuthService::loadAuthFromLocal());
    EXPECT_EQ(AuthService::authData(), "legacy-auth-0123456789");
    EXPECT_FALSE(prefs->containsKey("auth_data"));
}

// A login an earlier version stored from any answer is taken only when its
// auth data, and a token when there is one, could go out as a header value.
TEST_F(AuthServiceStore, AStoredLoginThatIsNoUsableCredentialIsNoLogin) {
    using Entry = std::optional<std::string>;
    // Each row spoils one half of the login, or leaves out the auth data, and keeps the other half
    // usable. The row with a zero byte passes its length, 14, because a string built from the
    // literal alone would stop at that byte and hold just "Bearer abc".
    const struct {
        Entry token;
        Entry authData;
    } refused[] = {
        {"token-0123456789", "Bearer abc\r\nX-Injected: 1"},
        {"token-0123456789", "Bearer abc\nX-Injected: 1"},
        {"token-0123456789", std::string("Bearer abc\0def", 14)},
        {"token-0123456789", "Bearer\tabc"},
        {"token-0123456789", ""},
        {"token-0123456789", std::nullopt},
        {"tok\r\nen-0123456789", "auth-data-0123456789"},
        {"", "auth-data-0123456789"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.authData.value_or("(none)") + " / " + c.token.value_or("(none)"));
        // Cleared for each row, so that the comparison below sees this row's lines alone.
        console.clear();
        store->apply({{"auth_token", c.token}, {"auth_data", c.authData}});
        AuthService::resetMemoryForTest();
        await(AuthService::loadAuthFromLocal());
        EXPECT_FALSE(AuthService::isLoggedIn());
        EXPECT_EQ(AuthService::authData(), std::nullopt);
        // Neither half is kept: a usable token is dropped with bad auth data, and usable auth data
        // with a bad token.
        EXPECT_EQ(AuthService::token(), std::nullopt);
        // The row without auth data is not held to a line, since nothing was stored that could be
        // refused.
        if (c.authData) EXPECT_EQ(console, std::vector<std::string>{"[AuthService] 加载认证信息失败: the stored login is not usable"});
    }

    // Auth data without a token, as an older answer could leave, still loads.
    store->apply({{"auth_token", std::nullopt}, {"auth_data", "auth-data-0123456789"}});
    // The nullopt above removed the token entry. Had the empty token of the last row stayed, this
    // load would be refused as that row was.
    AuthService::resetMemoryForTest();
    await(AuthService::loadAuthFromLocal());
    EXPECT_EQ(AuthService::authData(), "auth-data-0123456789");
    EXPECT_EQ(AuthService::token(), std::nullopt);
}

TEST_F(AuthServiceStore, FailingStoreLogsItsLineAndKeepsTheMemory) {
    AuthService::installStore(std::make_shared<RefusingStore>());
    AuthService::saveAuth("auth-data-0123456789", "token-0123456789");
    EXPECT_EQ(AuthService::authData(), "auth-data-0123456789");
    EXPECT_EQ(AuthService::token(), "token-0123456789");
    // The memory is not reset before this load, so the login seen afterwards is the one saveAuth()
    // kept although the store refused it.
    await(AuthService::loadAuthFromLocal());
    EXPECT_EQ(AuthService::authData(), "auth-data-0123456789") << "a failed load changes nothing";
    await(AuthService::logout());
    EXPECT_FALSE(AuthService::isLoggedIn()) << "logout forgets the login even when the store refuses";
    // One line for each failed operation, in the order save, load, clear.
    ASSERT_EQ(console.size(), 3u);
    EXPECT_EQ(console[0], "[AuthService] 保存认证信息失败: store locked");
    EXPECT_EQ(console[1], "[AuthService] 加载认证信息失败: store locked");
    EXPECT_EQ(console[2], "[AuthService] 清除认证信息失败: store locked");

    // Clearing all data must hear of it.
    AuthStoredLogin port;
    // Unlike logout() above, which ends normally and logs, this future carries the store's error,
    // so the caller knows that the entries were not removed.
    auto cleared = port.clear();
    ASSERT_TRUE(test::waitFor(cleared));
    EXPECT_THROW(cleared.waitForFinished(), std::runtime_error);
}

TEST_F(AuthServiceStore, LogoutRemovesBothEntriesAndTheUserInfo) {
    AuthService::saveAuth("auth-data-0123456789", "token-0123456789");
    // The user info lies in the settings store and the login in the AuthStore, so clear() has to
    // reach both.
    await(prefs->setString("user_info", R"({"email":"x"})"));
    AuthStoredLogin port;
    await(port.clear());
    EXPECT_FALSE(AuthService::isLoggedIn());
    EXPECT_EQ(store->read("auth_data"), std::nullopt);
    EXPECT_EQ(store->read("auth_token"), std::nullopt);
    EXPECT_FALSE(prefs->containsKey("user_info"));
    EXPECT_TRUE(console.empty());
}

}  // namespace
}  // namespace tessarin
