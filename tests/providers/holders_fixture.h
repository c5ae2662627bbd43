#pragma once

#include "database/database.h"
#include "providers/container/state_container.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>

namespace tessarin::test {

// A container over a fresh database in a temporary home. Writes can be made
// to fail on demand: failWrites() installs a trigger that aborts them.
class HolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        installDatabase(std::make_unique<Database>(home.file("database.sqlite")));
        container = std::make_unique<StateContainer>();
    }
    void TearDown() override {
        container.reset();
        installDatabase(nullptr);
    }

    template <typename T>
    T await(QFuture<T> future) {
        EXPECT_TRUE(waitFor(future));
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else return future.result();
    }

    // Every `operation` ("INSERT", "UPDATE", "DELETE") on `table` fails until healWrites().
    // `when` narrows it to some rows ("NEW.id = 3").
    void failWrites(const std::string& table, const std::string& operation, const std::string& when = {}) {
        const std::string name = "fail_" + table + "_" + operation + std::to_string(triggers.size());
        triggers.push_back(name);
        await(database().write({}, [=](Connection& c) {
            c.executeScript("CREATE TEMP TRIGGER " + name + " BEFORE " + operation + " ON main." + table +
                            (when.empty() ? "" : " WHEN " + when) +
                            " BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
        }));
    }
    void healWrites() {
        auto names = std::move(triggers);
        await(database().write({}, [names](Connection& c) {
            for (const auto& name : names) c.executeScript("DROP TRIGGER IF EXISTS " + name + ";");
        }));
    }

    // Lets every query and write in flight finish and deliver.
    void drain() {
        for (int round = 0; round < 3; ++round) {
            await(database().get(Query<int>{{}, [](Connection&) { return 0; }}));
            QCoreApplication::processEvents();
        }
    }

    // A bare profile row, for the lists that belong to a profile.
    void insertProfile(std::int64_t id) {
        await(database().write(Table::profiles, [id](Connection& c) {
            c.execute("INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, "
                      "auto_update, selected_map, unfold_set) VALUES (?, 'p', '', 'standard', 0, 1, '{}', '[]')",
                      {id});
        }));
    }

    // Keeps an auto-dispose holder alive and counts what its listeners are told.
    template <typename E>
    int& keep(const E& entry) {
        auto& told = counts.emplace_back(std::make_unique<int>(0));
        int* counter = told.get();
        subscriptions.push_back(container->listen(entry, [counter](const auto&, const auto&) { ++*counter; }));
        return *counter;
    }

    // Waits until the entry's list holds data satisfying `condition`.
    template <typename E, typename F>
    bool settle(const E& entry, F condition) {
        return waitUntil([&] {
            auto value = container->read(entry);
            return value.hasData() && condition(*value.value());
        });
    }

    static bool loggedUncaught(const LogCapture& logs) {
        for (const auto& r : logs.records())
            if (r.category == "Runtime" && r.event == "zone_uncaught_error") return true;
        return false;
    }

    TempHome home;
    std::unique_ptr<StateContainer> container;
    std::vector<std::string> triggers;
    std::vector<Subscription> subscriptions;
    std::vector<std::unique_ptr<int>> counts;
};

}  // namespace tessarin::test
