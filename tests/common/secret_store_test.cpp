/*
 * Checks how the secret store seals and opens text and where its key comes from. The tests open
 * stores over a temporary home folder, or build them from fixed keys, and pass sealed values from
 * one store to another to show which key each one holds. An in-memory keychain double is switched
 * on and off between opens, so a row of opens in one test stands for a row of program starts.
 */
#include "common/secret_store.h"

#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(SecretStore, HeadlessUsesAnOwnerOnlyKeyFileThatLaterRunsReuse) {
    test::TempHome home;
    // Taking away the session bus address makes the keychain unreachable on a desktop machine too,
    // so the open below has to fall back to the key file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(SecretStore::keychainReachable());

    auto first = SecretStore::open(SecretStore::Options{.homeDir = home.appPath().homeDirPath(), .keychain = {}});
    EXPECT_EQ(first->location(), SecretStore::KeyLocation::file);
    const QString keyPath = home.appPath().homeDirPath() + "/" + SecretStore::keyFileName();
    ASSERT_TRUE(QFileInfo::exists(keyPath));
    // Qt reports the current user's rights in the User bits next to the Owner bits, so those are
    // masked out first. What is left must be exactly owner read and write; one group or other bit
    // makes the comparison fail.
    EXPECT_EQ(QFileInfo(keyPath).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const auto sealed = first->protect("hunter2 密码", "dav.password");
    EXPECT_TRUE(SecretStore::isProtected(sealed));
    EXPECT_EQ(sealed.find("hunter2"), std::string::npos);
    EXPECT_NE(first->protect("hunter2 密码", "dav.password"), sealed);  // fresh nonce each time

    // The second store shares nothing with the first but the home folder, so opening the value
    // proves that the key was read from the file and not made anew.
    auto second = SecretStore::open(SecretStore::Options{.homeDir = home.appPath().homeDirPath(), .keychain = {}});
    EXPECT_EQ(second->reveal(sealed, "dav.password"), "hunter2 密码");
}

TEST(SecretStore, RevealRejectsAlteredMovedOrForeignValues) {
    auto store = SecretStore::withKey(QByteArray(32, 'k'));
    auto other = SecretStore::withKey(QByteArray(32, 'o'));
    const auto sealed = store->protect("secret", "dav.password");
    std::string altered = sealed;
    // The prefix has 10 characters, so this is index 30, the twenty-first character of the encoded
    // part.
    const std::size_t at = std::string("sealed:v1:").size() + 20;  // inside the ciphertext or tag, not padding bits
    // The new character depends on the old one because the sealed text is random: writing a fixed
    // 'A' would sometimes change nothing. Both letters are valid base64, so the value still
    // decodes and has to be refused by the key check.
    altered[at] = altered[at] == 'A' ? 'B' : 'A';

    // An empty optional means that reveal must refuse, which differs from the empty text expected
    // for an empty secret. The store pointer does not own; both stores outlive the table.
    struct Case {
        const char* name;
        std::string stored;
        std::string purpose;
        const SecretStore* by;
        std::optional<std::string> plain;
    };
    // Text with the sealed prefix that cannot be opened gives no value at all, while text without
    // the prefix comes back unchanged.
    const std::vector<Case> cases{
        {"round trip", sealed, "dav.password", store.get(), "secret"},
        {"empty secret", store->protect("", "p"), "p", store.get(), ""},
        {"other purpose", sealed, "other", store.get(), std::nullopt},
        {"other key", sealed, "dav.password", other.get(), std::nullopt},
        {"altered", altered, "dav.password", store.get(), std::nullopt},
        {"truncated", "sealed:v1:AAAA", "dav.password", store.get(), std::nullopt},
        {"not base64", "sealed:v1:@@", "dav.password", store.get(), std::nullopt},
        {"older plain value", "plain-password", "dav.password", store.get(), "plain-password"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.by->reveal(c.stored, c.purpose), c.plain) << c.name;
}

// A keychain that answers as told and records what it is asked.
class FakeKeychain final : public KeychainAccess {
public:
    // The call is counted before reachability is looked at, so a test can tell a keychain that was
    // asked in vain from one that was not asked. The timeout is ignored; the answer is immediate.
    Answer read(std::chrono::milliseconds) override {
        ++reads;
        if (!reachable) return {};
        return entry.isEmpty() ? Answer{Status::notFound, {}} : Answer{Status::found, entry};
    }
    // A failed write is counted too but leaves the entry as it was.
    bool write(const QByteArray& key, std::chrono::milliseconds) override {
        ++writes;
        if (!reachable) return false;
        entry = key;
        return true;
    }
    bool reachable = true;
    // Empty means that the keychain has no entry, which read reports as notFound.
    QByteArray entry;
    int reads = 0;
    int writes = 0;
};

TEST(SecretStore, KeychainAwayAtOneStartIsAskedAgainLater) {
    test::TempHome home;
    const QString dir = home.appPath().homeDirPath();
    auto keychain = std::make_shared<FakeKeychain>();

    // First start: the keychain holds the key and seals the first secret.
    auto first = SecretStore::open({dir, true, std::chrono::milliseconds(10), keychain});
    EXPECT_EQ(first->location(), SecretStore::KeyLocation::keychain);
    EXPECT_FALSE(QFileInfo::exists(dir + "/" + SecretStore::keyFileName()));
    const auto underKeychain = first->protect("dav password", "p");

    // Second start: the keychain does not answer, so a key file is made.
    keychain->reachable = false;
    auto second = SecretStore::open({dir, true, std::chrono::milliseconds(10), keychain});
    EXPECT_EQ(second->location(), SecretStore::KeyLocation::file);
    EXPECT_EQ(second->reveal(underKeychain, "p"), std::nullopt);  // that key is out of reach now
    const auto underFile = second->protect("token", "p");

    // Third start: the keychain is back and asked although the file exists;
    // both secrets open, and new ones are sealed under the keychain's key.
    keychain->reachable = true;
    // Earlier starts have already read the keychain, so only the difference counts.
    const int readsBefore = keychain->reads;
    auto third = SecretStore::open({dir, true, std::chrono::milliseconds(10), keychain});
    EXPECT_EQ(keychain->reads, readsBefore + 1);
    EXPECT_EQ(third->location(), SecretStore::KeyLocation::keychain);
    EXPECT_EQ(third->reveal(underKeychain, "p"), "dav password");
    EXPECT_EQ(third->reveal(underFile, "p"), "token");
    // The first store knows only the keychain's key. That it opens the new value shows which of
    // the third store's two keys was used for sealing.
    EXPECT_EQ(first->reveal(third->protect("new", "p"), "p"), "new");
    EXPECT_EQ(keychain->writes, 1);  // the keychain's key was made once, never replaced
}

TEST(SecretStore, AKeyFileAloneIsNotCopiedIntoAnEmptyKeychain) {
    test::TempHome home;
    const QString dir = home.appPath().homeDirPath();
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->reachable = false;
    auto fileOnly = SecretStore::open({dir, true, std::chrono::milliseconds(10), keychain});
    const auto sealed = fileOnly->protect("x", "p");
    keychain->reachable = true;  // reachable, but it has no entry
    // Unlike a first start with no key anywhere, a key file exists here. Its key stays in use and
    // the write count stays at zero.
    auto later = SecretStore::open({dir, true, std::chrono::milliseconds(10), keychain});
    EXPECT_EQ(later->location(), SecretStore::KeyLocation::file);
    EXPECT_EQ(later->reveal(sealed, "p"), "x");
    EXPECT_EQ(keychain->writes, 0);
}

TEST(SecretStore, DamagedKeyFileIsReplaced) {
    test::TempHome home;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString keyPath = home.appPath().homeDirPath() + "/" + SecretStore::keyFileName();
    QFile file(keyPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
    // QFile buffers its writes, so the close is what puts the five bytes on disk before the store
    // looks at the file.
    file.close();
    auto store = SecretStore::open(SecretStore::Options{.homeDir = home.appPath().homeDirPath(), .keychain = {}});
    EXPECT_EQ(store->reveal(store->protect("x", "p"), "p"), "x");
    // Opening once more shows that the replacement key was saved: had it lived only in memory,
    // this store would hold another key and could not open the value.
    auto again = SecretStore::open(SecretStore::Options{.homeDir = home.appPath().homeDirPath(), .keychain = {}});
    EXPECT_EQ(again->reveal(store->protect("x", "p"), "p"), "x");
}

}  // namespace
}  // namespace tessarin
