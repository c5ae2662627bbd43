/*
 * Checks the generators for numeric ids, sortable order keys, UUIDs and random text. The Snowflake
 * tests pass in a clock function, so time stands still, runs on or steps back exactly as a case
 * needs, without sleeping. Order keys are plain strings whose byte order is the item order, which
 * is why sorting and uniqueness are checked together. Random output is checked by form and range
 * over many draws, because its exact value cannot be known.
 */
#include "common/indexing.h"
#include "common/snowflake.h"
#include "common/utils.h"

#include <gtest/gtest.h>

#include <QString>

#include <regex>
#include <set>
#include <thread>

namespace tessarin {
namespace {

TEST(Snowflake, LayoutSequenceAndRollOver) {
    std::int64_t now = 1704067200000 + 1000;
    // The clock captures now by reference, so changing the variable moves the generator's time.
    Snowflake generator([&] { return now; });
    const auto first = generator.id();
    const auto second = generator.id();
    EXPECT_EQ(Snowflake::sequenceOf(first), 0);
    EXPECT_EQ(Snowflake::sequenceOf(second), 1);
    EXPECT_EQ(Snowflake::workerOf(first), 1);
    EXPECT_EQ(Snowflake::timestampOf(first), now);
    // The time since the base sits above 22 low bits. Worker 1 is shifted by 12 bits and gives
    // 4096, and the sequence in the lowest 12 bits is 0.
    EXPECT_EQ(first, (1000LL << 22) | 4096);

    // 4096 ids fill the millisecond; the next waits for the clock to move on.
    int reads = 0;
    Snowflake busy([&] {
        ++reads;
        // The clock moves with the number of reads. At one read per id, the 4097th id first sees
        // the full millisecond and needs a few more reads before time moves on.
        return reads > 4097 + 3 ? now + 1 : now;
    });
    std::int64_t last = 0;
    for (int i = 0; i < 4096; ++i) last = busy.id();
    EXPECT_EQ(Snowflake::sequenceOf(last), 4095);
    const auto next = busy.id();
    EXPECT_EQ(Snowflake::timestampOf(next), now + 1);
    EXPECT_EQ(Snowflake::sequenceOf(next), 0);
    EXPECT_GT(next, last);
}

TEST(Snowflake, ClockMovedBack) {
    std::int64_t now = 1704067200000 + 50'000;
    std::vector<std::int64_t> script;
    Snowflake generator([&] { return now; });
    const auto before = generator.id();

    // A big jump back is refused and changes nothing.
    now -= 100;
    try {
        generator.id();
        FAIL() << "a clock 100 ms back must fail";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Clock moved backwards. Refusing to generate id for 100 milliseconds");
    }
    // This puts the clock one millisecond past the first id, so the sequence starts again at 0.
    now += 101;
    const auto after = generator.id();
    EXPECT_GT(after, before);
    EXPECT_EQ(Snowflake::sequenceOf(after), 0);

    // A small step back is waited out: the clock catches up while we read it.
    std::int64_t base = now;
    int reads = 0;
    Snowflake patient([&] {
        ++reads;
        if (reads == 1) return base;       // first id
        if (reads == 2) return base - 3;   // clock stepped back 3 ms
        // Read 3 gives base - 2 and read 5 is level with base again, so waiting ends only if the
        // clock is read repeatedly.
        return base - 3 + (reads - 2);     // then moves forward again
    });
    const auto a = patient.id();
    const auto b = patient.id();
    EXPECT_GT(b, a);
}

TEST(Snowflake, OneGeneratorAcrossThreadsNeverRepeats) {
    std::set<std::int64_t> ids;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Ids are collected per thread, so the test's own lock does not serialize the calls to
            // the shared generator.
            std::vector<std::int64_t> mine;
            for (int i = 0; i < 5000; ++i) mine.push_back(snowflake().id());
            std::lock_guard lock(mutex);
            ids.insert(mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    // The set swallows duplicates, so a full count means that none occurred.
    EXPECT_EQ(ids.size(), 20000u);
}

TEST(Indexing, KeysBetween) {
    using K = std::optional<std::string>;
    struct Case {
        K a, b;
        std::string expected;
    };
    // A missing bound means an open end. The first letter fixes how many digits follow, so "az" is
    // succeeded by "b00". Digits run 0-9, A-Z, a-z; V is number 31 of 62, the middle, which puts
    // "a0V" between "a0" and "a1". Halving again towards "a1" gives 46.5, rounded up to 47, which
    // is l.
    const std::vector<Case> cases{
        {{}, {}, "a0"},           {K("a0"), {}, "a1"},        {{}, K("a0"), "Zz"},
        {K("a0"), K("a1"), "a0V"}, {K("a0V"), K("a1"), "a0l"}, {K("az"), {}, "b00"},
        {K("Zz"), K("a0"), "ZzV"}, {K("a0"), K("a0V"), "a0G"}, {{}, K("a0V"), "a0"},
        {K("b00"), K("b01"), "b00V"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Indexing::generateKeyBetween(c.a, c.b), c.expected)
            << (c.a ? *c.a : "null") << " .. " << (c.b ? *c.b : "null");
    }
}

TEST(Indexing, NKeys) {
    EXPECT_TRUE(Indexing::generateNKeysBetween(0).empty());
    EXPECT_TRUE(Indexing::generateNKeysBetween(-2).empty());
    EXPECT_EQ(Indexing::generateNKeysBetween(1), std::vector<std::string>{"a0"});
    EXPECT_EQ(Indexing::generateNKeysBetween(3), (std::vector<std::string>{"a0", "a1", "a2"}));
    const auto many = Indexing::generateNKeysBetween(100);
    // One digit gives 62 keys, index 0 to 61, so index 62 is the first with two digits.
    EXPECT_EQ(many[61], "az");
    EXPECT_EQ(many[62], "b00");
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
}

TEST(Indexing, RejectedInputs) {
    using K = std::optional<std::string>;
    struct Case {
        K a, b;
        std::string message;
    };
    // "a10" ends in a zero after its whole part "a1", which would leave no room between the two.
    // "a" lacks the digit its head calls for, and the long key is the lowest whole part, with
    // nothing below it.
    const std::vector<Case> cases{
        {K("a10"), {}, "Invalid order key: a10"},
        {K("a"), {}, "Invalid order key: a"},
        {K("!0"), {}, "Invalid order key head: !"},
        {K("a1"), K("a1"), "Second order key must be greater than the first: a1, a1"},
        {K("a2"), K("a1"), "Second order key must be greater than the first: a2, a1"},
        {K("A00000000000000000000000000"), {}, "Invalid order key: A00000000000000000000000000"},
    };
    for (const auto& c : cases) {
        try {
            Indexing::generateKeyBetween(c.a, c.b);
            // This failure does not end the test, so the remaining rows still run.
            ADD_FAILURE() << "expected failure for " << (c.a ? *c.a : "null");
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Indexing, RepeatedInsertionKeepsOrder) {
    // Dragging items to the front and between neighbours many times.
    std::vector<std::string> keys = Indexing::generateNKeysBetween(5);
    for (int i = 0; i < 200; ++i) {
        keys.insert(keys.begin(), Indexing::generateKeyBetween(std::nullopt, keys.front()));
        // After the front insert, index 1 is the former first key. The new key goes between it and
        // its neighbour, so both kinds of insertion keep meeting fresh keys.
        keys.insert(keys.begin() + 2, Indexing::generateKeyBetween(keys[1], keys[2]));
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // is_sorted accepts equal neighbours, so duplicates need this separate check.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(Utils, IdUuidAndRandomText) {
    const std::regex idForm("[0-9]{16}[a-z]{8}");
    const auto a = utils::id();
    const auto b = utils::id();
    EXPECT_TRUE(std::regex_match(a, idForm)) << a;
    EXPECT_NE(a, b);
    // The fixed 4 is the UUID version, and the fourth group must start with 8, 9, a or b for the
    // variant.
    const std::regex uuidForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (int i = 0; i < 200; ++i) {
        const auto uuid = utils::uuidV4();
        ASSERT_TRUE(std::regex_match(uuid, uuidForm)) << uuid;
    }
    for (int i = 0; i < 200; ++i) {
        // QString counts UTF-16 units, not bytes, so the limits of 20 and 200 hold for text
        // outside ASCII as well.
        const auto text = QString::fromStdString(utils::generateRandomString());
        ASSERT_GE(text.size(), 20);
        ASSERT_LE(text.size(), 200);
    }
}

}  // namespace
}  // namespace tessarin
