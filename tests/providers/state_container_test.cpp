/*
 * Checks the container that builds state holders on first access, tells listeners of changes and
 * disposes of holders nobody uses. Small holders and derived providers come first, and the tests
 * combine them: a change made through a holder goes to its listeners, to selections of part of its
 * state and to the derived providers that watch it. Holders marked autoDispose go away once
 * unused, either when the event loop turns or at flushDisposals, while keepAlive ones stay. Build
 * and projection counts are globals shared by all tests in the program, so a test resets the ones
 * it checks or compares against an earlier reading.
 */
#include "providers/container/state_container.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QObject>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tessarin {
namespace {

// A state whose equality ignores `tag`, so a test can tell which object is stored.
struct Tagged {
    int value = 0;
    int tag = 0;
    bool operator==(const Tagged& other) const { return value == other.value; }
};

class TaggedHolder final : public AutoDisposeNotifierMixin<Tagged> {
public:
    // Tag 1 marks the built object. The test writes tags 2, 3 and 4, so the stored tag tells which
    // write went through.
    Tagged build() override { return {1, 1}; }
};
inline constexpr Provider<TaggedHolder> taggedProvider{"taggedProvider", Lifetime::keepAlive};

class CountItems final : public AutoDisposeNotifierMixin<std::vector<int>> {
public:
    std::vector<int> build() override { return {1, 2, 3}; }
    // Returns the items unchanged but in a new vector. Lists are compared by identity, so this
    // still counts as a change.
    void republish() { update([](std::vector<int> items) { return items; }); }
};
inline constexpr Provider<CountItems> countItemsProvider{"countItemsProvider", Lifetime::keepAlive};

class Ratio final : public AutoDisposeNotifierMixin<double> {
public:
    double build() override { return 0.5; }
};
inline constexpr Provider<Ratio> ratioProvider{"ratioProvider", Lifetime::keepAlive};

struct Pair {
    int left = 0;
    int right = 0;
    bool operator==(const Pair&) const = default;
};

class PairHolder final : public AutoDisposeNotifierMixin<Pair> {
public:
    Pair build() override { return {}; }
    // Each setter changes its half on a copy of the current pair, so the other half is kept and an
    // equal result tells nobody.
    void setLeft(int v) { update([v](Pair p) { p.left = v; return p; }); }
    void setRight(int v) { update([v](Pair p) { p.right = v; return p; }); }
};
inline constexpr Provider<PairHolder> pairProvider{"pairProvider", Lifetime::keepAlive};

int counterBuilds = 0;
int counterDisposals = 0;
class Counter final : public AutoDisposeNotifierMixin<int> {
public:
    Counter() { ++alive; }
    ~Counter() override { --alive; }
    // Counts living holder objects, which shows that a holder was really destroyed. The dispose
    // callback cannot show that, since an overridden build does not register one.
    static inline int alive = 0;
    int build() override {
        ++counterBuilds;
        ref().onDispose([] { ++counterDisposals; });
        return 10;
    }
    void increment() { update([](int n) { return n + 1; }); }
};
inline constexpr Provider<Counter> counterProvider{"counterProvider", Lifetime::autoDispose};

class FlagHolder final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return false; }
    // A family holder learns which member it is from its reference; the key is not passed to
    // build.
    std::string keyText() const { return ref().key<std::string>(); }
};
inline constexpr ProviderFamily<FlagHolder, std::string> flagProvider{"flagProvider"};

int sumComputations = 0;
inline constexpr Derived<int> leftPlusRightProvider{"leftPlusRightProvider", Lifetime::autoDispose, [](Ref& ref) {
    ++sumComputations;
    const auto pair = ref.watch(pairProvider);
    return pair.left + pair.right;
}};
// Depends on pair both directly and through the sum: a diamond.
inline constexpr Derived<std::string> describedProvider{"describedProvider", Lifetime::autoDispose, [](Ref& ref) {
    // Watches only the left half directly and gets the right half through the sum. A pair of 2 and
    // 3 reads "2/5".
    const auto left = ref.watch(select(pairProvider, [](const Pair& p) { return p.left; }));
    return std::to_string(left) + "/" + std::to_string(ref.watch(leftPlusRightProvider));
}};
// Counts its projections: a large projected value (the groups with every
// proxy) made twice per build was also held twice.
int leftProjections = 0;
inline constexpr Derived<int> doubledLeftProvider{"doubledLeftProvider", Lifetime::autoDispose, [](Ref& ref) {
    return 2 * ref.watch(select(pairProvider, [](const Pair& p) {
        ++leftProjections;
        return p.left;
    }));
}};
// A separate holder exists for each factor, and all of them watch the same counter. With the
// counter at 11, factor 3 gives 33.
inline constexpr DerivedFamily<int, int> scaledProvider{"scaledProvider", Lifetime::autoDispose,
                                                        [](Ref& ref, const int& factor) {
                                                            return ref.watch(counterProvider) * factor;
                                                        }};

struct Seen {
    std::vector<std::pair<std::optional<int>, int>> calls;
    // The returned callback points at this object, so the Seen has to outlive the subscription.
    // The tests declare it before the subscription, which is then destroyed first.
    auto recorder() {
        return [this](const std::optional<int>& previous, const int& next) { calls.emplace_back(previous, next); };
    }
};

// The rule behind every notification: plain values and records are compared by value, collections
// and shared pointers by identity. An empty optional differs from one holding 0, and an AsyncValue
// differs when only its phase does.
TEST(NotifyRule, FollowsTheTableOfStateTypes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(stateDiffers(1, 1));
    EXPECT_TRUE(stateDiffers(1, 2));
    EXPECT_FALSE(stateDiffers(std::optional<int>(), std::optional<int>()));
    EXPECT_TRUE(stateDiffers(std::optional<int>(), std::optional<int>(0)));
    EXPECT_FALSE(stateDiffers(0.25, 0.25));
    // Follows from floating-point comparison, where NaN is not equal even to itself.
    EXPECT_TRUE(stateDiffers(nan, nan));
    EXPECT_FALSE(stateDiffers(std::string("a"), std::string("a")));
    EXPECT_FALSE(stateDiffers(Pair{1, 2}, Pair{1, 2}));
    EXPECT_TRUE(stateDiffers(Pair{1, 2}, Pair{1, 3}));
    // Collections by identity: a stored list is always a new object.
    EXPECT_TRUE(stateDiffers(std::vector<int>{1}, std::vector<int>{1}));
    EXPECT_TRUE(stateDiffers(std::map<int, int>{}, std::map<int, int>{}));
    auto shared = std::make_shared<const int>(1);
    EXPECT_FALSE(stateDiffers(shared, shared));
    // Both pointers hold 1, so the comparison is of the pointers and not of what they point to.
    EXPECT_TRUE(stateDiffers(shared, std::make_shared<const int>(1)));
    EXPECT_FALSE(stateDiffers(AsyncValue<int>::data(3), AsyncValue<int>::data(3)));
    EXPECT_TRUE(stateDiffers(AsyncValue<int>::loading(3), AsyncValue<int>::data(3)));
}

// The two ways of writing differ when the new value equals the old one. update throws the new
// object away, so tag 1 stays; setState stores it, so the tag becomes 3. Neither tells the
// listener, which hears only the last update, where the value goes from 1 to 2.
TEST(StateContainer, UpdateWithAnEqualRecordKeepsTheOldObjectAndTellsNobody) {
    StateContainer container;
    int told = 0;
    auto sub = container.listen(taggedProvider, [&](const auto&, const auto&) { ++told; });
    auto& holder = container.holder(taggedProvider);

    holder.update([](Tagged t) { return Tagged{t.value, 2}; });
    EXPECT_EQ(holder.state().tag, 1) << "update must keep the stored object";
    EXPECT_EQ(told, 0);

    holder.setState(Tagged{1, 3});
    EXPECT_EQ(holder.state().tag, 3) << "assignment always stores";
    EXPECT_EQ(told, 0);

    holder.update([](Tagged t) { return Tagged{t.value + 1, 4}; });
    EXPECT_EQ(container.read(taggedProvider).value, 2);
    EXPECT_EQ(told, 1);
}

TEST(StateContainer, ACopyOfAListWithTheSameItemsIsHeard) {
    StateContainer container;
    int first = 0;
    int second = 0;
    auto a = container.listen(countItemsProvider, [&](const auto&, const auto&) { ++first; });
    auto b = container.listen(countItemsProvider, [&](const auto&, const auto&) { ++second; });
    container.holder(countItemsProvider).republish();
    // Assigning the holder's own list back copies it, so this is heard as well. With republish
    // that makes two calls for each listener.
    container.holder(countItemsProvider).setState(container.read(countItemsProvider));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

// Writing 0.5 over 0.5 is silent. Going from 0.5 to NaN is heard, and so is NaN over NaN, which
// gives the two calls expected.
TEST(StateContainer, NotANumberIsAlwaysHeard) {
    StateContainer container;
    int told = 0;
    auto sub = container.listen(ratioProvider, [&](const auto&, const auto&) { ++told; });
    auto& ratio = container.holder(ratioProvider);
    ratio.update([](double) { return 0.5; });
    EXPECT_EQ(told, 0);
    ratio.update([](double) { return std::nan(""); });
    ratio.update([](double) { return std::nan(""); });
    EXPECT_EQ(told, 2);
}

// The immediate call has no previous value, so it arrives as none and 10. Each later call carries
// the value it replaces: 10 to 11, then 11 to 12.
TEST(StateContainer, ListenGivesPreviousAndNextAndCanFireAtOnce) {
    StateContainer container;
    Seen seen;
    auto sub = container.listen(counterProvider, seen.recorder(), Fire::immediately);
    container.holder(counterProvider).increment();
    container.holder(counterProvider).increment();
    ASSERT_EQ(seen.calls.size(), 3u);
    EXPECT_EQ(seen.calls[0], std::make_pair(std::optional<int>(), 10));
    EXPECT_EQ(seen.calls[1], std::make_pair(std::optional<int>(10), 11));
    EXPECT_EQ(seen.calls[2], std::make_pair(std::optional<int>(11), 12));

    sub.close();
    // Closing the last subscription makes the holder disposable but does not remove it on the
    // spot. The flush does that now, without waiting for the event loop.
    container.flushDisposals();
    EXPECT_FALSE(container.contains(counterProvider));
}

// All three writes change the pair, so the whole is told three times. The selection is projected
// and compared on each of them and passes on only the step from 0 to 1.
TEST(StateContainer, ASelectionIsToldOnlyWhenItsPartChanges) {
    StateContainer container;
    Seen seen;
    int wholeTold = 0;
    auto whole = container.listen(pairProvider, [&](const auto&, const auto&) { ++wholeTold; });
    auto part = container.listen(select(pairProvider, [](const Pair& p) { return p.left; }), seen.recorder());
    auto& pair = container.holder(pairProvider);
    pair.setRight(5);
    pair.setRight(6);
    pair.setLeft(1);
    EXPECT_EQ(wholeTold, 3);
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0], std::make_pair(std::optional<int>(0), 1));
    EXPECT_EQ(container.read(select(pairProvider, [](const Pair& p) { return p.right; })), 6);
}

TEST(StateContainer, AWatchedSelectionIsProjectedOnceForTheBuildThatWatchesIt) {
    StateContainer container;
    // The count is global, so it starts again from zero here.
    leftProjections = 0;
    auto keep = container.listen(doubledLeftProvider, [](const auto&, const auto&) {});
    EXPECT_EQ(container.read(doubledLeftProvider), 0);
    EXPECT_EQ(leftProjections, 1);
    // Brings the count from 1 to 3. The rebuild needs a projection of its own because it watches
    // afresh.
    container.holder(pairProvider).setLeft(4);
    EXPECT_EQ(container.read(doubledLeftProvider), 8);
    // One projection tells the old subscription of the change, one belongs
    // to the rebuild's own watch.
    EXPECT_EQ(leftProjections, 3);
    container.holder(pairProvider).setRight(7);
    EXPECT_EQ(container.read(doubledLeftProvider), 8);
    EXPECT_EQ(leftProjections, 4) << "a change outside the selection projects once and rebuilds nothing";
}

TEST(StateContainer, EqualFamilyKeysShareAHolderAndOtherKeysAreIndependent) {
    StateContainer container;
    Seen unused;
    auto keep = container.listen(flagProvider("profiles"), [](const auto&, const auto&) {});
    // A text literal and a std::string make the same key, so both lead to one holder. A change
    // under "profiles" leaves "proxies" at its built value.
    auto& a = container.holder(flagProvider("profiles"));
    auto& b = container.holder(flagProvider(std::string("profiles")));
    auto& c = container.holder(flagProvider("proxies"));
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &c);
    a.setState(true);
    EXPECT_TRUE(container.read(flagProvider("profiles")));
    EXPECT_FALSE(container.read(flagProvider("proxies")));
    EXPECT_EQ(a.keyText(), "profiles");

    EXPECT_EQ(flagProvider("x"), flagProvider("x"));
    EXPECT_FALSE(flagProvider("x") == flagProvider("y"));
    using Member = FamilyMember<FlagHolder, std::string>;
    // The hash comes from the key alone, without the provider's name.
    EXPECT_EQ(std::hash<Member>{}(flagProvider("x")), hashOf(std::string("x")));
    EXPECT_EQ(flagProvider("x").toString(), "flagProvider(x)");
}

// Reading does not keep an autoDispose holder alive. The incremented value, 11 or 41, is still
// there for the next read in the same turn. After disposal a new holder starts again from the
// build's 10 or the override's 40, so a change made without a listener is lost.
TEST(StateContainer, AnAutoDisposeHolderThatIsOnlyReadReturnsToItsSeedOnceDisposed) {
    for (const bool seeded : {false, true}) {
        SCOPED_TRACE(seeded ? "seeded" : "built");
        std::vector<Override> overrides;
        if (seeded) overrides.push_back(counterProvider.overrideWithValue(40));
        StateContainer container(std::move(overrides));
        const int start = seeded ? 40 : 10;
        EXPECT_EQ(container.read(counterProvider), start);
        container.holder(counterProvider).increment();
        EXPECT_EQ(container.read(counterProvider), start + 1) << "not disposed before the loop turns";

        // The disposal count is never reset, so the test compares it with this reading.
        const int disposalsBefore = counterDisposals;
        ASSERT_TRUE(test::waitUntil([&] { return !container.contains(counterProvider); }));
        // An override replaces the build, and with it the build's dispose callback.
        EXPECT_EQ(counterDisposals, disposalsBefore + (seeded ? 0 : 1));
        EXPECT_EQ(Counter::alive, 0);
        EXPECT_EQ(container.read(counterProvider), start);
    }
}

TEST(StateContainer, KeepAliveHoldersSurviveWithoutListeners) {
    StateContainer container;
    // Three differs from the built 0, so a holder that had been disposed and built again would be
    // noticed.
    container.holder(pairProvider).setLeft(3);
    container.flushDisposals();
    EXPECT_EQ(container.read(pairProvider).left, 3);
}

TEST(StateContainer, ANestedOverrideIsIndependentAndDisposedWithItsScope) {
    StateContainer root;
    // The subscription keeps the root's counter alive to the end, so it can be compared with the
    // scope's after the scope is gone.
    auto keepRoot = root.listen(counterProvider, [](const auto&, const auto&) {});
    root.holder(counterProvider).increment();

    auto* owner = new QObject;
    // The QObject passed last owns the scope, which is why no smart pointer holds it here. The
    // scope is found from that object and from its children.
    auto* scope = new StateContainer(root, {counterProvider.overrideWithValue(100)}, owner);
    EXPECT_EQ(StateContainer::of(owner), scope);
    auto child = std::make_unique<QObject>(owner);
    EXPECT_EQ(StateContainer::of(child.get()), scope);

    auto keepScoped = scope->listen(counterProvider, [](const auto&, const auto&) {});
    scope->holder(counterProvider).increment();
    EXPECT_EQ(scope->read(counterProvider), 101);
    EXPECT_EQ(root.read(counterProvider), 11);
    EXPECT_NE(&scope->holder(counterProvider), &root.holder(counterProvider));
    // What the scope does not override comes from the root.
    root.holder(pairProvider).setLeft(7);
    EXPECT_EQ(scope->read(pairProvider).left, 7);
    EXPECT_EQ(&scope->holder(pairProvider), &root.holder(pairProvider));

    EXPECT_EQ(Counter::alive, 2);
    // The child has a QObject parent that deletes it. The unique_ptr has to give it up first, or
    // it would be deleted twice.
    child.release();
    // Destroys the scope along with its owner while keepScoped still exists. The subscription
    // outlives its container and must simply become inactive.
    delete owner;
    EXPECT_EQ(Counter::alive, 1) << "leaving the scope disposes its holder";
    EXPECT_FALSE(keepScoped.isActive());
    EXPECT_EQ(root.read(counterProvider), 11);
}

TEST(StateContainer, AttachedViewsFindTheRootWithoutOwningIt) {
    auto view = std::make_unique<QObject>();
    QObject* leaf = new QObject(view.get());
    {
        StateContainer container;
        // Attaching makes the container findable from the view and its children but gives the view
        // no ownership. When the container goes first, the lookup has to return null and not a
        // dangling pointer.
        container.attachTo(view.get());
        EXPECT_EQ(StateContainer::of(leaf), &container);
    }
    EXPECT_EQ(StateContainer::of(leaf), nullptr);
}

TEST(StateContainer, SubscriptionsEndWithTheirOwner) {
    StateContainer container;
    std::vector<int> values;
    auto owner = std::make_unique<QObject>();
    // Unlike a plain listen, watch calls back at once with the current value, hence 10 before 11.
    // The subscription is tied to the owner: destroying it leaves the counter unused, and the
    // flush removes it.
    container.watch(owner.get(), counterProvider, [&](const int& v) { values.push_back(v); });
    container.holder(counterProvider).increment();
    owner.reset();
    container.flushDisposals();
    EXPECT_FALSE(container.contains(counterProvider));
    EXPECT_EQ(values, (std::vector<int>{10, 11}));
}

TEST(StateContainer, DerivedHoldersFollowWhatTheyWatchOnceEach) {
    StateContainer container;
    std::vector<std::string> described;
    auto owner = std::make_unique<QObject>();
    container.watch(owner.get(), describedProvider, [&](const std::string& s) { described.push_back(s); });
    // Reset after the watch, so the computation made by the first build is left out of the count.
    sumComputations = 0;
    auto& pair = container.holder(pairProvider);
    pair.setLeft(2);
    EXPECT_EQ(sumComputations, 1) << "a diamond recomputes each node once";
    pair.setRight(3);
    pair.setRight(3);
    // The change to the left half reaches this provider by two paths but is told once, as "2/2",
    // with no half-updated "2/0" in between. The repeated setRight(3) makes an equal pair and adds
    // nothing.
    EXPECT_EQ(described, (std::vector<std::string>{"0/0", "2/2", "2/5"}));

    // A derived family member per key, fed by an auto-dispose holder it keeps alive.
    auto sub = container.listen(scaledProvider(3), [](const auto&, const auto&) {});
    container.flushDisposals();
    // Nobody listens to the counter directly; being watched by the scaled holder is enough to keep
    // it.
    EXPECT_TRUE(container.contains(counterProvider));
    container.holder(counterProvider).increment();
    EXPECT_EQ(container.read(scaledProvider(3)), 33);
    // This member is built by the read alone. It watches the counter too, so it must also be gone
    // before the counter can be released by the flush below.
    EXPECT_EQ(container.read(scaledProvider(2)), 22);
    sub.close();
    // One flush clears the whole chain: first the scaled holders, then the counter that only they
    // were using.
    container.flushDisposals();
    EXPECT_FALSE(container.contains(scaledProvider(3)));
    EXPECT_FALSE(container.contains(counterProvider)) << "disposal releases what the derived holder watched";
}

int watcherBuilds = 0;
MountToken lastWatcherToken;
class CountWatcher final : public Notifier<int> {
public:
    int build() override {
        ++watcherBuilds;
        // Every build hands out its token here, so the test can keep the one from the first build
        // and compare it after a rebuild.
        lastWatcherToken = ref().mountToken();
        // The reference can still read other providers while its dispose callback runs, although
        // it is about to be unmounted.
        ref().onDispose([this] { disposedLeft = ref().read(pairProvider).left; });
        return ref().watch(select(pairProvider, [](const Pair& p) { return p.left; })) * 2;
    }
    // Static, so the value outlives the holder. It starts at -1, which the pair's left half never
    // takes in this test, so a callback that did not run would show.
    static inline int disposedLeft = -1;
};
inline constexpr Provider<CountWatcher> watcherProvider{"watcherProvider", Lifetime::autoDispose};

// Changing the right half rebuilds nothing, because only the left is watched. Setting left to 4
// first runs the old build's dispose callback, which already reads 4, and then builds 8. The
// listener hears a single step from 0 to 8, and the first token is no longer mounted. Final
// disposal ends the second token in the same way.
TEST(StateContainer, AHolderThatWatchesIsRebuiltAndItsOldReferenceUnmounted) {
    StateContainer container;
    watcherBuilds = 0;
    Seen seen;
    auto sub = container.listen(watcherProvider, seen.recorder());
    const MountToken first = lastWatcherToken;
    EXPECT_TRUE(first.mounted());
    container.holder(pairProvider).setRight(9);
    EXPECT_EQ(watcherBuilds, 1);
    container.holder(pairProvider).setLeft(4);
    EXPECT_EQ(watcherBuilds, 2);
    EXPECT_FALSE(first.mounted()) << "rebuilt since the reference was taken";
    EXPECT_EQ(CountWatcher::disposedLeft, 4) << "dispose callbacks run before the new build";
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0], std::make_pair(std::optional<int>(0), 8));

    const MountToken second = lastWatcherToken;
    sub.close();
    container.flushDisposals();
    EXPECT_FALSE(second.mounted());
}

TEST(StateContainer, AThrowingListenerIsReportedAndTheOthersAreStillTold) {
    test::LogCapture logs;
    StateContainer container;
    int told = 0;
    // Subscribed ahead of the counting listener, so that an exception ending the round of
    // notifications would leave told at 0. The write itself does not throw; the failure turns up
    // in the log.
    auto bad = container.listen(pairProvider, [](const auto&, const auto&) { throw std::runtime_error("boom"); });
    auto good = container.listen(pairProvider, [&](const auto&, const auto&) { ++told; });
    container.holder(pairProvider).setLeft(1);
    EXPECT_EQ(told, 1);
    bool logged = false;
    for (const auto& r : logs.records()) logged |= r.event == "zone_uncaught_error" && r.category == "Runtime";
    EXPECT_TRUE(logged);
}

int failingBuilds = 0;
class Failing final : public Notifier<int> {
public:
    int build() override {
        // Only the first build since the count was reset throws; the next one returns 5.
        if (++failingBuilds == 1) throw std::runtime_error("first build fails");
        return 5;
    }
};
inline constexpr Provider<Failing> failingProvider{"failingProvider", Lifetime::autoDispose};

TEST(StateContainer, AFailedBuildReachesTheReaderAndTheNextAccessBuildsAgain) {
    failingBuilds = 0;
    StateContainer container;
    EXPECT_THROW((void)container.read(failingProvider), std::runtime_error);
    // The failed build leaves no entry behind. A stored failure or a half-built holder would keep
    // the next read from building again.
    EXPECT_FALSE(container.contains(failingProvider));
    EXPECT_EQ(container.read(failingProvider), 5);
}

}  // namespace
}  // namespace tessarin
