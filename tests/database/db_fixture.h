#pragma once

// Helpers shared by the database tests: awaiting futures on the event loop,
// a database in a temporary home, and raw inserts for rows a test needs.

#include "database/database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace tessarin::test {

template <typename T>
T await(QFuture<T> future) {
    EXPECT_TRUE(test::waitFor(future));
    if constexpr (std::is_void_v<T>) future.waitForFinished();
    else return future.result();
}

// The error text of a failed future, or "" when it succeeded.
template <typename T>
std::string failureOf(QFuture<T> future) {
    EXPECT_TRUE(test::waitFor(future));
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>) (void)future.result();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}


class DatabaseFixture : public ::testing::Test {
protected:
    TempHome home;
    std::unique_ptr<Database> db = std::make_unique<Database>(home.file("database.sqlite"));

    // A profile row with only its required columns.
    void insertProfileRow(std::int64_t id) {
        await(db->write(Table::profiles, [id](Connection& c) {
            c.execute("INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, "
                      "auto_update, selected_map, unfold_set) VALUES (?, 'p', '', 'standard', 0, 1, '{}', '[]')",
                      {id});
        }));
    }
    std::int64_t scalar(const std::string& sql) {
        return await(db->get(Query<std::int64_t>{{}, [sql](Connection& c) {
            auto v = c.scalar(sql);
            return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : -1;
        }}));
    }
};

}  // namespace tessarin::test
