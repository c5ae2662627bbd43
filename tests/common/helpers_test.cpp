/*
 * Checks the small shared helpers: bounded lists, collection and text functions, number and time
 * formatting, text scaling, network interface choice and colours. Most tests walk a table of
 * inputs and expected results and stream the input into the message, so a failing row can be
 * found. Two settings outlive a single call: the current text scale and the folder used to look up
 * wireless cards. The tests that change them put them back before they end, or later checks would
 * depend on test order.
 */
#include "common/byte_stream.h"
#include "common/collections.h"
#include "common/colors.h"
#include "common/fixed_list.h"
#include "common/format.h"
#include "common/layout.h"
#include "common/network_interface.h"
#include "common/text_ops.h"
#include "common/text_scale.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <type_traits>

namespace tessarin {
namespace {

using namespace std::chrono;

TEST(FixedList, KeepsNewestItemsUpToCapacity) {
    FixedList<int> list(3);
    // The fourth add exceeds the capacity of three and drops the oldest item, so 1 leaves and
    // index 0 now holds 2.
    for (int i = 1; i <= 4; ++i) list.add(i);
    EXPECT_EQ(list.list(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(list[0], 2);
    // Callers may read through items() but not change the list behind its back; this is settled at
    // compile time.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(list.items())>>);

    // Capacity zero means no limit, not a list that holds nothing.
    FixedList<int> unbounded(0);
    for (int i = 0; i < 5000; ++i) unbounded.add(i);
    EXPECT_EQ(unbounded.size(), 5000u);

    // Construction truncates the given items at once.
    FixedList<int> over(2, {1, 2, 3, 4, 5});
    EXPECT_EQ(over.list(), (std::vector<int>{4, 5}));

    // Holders add to a copy; the published list stays as it was.
    auto next = list.copyWith();
    next.add(5);
    EXPECT_EQ(list.list(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(next.list(), (std::vector<int>{3, 4, 5}));
    // Clearing drops the items but keeps the capacity, so the list can be filled again under the
    // same limit.
    next.clear();
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(next.capacity(), 3u);
}

TEST(FixedList, CopiesThatAddApartKeepTheirOwnItems) {
    FixedList<int> base(4);
    for (int i = 1; i <= 3; ++i) base.add(i);
    // Two copies of one list add different items: neither sees the other's.
    auto a = base.copyWith();
    auto b = base.copyWith();
    a.add(10);
    b.add(20);
    // This is the fifth item for a capacity of four, so b drops 1 while base and a still hold it.
    b.add(21);
    EXPECT_EQ(base.list(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.list(), (std::vector<int>{1, 2, 3, 10}));
    EXPECT_EQ(b.list(), (std::vector<int>{2, 3, 20, 21}));
    EXPECT_FALSE(a == b);
    // Equality compares content, so a fresh copy equals its source.
    EXPECT_TRUE(a == a.copyWith());

    // A copy left alone after the one that added past it is gone adds after
    // its own last item, not after the gone one's.
    std::optional<FixedList<int>> ahead = base.copyWith();
    ahead->add(99);
    ahead.reset();
    base.add(4);
    // Five items meet a limit of four: 1 goes, and 99 must not turn up between 3 and 4.
    base.add(5);
    EXPECT_EQ(base.list(), (std::vector<int>{2, 3, 4, 5}));

    // A chain of published lists, each added to a copy of the last, as a
    // holder does: every one keeps what it had, and equal windows compare equal.
    std::vector<FixedList<int>> published{FixedList<int>(3)};
    for (int i = 0; i < 500; ++i) {
        auto next = published.back().copyWith();
        next.add(i);
        published.push_back(next);
    }
    EXPECT_EQ(published[1].list(), (std::vector<int>{0}));
    // Entry n was published after n adds, so it holds the last three numbers below n; for 250
    // these are 247, 248 and 249.
    EXPECT_EQ(published[250].list(), (std::vector<int>{247, 248, 249}));
    EXPECT_EQ(published.back().list(), (std::vector<int>{497, 498, 499}));
    // One side grew by adding and the other was built from a list, so equality must not depend on
    // how a list was made.
    EXPECT_TRUE(published[2] == FixedList<int>(3, {0, 1}));
    std::vector<int> seen;
    for (int x : published.back().items()) seen.push_back(x);
    EXPECT_EQ(seen, (std::vector<int>{497, 498, 499}));
}

TEST(Collections, ListOperations) {
    const std::vector<int> items{1, 2, 3};
    // The predicate finds the item to replace. When nothing matches, as with 7 in the next check,
    // the new value goes to the front.
    EXPECT_EQ(ListExt::copyAndPut(items, 9, [](int x) { return x == 2; }), (std::vector<int>{1, 9, 3}));
    EXPECT_EQ(ListExt::copyAndPut(items, 9, [](int x) { return x == 7; }), (std::vector<int>{9, 1, 2, 3}));
    EXPECT_EQ(items, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ListExt::safeLast(items, 0), 3);
    // An empty list gives the fallback instead of reading past its end.
    EXPECT_EQ(ListExt::safeLast(std::vector<int>{}, -1), -1);

    std::vector<int> truncated{1, 2, 3, 4};
    // A limit of zero leaves the vector alone, in line with the unlimited FixedList; a positive
    // limit keeps the newest items at the end.
    ListExt::truncate(truncated, 0);
    EXPECT_EQ(truncated.size(), 4u);
    ListExt::truncate(truncated, 1);
    EXPECT_EQ(truncated, std::vector<int>{4});

    struct BatchCase {
        int count;
        std::vector<std::size_t> sizes;
    };
    // The default batch size is 100. 250 items leave a last part of 50, 200 items leave no empty
    // part behind, and no items give no parts.
    for (const auto& c : std::vector<BatchCase>{{250, {100, 100, 50}}, {200, {100, 100}}, {0, {}}, {1, {1}}}) {
        std::vector<int> source(static_cast<std::size_t>(c.count));
        for (int i = 0; i < c.count; ++i) source[static_cast<std::size_t>(i)] = i;
        std::vector<std::size_t> sizes;
        int expectNext = 0;
        for (const auto& part : ListExt::batch(source)) {
            sizes.push_back(part.size());
            // The counter runs on across the parts, so a repeated, skipped or reordered item at a
            // boundary is noticed.
            for (int v : part) EXPECT_EQ(v, expectNext++);
        }
        EXPECT_EQ(sizes, c.sizes) << c.count;
    }

    // Separators go between items only, with none at either end, so an empty input stays empty.
    EXPECT_EQ(IterableExt::separated(std::vector<int>{1, 2, 3}, 0), (std::vector<int>{1, 0, 2, 0, 3}));
    EXPECT_TRUE(IterableExt::separated(std::vector<int>{}, 0).empty());
    EXPECT_EQ(IterableExt::chunks(std::vector<int>{1, 2, 3, 4, 5}, 2),
              (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
    const auto filler = [](std::size_t i) { return static_cast<int>(100 + i); };
    // The filler receives the index of the slot it fills: slots 1 and 2 become 101 and 102. An
    // input longer than the wanted length is cut instead.
    EXPECT_EQ(IterableExt::fill(std::vector<int>{1}, 3, filler), (std::vector<int>{1, 101, 102}));
    EXPECT_EQ(IterableExt::fill(std::vector<int>{1, 2, 3}, 2, filler), (std::vector<int>{1, 2}));
}

TEST(Collections, ByteChunksBecomeByteValues) {
    // The length is passed explicitly because the data starts with a zero byte, which would
    // otherwise end the text at once. The upper two bytes must come out as 128 and 255, not as
    // negative numbers.
    const QByteArray chunk("\x00\x7f\x80\xff", 4);
    EXPECT_EQ(uint8ListToListIntConverter.convert(chunk), (std::vector<std::uint8_t>{0, 127, 128, 255}));
    EXPECT_TRUE(uint8ListToListIntConverter.convert(QByteArray()).empty());
}

TEST(Collections, SetMapAndInterval) {
    std::set<int> set{1};
    // The same call toggles: 1 is present and gets removed, 2 is absent and gets added.
    SetExt::addOrRemove(set, 1);
    SetExt::addOrRemove(set, 2);
    EXPECT_EQ(set, std::set<int>{2});

    std::map<std::string, int> cache;
    int calls = 0;
    EXPECT_EQ(MapExt::updateCacheValue(cache, std::string("k"), [&] { return ++calls; }), 1);
    // The second lookup finds the stored value and must not run the callback, which the final
    // count of 1 confirms.
    EXPECT_EQ(MapExt::updateCacheValue(cache, std::string("k"), [&] { return ++calls; }), 1);
    // A key whose stored value is empty counts as not cached, so the callback runs and supplies 7.
    std::map<std::string, std::optional<int>> nullable{{"k", std::nullopt}};
    EXPECT_EQ(MapExt::updateCacheValue(nullable, std::string("k"), [] { return 7; }), 7);
    EXPECT_EQ(calls, 1);

    // The result is the index of the last step not above x. A step belongs to the interval it
    // opens, so 20 gives 2 while 19.99 still gives 1; a value below the first step gives -1.
    const std::vector<double> steps{0, 10, 20};
    for (const auto& [x, index] : std::vector<std::pair<double, int>>{
             {5, 0}, {10, 1}, {25, 2}, {20, 2}, {-1, -1}, {0, 0}, {19.99, 1}}) {
        EXPECT_EQ(DoubleListExt::findInterval(steps, x), index) << x;
    }
    EXPECT_EQ(DoubleListExt::findInterval({}, 1), -1);
}

TEST(TextOps, FirstValidDigestUrlSvgAndBase64) {
    // The text itself is tried first, then the candidates in order. Blank ones are skipped and the
    // winner is returned trimmed; if none is left, the result is an empty string.
    EXPECT_EQ(StringNullExt::takeFirstValid(" ", {std::nullopt, "  ", " b "}), "b");
    EXPECT_EQ(StringNullExt::takeFirstValid(" a ", {"b"}), "a");
    EXPECT_EQ(StringNullExt::takeFirstValid(std::nullopt, {std::nullopt, "\t"}), "");

    EXPECT_EQ(StringExtension::toMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(StringExtension::toMd5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");

    struct UrlCase {
        const char* text;
        bool url;
    };
    for (const auto& c : std::vector<UrlCase>{{"ftp://files.example.com/x", true},
                                              {"HTTPS://example.com", true},
                                              {"http://127.0.0.1:8080/sub?token=1", true},
                                              {"mailto:someone@example.com", false},
                                              {"http://", false},
                                              {"http:///path", false},
                                              {"example.com", false},
                                              {"http://exa mple.com", false}}) {
        EXPECT_EQ(StringExtension::isUrl(c.text), c.url) << c.text;
    }
    EXPECT_TRUE(StringExtension::isSvg("icon.svg"));
    // The suffix check is case-sensitive.
    EXPECT_FALSE(StringExtension::isSvg("icon.SVG"));

    EXPECT_EQ(StringExtension::getBase64("data:image/png;base64,aGVsbG8="), QByteArray("hello"));
    // Data runs from the first marker to the end of that line, so the marker on the second line is
    // ignored.
    EXPECT_EQ(StringExtension::getBase64("x base64,aGk=\nbase64,b3RoZXI="), QByteArray("hi"));
    EXPECT_EQ(StringExtension::getBase64("data:image/png;base64,"), std::nullopt);
    EXPECT_EQ(StringExtension::getBase64("data:image/png;base64,\naGk="), std::nullopt);
    EXPECT_EQ(StringExtension::getBase64("no marker"), std::nullopt);
    // Qt's default decoding skips invalid characters and would return some bytes here, so bad
    // input must be detected and reported as no value.
    EXPECT_EQ(StringExtension::getBase64("base64,@@not base64@@"), std::nullopt);
}

TEST(Format, TrafficAndFixed) {
    struct Case {
        double bytes;
        std::string value;
        std::string unit;
    };
    // The value is divided by 1024 until it drops below 1024 or the units run out. 1536 becomes
    // 1.5 KB, while 2048 TB stays as it is because TB is the last unit.
    for (const auto& c : std::vector<Case>{{1536, "1.5", "KB"},
                                           {1023, "1023", "B"},
                                           {1024, "1", "KB"},
                                           {0, "0", "B"},
                                           {1024.0 * 1024 * 1.25, "1.3", "MB"},
                                           {1024.0 * 1024 * 1024 * 1024 * 2048, "2048", "TB"}}) {
        const auto shown = NumExt::traffic(c.bytes);
        EXPECT_EQ(shown, (TrafficShow{c.value, c.unit})) << c.bytes;
    }
    EXPECT_EQ(TrafficShowExt::show({"1.5", "KB"}), "1.5KB");
    EXPECT_EQ(toString(TrafficShow{"1.5", "KB"}), "TrafficShow(value: 1.5, unit: KB)");

    // One decimal is kept and a trailing ".0" is dropped. Exact ties go upward, so 1.25 gives 1.3
    // and -1.25 gives -1.2. 1.45 is stored slightly below its written value and must give 1.4;
    // multiplying by ten first would round it to 14.5 and then to 1.5. A tiny negative must not
    // show as "-0".
    for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
             {1.0, "1"}, {1.25, "1.3"}, {10.0, "10"}, {1.75, "1.8"}, {0.05, "0.1"}, {1.45, "1.4"},
             {2.34, "2.3"}, {99.96, "100"}, {-1.25, "-1.2"}, {-0.01, "0"}}) {
        EXPECT_EQ(NumExt::fixed(value), text) << value;
    }
}

TEST(Format, ScaledSizesFollowTheTextScale) {
    struct Case {
        double scale;
        double ap80;
        double mAp16;
        double height2;
    };
    // The scale is held between 0.8 and 1.4, and ap follows half of its distance from 1: at 1.4,
    // 80 becomes 80 * 1.2 = 96. mAp shrinks the same way but never grows past its input. Two rows
    // fit 2 * 96 + 14 = 206 at the top and 2 * 72 + 12.6 = 156.6 at the bottom.
    for (const auto& c : std::vector<Case>{{1.0, 80, 16, 174}, {0.8, 72, 14.4, 156.6}, {1.4, 96, 16, 206},
                                           {3.0, 96, 16, 206}, {0.1, 72, 14.4, 156.6}}) {
        TextScale::setCurrent(c.scale);
        EXPECT_NEAR(NumExt::ap(80), c.ap80, 1e-9) << c.scale;
        EXPECT_NEAR(NumExt::mAp(16), c.mAp16, 1e-9) << c.scale;
        EXPECT_NEAR(getWidgetHeight(2), c.height2, 1e-9) << c.scale;
    }
    // The last row left a small scale behind, so it is reset before the fixed sizes are checked
    // and for the tests that follow.
    TextScale::setCurrent(1.0);
    EXPECT_EQ(getWidgetHeight(0), 0);
    EXPECT_EQ(listHeaderPadding(), QMarginsF(16, 24, 8, 8));
    EXPECT_EQ(baseInfoEdgeInsets(), QMarginsF(16, 16, 16, 16));
    // A custom scale is used only when the flag is set, and it is limited to 1.4; otherwise the
    // answer is 1.
    EXPECT_DOUBLE_EQ(TextScale::resolve(true, 2.0), 1.4);
    EXPECT_DOUBLE_EQ(TextScale::resolve(false, 2.0), 1.0);
}

TEST(Format, TimeTextsAndAgo) {
    EXPECT_EQ(utils::getDateStringLast2(5), "05");
    EXPECT_EQ(utils::getDateStringLast2(42), "42");
    // Longer numbers keep only their last two digits.
    EXPECT_EQ(utils::getDateStringLast2(123), "23");
    // The input is in milliseconds: 3725 seconds are one hour, two minutes and five seconds. From
    // 100 hours on the text stays at 99:59:59, so it never needs a third hour digit.
    EXPECT_EQ(utils::getTimeText(3725000), "01:02:05");
    EXPECT_EQ(utils::getTimeText(360000000), "99:59:59");
    EXPECT_EQ(utils::getTimeText(359999999), "99:59:59");
    EXPECT_EQ(utils::getTimeText(std::nullopt), "00:00:00");
    // Parts of a second are cut off, not rounded: 4.9 seconds show as 04. Negative spans show as
    // zero.
    EXPECT_EQ(utils::getTimeDifference(hours(2) + minutes(3) + seconds(4) + milliseconds(900)), "02:03:04");
    EXPECT_EQ(utils::getTimeDifference(microseconds(0)), "00:00:00");
    EXPECT_EQ(utils::getTimeDifference(-seconds(5)), "00:00:00");

    struct Case {
        microseconds elapsed;
        std::string text;
    };
    // The largest unit that fits at least once is used and the rest is dropped, so 90 seconds are
    // one minute. Less than a minute, or a time in the future, reads "Just now".
    for (const auto& c : std::vector<Case>{{hours(24 * 400), "1 year ago"},
                                           {hours(24 * 800), "2 years ago"},
                                           {hours(24 * 45), "1 month ago"},
                                           {hours(24 * 3), "3 days ago"},
                                           {hours(5), "5 hours ago"},
                                           {seconds(90), "1 minute ago"},
                                           {minutes(59), "59 minutes ago"},
                                           {seconds(30), "Just now"},
                                           {-hours(3), "Just now"}}) {
        EXPECT_EQ(lastUpdateTimeDesc(c.elapsed), c.text) << c.elapsed.count();
    }
    AgoTexts other = AgoTexts::english();
    // The texts are functions of the count, so a language can replace one of them and keep the
    // others.
    other.daysAgo = [](std::int64_t n) { return std::to_string(n) + "天前"; };
    EXPECT_EQ(lastUpdateTimeDesc(hours(48), other), "2天前");
    EXPECT_EQ(utils::controlSingleActivator(), QKeyCombination(Qt::ControlModifier, Qt::Key_W));
}

TEST(Format, LocaleFromText) {
    struct Case {
        std::optional<std::string> text;
        std::optional<LocaleSpec> locale;
    };
    // Underscores split the text into one to three parts. With two parts the second is the
    // territory; with three the script stands in the middle. Four parts give no locale, and an
    // absent text differs from an empty one.
    for (const auto& c : std::vector<Case>{{"zh_Hant_TW", LocaleSpec{"zh", "Hant", "TW"}},
                                           {"en_US", LocaleSpec{"en", std::nullopt, "US"}},
                                           {"ja", LocaleSpec{"ja", std::nullopt, std::nullopt}},
                                           {"", LocaleSpec{"", std::nullopt, std::nullopt}},
                                           {"a_b_c_d", std::nullopt},
                                           {std::nullopt, std::nullopt}}) {
        EXPECT_EQ(utils::getLocaleForString(c.text), c.locale) << c.text.value_or("<none>");
    }
    const QLocale tw = LocaleSpec{"zh", "Hant", "TW"}.toQLocale();
    EXPECT_EQ(tw.script(), QLocale::TraditionalHanScript);
    EXPECT_EQ(tw.territory(), QLocale::Taiwan);
}

TEST(NetworkInterfaces, WifiFirstThenIPv4) {
    const auto info = [](QString name, std::initializer_list<const char*> addresses) {
        NetworkInterfaceInfo out{std::move(name), {}};
        for (auto a : addresses) out.addresses.push_back(QHostAddress(QString::fromLatin1(a)));
        return out;
    };
    // Names alone decide these rows: en0 and eth0 count as wireless, but eth1 and en1 do not.
    for (const auto& [name, wifi] : std::vector<std::pair<QString, bool>>{
             {"wlan0", true}, {"Wi-Fi 2", true}, {"en0", true}, {"eth0", true}, {"eth1", false}, {"en1", false},
             {"WLP2S0", false}}) {
        EXPECT_EQ(NetworkInterfaceExt::isWifi(info(name, {})), wifi) << name.toStdString();
    }
    EXPECT_TRUE(NetworkInterfaceExt::includesIPv4(info("x", {"fd00::1", "10.0.0.2"})));
    EXPECT_FALSE(NetworkInterfaceExt::includesIPv4(info("x", {"fd00::1"})));

    struct Case {
        const char* name;
        std::vector<NetworkInterfaceInfo> interfaces;
        QString address;
    };
    const std::vector<Case> cases{
        {"wifi wins", {info("enp3s0", {"192.168.1.5"}), info("wlan0", {"192.168.1.9"})}, "192.168.1.9"},
        {"ipv4 first among equals", {info("tun0", {"fd00::5"}), info("enp3s0", {"fd00::6", "10.1.1.1"})}, "10.1.1.1"},
        {"ipv6 only wifi still first", {info("enp3s0", {"10.0.0.1"}), info("wlan0", {"fd00::7"})}, "fd00::7"},
        {"skips interfaces without addresses", {info("wlan0", {}), info("enp3s0", {"10.0.0.3"})}, "10.0.0.3"},
        {"none", {info("wlan0", {})}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utils::pickLocalIpAddress(c.interfaces), c.address) << c.name;

    // The live lookup never offers loopback or link-local addresses.
    for (const auto& iface : utils::listNetworkInterfaces()) {
        for (const auto& a : iface.addresses) EXPECT_FALSE(a.isLoopback() || a.isLinkLocal());
    }
    auto address = utils::getLocalIpAddress();
    ASSERT_TRUE(test::waitFor(address));
    EXPECT_NE(address.result(), "127.0.0.1");
}

// Restores the kernel's interface folder when a test has pointed it elsewhere.
struct SysfsRootGuard {
    // A destructor also runs when an ASSERT leaves the test early. The empty path selects the
    // default folder again.
    ~SysfsRootGuard() { NetworkInterfaceExt::setSysfsNetRoot({}); }
};

TEST(NetworkInterfaces, WifiByNameOrByTheKernelsWirelessEntry) {
    SysfsRootGuard guard;
    QTemporaryDir sysfs;
    ASSERT_TRUE(sysfs.isValid());
    // A fake /sys/class/net: two wireless cards the two ways the kernel marks
    // them, a wired one, and a file named like an interface.
    QDir root(sysfs.path());
    ASSERT_TRUE(root.mkpath("wlp2s0/wireless"));
    ASSERT_TRUE(root.mkpath("wlx00c0ca"));
    // An empty plain file is enough here, because the entry only has to exist.
    QFile phy(root.filePath("wlx00c0ca/phy80211"));
    ASSERT_TRUE(phy.open(QIODevice::WriteOnly));
    phy.close();
    // This card has a folder without a wireless entry, so the folder's presence alone must not
    // count.
    ASSERT_TRUE(root.mkpath("enp3s0/device"));
    NetworkInterfaceExt::setSysfsNetRoot(sysfs.path());
    EXPECT_EQ(NetworkInterfaceExt::sysfsNetRoot(), sysfs.path());

    // eth0 passes by name although the fake tree has no such folder. The last rows must not be
    // used as paths: ".." and "../wlp2s0" would leave the root, and an empty name would mean the
    // root itself.
    for (const auto& [name, wifi] : std::vector<std::pair<QString, bool>>{{"WLAN 2", true},
                                                                          {"Wi-Fi", true},
                                                                          {"wi-fi 3", true},
                                                                          {"Ethernet", false},
                                                                          {"eth0", true},
                                                                          {"wlp2s0", true},
                                                                          {"wlx00c0ca", true},
                                                                          {"enp3s0", false},
                                                                          {"missing0", false},
                                                                          {"..", false},
                                                                          {"../wlp2s0", false},
                                                                          {"", false}}) {
        EXPECT_EQ(NetworkInterfaceExt::isWifi({name, {}}), wifi) << name.toStdString();
    }

    // The wireless card with an address is picked before the wired one.
    NetworkInterfaceInfo wired{"enp3s0", {QHostAddress("10.0.0.2")}};
    NetworkInterfaceInfo wireless{"wlp2s0", {QHostAddress("192.168.1.7")}};
    // The wired card is listed first, so the wireless entry decides the choice and not the order.
    EXPECT_EQ(utils::pickLocalIpAddress({wired, wireless}), "192.168.1.7");

    NetworkInterfaceExt::setSysfsNetRoot({});
    EXPECT_EQ(NetworkInterfaceExt::sysfsNetRoot(), "/sys/class/net");
}

TEST(Colors, OpacitiesDarkenBlendAndPureBlack) {
    const QColor red(200, 10, 10);
    EXPECT_EQ(ColorExtension::opacity0(red).alpha(), 0);
    // Alpha is the fraction of 255, rounded: 0.15 gives 38 and 0.5 gives 128. opacity10 departs
    // from this, as 15 is about 6 percent.
    EXPECT_EQ(ColorExtension::opacity10(red).alpha(), 15);
    EXPECT_EQ(ColorExtension::opacity15(red).alpha(), 38);
    EXPECT_EQ(ColorExtension::opacity30(red).alpha(), 77);
    EXPECT_EQ(ColorExtension::opacity38(red).alpha(), 97);
    EXPECT_EQ(ColorExtension::opacity50(red).alpha(), 128);
    EXPECT_EQ(ColorExtension::opacity60(red).alpha(), 153);
    EXPECT_EQ(ColorExtension::opacity80(red).alpha(), 204);
    EXPECT_EQ(ColorExtension::opacity50(red).red(), 200);

    const QColor grey = QColor::fromHslF(0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(ColorExtension::darken(grey).lightnessF(), 0.45, 0.01);
    // Black has no lightness left to lose and must stay as it is.
    EXPECT_EQ(ColorExtension::darken(QColor(0, 0, 0)), QColor(0, 0, 0));
    // With the flag set the colour moves towards white: 100 + 155 * 0.5 = 177.5, cut to 177.
    // Without it the colour moves towards black and gives 50.
    EXPECT_EQ(ColorExtension::blendDarken(QColor(100, 100, 100), true, 0.5), QColor(177, 177, 177));
    EXPECT_EQ(ColorExtension::blendDarken(QColor(100, 100, 100), false, 0.5), QColor(50, 50, 50));

    // A type local to this test is accepted, so the function works on members by name and needs no
    // particular scheme class.
    struct Scheme {
        QColor surface;
        QColor surfaceContainer;
        QColor primary;
    };
    const Scheme scheme{QColor(40, 40, 40), QColor(), QColor(1, 2, 3)};
    const auto black = ColorSchemeExtension::toPureBlack(scheme, true);
    EXPECT_EQ(black.surface, QColor(0, 0, 0));
    // The container is the darkened old surface of 40, not a darkened black, so the old surface
    // must still be known when it is computed.
    EXPECT_EQ(black.surfaceContainer, ColorExtension::darken(QColor(40, 40, 40)));
    EXPECT_EQ(black.primary, QColor(1, 2, 3));
    EXPECT_EQ(ColorSchemeExtension::toPureBlack(scheme, false).surface, QColor(40, 40, 40));
}

}  // namespace
}  // namespace tessarin
