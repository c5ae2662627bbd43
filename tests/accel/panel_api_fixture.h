/*
 * Gives each test a panel of its own and puts the process-wide services into a known state around
 * it. SetUp installs the stores, starts the server and then hands its address to the
 * configuration; TearDown takes them out again. Tests reach the panel through await, which turns a
 * future into a plain value.
 */
#pragma once

// The panel stand-in on port 0 with the remote configuration pointing at it,
// a temporary home, a sealed-file login store and a fresh settings store.

#include "accel/api/api_client.h"
#include "accel/auth/auth_service.h"
#include "accel/auth/auth_store.h"
#include "accel/config/app_config_service.h"
#include "common/secret_store.h"
#include "common/shared_preferences.h"
#include "panel_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace tessarin::test {

class PanelApiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        installSecretStore(SecretStore::withKey(QByteArray(32, 'k')));
        store = std::make_shared<SealedFileAuthStore>(home.file(SealedFileAuthStore::fileName()));
        AuthService::installStore(store);
        // The login held in memory belongs to the process, so one left by an earlier test has to
        // go too.
        AuthService::resetMemoryForTest();
        prefs = SharedPreferences::load(home.file(QStringLiteral("shared_preferences.json")));
        installSharedPreferences(QtFuture::makeReadyFuture(prefs));
        panel::PanelOptions options;
        options.dataDir = data.path().toStdString();
        options.console = [](const std::string&) {};
        server = std::make_unique<panel::PanelServer>(options);
        // The configuration below needs the server's address, whose port is known once it listens;
        // 0 means it could not.
        ASSERT_NE(server->listen(0), 0);
        AppConfig config;
        config.domain = {server->url().toStdString()};
        AppConfigService::resetForTest(config);
    }

    void TearDown() override {
        AuthService::installStore(nullptr);
        AuthService::resetMemoryForTest();
        AppConfigService::resetForTest();
        installSharedPreferences(std::nullopt);
        installSecretStore(nullptr);
        server.reset();
    }

    // A future that does not finish is reported as a failure and the caller goes on with an empty
    // T, so T needs a default constructor. The void branches exist because there is no value to
    // return.
    template <typename T>
    T await(QFuture<T> future) {
        if (!waitFor(future)) {
            ADD_FAILURE() << "the future did not finish";
            if constexpr (!std::is_void_v<T>) return T{};
            else return;
        }
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else return future.result();
    }

    std::string demoEmail() const { return server->store().seedFacts().demoEmail; }
    std::string demoPassword() const { return server->store().seedFacts().demoPassword; }

    TempHome home;
    QTemporaryDir data;
    std::shared_ptr<SealedFileAuthStore> store;
    std::shared_ptr<SharedPreferences> prefs;
    std::unique_ptr<panel::PanelServer> server;
};

}  // namespace tessarin::test
