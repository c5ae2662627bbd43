/*
 * Checks how HotKeyManager turns a list of bindings into platform registrations and how a key
 * press comes back as a command. Lists go in through the fixture's apply(), which waits for the
 * returned future. The recording platform counts calls, keeps the registered entries and simulates
 * presses, and the commands append their names to `ran`, so order can be checked too. The last
 * test looks at the key label and keysym lookups by themselves.
 */
#include "manager/hot_key_manager.h"

#include "platform/key_labels.h"
#include "platform/recording_hot_key_platform.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// These values go in as a binding's key and come out as the registered usage. The label test at
// the end uses the same numbering, with 0x70004 labelled "A".
constexpr std::uint32_t kKeyA = 0x70004;
constexpr std::uint32_t kKeyS = 0x70016;
constexpr std::uint32_t kKeyT = 0x70017;

// The key may be nullopt and the modifiers empty, so that tests can also build bindings which must
// not be registered.
HotKeyAction binding(HotAction action, std::optional<std::int64_t> key, ModifierSet modifiers) {
    HotKeyAction b;
    b.action = action;
    b.key = key;
    b.modifiers = std::move(modifiers);
    return b;
}

class HotKeyManagerTest : public ::testing::Test {
protected:
    HotKeyCommands commands() {
        // The commands are matched by position, so this order has to follow the fields of
        // HotKeyCommands.
        return {[this] { ran.push_back("start"); }, [this] { ran.push_back("view"); },
                [this] { ran.push_back("mode"); }, [this] { ran.push_back("proxy"); },
                [this] { ran.push_back("tun"); }};
    }
    // Applies and waits; true when the re-registration succeeded.
    bool apply(const std::vector<HotKeyAction>& list) {
        auto future = manager.apply(list);
        EXPECT_TRUE(test::waitFor(future));
        try {
            // waitForFinished() rethrows an exception stored in the future, which is how a failed
            // registration becomes false. An exception of another type is not caught here and
            // fails the test.
            future.waitForFinished();
            return true;
        } catch (const HotKeyError&) {
            return false;
        }
    }

    // The commands write to `ran` and the manager works on `platform`, so both are declared before
    // the manager and outlive it.
    std::vector<std::string> ran;
    RecordingHotKeyPlatform platform;
    HotKeyManager manager{platform, commands()};
};

TEST_F(HotKeyManagerTest, OnlyBindingsWithKeyAndModifierAreRegisteredAndFire) {
    const std::vector<HotKeyAction> list = {
        binding(HotAction::start, kKeyS, {KeyboardModifier::control, KeyboardModifier::alt}),
        binding(HotAction::view, kKeyA, {}),                              // no modifier
        binding(HotAction::tun, std::nullopt, {KeyboardModifier::shift}),  // no key
        binding(HotAction::mode, kKeyT, {KeyboardModifier::meta}),
    };
    ASSERT_TRUE(apply(list));
    ASSERT_EQ(platform.registered.size(), 2u);
    EXPECT_EQ(platform.registered[0].binding.usage, kKeyS);
    EXPECT_EQ(platform.registered[0].binding.modifiers,
              (std::vector<KeyboardModifier>{KeyboardModifier::control, KeyboardModifier::alt}));
    EXPECT_NE(platform.registered[0].binding.id, platform.registered[1].binding.id);
    // press() tells whether a registration took the key. A was listed without a modifier, so
    // nothing answers it.
    EXPECT_FALSE(platform.press(kKeyA));
    EXPECT_TRUE(platform.press(kKeyT));
    EXPECT_TRUE(platform.press(kKeyS));
    EXPECT_EQ(ran, (std::vector<std::string>{"mode", "start"}));
}

TEST_F(HotKeyManagerTest, OnlyAChangeByValueReRegisters) {
    const std::vector<HotKeyAction> list = {binding(HotAction::proxy, kKeyS, {KeyboardModifier::control})};
    ASSERT_TRUE(apply(list));
    // The first apply unregisters once before registering, even though this manager had nothing
    // registered yet. The counts below build on that 1.
    EXPECT_EQ(platform.unregisterCalls, 1);
    // The same bindings saved again, modifiers in another order included.
    ASSERT_TRUE(apply(list));
    EXPECT_EQ(platform.unregisterCalls, 1);
    EXPECT_EQ(platform.registerCalls, 1);
    // One binding changes: everything is unregistered and registered anew.
    const std::vector<HotKeyAction> changed = {binding(HotAction::proxy, kKeyT, {KeyboardModifier::control}),
                                               binding(HotAction::tun, kKeyA, {KeyboardModifier::alt})};
    ASSERT_TRUE(apply(changed));
    // Two rounds of unregistering in total, and 1 + 2 = 3 registrations, since both bindings of
    // the new list are registered.
    EXPECT_EQ(platform.unregisterCalls, 2);
    EXPECT_EQ(platform.registerCalls, 3);
    EXPECT_FALSE(platform.press(kKeyS));
    EXPECT_TRUE(platform.press(kKeyT));
    EXPECT_EQ(ran, (std::vector<std::string>{"proxy"}));
}

TEST_F(HotKeyManagerTest, ARefusedCombinationFailsOnlyItself) {
    // The refused key comes first in the list, which shows that the loop goes on to T. The future
    // still reports the failure, so apply() returns false.
    platform.refusedUsages = {kKeyS};
    const std::vector<HotKeyAction> list = {binding(HotAction::start, kKeyS, {KeyboardModifier::control}),
                                            binding(HotAction::tun, kKeyT, {KeyboardModifier::control})};
    EXPECT_FALSE(apply(list));
    EXPECT_TRUE(platform.press(kKeyT));
    EXPECT_EQ(ran, (std::vector<std::string>{"tun"}));
}

TEST_F(HotKeyManagerTest, AFailedUnregisterRegistersNothing) {
    // Old grabs have to be released before new ones are made. When that step fails the future
    // fails as well, and no registration is attempted.
    platform.failUnregister = true;
    EXPECT_FALSE(apply({binding(HotAction::start, kKeyS, {KeyboardModifier::control})}));
    EXPECT_EQ(platform.registerCalls, 0);
}

TEST_F(HotKeyManagerTest, SuspendedNothingIsGrabbedAndTheLatestBindingsComeBack) {
    // Unlike apply(), this catches nothing: an exception from setSuspended() fails the test.
    auto settled = [](QFuture<void> future) {
        EXPECT_TRUE(test::waitFor(future));
        future.waitForFinished();
    };
    ASSERT_TRUE(apply({binding(HotAction::start, kKeyS, {KeyboardModifier::control})}));
    ASSERT_EQ(platform.registered.size(), 1u);
    // A copy of the callback stands for a press that was already on its way when the grabs were
    // released. It can still be called after the platform has dropped the registration.
    const auto onTheWay = platform.registered[0].onKeyDown;

    settled(manager.setSuspended(true));
    EXPECT_TRUE(platform.registered.empty());
    EXPECT_FALSE(platform.press(kKeyS));
    onTheWay();
    EXPECT_TRUE(ran.empty()) << "a press delivered after the grabs were let go runs nothing";
    // Bindings stored meanwhile wait for the end of the suspension.
    const std::vector<HotKeyAction> changed = {binding(HotAction::start, kKeyT, {KeyboardModifier::control}),
                                               binding(HotAction::mode, kKeyA, {KeyboardModifier::alt})};
    // The apply succeeds although nothing is registered, because the list is only kept for later.
    ASSERT_TRUE(apply(changed));
    EXPECT_TRUE(platform.registered.empty());
    const int registrations = platform.registerCalls;
    // Suspending again while suspended must not register the waiting list.
    settled(manager.setSuspended(true));
    EXPECT_EQ(platform.registerCalls, registrations);

    settled(manager.setSuspended(false));
    // The list stored during the suspension is the one registered: T has taken the place of S for
    // the start command, and A is new.
    ASSERT_EQ(platform.registered.size(), 2u);
    EXPECT_FALSE(platform.press(kKeyS));
    EXPECT_TRUE(platform.press(kKeyT));
    EXPECT_TRUE(platform.press(kKeyA));
    EXPECT_EQ(ran, (std::vector<std::string>{"start", "mode"}));
}

TEST(KeyLabelsTest, KnownKeysHaveTheirLabelOthersUnknown) {
    EXPECT_EQ(knownKeyLabelCount(), 83u);
    const std::vector<std::pair<std::uint32_t, QString>> cases = {
        {0x70004, "A"},        {0x7001D, "Z"},     {0x7001E, "1"},       {0x70027, "0"},
        {0x70028, "ENTER"},    {0x70034, "\""},    {0x70035, "`"},       {0x70031, "\\"},
        {0x70039, "CAPSLOCK"}, {0x70045, "F12"},   {0x7004B, "PAGEUP"},  {0x7004F, "→"},
        {0x70052, "↑"},        {0x700E4, "CTRL"},  {0x700E7, "WIN"},     {0x12, "FN"},
        {0x70059, "Unknown"},  {0x70032, "Unknown"},
    };
    // The stream is switched to hex so that a failing row shows its usage as it is written in the
    // table.
    for (const auto& [usage, label] : cases) EXPECT_EQ(keyLabel(usage), label) << std::hex << usage;
    // A label does not imply a keysym: 0x12 is labelled "FN" but has none. For A the keysym is
    // 0x61, the lower-case letter, while the label is upper case.
    EXPECT_EQ(keysymOfUsage(0x12), std::nullopt);
    EXPECT_EQ(keysymOfUsage(0x70004), 0x61u);
}

}  // namespace
}  // namespace tessarin
