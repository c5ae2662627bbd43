/*
 * Exercises Preferences and the key-value store under it against a real file in a temporary home.
 * A store is opened through a future, Preferences is built on that future, and its calls answer
 * with futures that await() finishes and unwraps. The tests compare what the object answers with
 * what the file holds, often after opening the store again. Damaged files and values must be kept
 * under another name, and failed writes must show as false or as StoreError.
 */
#include "common/preferences.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessarin {
namespace {

using Json = nlohmann::ordered_json;

// result() rethrows an exception the future holds, which the EXPECT_THROW checks rely on. A
// time-out is recorded with EXPECT, since ASSERT can't be used in a function that returns a value.
template <typename T>
T await(QFuture<T> future) {
    EXPECT_TRUE(test::waitFor(future));
    return future.result();
}

inline void await(QFuture<void> future) {
    EXPECT_TRUE(test::waitFor(future));
    future.waitForFinished();
}

class PreferencesTest : public ::testing::Test {
protected:
    QString storePath() const { return home.appPath().sharedPreferencesPath(); }

    // Hands over the opening future without waiting for it, so a test's first calls may be made
    // before the store is open.
    std::unique_ptr<Preferences> open() {
        return std::make_unique<Preferences>(SharedPreferences::open(storePath()));
    }

    // A file that can't be opened comes back as JSON null, which the later checks then report;
    // text that isn't JSON makes parse throw.
    Json fileContent() const {
        QFile file(storePath());
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return Json::parse(file.readAll().toStdString());
    }

    void writeFile(const QByteArray& bytes) const {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    test::TempHome home;
};

// An instance replaced before its store has opened: what its callers wait
// for still ends (cancelled), and nothing is written for it.
TEST_F(PreferencesTest, CallersEndWhenTheInstanceGoesBeforeTheStoreOpens) {
    // The test holds the promise, so it decides when the opening ends and can destroy the instance
    // before that.
    QPromise<Preferences::StoreHandle> opening;
    opening.start();
    auto prefs = std::make_unique<Preferences>(opening.future());
    const std::vector<QFuture<void>> pending = {QFuture<void>(prefs->getVersion()),
                                                QFuture<void>(prefs->saveConfigJson(Json{{"a", 1}})),
                                                prefs->clearPreferences()};
    prefs.reset();
    const QFuture<Preferences::StoreHandle> store = SharedPreferences::open(storePath());
    ASSERT_TRUE(test::waitFor(store));
    // Only now does the opening finish, with a usable store. Work still chained to it would run
    // after the instance is gone, and a save that went ahead would create the file checked below.
    opening.addResult(store.result());
    opening.finish();
    for (const QFuture<void>& future : pending) {
        ASSERT_TRUE(test::waitFor(future));
        EXPECT_TRUE(future.isCanceled());
    }
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

TEST_F(PreferencesTest, EmptyStoreAnswersDefaults) {
    auto prefs = open();
    EXPECT_TRUE(await(prefs->isInit()));
    EXPECT_EQ(await(prefs->getVersion()), 0);
    EXPECT_FALSE(await(prefs->getConfigMap()).has_value());
    EXPECT_FALSE(await(prefs->getClashConfigMap()).has_value());
    // Reading creates no file.
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

TEST_F(PreferencesTest, WritesSurviveReopenAndRemovalsToo) {
    const Json config = {{"currentProfileId", nullptr}, {"overrideDns", true}, {"excludeSSIDs", {"home"}}};
    {
        auto prefs = open();
        EXPECT_TRUE(await(prefs->saveConfigJson(config)));
        // Visible at once, before a reopen.
        EXPECT_EQ(await(prefs->getConfigMap()), config);
        await(prefs->setVersion());
    }
    // The file is one JSON object with the document as text under "config".
    const Json onDisk = fileContent();
    ASSERT_TRUE(onDisk.is_object());
    // ordered_json keeps keys in insertion order, so dump() can be compared with the stored text
    // character for character.
    EXPECT_EQ(onDisk["config"], config.dump());
    EXPECT_EQ(onDisk["version"], 2);

    auto store = await(SharedPreferences::open(storePath()));
    ASSERT_TRUE(store);
    // Written past Preferences, straight into the store, so the next block shows which key and
    // text form getClashConfigMap reads.
    EXPECT_TRUE(await(store->setString("clash_config", R"({"mixed-port": 7891})")));
    store.reset();

    {
        auto prefs = open();
        EXPECT_EQ(await(prefs->getConfigMap()), config);
        EXPECT_EQ(await(prefs->getVersion()), 2);
        EXPECT_EQ(await(prefs->getClashConfigMap()), (Json{{"mixed-port", 7891}}));
        await(prefs->clearClashConfig());
    }
    auto prefs = open();
    EXPECT_FALSE(await(prefs->getClashConfigMap()).has_value());
    EXPECT_EQ(await(prefs->getVersion()), 2);
}

TEST_F(PreferencesTest, ClearRemovesEveryKeyIncludingOtherServices) {
    {
        auto store = await(SharedPreferences::open(storePath()));
        await(store->setString("auth_token", "t0k3n"));
        await(store->setString("user_info", "{}"));
        // Preferences gets the same store the test holds, so the keys written directly above are
        // within reach of clearPreferences, and store shows the result without a reopen.
        auto prefs = std::make_unique<Preferences>(QtFuture::makeReadyFuture(store));
        await(prefs->saveConfigJson(Json::object()));
        await(prefs->setVersion());
        await(prefs->clearPreferences());
        EXPECT_EQ(await(prefs->getVersion()), 0);
        EXPECT_TRUE(store->keys().empty());
    }
    auto reopened = await(SharedPreferences::open(storePath()));
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->keys().empty());
}

// A store file that is not one JSON object is moved aside whole, under a
// name that says so, and the run goes on with an empty store (the defaults).
TEST_F(PreferencesTest, DamagedStoreFileIsKeptAsideAndTheStoreStartsEmpty) {
    // Well-formed JSON, but 5000 levels deep, so it must be refused for its depth and not for its
    // syntax.
    const QByteArray deep = "{\"config\": " + QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    for (const QByteArray& content : {QByteArray("{\"config\": "), QByteArray("[1, 2]"), QByteArray(""), deep}) {
        SCOPED_TRACE(content.left(40).toStdString());
        for (const QString& name : QDir(home.appPath().homeDirPath()).entryList({"shared_preferences.damaged-*"}))
            QFile::remove(QDir(home.appPath().homeDirPath()).filePath(name));
        writeFile(content);
        // Capturing must start before the open, which is when the damage is found and logged.
        test::LogCapture logs;
        auto store = await(SharedPreferences::open(storePath()));
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->keys().empty());
        const QString aside = store->keptAside();
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_EQ(QFileInfo(aside).dir(), QFileInfo(storePath()).dir());
        EXPECT_TRUE(QFileInfo(aside).fileName().startsWith("shared_preferences.damaged-")) << aside.toStdString();
        EXPECT_TRUE(aside.endsWith(".json")) << aside.toStdString();
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content) << "the damaged file is kept as it was";
        EXPECT_FALSE(QFileInfo::exists(storePath()));
        bool logged = false;
        for (const auto& record : logs.records()) logged |= record.event == "store_damaged";
        EXPECT_TRUE(logged);

        // The defaults are written over nothing the user had.
        auto prefs = std::make_unique<Preferences>(QtFuture::makeReadyFuture(store));
        EXPECT_TRUE(await(prefs->isInit()));
        EXPECT_TRUE(await(prefs->saveConfigJson(Json{{"overrideDns", false}})));
        EXPECT_TRUE(fileContent().contains("config"));
        auto reopened = await(SharedPreferences::open(storePath()));
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(reopened->keptAside().isEmpty());
    }
}

TEST_F(PreferencesTest, AStoreThatCannotBeReadIsNotInitAndNeverOverwritten) {
    // A folder where the file should be: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(storePath()));
    auto prefs = open();
    EXPECT_FALSE(await(prefs->isInit()));
    EXPECT_FALSE(await(prefs->saveConfigJson(Json::object())));
    // The two writes fail in different ways: saveConfigJson answers false, while setVersion ends
    // its future with StoreError.
    EXPECT_THROW(await(prefs->setVersion()), StoreError);
    EXPECT_TRUE(QFileInfo(storePath()).isDir());
}

TEST_F(PreferencesTest, DamagedConfigIsKeptAsideOnceAndTheUserIsTold) {
    // Round brackets make each entry a JSON string, or a number for 42, so the damage sits in the
    // value under "config" and the store file itself stays valid JSON.
    const std::vector<std::pair<const char*, Json>> cases = {
        {"truncated text", Json(R"({"appSettingProps": {"locale": )")},
        {"a list instead of an object", Json(R"([{"a": 1}])")},
        {"not a text at all", Json(42)},
        {"nested too deeply", Json("{\"a\": " + std::string(5000, '[') + std::string(5000, ']') + "}")},
    };
    for (const auto& [name, damaged] : cases) {
        SCOPED_TRACE(name);
        writeFile(QByteArray::fromStdString(Json{{"config", damaged}, {"version", 2}}.dump()));
        auto prefs = open();
        // The spy has to be in place before getConfigMap, because that read is what finds the
        // damage and raises the signal.
        QSignalSpy told(prefs.get(), &Preferences::configDamaged);

        EXPECT_FALSE(await(prefs->getConfigMap()).has_value());
        ASSERT_EQ(told.count(), 1);
        const QString keptKey = told.at(0).at(0).toString();
        EXPECT_TRUE(keptKey.startsWith("config.damaged-")) << keptKey.toStdString();
        EXPECT_EQ(prefs->damagedConfigKey(), keptKey);

        // Asking again keeps no second copy.
        EXPECT_FALSE(await(prefs->getConfigMap()).has_value());
        EXPECT_EQ(told.count(), 1);

        // The defaults take the place of "config"; the damaged text stays.
        EXPECT_TRUE(await(prefs->saveConfigJson(Json{{"overrideDns", false}})));
        const Json onDisk = fileContent();
        // The copy is always text: a string is kept as it is, another value as its dump, so 42
        // becomes "42".
        const std::string expected = damaged.is_string() ? damaged.get<std::string>() : damaged.dump();
        EXPECT_EQ(onDisk[keptKey.toStdString()], expected);
        int keptCopies = 0;
        for (const auto& item : onDisk.items()) keptCopies += item.key().rfind("config.damaged-", 0) == 0;
        EXPECT_EQ(keptCopies, 1);
    }
}

TEST_F(PreferencesTest, VersionOfAnotherKindFailsTheRead) {
    // A number written as text isn't converted: the read fails instead of giving 2 or the default
    // 0.
    writeFile(R"({"version": "2"})");
    auto prefs = open();
    auto version = prefs->getVersion();
    ASSERT_TRUE(test::waitFor(version));
    EXPECT_THROW(version.result(), StoreError);
}

TEST_F(PreferencesTest, FailedWriteAnswersFalse) {
    // The store's folder is a file, so nothing can be written beside it.
    const QString blocked = home.file("blocked");
    {
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    test::LogCapture logs;
    auto prefs = std::make_unique<Preferences>(SharedPreferences::open(blocked + "/shared_preferences.json"));
    // A missing file counts as an empty store, so isInit is true here, unlike with the folder in
    // the file's place; only the write finds that it has nowhere to go.
    EXPECT_TRUE(await(prefs->isInit()));
    EXPECT_FALSE(await(prefs->saveConfigJson(Json::object())));
}

TEST_F(PreferencesTest, StoreFileIsOwnerOnlyAndHoldsTheLastOfManyWrites) {
    auto store = await(SharedPreferences::open(storePath()));
    std::vector<QFuture<bool>> writes;
    // All 50 writes are issued without waiting between them; each must answer true, and the file
    // must end with the last value, 50.
    for (int i = 1; i <= 50; ++i) writes.push_back(store->setInt("counter", i));
    for (auto& w : writes) EXPECT_TRUE(await(w));
    EXPECT_EQ(fileContent()["counter"], 50);
#ifndef Q_OS_WIN
    // The mask leaves out the owner's bits, so the check demands only that group and others can
    // neither read nor write.
    EXPECT_EQ(QFileInfo(storePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                      QFile::WriteOther),
              QFile::Permissions{});
#endif
}

TEST_F(PreferencesTest, StoreReadsCheckTheKindOfValue) {
    writeFile(R"({"s": "text", "i": 7, "b": true, "n": null})");
    auto store = await(SharedPreferences::open(storePath()));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->getString("s"), "text");
    EXPECT_EQ(store->getInt("i"), 7);
    EXPECT_EQ(store->getBool("b"), true);
    // A null value and a missing key both read as no value, while a value of another kind throws:
    // 7 is taken neither as text nor as true.
    EXPECT_FALSE(store->getString("n").has_value());
    EXPECT_FALSE(store->getString("missing").has_value());
    EXPECT_THROW((void)store->getInt("s"), StoreError);
    EXPECT_THROW((void)store->getString("i"), StoreError);
    EXPECT_THROW((void)store->getBool("i"), StoreError);
}

TEST_F(PreferencesTest, ProcessWideInstanceUsesTheHomeStore) {
    // Both process-wide objects are dropped first, so preferences() builds on the store of this
    // test's home. They are dropped again at the end, because that home goes away with the
    // fixture.
    installSharedPreferences(std::nullopt);
    installPreferences(nullptr);
    EXPECT_TRUE(await(preferences().saveConfigJson(Json{{"overrideDns", true}})));
    EXPECT_EQ(fileContent()["config"], R"({"overrideDns":true})");
    installPreferences(nullptr);
    installSharedPreferences(std::nullopt);
}

}  // namespace
}  // namespace tessarin
