/*
 * Checks the settings document as a whole: its default JSON, reading it back, and what happens
 * when a part of it is broken. Broken parts fall into two groups. Fields inside the application
 * settings and the theme fall back to defaults and leave the rest intact, while the other parts
 * make the whole decode throw a JsonDecodeError that names the key. The remaining tests cover
 * number conversion, the window size, the decoders of single parts, the sealed DAV password and
 * the text form.
 */
#include "models/config.h"

#include "common/secret_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessarin {
namespace {

// Parses the text and decodes it in one step, so a JsonDecodeError from either a strict part or a
// part of the wrong shape reaches the caller.
Config decode(const char* text) {
    return Config::fromJson(Json::parse(text));
}

TEST(ConfigDocument, DefaultDocumentWritesEveryKeyInOrder) {
    const Json json = Config{}.toJson();

    // The key order is compared as a list of its own, with patchClashConfig included, so a moved
    // key shows up by name.
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"currentProfileId", "overrideDns", "hotKeyActions", "appSettingProps",
                                              "davProps", "networkProps", "vpnProps", "themeProps",
                                              "proxiesStyleProps", "windowProps", "patchClashConfig", "scripts",
                                              "rules", "excludeSSIDs", "ipv6Migrated"}));

    // The whole default document, written out by hand rather than built from the types, so a
    // changed default in any part shows here. Keys without a value are written as null and not
    // left out.
    const Json expected = Json::parse(R"({
      "currentProfileId": null,
      "overrideDns": false,
      "hotKeyActions": [],
      "appSettingProps": {
        "locale": null,
        "dashboardWidgets": ["systemProxyButton", "tunButton", "outboundMode", "networkDetection", "trafficUsage"],
        "onlyStatisticsProxy": false, "autoLaunch": false, "silentLaunch": false, "autoRun": false,
        "openLogs": false, "closeConnections": true, "testUrl": "https://www.gstatic.com/generate_204",
        "isAnimateToPage": true, "autoCheckUpdate": true, "showLabel": false, "disclaimerAccepted": false,
        "crashlyticsTip": false, "crashlytics": false, "minimizeOnExit": true, "hidden": false,
        "developerMode": false, "restoreStrategy": "compatible", "showTrayTitle": true
      },
      "davProps": null,
      "networkProps": {
        "systemProxy": true,
        "bypassDomain": ["*.windowsupdate.com", "*.update.microsoft.com", "*.delivery.mp.microsoft.com",
                         "*.msftconnecttest.com", "*.msftncsi.com", "localhost", "*.local", "127.*", "10.*",
                         "172.16.*", "172.17.*", "172.18.*", "172.19.*", "172.2*", "172.30.*", "172.31.*",
                         "192.168.*"],
        "routeMode": "config", "autoSetSystemDns": true, "appendSystemDns": false
      },
      "vpnProps": {
        "enable": true, "systemProxy": true, "ipv6": false, "allowBypass": true, "dnsHijacking": false,
        "accessControlProps": {
          "enable": false, "mode": "rejectSelected", "acceptList": [], "rejectList": [], "sort": "none",
          "isFilterSystemApp": true, "isFilterNonInternetApp": true
        }
      },
      "themeProps": {
        "primaryColor": 4278430196,
        "primaryColors": [4286141768, 4278430196, 4294967040, 4290496972, 4289450903, 4292395203, 4284896144],
        "themeMode": "system", "schemeVariant": "content", "pureBlack": false,
        "textScale": {"enable": false, "scale": 1.0}
      },
      "proxiesStyleProps": {"type": "tab", "sortType": "none", "layout": "standard", "iconStyle": "standard",
                            "cardType": "expand"},
      "windowProps": {"width": 0.0, "height": 0.0, "top": null, "left": null},
      "patchClashConfig": null,
      "scripts": [], "rules": [], "excludeSSIDs": [], "ipv6Migrated": false
    })");
    Json withoutCore = json;
    // The core's own settings are blanked on both sides here and compared with PatchClashConfig's
    // defaults below, so this test does not have to repeat them.
    withoutCore["patchClashConfig"] = nullptr;
    EXPECT_EQ(withoutCore, expected);
    EXPECT_EQ(json["patchClashConfig"], PatchClashConfig{}.toJson());
    // Reals stay reals in the text, so the file reads back the same way.
    EXPECT_NE(json.dump().find(R"("scale":1.0)"), std::string::npos);
    EXPECT_NE(json.dump().find(R"("width":0.0)"), std::string::npos);

    // Goes through the text and not just the Json value, as a saved file would.
    EXPECT_EQ(Config::fromJson(Json::parse(json.dump())), Config{});
}

TEST(ConfigDocument, AbsentOrEmptyGivesTheDefaultDocument) {
    // Both "no document" and an empty object must give the same result as a default Config.
    EXPECT_EQ(Config::realFromJson(std::nullopt), Config{});
    EXPECT_EQ(Config::realFromJson(Json::object()), Config{});
    // 0xFF03A9F4 is the 4278430196 of the document above. It belongs to the document's default: a
    // ThemeProps on its own has no primary colour, so the two defaults must not be swapped for one
    // another.
    EXPECT_EQ(Config{}.themeProps.primaryColor, 0xFF03A9F4);
    EXPECT_FALSE(ThemeProps{}.primaryColor.has_value());
    // JSON null is the same as an absent key.
    EXPECT_EQ(decode(R"({"appSettingProps": null, "themeProps": null, "windowProps": null, "rules": null})"),
              Config{});
}

TEST(ConfigDocument, BrokenSafePartsFallBackAndKeepTheRest) {
    struct Case {
        const char* name;
        const char* json;
        std::function<void(const Config&)> check;
    };
    // Same order as in the JSON of the second case. It differs from the default in both length and
    // order, so a fallback could not pass for it.
    const std::vector<DashboardWidget> allSeven{
        DashboardWidget::vpnButton,    DashboardWidget::trafficUsage,      DashboardWidget::outboundModeV2,
        DashboardWidget::tunButton,    DashboardWidget::systemProxyButton, DashboardWidget::networkDetection,
        DashboardWidget::outboundMode};
    // The cases show how far a fallback reaches. A wrong field type resets the whole group it sits
    // in, but an unknown or null card resets just the card list. An empty card list is valid and
    // stays empty. Several cases set a value outside the broken spot and check that it survives.
    const std::vector<Case> cases = {
        {"a text where the application settings want a boolean",
         R"({"appSettingProps": {"autoLaunch": "true", "locale": "ja"}, "networkProps": {"systemProxy": false}})",
         [](const Config& c) {
             // The valid locale "ja" is lost along with the broken autoLaunch, since the group is
             // reset as a unit.
             EXPECT_EQ(c.appSettingProps, AppSettingProps{});
             EXPECT_FALSE(c.networkProps.systemProxy);
         }},
        {"all seven cards in another order",
         R"({"appSettingProps": {"dashboardWidgets": ["vpnButton", "trafficUsage", "outboundModeV2", "tunButton",
             "systemProxyButton", "networkDetection", "outboundMode"]}})",
         [&](const Config& c) { EXPECT_EQ(c.appSettingProps.dashboardWidgets, allSeven); }},
        {"one unknown card among known ones",
         R"({"appSettingProps": {"autoLaunch": true, "dashboardWidgets": ["vpnButton", "clock", "tunButton"]}})",
         [](const Config& c) {
             // The two known cards are not kept: one unknown entry replaces the whole list, while
             // autoLaunch beside it stays true.
             EXPECT_EQ(c.appSettingProps.dashboardWidgets, defaultDashboardWidgets());
             EXPECT_TRUE(c.appSettingProps.autoLaunch);
         }},
        {"a null card",
         R"({"appSettingProps": {"autoRun": true, "dashboardWidgets": ["vpnButton", null]}})",
         [](const Config& c) {
             EXPECT_EQ(c.appSettingProps.dashboardWidgets, defaultDashboardWidgets());
             EXPECT_TRUE(c.appSettingProps.autoRun);
         }},
        {"no cards", R"({"appSettingProps": {"dashboardWidgets": []}})",
         [](const Config& c) { EXPECT_TRUE(c.appSettingProps.dashboardWidgets.empty()); }},
        {"a card list that is not a list",
         R"({"appSettingProps": {"autoRun": true, "dashboardWidgets": "tunButton"}, "overrideDns": true})",
         [](const Config& c) {
             // A text in place of the list is worse than a bad entry in it: the whole group is
             // reset, and autoRun goes back to false.
             EXPECT_EQ(c.appSettingProps, AppSettingProps{});
             EXPECT_TRUE(c.overrideDns);
         }},
        {"an unknown theme mode beside another primary colour",
         R"({"themeProps": {"primaryColor": 4286141768, "themeMode": "sepia"}, "windowProps": {"width": 800}})",
         [](const Config& c) {
             // The given colour 4286141768 was readable but goes with the rest. The fallback is
             // the document's default, which has a colour, and not a bare ThemeProps.
             EXPECT_EQ(c.themeProps, ThemeProps::documentDefault());
             EXPECT_EQ(c.windowProps.width, 800.0);
         }},
        {"a good theme without a primary colour",
         R"({"themeProps": {"themeMode": "dark", "textScale": {"enable": true, "scale": 1.2}}})",
         [](const Config& c) {
             EXPECT_EQ(c.themeProps.themeMode, ThemeMode::dark);
             // This theme decodes without error, so no fallback happens and the default colour is
             // not filled in.
             EXPECT_FALSE(c.themeProps.primaryColor.has_value());
             EXPECT_EQ(c.themeProps.textScale, (ThemeProps::TextScale{true, 1.2}));
         }},
        {"a broken text scale", R"({"themeProps": {"pureBlack": true, "textScale": {"scale": "big"}}})",
         [](const Config& c) { EXPECT_EQ(c.themeProps, ThemeProps::documentDefault()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        // The target is declared outside because the macro runs its statement in a block of its
        // own. ASSERT keeps the check from looking at a config that was not decoded.
        ASSERT_NO_THROW(config = decode(c.json));
        c.check(config);
    }
}

TEST(ConfigDocument, BrokenStrictPartsFailTheWholeDocument) {
    // Each pair holds a document and the key its error must mention. A nested fault names the
    // inner part, so a bad access mode is reported under accessControlProps. The application
    // settings and the theme appear here too: their fallback covers faults inside the object, not
    // a text or list in place of it. One bad entry is enough to fail a list, as "fly" does after
    // the good "start".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"networkProps": {"routeMode": "everything"}})", "networkProps"},
        {R"({"networkProps": {"bypassDomain": ["a", 1]}})", "networkProps"},
        {R"({"vpnProps": {"accessControlProps": {"mode": "all"}}})", "accessControlProps"},
        {R"({"appSettingProps": "defaults please"})", "appSettingProps"},
        {R"({"appSettingProps": []})", "appSettingProps"},
        {R"({"themeProps": [4278430196]})", "themeProps"},
        {R"({"proxiesStyleProps": {"cardType": "huge"}})", "proxiesStyleProps"},
        {R"({"windowProps": {"width": "800"}})", "windowProps"},
        {R"({"overrideDns": "true"})", "overrideDns"},
        {R"({"currentProfileId": "7"})", "currentProfileId"},
        {R"({"hotKeyActions": [{"action": "start"}, {"action": "fly"}]})", "hotKeyActions"},
        {R"({"davProps": {"user": "u", "password": "p"}})", "davProps"},
        {R"({"scripts": [{"id": 1, "label": "x"}]})", "scripts"},
        {R"({"excludeSSIDs": ["home", 5]})", "excludeSSIDs"},
        {R"({"ipv6Migrated": 1})", "ipv6Migrated"},
        {R"({"patchClashConfig": {"mode": "sideways"}})", "patchClashConfig"},
    };
    for (const auto& [json, key] : cases) {
        SCOPED_TRACE(json);
        try {
            (void)decode(json);
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            // The key may stand anywhere in the message; its wording is left open.
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
    // The entry point that accepts an absent document passes decode errors on and does not turn
    // them into defaults.
    EXPECT_THROW((void)Config::realFromJson(Json::parse(cases.front().first)), JsonDecodeError);
}

TEST(ConfigDocument, NumbersAreCutAndLargeIdsKept) {
    const Config c =
        decode(R"({"currentProfileId": 1862473869375963136, "windowProps": {"width": 800, "height": 600.5,
                   "top": 10}, "appSettingProps": {"locale": "zh_CN"}})");
    // The id needs 64 bits and must come through unchanged.
    EXPECT_EQ(c.currentProfileId, 1862473869375963136LL);
    // The fraction is cut, not rounded: 7.9 gives 7, not 8.
    EXPECT_EQ(decode(R"({"currentProfileId": 7.9})").currentProfileId, 7);
    // Whole numbers are accepted for real fields, so 800 reads as 800.0. The absent left stays
    // without a value and does not become 0.
    EXPECT_EQ(c.windowProps, (WindowProps{800, 600.5, 10.0, std::nullopt}));
    EXPECT_EQ(c.appSettingProps.locale, "zh_CN");
    EXPECT_EQ(Config::fromJson(c.toJson()), c);
}

TEST(ConfigDocument, WindowSizeNeedsBothSides) {
    // A side that is zero or negative makes the whole size unusable: 800x0 gives 1024x768, not
    // 800x768. Both sides must be above zero for the stored size to count.
    const std::vector<std::tuple<double, double, Size>> cases = {
        {0, 600, {1024, 768}}, {800, 0, {1024, 768}}, {-5, 600, {1024, 768}}, {800, 600, {800, 600}}};
    for (const auto& [width, height, expected] : cases) {
        EXPECT_EQ(WindowPropsExt::size(WindowProps{width, height, {}, {}}), expected) << width << "x" << height;
    }
}

TEST(ConfigDocument, PartDecodersTreatAbsentAsDefault) {
    // The part decoders take a pointer: a null pointer stands for an absent key, and a pointer to
    // a JSON null for a key set to null. Both give the defaults.
    EXPECT_EQ(NetworkProps::fromJson(nullptr), NetworkProps{});
    const Json null;
    EXPECT_EQ(VpnProps::fromJson(&null), VpnProps{});
    const Json bad = Json::parse(R"({"layout": "crowded"})");
    // The strict decoder throws for an unknown layout.
    EXPECT_THROW((void)ProxiesStyleProps::fromJson(&bad), JsonDecodeError);
    // The same object holds none of the application settings, so here it reads as all defaults.
    EXPECT_EQ(AppSettingProps::safeFromJson(&bad), AppSettingProps{});
    EXPECT_EQ(ThemeProps::safeFromJson(nullptr), ThemeProps::documentDefault());
    const Json notList = "x";
    // This decoder replaces bad entries by the default list, but throws when the value is no list
    // at all. That agrees with the earlier case where a text as card list reset the whole
    // application settings.
    EXPECT_THROW((void)dashboardWidgetsSafeFormJson(&notList), JsonDecodeError);
    EXPECT_EQ(dashboardWidgetsSafeFormJson(nullptr), defaultDashboardWidgets());
}

TEST(ConfigDocument, DavPasswordNeverStoredPlainAndHiddenInText) {
    test::TempHome home;
    // Has to happen before the first toJson, which seals the password with the installed store.
    // There is no fixture here, so the last line of the test takes the store out again.
    installSecretStore(SecretStore::withKey(QByteArray(32, 'k')));
    Config config;
    config.davProps = DAVProps{"https://dav.example/backup", "me", SecretText{"s3cret-pass"}, "backup.zip"};

    const std::string stored = config.toJson().dump();
    EXPECT_EQ(stored.find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(toString(config).find("s3cret-pass"), std::string::npos);
    // Equality covers the password, so this also shows that the sealed text opens to the original
    // value.
    EXPECT_EQ(Config::fromJson(Json::parse(stored)), config);

    // An older document with the plain value still reads, and is sealed when written again.
    const Config older = decode(R"({"davProps": {"uri": "u", "user": "me", "password": "plain-old"}})");
    // ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(older.davProps);
    EXPECT_EQ(older.davProps->password.value, "plain-old");
    EXPECT_EQ(older.davProps->fileName, "backup.zip");
    EXPECT_EQ(older.toJson().dump().find("plain-old"), std::string::npos);
    installSecretStore(nullptr);
}

TEST(ConfigDocument, TextFormShowsNestedRecords) {
    const std::string text = toString(Config{});
    // Searching backwards from position 0 can match nowhere but at the very start, so a result of
    // 0 means the text begins with this prefix.
    EXPECT_EQ(text.rfind("Config(currentProfileId: null, overrideDns: false, hotKeyActions: [], "
                         "appSettingProps: AppSettingProps(locale: null, dashboardWidgets: "
                         "[DashboardWidget.systemProxyButton, DashboardWidget.tunButton, ",
                         0),
              0u)
        << text;
    // Nested records are looked up by fragments, so fields between them may change without
    // touching this test. The colour prints as a decimal number, the same as in the JSON.
    EXPECT_NE(text.find("themeProps: ThemeProps(primaryColor: 4278430196, "), std::string::npos);
    EXPECT_NE(text.find("themeMode: ThemeMode.system, schemeVariant: DynamicSchemeVariant.content, "
                        "pureBlack: false, textScale: TextScale(enable: false, scale: 1.0))"),
              std::string::npos);
    // Reals keep their ".0" and unset positions print as null, as they do in the stored document.
    EXPECT_NE(text.find("windowProps: WindowProps(width: 0.0, height: 0.0, top: null, left: null)"),
              std::string::npos);
}

}  // namespace
}  // namespace tessarin
